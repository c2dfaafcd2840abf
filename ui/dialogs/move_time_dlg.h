// The used-time dialog of record editing: the seconds of the current move,
// or of every move.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "platform/message_box.h"

namespace kvs::ui {

// Answers 1 (OK) or 2 (Cancel, Escape, the close box). A refused value shows
// its message through the service and keeps the dialog open.
class CMoveTimeDlg : public wxDialog {
 public:
  static constexpr int IDC_SECONDS = 1086;
  static constexpr int IDC_ALL_MOVES = 1105;

  CMoveTimeDlg(wxWindow* parent, platform::MessageBoxService& boxes);

  int DoModal();

  int seconds = 0;   // the move's used time
  int allMoves = 0;  // 1: give every move these seconds

  // Fields to the controls (save false) or back (save true); text that is
  // not a number shows the prompt, focuses the box and answers false.
  bool UpdateData(bool save);
  void OnInitDialog();
  void OnOK();
  void OnCancel();

 private:
  void Finish(int result);
  void OnCharHook(wxKeyEvent& event);
  void Refuse(const char* prompt);

  platform::MessageBoxService& m_boxes;
  wxTextCtrl* m_seconds = nullptr;
  wxCheckBox* m_allMoves = nullptr;
};

}  // namespace kvs::ui
