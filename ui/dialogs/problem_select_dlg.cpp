/*
 * Runs the modal problem picker: a grid of cells painted over a picture in a back buffer, and the
 * dialog that sizes it, feeds it the mouse and returns an answer. DoModal does the layout and
 * loads the picture before ShowModal, so the caller's fields must be filled by then. Mouse events
 * of both windows end in the dialog, which turns them into grid coordinates for OnPress, OnRelease
 * and OnHover. Press and release change the back buffer and ask for a repaint; hover paints on the
 * window alone. The dialog's m_nCount bounds a reset while the grid's own m_nCount bounds drawing
 * and choosing, so both have to be filled alike.
 */
#include "ui/dialogs/problem_select_dlg.h"


#include <algorithm>
#include <cstdio>
#include <utility>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"
#include "ui/dialogs/mouse_point.h"

namespace kvs::ui {

namespace {

constexpr int kOK = 1;
constexpr int kCancel = 2;

constexpr char kFace[] = "ＭＳＰゴシック";
constexpr char kCross[] = "×";
constexpr char kNoPicture[] =
    "背景画像を読み込めません。bitmaps フォルダ以下か、設定ファイルが壊れている可能性があります。";
constexpr char kNotChoosable[] = "その問題は選択できません";
constexpr char kResetQuestion[] = "初期状態（１問も解いていない状態）に戻します。よろしいですか。";

// Zero is black both as a colour and as a pixel value, so it goes unconverted to the text calls
// and to DrawFrame. kRed is a colour only: OnHover encodes it before it draws a frame with it.
constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kRed = 0xFF0000;

// Layout in dialog units: 192 x 192, the grid filling the lower 156.
constexpr int kDialogW = 192, kDialogH = 192;
constexpr int kGridH = 156;
constexpr int kButtonW = 48, kButtonH = 14;
// Pixels between the buttons and the grid, and between the two buttons.
constexpr int kButtonRightGap = 8, kButtonGap = 2;
constexpr double kSmallestPoints = 6;

// The literals of this file pass through here too, so they have to be compiled as CP932.
wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

int Even(int n) { return n % 2 != 0 ? n - 1 : n; }

// A text wider than its room is shown in a smaller font, whole. The
// toolkit measures a new font only later: the text's extent decides, with
// the control's margin around it.
void FitText(wxStaticText* text, int width) {
  // Starts from the font the control has now and only shrinks it: after a long score, a shorter
  // one set by OnReset keeps the smaller size.
  wxFont font = text->GetFont();
  text->InvalidateBestSize();
  const wxString label = text->GetLabel();
  // With a best width of 104 and a text of 100 the margin is 4, so a room of 100 shrinks the font
  // until the text takes 96 or less. At kSmallestPoints the loop gives up even if the text is
  // still too wide.
  const int margin = std::max(text->GetBestSize().GetWidth() - text->GetTextExtent(label).GetWidth(), 0);
  while (text->GetTextExtent(label).GetWidth() + margin > width && font.GetFractionalPointSize() > kSmallestPoints) {
    font.SetFractionalPointSize(font.GetFractionalPointSize() - 0.5);
    text->SetFont(font);
  }
  // The best size cached above was measured with the font before shrinking.
  text->InvalidateBestSize();
}

}  // namespace

// ---- the grid ----

CProblemGrid::CProblemGrid(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : PictureStatic(parent, id, pos, size) {}

// Whole pixels only: 360 pixels in 7 columns give cells of 51 and leave a strip of 3 at the right.
// Both sizes are 0 without columns or rows, and one is 0 when the client area is too small, so
// callers test them before dividing.
CProblemGrid::CellSize CProblemGrid::ClientCell() const {
  if (m_nColumns <= 0 || m_nRows <= 0) return {};
  const wxSize client = GetClientSize();
  return {client.GetWidth() / m_nColumns, client.GetHeight() / m_nRows};
}

// Needs m_pSurface; the callers check it. The 16-bit value is the same grey in five bits a
// channel: 0xC0 / 8 = 24, and 24 * 1024 + 24 * 32 + 24 = 0x6318.
std::uint32_t CProblemGrid::FaceColour() const {
  switch (m_pSurface->BitsPerPixel()) {
    case 8: return 7;
    case 16: return 0x6318;
    default: return 0xC0C0C0;
  }
}

std::uint32_t CProblemGrid::HighlightColour() const {
  switch (m_pSurface->BitsPerPixel()) {
    case 8: return 255;
    case 16: return 0x7FFF;
    default: return 0xFFFFFF;
  }
}

void CProblemGrid::DrawFrame(DibSurface& surface, int x, int y, int w, int h, std::uint32_t topLeft,
                             std::uint32_t bottomRight) const {
  surface.Fill(x, y, w, 1, topLeft);
  surface.Fill(x, y, 1, h, topLeft);
  // Drawn after the top and left lines, so the top right and bottom left corners take the
  // `bottomRight` colour.
  surface.Fill(x, y + h - 1, w, 1, bottomRight);
  surface.Fill(x + w - 1, y, 1, h, bottomRight);
}

void CProblemGrid::Message(const char* text) {
  if (boxes != nullptr) boxes->Show(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// Decides whether failed problems are still locked in OnRelease. With no cells it answers false,
// which locks nothing.
bool CProblemGrid::SomeUntried() const {
  const int count = std::min(m_nCount, kMaxCells);
  for (int i = 0; i < count; ++i)
    if (m_nState[i] == 0) return true;
  return false;
}

void CProblemGrid::LoadPicture() {
  // The old picture goes first: after a failed load DrawItem finds none and leaves the background
  // black.
  m_pPicture.reset();
  if (m_nScreenBits == 0) IsPaletteDisplay();
  const bool palette = m_nScreenBits <= 8;
  auto picture = std::make_unique<DibSurface>(palette ? 8 : m_nScreenBits);
  std::string folder = installFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // Deeper screens take the true-colour picture, or else the 8-bit one.
  bool loaded = false;
  // Picture 3 on a deep screen is looked for as bitmaps/bpp24/sq03.bmp, then as
  // bitmaps/bpp08/sq03.bmp.
  for (int depth : {palette ? 8 : 24, 8}) {
    char name[64];
    std::snprintf(name, sizeof name, "bitmaps/bpp%02d/sq%02d.bmp", depth, m_nPictureNo);
    if (picture->Load(folder + name)) {
      loaded = true;
      break;
    }
    // On a palette screen both entries of the list are 8; this keeps the same file from being
    // tried twice.
    if (depth == 8) break;
  }
  if (!loaded) {
    Message(kNoPicture);
    return;
  }
  if (palette) {
    for (int i = 11; i <= 245; ++i) m_colourTable[i].reserved = 1;
    picture->MergePalette(m_colourTable, 16, 224, 0);
    picture->Colours() = m_colourTable;
  }
  m_pPicture = std::move(picture);
}

void CProblemGrid::DrawItem() {
  if (!m_pSurface) return;
  DibSurface& surface = *m_pSurface;
  // Everything is rebuilt from the states, so a caller that changed them needs only DrawItem and a
  // Refresh, as OnReset does.
  surface.Fill(0, 0, m_nWidth, m_nHeight, 0);
  if (m_pPicture) surface.Copy(0, 0, m_nWidth, m_nHeight, *m_pPicture, 0, 0);
  if (m_nColumns <= 0 || m_nRows <= 0) return;
  // Measured on the back buffer, while the mouse methods measure the client area; presses and
  // marks meet the drawn cells only while the two sizes agree.
  const int cw = m_nWidth / m_nColumns, ch = m_nHeight / m_nRows;
  if (cw <= 0 || ch <= 0) return;

  const std::uint32_t face = FaceColour(), highlight = HighlightColour();
  // Cells beyond the last row are cut too: a count of 20 in a 4 x 4 grid draws 16.
  const int count = std::min({m_nCount, kMaxCells, m_nColumns * m_nRows});
  for (int i = 0; i < count; ++i) {
    if (m_nState[i] == 2) continue;  // a solved problem uncovers its piece of the picture
    // With 4 columns and cells of 90 x 90, i = 6 lies at column 2, row 1, so x = 180 and y = 90.
    const int x = (i % m_nColumns) * cw, y = (i / m_nColumns) * ch;
    surface.Fill(x, y, cw, ch, face);
    DrawFrame(surface, x, y, cw, ch, highlight, kBlack);

    char number[16];
    std::snprintf(number, sizeof number, "%d", i + 1);
    // The number gets the top third and the title the rest: 0..30 and 30..90 in a cell 90 high.
    TextRect top{x, y, x + cw, y + ch / 3};
    DrawTextFitted(surface, &top, false, number, kFace, false, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 1, kBlack);
    const std::string& title = m_strTitle[i];
    if (!title.empty()) {
      // Counting bytes works in CP932, where '\n' is never the second byte of a character.
      const int lines = 1 + static_cast<int>(std::count(title.begin(), title.end(), '\n'));
      TextRect rest{x, y + ch / 3, x + cw, y + ch};
      DrawTextFitted(surface, &rest, false, title.c_str(), kFace, false, DT_CENTER, lines, kBlack);
    }
    // Drawn last and over the whole cell, so the cross lies on top of number and title.
    if (m_nState[i] == 1) {
      TextRect whole{x, y, x + cw, y + ch};
      DrawTextFitted(surface, &whole, true, kCross, kFace, false, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 1, kRed);
    }
  }
}

void CProblemGrid::DrawPressedFrame(bool sunken) {
  if (!m_pSurface || m_nColumns <= 0 || m_nRows <= 0) return;
  const int cw = m_nWidth / m_nColumns, ch = m_nHeight / m_nRows;
  if (cw <= 0 || ch <= 0) return;
  const std::uint32_t highlight = HighlightColour();
  DrawFrame(*m_pSurface, m_nPressedColumn * cw, m_nPressedRow * ch, cw, ch, sunken ? kBlack : highlight,
            sunken ? highlight : kBlack);
}

void CProblemGrid::OnPress(const wxPoint& p) {
  const CellSize cell = ClientCell();
  if (cell.width <= 0 || cell.height <= 0) return;
  // A press in the strip right of the last column gives m_nPressedColumn == m_nColumns; OnRelease
  // refuses it.
  m_nPressedColumn = p.x / cell.width;
  m_nPressedRow = p.y / cell.height;
  m_bPressed = 1;
  DrawPressedFrame(true);
  Refresh(false);
}

void CProblemGrid::OnRelease(const wxPoint& p) {
  if (m_bPressed == 0) return;
  m_bPressed = 0;
  // Raised before any test, so the cell comes up again wherever the button is let go.
  DrawPressedFrame(false);
  Refresh(false);

  const CellSize cell = ClientCell();
  if (cell.width <= 0 || cell.height <= 0) return;
  // Points left of or above the grid give -1 or less here, never a cell.
  if ((p.x + cell.width) / cell.width - 1 != m_nPressedColumn) return;
  // The added cell keeps the division from rounding towards zero: with cells of 90, y = -1 gives
  // 89 / 90 - 1 = -1, where -1 / 90 would be 0 and match the top row.
  if ((p.y + cell.height) / cell.height - 1 != m_nPressedRow) return;
  // Only the problems the grid holds can be chosen.
  if (m_nPressedColumn >= m_nColumns || m_nPressedRow >= m_nRows) return;
  const int i = m_nPressedRow * m_nColumns + m_nPressedColumn;
  if (i >= std::min(m_nCount, kMaxCells)) return;
  // A failed problem is refused only while retries are off and some problem is untried. A solved
  // one (state 2) passes and can be chosen again.
  if (m_nState[i] == 1 && m_bAllowRetry == 0 && SomeUntried()) {
    Message(kNotChoosable);
    return;
  }
  m_nChosenItem = i;
  if (auto* dialog = dynamic_cast<wxDialog*>(GetParent())) platform::EndModalRun(*dialog, kOK);
}

void CProblemGrid::OnHover(const wxPoint& p) {
  const CellSize cell = ClientCell();
  int h = -1;
  // Negative points and the strip beyond the last full cell are sorted out before the division;
  // either one counts as no cell.
  if (cell.width > 0 && cell.height > 0 && p.x >= 0 && p.x < m_nColumns * cell.width && p.y >= 0 &&
      p.y < m_nRows * cell.height) {
    const int i = p.y / cell.height * m_nColumns + p.x / cell.width;
    if (i < kMaxCells && m_nState[i] == 2) h = i;
  }
  if (h == m_nHoverItem) return;

  // The mark goes to the window only; the back buffer keeps the cell as it
  // is, and the next repaint takes the mark away.
  wxClientDC dc(this);
  // The back buffer never held the mark, so copying the old cell from it wipes the mark off the
  // window.
  const int old = m_nHoverItem;
  if (old >= 0 && m_pSurface) {
    const int x = (old % m_nColumns) * cell.width, y = (old / m_nColumns) * cell.height;
    m_pSurface->DrawPart(dc, x, y, x, y, cell.width, cell.height);
  }
  // Set before the drawing, so further motion inside the same cell returns early and paints
  // nothing.
  m_nHoverItem = h;
  if (h < 0 || !m_pSurface) return;
  const int x = (h % m_nColumns) * cell.width, y = (h / m_nColumns) * cell.height;
  DibSurface mark(m_pSurface->BitsPerPixel());
  if (!mark.Create(cell.width, cell.height)) return;
  // Pixels of an 8-bit surface are indices: the mark needs the buffer's colour table before the
  // copy and before red is encoded.
  if (mark.BitsPerPixel() == 8) mark.Colours() = m_pSurface->Colours();
  mark.Copy(0, 0, cell.width, cell.height, *m_pSurface, x, y);
  const std::uint32_t red = mark.Encode(kRed);
  DrawFrame(mark, 0, 0, cell.width, cell.height, red, red);
  char number[16];
  std::snprintf(number, sizeof number, "%d", h + 1);
  TextRect top{0, 0, cell.width, cell.height / 3};
  DrawTextFitted(mark, &top, false, number, kFace, false, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 1, kRed);
  mark.DrawPart(dc, x, y, 0, 0, cell.width, cell.height);
}

// ---- the dialog ----

CProblemSelectDlg::CProblemSelectDlg(wxWindow* parent, platform::MessageBoxService& boxes, std::string installFolder)
    : wxDialog(parent, wxID_ANY, ToWx("問題選択"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_grid(nullptr),
      m_boxes(boxes) {
  auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  // The texts get their width once the buttons have their place; made
  // narrow, the toolkit keeps no wider minimum for them.
  m_prompt = new wxStaticText(this, wxID_ANY, ToWx("下のボタンから問題を選択してください"), at(4, 6),
                              wxSize(1, size(0, 8).y), wxST_NO_AUTORESIZE);
  m_score = new wxStaticText(this, IDC_SCORE, wxString(), at(4, 20), wxSize(1, size(0, 8).y), wxST_NO_AUTORESIZE);
  m_reset = new wxButton(this, IDC_RESET, ToWx("リセット(&R)"), at(kDialogW - kButtonW - 4, 3), size(kButtonW, kButtonH));
  m_quit = new wxButton(this, wxID_CANCEL, ToWx("終了(&Q)"), at(kDialogW - kButtonW - 4, 19), size(kButtonW, kButtonH));
  m_grid = new CProblemGrid(this, IDC_GRID, at(0, kDialogH - kGridH), size(kDialogW, kGridH));
  m_grid->installFolder = std::move(installFolder);
  m_grid->boxes = &m_boxes;
  SetClientSize(size(kDialogW, kDialogH));

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); }, IDC_RESET);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(kCancel); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(kCancel); });
  Bind(wxEVT_CHAR_HOOK, &CProblemSelectDlg::OnCharHook, this);
  // The grid is part of the dialog's surface: its mouse goes to the dialog.
  for (wxWindow* window : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(m_grid)}) {
    window->Bind(wxEVT_LEFT_DOWN, &CProblemSelectDlg::OnLeftDown, this);
    window->Bind(wxEVT_LEFT_UP, &CProblemSelectDlg::OnLeftUp, this);
    window->Bind(wxEVT_MOTION, &CProblemSelectDlg::OnMotion, this);
  }
  // Leaving the grid leaves every cell.
  m_grid->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
    // (-1, -1) lies in no cell, so OnHover only removes the old mark. During a capture the dialog
    // still gets the motion and decides by the point.
    if (m_bCaptured == 0) m_grid->OnHover(wxPoint(-1, -1));
    event.Skip();
  });
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CProblemSelectDlg::OnCaptureLost, this);
}

