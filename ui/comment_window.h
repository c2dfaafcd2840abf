// The comment pane: a floating window beside the board with one multi-line
// edit box showing the current move's comment, editable only in record
// editing. The board view creates it hidden, places it and shows it.
#pragma once

#include <memory>
#include <string>

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/textctrl.h>

#include "ui/pane_text.h"

namespace kvs::ui {

class CCommentWindow : public wxDialog {
 public:
  static constexpr int IDC_COMMENT = 1102;

  // Hidden, read-only, in the normal weight until SetFontPoint.
  explicit CCommentWindow(wxWindow* parent);
  ~CCommentWindow() override;

  // Shows `text` (CP932); its line ends may be "\r\n", "\n" or "\r".
  void SetComment(const std::string& text);
  // The edit box's whole text (CP932) with every line end as "\r\n", the
  // form records keep: an unedited comment that was given in that form
  // comes back byte for byte.
  void GetComment(std::string* text) const;
  std::string GetComment() const;
  void SetReadOnly(bool readOnly);
  // weight 1 (any positive weight) turns the bold state (bold, dark red on
  // white) on, 0 off, and a negative weight keeps it.
  void SetFontPoint(int points, int weight);
  // Moves the pane by as much as the followed window moved since the last
  // position seen, (followX, followY).
  void FollowFrame(int x, int y);

  int followX = 0;
  int followY = 0;
  int fontPoint = 9;
  bool bold = false;
  std::unique_ptr<wxFont> font;  // the edit box's; null until SetFontPoint
  wxTextCtrl* edit = nullptr;

 private:
  void OnSize(wxSizeEvent& event);
  void ApplyColours();
};

}  // namespace kvs::ui
