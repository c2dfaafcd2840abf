// The promotion prompt: the promoted and the unpromoted piece side by side
// next to the destination square; a click on a half answers.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>

#include "platform/messages/wx_message_target.h"
#include "ui/dialogs/view_messages.h"
#include "ui/picture_static.h"

namespace kvs::ui {

class CPromotePicture : public PictureStatic {
 public:
  using PictureStatic::PictureStatic;

  void DrawItem() override;
  // Frames half 0 (left) or 1 (right); -1 removes the frame.
  void SetHighlight(int half);

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  int pieceCode = 0;          // kind 1..7, 0x10 for the second player
  std::uint32_t keyColour = 0;
  const DibSurface* sheet = nullptr;  // the view's piece sheet; not owned
  int highlight = -1;

 private:
  void DrawHalf(int half);
};

// Answers: 1 promote, 0 do not promote, -1 closed from outside.
class CPromoteDlg : public wxDialog {
 public:
  static constexpr int IDC_PROMOTE = 1121;

  explicit CPromoteDlg(wxWindow* parent);
  ~CPromoteDlg() override;

  // Places the prompt, frames the left half and runs it, once: the target
  // is revoked when the run ends.
  int DoModal();

  // Where the board view posts WM_CLOSETIMEDBOX; it acts only during the
  // one run.
  platform::MessageTarget& Target() { return m_target; }

  int x = 0;
  int y = 0;
  int anchor = 0;  // 0: top edge at y; 2: bottom edge at y
  wxPoint savedCursor;
  int pieceSize = 32;
  int pressedHalf = -1;
  int focusedHalf = 0;
  CPromotePicture* picture = nullptr;
  wxButton* promoteButton = nullptr;
  wxButton* keepButton = nullptr;

  void OnInitDialog();
  void OnOK();
  void OnCancel();
  void OnPromote();
  void OnCloseTimedBox();
  void OnLButtonDown(wxMouseEvent& event);
  void OnLButtonUp(wxMouseEvent& event);
  void FocusHalf(int half);

 private:
  void Finish(int result);
  void OnPosted(wxThreadEvent& event);
  void OnCharHook(wxKeyEvent& event);

  platform::WxMessageTarget m_target;
};

}  // namespace kvs::ui
