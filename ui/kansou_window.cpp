/*
 * Keeps the review unwrapped in text and derives wrapped from it again on every change of text,
 * font or window size. The edit control fills the client area.
 */
#include "ui/kansou_window.h"

namespace kvs::ui {

CKansouWindow::CKansouWindow(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, PaneWx("感想"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER) {
  SetFont(PaneWindowFont());
  SetClientSize(ConvertDialogToPixels(wxSize(190, 123)));
  edit = CreatePaneEdit(this, IDC_KANSOU, wxPoint(0, 0), GetClientSize());
  edit->SetBackgroundColour(*wxWHITE);
  edit->SetForegroundColour(PaneTextColour());
  Bind(wxEVT_SIZE, &CKansouWindow::OnSize, this);
  HideOnEscapeAndClose(*this);
}

CKansouWindow::~CKansouWindow() = default;

void CKansouWindow::SetKansouText(const char* newText) {
  // A null pointer clears the review.
  text = newText != nullptr ? newText : "";
  Wrap();
}

void CKansouWindow::SetFontPoint(int points) {
  auto next = std::make_unique<wxFont>(PaneFont(points, true, "ＭＳ Ｐゴシック"));
  // The control switches to the new font before the old one is released by the move, and before
  // Wrap lays the text out with it.
  edit->SetFont(*next);
  font = std::move(next);
  // The lines shown were measured in the old font.
  Wrap();
  edit->Refresh();
}

void CKansouWindow::Wrap() { wrapped = ShowWrapped(*edit, font.get(), text, WrapBreaks::kLineFeed); }

void CKansouWindow::OnSize(wxSizeEvent&) {
  const wxSize client = GetClientSize();
  // The control is resized first, so that Wrap works with its new width.
  edit->SetSize(0, 0, client.x, client.y);
  Wrap();
}

}  // namespace kvs::ui