void CProblemSelectDlg::OnInitDialog() {
  m_score->SetLabel(ToWx(m_strScore));

  // The grid gets the asked client size inside its frame, at the left edge,
  // below the space the layout leaves above it; the dialog follows it.
  const wxSize gridWindow = m_grid->GetSize(), gridClient = m_grid->GetClientSize();
  // A window of 364 around a client area of 360 gives 4, which makes the new grid 364 wide for the
  // default 360.
  const int frame = Even(gridWindow.GetWidth() - gridClient.GetWidth());
  // Taken before the grid is resized; afterwards the difference would no longer be the space above
  // it.
  const int top = GetClientSize().GetHeight() - gridWindow.GetHeight();
  const wxSize newGrid(m_nGridWidth + frame, m_nGridHeight + frame);
  m_grid->SetSize(0, top, newGrid.GetWidth(), newGrid.GetHeight());
  SetClientSize(newGrid.GetWidth(), top + newGrid.GetHeight());
  CentreOnParent();

  m_grid->IsPaletteDisplay();
  m_grid->LoadPicture();

  // The buttons stand at the grid's right end, just above it; the texts
  // take the room left of them.
  const int right = newGrid.GetWidth() - kButtonRightGap;
  const wxSize quit = m_quit->GetSize(), reset = m_reset->GetSize();
  // Placed from the grid upwards: with top = 72 and buttons 23 high, quit stands at 47 and reset
  // at 22.
  const int quitTop = top - kButtonGap - quit.GetHeight();
  m_quit->Move(right - quit.GetWidth(), quitTop);
  m_reset->Move(right - reset.GetWidth(), quitTop - kButtonGap - reset.GetHeight());
  m_reset->Show(m_bShowReset != 0);
  // A hidden reset button still counts, so the texts have the same room with and without it.
  const int textRight = std::min(m_quit->GetPosition().x, m_reset->GetPosition().x) - kButtonRightGap;
  for (wxStaticText* text : {m_prompt, m_score}) {
    const wxRect r = text->GetRect();
    text->SetSize(r.x, r.y, std::max(textRight - r.x, 1), r.height);
    FitText(text, text->GetSize().GetWidth());
  }
}

int CProblemSelectDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  const int result = ShowModal();
  // Escape can end the run while the mouse button is down and the capture still held.
  LetGoCapture(*this, m_bCaptured);
  return result == kOK ? kOK : kCancel;
}

void CProblemSelectDlg::Finish(int result) { platform::EndModalRun(*this, result); }

wxPoint CProblemSelectDlg::GridPoint(const wxMouseEvent& event) const { return PointIn(*m_grid, event, *this); }

void CProblemSelectDlg::OnLeftDown(wxMouseEvent& event) {
  const wxPoint p = GridPoint(event);
  if (!wxRect(m_grid->GetClientSize()).Contains(p)) {
    event.Skip();
    return;
  }
  // With the capture the button-up arrives even outside the window, so a pressed cell cannot stay
  // sunken.
  TakeCapture(*this, m_bCaptured);
  m_grid->OnPress(p);
}

void CProblemSelectDlg::OnLeftUp(wxMouseEvent& event) {
  if (!LetGoCapture(*this, m_bCaptured)) {
    event.Skip();
    return;
  }
  m_grid->OnRelease(GridPoint(event));
}

void CProblemSelectDlg::OnMotion(wxMouseEvent& event) {
  m_grid->OnHover(GridPoint(event));
  // The follower reports in screen coordinates, converted when it calls, not when it is set up.
  m_follower.After(*this, event, [this](wxPoint screen) { m_grid->OnHover(m_grid->ScreenToClient(screen)); });
  event.Skip();
}

