// The branch list: the moves that branch off at one position (or that lead
// into it), one of which the user picks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/listbox.h>

namespace kvs::ui {

// Answers the index of the chosen line (0, 1, ...) or -1 (Escape). Without
// a selection the 選択 button, Enter and a double click do nothing.
class CBranchSelectDlg : public wxDialog {
 public:
  static constexpr int IDC_LIST = 1023;
  // The list's font, in points.
  static constexpr int kFontPoints = 12;

  explicit CBranchSelectDlg(wxWindow* parent);

  int DoModal();

  const std::vector<std::string>* items = nullptr;  // CP932 texts, set by the caller; not owned
  int x = 0;  // the screen position of the top-left corner, set by the caller
  int y = 0;
  std::unique_ptr<wxFont> font;  // the list's, made by OnInitDialog

  void OnInitDialog();
  void OnOK();
  void OnCancel();

 private:
  void Finish(int result);
  void OnCharHook(wxKeyEvent& key);

  wxListBox* m_list = nullptr;
};

}  // namespace kvs::ui
