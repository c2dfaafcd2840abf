/*
 * Asks whether a piece promotes, in a borderless modal window with the promoted piece at the left
 * (half 0) and the unpromoted one at the right (half 1). The caller sets position, piece size,
 * piece code and sheet before DoModal, which answers 1 to promote, 0 to decline and -1 when a
 * posted message closed the prompt. Clicks, keys, buttons and that message all end in Finish,
 * which puts the pointer back and ends the run. FocusHalf keeps focusedHalf and the red frame
 * together. An object serves one run, since DoModal revokes its message target at the end.
 */
#include "ui/dialogs/promote_dlg.h"

#include <algorithm>

#include <wx/utils.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"

namespace kvs::ui {

namespace {

// EndModal codes: the answer plus this, clear of the toolkit's own ids.
constexpr int kAnswerBase = 1000;

wxString ToWx(const char* cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

}  // namespace

void CPromotePicture::DrawHalf(int half) {
  if (!m_pSurface) return;
  const int s = m_nHeight;
  // Code 0x13 is kind 3 with the row bit set: half 0 takes column 11 and half 1 column 3, both
  // from row 1. With s = 32 the left source is (352, 32). Nothing is scaled, so the sheet's cells
  // must be s pixels wide and high.
  const int kind = pieceCode & 15;
  if (sheet == nullptr || sheet->BitsPerPixel() != m_pSurface->BitsPerPixel()) {
    m_pSurface->Fill(half * s, 0, s, s, 0);
    return;
  }
  // The spare cell holds a patch of the empty board.
  m_pSurface->Copy(half * s, 0, s, s, *sheet, 0, 0);
  if (kind < 1 || kind > 7) return;
  const int column = half == 0 ? kind + 8 : kind;
  const int row = (pieceCode & 0x10) != 0 ? 1 : 0;
  m_pSurface->CopyTransparent(half * s, 0, s, s, *sheet, column * s, row * s, keyColour);
}

void CPromotePicture::DrawItem() {
  DrawHalf(0);
  DrawHalf(1);
  const int half = highlight >= 0 ? highlight : 0;
  // Both halves were just redrawn without a frame; -1 spares SetHighlight from erasing one.
  highlight = -1;
  SetHighlight(half);
}

void CPromotePicture::SetHighlight(int half) {
  if (!m_pSurface) {
    // Only remembered until there is a surface; DrawItem then draws the frame.
    highlight = half;
    return;
  }
  if (highlight >= 0) DrawHalf(highlight);
  if (half >= 0) {
    const int s = m_nHeight;
    const int bits = m_pSurface->BitsPerPixel();
    // The same half-bright red at 16 and 24 bits: 128 / 8 = 16, and 16 * 1024 = 0x4000. At 8 bits
    // it is a palette index.
    const std::uint32_t red = bits == 8 ? 1u : bits == 16 ? 0x4000u : 128u * 65536u;
    const int left = half * s;
    m_pSurface->Fill(left, 0, s, 1, red);
    m_pSurface->Fill(left, s - 1, s, 1, red);
    m_pSurface->Fill(left, 0, 1, s, red);
    m_pSurface->Fill(left + s - 1, 0, 1, s, red);
  }
  highlight = half;
  Refresh(true);
}

CPromoteDlg::CPromoteDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx("成りますか"), wxDefaultPosition, wxDefaultSize,
               wxBORDER_NONE),
      m_target(this) {
  picture = new CPromotePicture(this, 1099, wxPoint(0, 0), wxSize(64, 32));
  // The buttons lie below the client area: they serve the keyboard only.
  promoteButton = new wxButton(this, IDC_PROMOTE, ToWx("成"), wxPoint(0, 1000), wxSize(24, 12));
  keepButton = new wxButton(this, wxID_CANCEL, ToWx("不成"), wxPoint(0, 1020), wxSize(24, 12));
  promoteButton->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { FocusHalf(0); e.Skip(); });
  keepButton->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { FocusHalf(1); e.Skip(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnPromote(); }, IDC_PROMOTE);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, &CPromoteDlg::OnCharHook, this);
  Bind(platform::KVS_EVT_POSTED_MESSAGE, &CPromoteDlg::OnPosted, this);
  picture->Bind(wxEVT_LEFT_DOWN, &CPromoteDlg::OnLButtonDown, this);
  picture->Bind(wxEVT_LEFT_UP, &CPromoteDlg::OnLButtonUp, this);
}

