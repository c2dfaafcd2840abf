// The record header dialog: date, title, event and both players' names.
#pragma once

#include <ctime>
#include <string>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

namespace kvs::ui {

// Answers 1 (OK) or 2 (Cancel, Escape, the close box). The caller fills the
// fields, runs the dialog and reads them back; they are CP932.
class CKifuInfoDlg : public wxDialog {
 public:
  static constexpr int IDC_TODAY = 1089;
  static constexpr int IDC_DATE = 1090;
  static constexpr int IDC_EVENT = 1091;
  static constexpr int IDC_TITLE = 1092;
  static constexpr int IDC_SENTE_NAME = 1093;
  static constexpr int IDC_GOTE_NAME = 1094;

  explicit CKifuInfoDlg(wxWindow* parent);

  int DoModal();

  std::string date;
  std::string goteName;
  std::string event;
  std::string senteName;
  std::string title;

  // Fields to the boxes (save false) or back (save true). Line breaks and
  // tabs come back as spaces: each text ends up on one header line.
  void UpdateData(bool save);
  void OnInitDialog();
  void OnOK();
  void OnCancel();
  // The current local date and time into the date box only.
  void OnToday();

  // The date box's text as OnToday writes it for the moment `when`.
  static std::string FormatDate(std::time_t when);

 private:
  void Finish(int result);
  void OnCharHook(wxKeyEvent& key);

  wxTextCtrl* m_edits[5] = {};  // in the order of the fields above
};

}  // namespace kvs::ui
