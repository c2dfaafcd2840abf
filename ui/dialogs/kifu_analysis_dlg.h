// The record analysis dialog: which plies to search for mates, how long to
// think on each position and what to copy into the record.
#pragma once

#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "platform/message_box.h"

namespace kvs::ui {

// Answers 1 (解析開始) or 2 (Cancel, Escape, the close box). Every failed
// check shows its message through the service and keeps the dialog open.
class CKifuAnalysisDlg : public wxDialog {
 public:
  static constexpr int IDC_RANGE_ALL = 1007;
  static constexpr int IDC_RANGE_PART = 1008;
  static constexpr int IDC_FROM_PLY = 1009;
  static constexpr int IDC_TO_PLY = 1010;
  static constexpr int IDC_SECONDS = 1011;
  static constexpr int IDC_COMMENT_MATES = 1012;
  static constexpr int IDC_IMPORT_LINES = 1013;

  CKifuAnalysisDlg(wxWindow* parent, platform::MessageBoxService& boxes);

  int DoModal();

  int lastPly = 0;       // set by the caller: the highest ply a range may end at
  int commentMates = 0;  // write whether a mate was found into the comments
  int importLines = 0;   // add the mating lines to the record
  int seconds = 0;       // think time per position, 1..65535
  int rangeMode = -1;    // 0 the whole record, 1 fromPly..toPly, else neither button
  int fromPly = 0;
  int toPly = 0;

  // Fields to the controls (save false) or back in control order (save
  // true); a failed read or range check shows its prompt, focuses the box
  // and answers false, the fields read before it keep their new values.
  bool UpdateData(bool save);
  void OnInitDialog();
  void OnOK();
  void OnCancel();
  void OnRangeAll();
  void OnRangePart();

 private:
  void Finish(int result);
  void OnCharHook(wxKeyEvent& event);
  bool ReadInt(wxTextCtrl* edit, int* value);
  void Fail(wxTextCtrl* edit, const std::string& prompt);
  void EnableRange(bool enable);

  platform::MessageBoxService& m_boxes;
  wxCheckBox* m_commentMates = nullptr;
  wxCheckBox* m_importLines = nullptr;
  wxTextCtrl* m_seconds = nullptr;
  wxRadioButton* m_rangeAll = nullptr;
  wxRadioButton* m_rangePart = nullptr;
  wxRadioButton* m_rangeNone = nullptr;  // hidden: checked when neither button is
  wxTextCtrl* m_fromPly = nullptr;
  wxTextCtrl* m_toPly = nullptr;
};

}  // namespace kvs::ui
