// A message box sized from its text, with one to three buttons titled by
// the caller, placed at a point with an anchor or over the main window.
#pragma once

#include <string>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include "platform/message_box.h"
#include "platform/messages/wx_message_target.h"
#include "ui/dialogs/view_messages.h"

namespace kvs::ui {

// Answers: button 1 gives 0, button 2 (also Escape and the close box) 1,
// button 3 2, WM_CLOSETIMEDBOX -1.
class CButtonMessageDlg : public wxDialog {
 public:
  // The main window centres the box when x or y is negative.
  CButtonMessageDlg(wxWindow* parent, wxWindow* mainWindow);
  ~CButtonMessageDlg() override;

  // Runs the box once; its target is revoked when the run ends.
  int DoModal();
  // Where WM_CLOSETIMEDBOX goes; it acts only during the one run.
  platform::MessageTarget& Target() { return m_target; }

  std::string caption;  // CP932, like the three below
  std::string buttons;  // titles separated by runs of CR and LF
  int x = -1;           // bits 0-15 the point, bits 16-31 the anchor
  int y = -1;
  std::string text;

  wxStaticText* textControl = nullptr;
  wxButton* button[3] = {};
  int titleCount = 0;

  void OnInitDialog();
  void Finish(int result);

 private:
  void OnPosted(wxThreadEvent& event);

  wxWindow* m_mainWindow;
  platform::WxMessageTarget m_target;
};

// Runs the box through the message-box service, so that a script can
// answer it; text and titles are CP932.
int ButtonMessageBox(platform::MessageBoxService& boxes, wxWindow* mainWindow, const char* caption,
                     const char* text, const char* buttons, int x, int y);

}  // namespace kvs::ui