CPromoteDlg::~CPromoteDlg() { m_target.Revoke(); }

void CPromoteDlg::OnInitDialog() {
  const int a = std::max(pieceSize, 1);
  const wxSize window = GetSize(), client = GetClientSize();
  const int W = window.GetWidth() - client.GetWidth() + 2 * a;
  const int H = window.GetHeight() - client.GetHeight() + a;
  // Centred on x, and above y for anchor 2. With a = 40, no border and (300, 200), left is 260 and
  // top 200, or 160 for anchor 2.
  const int left = x - W / 2;
  const int top = anchor == 2 ? y - H : y;
  SetSize(left, top, W, H);
  SetClientSize(2 * a, a);
  picture->SetSize(0, 0, 2 * a, a);
  picture->IsPaletteDisplay();
  savedCursor = wxGetMousePosition();
  // Over the middle of the promoting half.
  const wxPoint target(left + W / 4, top + H - a / 2);
  // Runs once events are handled again, normally inside ShowModal. The focus event then calls
  // FocusHalf(0).
  CallAfter([this, target] {
    const wxPoint at = ScreenToClient(target);
    WarpPointer(at.x, at.y);
    promoteButton->SetFocus();
  });
}

int CPromoteDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  const int code = ShowModal();
  // One run only: a close posted while the prompt ended must not reach
  // anything later.
  m_target.Revoke();
  // 999..1001 become -1..1; another code counts as not promoting.
  return code >= kAnswerBase - 1 && code <= kAnswerBase + 1 ? code - kAnswerBase : 0;
}

void CPromoteDlg::Finish(int result) {
  // A second request to end, such as a timed close after a click, stops here and leaves the
  // pointer alone.
  if (!IsModal()) return;
  const wxPoint back = ScreenToClient(savedCursor);
  WarpPointer(back.x, back.y);
  platform::EndModalRun(*this, kAnswerBase + result);
}

void CPromoteDlg::FocusHalf(int half) {
  focusedHalf = half;
  picture->SetHighlight(half);
}

void CPromoteDlg::OnOK() { Finish(focusedHalf == 1 ? 0 : 1); }
void CPromoteDlg::OnCancel() { Finish(0); }
void CPromoteDlg::OnPromote() { Finish(1); }
void CPromoteDlg::OnCloseTimedBox() { Finish(-1); }

void CPromoteDlg::OnLButtonDown(wxMouseEvent& event) {
  const int px = event.GetX(), py = event.GetY();
  // Also guards the division: with pieceSize 0 no px passes. With 40, px = 55 is half 1.
  if (pressedHalf < 0 && px >= 0 && px < 2 * pieceSize && py >= 0 && py < pieceSize) {
    pressedHalf = px / pieceSize;
    return;
  }
  event.Skip();
}

void CPromoteDlg::OnLButtonUp(wxMouseEvent& event) {
  if (pressedHalf < 0) {
    event.Skip();
    return;
  }
  const int px = event.GetX(), py = event.GetY();
  const int half = pressedHalf;
  // Cleared before the test, so a release elsewhere drops the press and the next one starts anew.
  pressedHalf = -1;
  if (px >= 0 && px < 2 * pieceSize && py >= 0 && py < pieceSize && px / pieceSize == half)
    Finish(half == 0 ? 1 : 0);
}

void CPromoteDlg::OnCharHook(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: OnOK(); break;
    case WXK_ESCAPE: OnCancel(); break;
    case WXK_SPACE: focusedHalf == 1 ? OnCancel() : OnPromote(); break;
    case WXK_TAB:
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_UP:
    case WXK_DOWN: {
      // With two halves every one of these keys just switches: 0 to 1, 1 to 0.
      const int half = 1 - focusedHalf;
      (half == 0 ? promoteButton : keepButton)->SetFocus();
      FocusHalf(half);
      break;
    }
    default: event.Skip(); break;
  }
}

void CPromoteDlg::OnPosted(wxThreadEvent& event) {
  // A message queued before the revocation can still arrive and is dropped here.
  if (m_target.Revoked()) return;
  if (platform::WxMessageTarget::MessageOf(event).id == WM_CLOSETIMEDBOX) OnCloseTimedBox();
}

}  // namespace kvs::ui