void CProblemSelectDlg::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // The button-up will not come: the pressed cell rises, nothing is chosen.
  m_bCaptured = 0;
  // OnPress stored a column and row of 0 or more, which this point's -1 cannot match.
  m_grid->OnRelease(wxPoint(-1, -1));
}

void CProblemSelectDlg::OnReset() {
  const int count = std::clamp(m_nCount, 0, CProblemGrid::kMaxCells);
  // Also true for a count of 0, so an empty grid asks nothing.
  if (std::all_of(m_grid->m_nState, m_grid->m_nState + count, [](int s) { return s == 0; })) return;
  if (m_boxes.Show(kResetQuestion, platform::MB_YESNO | platform::MB_ICONEXCLAMATION) != platform::IDYES) return;
  m_score->SetLabel(ToWx(m_strResetScore));
  FitText(m_score, m_score->GetSize().GetWidth());
  std::fill(m_grid->m_nState, m_grid->m_nState + count, 0);
  m_grid->DrawItem();
  m_grid->Refresh(false);
  // Stays set when the dialog then ends with 2, so the caller has to look at it after either
  // answer.
  m_bResetDone = 1;
}

void CProblemSelectDlg::OnCharHook(wxKeyEvent& event) {
  // The hook sees a key before the focused button does: Enter ends the dialog even with the focus
  // on reset.
  const int code = event.GetKeyCode();
  if (code == WXK_ESCAPE) {
    Finish(kCancel);
  } else if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
    // No default button: Enter ends the dialog with nothing chosen.
    Finish(kOK);
  } else {
    event.Skip();
  }
}

}  // namespace kvs::ui
