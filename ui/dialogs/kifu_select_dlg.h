// The record selection dialog: a collection's index shown as a tree, one
// record to pick and one check-box option.
#pragma once

#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/treectrl.h>

namespace kvs::ui {

// Answers 1 (OK on a record) or 2 (Cancel, Escape, the close box). The
// caller sets indexName, checkCaption, path and autoPlay, runs the dialog
// and, after OK, reads path and autoPlay back; storing them is its own.
class CKifuSelectDlg : public wxDialog {
 public:
  static constexpr int IDC_AUTOPLAY = 1155;
  static constexpr int IDC_KIFU_TREE = 1145;

  explicit CKifuSelectDlg(wxWindow* parent);

  int DoModal();

  // The record files of the index in file order (CP932); a record item of
  // the tree carries its position here, a group item -1.
  std::vector<std::string> leafFiles;
  std::string checkCaption;  // CP932
  // In: the record chosen last time, preselected when the index holds it.
  // Out: the chosen record. File-system text (UTF-8).
  std::string path;
  std::string indexName;  // CP932; the index file inside the kifu folder
  int autoPlay = 0;       // the check box
  // File-system text; the index and the records are in its kifu folder.
  std::string installFolder;

  std::string KifuFolder() const;
  wxTreeCtrl* Tree() const { return m_tree; }
  // The record position an item carries; -1 for a group or no item.
  int LeafOf(const wxTreeItemId& item) const;

  void UpdateData(bool save);
  void OnInitDialog();
  // Does nothing unless a record is selected.
  void OnOK();
  void OnCancel();

 private:
  void Finish(int result);
  void OnCharHook(wxKeyEvent& key);

  wxCheckBox* m_check = nullptr;
  wxTreeCtrl* m_tree = nullptr;
};

}  // namespace kvs::ui
