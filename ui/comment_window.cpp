/*
 * Keeps one edit box filling a floating pane and converts the text at its border: CP932 goes in
 * with its line ends turned to "\n" and comes out with "\r\n". SetFontPoint stores the weight
 * before it calls ApplyColours, because the colours are picked from the stored bold state.
 */
#include "ui/comment_window.h"

namespace kvs::ui {

CCommentWindow::CCommentWindow(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, PaneWx("ｺﾒﾝﾄ"), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxRESIZE_BORDER) {
  SetFont(PaneWindowFont());
  SetClientSize(ConvertDialogToPixels(wxSize(195, 36)));
  edit = CreatePaneEdit(this, IDC_COMMENT, wxPoint(0, 0), GetClientSize());
  Bind(wxEVT_SIZE, &CCommentWindow::OnSize, this);
  HideOnEscapeAndClose(*this);
}

CCommentWindow::~CCommentWindow() = default;

void CCommentWindow::SetComment(const std::string& text) { edit->ChangeValue(PaneWx(NormalizeLineEnds(text, "\n"))); }

void CCommentWindow::GetComment(std::string* text) const {
  if (text != nullptr) *text = GetComment();
}

std::string CCommentWindow::GetComment() const {
  // The box gives its line ends back as "\n".
  return NormalizeLineEnds(PaneCp932(edit->GetValue()), "\r\n");
}

void CCommentWindow::SetReadOnly(bool readOnly) { edit->SetEditable(!readOnly); }

void CCommentWindow::SetFontPoint(int points, int weight) {
  if (weight >= 0) bold = weight != 0;
  // The new font is built apart and handed to the box before the member lets go of the old one.
  auto next = std::make_unique<wxFont>(PaneFont(points, bold, "ＭＳ Ｐゴシック"));
  edit->SetFont(*next);
  font = std::move(next);
  fontPoint = points;
  ApplyColours();
  edit->Refresh();
}

void CCommentWindow::ApplyColours() {
  if (bold) {
    edit->SetBackgroundColour(*wxWHITE);
    edit->SetForegroundColour(PaneTextColour());
  } else {
    edit->SetBackgroundColour(wxNullColour);
    edit->SetForegroundColour(wxNullColour);
  }
}

void CCommentWindow::FollowFrame(int x, int y) {
  if (x == followX && y == followY) return;
  const wxPoint at = GetPosition();
  // Only the difference is applied, so the user's own placing survives: with followX 100 and x
  // 130, a pane at 400 goes to 430.
  Move(at.x + x - followX, at.y + y - followY);
  Refresh();
  followX = x;
  followY = y;
}

void CCommentWindow::OnSize(wxSizeEvent&) {
  const wxSize client = GetClientSize();
  edit->SetSize(0, 0, client.x, client.y);
  edit->Refresh();
}

}  // namespace kvs::ui
