/*
 * Shows a game record's moves as rows the list draws itself. Each row is a text plus one 32-bit
 * word packing marks and seconds, which the free functions pack, unpack, lay out and draw.
 * KifuWindowSink reaches the list through its attached pane; the list stores the rows and tells
 * wxVListBox how many there are. While redrawing is off, added rows are stored without the window
 * knowing of them, so the count must be synced before a row is selected. User selections go the
 * other way, from the list to the owner or parent window.
 */
#include "ui/kifu_window.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>

#include "platform/charset.h"
#include "ui/pane_text.h"
#include "ui/picture_static.h"

namespace kvs::ui {

namespace {

constexpr std::uint32_t kMarkMask = 7;

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

// Time is stored one higher, so that 0 can mean no time. The clamp comes before the addition: the
// largest value, 2^29 - 2, becomes 2^29 - 1 and just fits the 29 bits above the marks; one more
// would be lost in the shift.
std::uint32_t SecondsPart(int seconds) {
  if (seconds < 0) return 0;
  const auto s = static_cast<std::uint32_t>(std::min(seconds, kKifuLineMaxSeconds));
  return (s + 1u) << 3;
}

// The list's lines are one line each: line breaks in a text show as blanks.
std::string OneLine(std::string text) {
  // Works on CP932 bytes: a trail byte is 0x40 or above, so half of a two-byte character is never
  // taken for a line break.
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}

// One text drawn in the middle of a cell.
void DrawCentred(wxDC& dc, const wxString& text, const wxRect& cell) {
  wxCoord w = 0, h = 0;
  dc.GetTextExtent(text, &w, &h);
  dc.DrawText(text, cell.x + (cell.width - w) / 2, cell.y + (cell.height - h) / 2);
}

// Clamped to the int range: positions far off the screen cannot overflow.
int ClampedSum(std::int64_t a, std::int64_t b, std::int64_t c) {
  return static_cast<int>(std::clamp<std::int64_t>(a + b - c, INT_MIN, INT_MAX));
}

struct LineColours {
  wxColour background, text, comment, branch, seconds;
};

const LineColours& ColoursFor(bool selected) {
  static const LineColours plain{wxColour(255, 255, 255), wxColour(0, 0, 0), wxColour(128, 0, 0),
                                 wxColour(0, 128, 0), wxColour(0, 0, 128)};
  static const LineColours chosen{wxColour(0, 0, 128), wxColour(255, 255, 255), wxColour(255, 0, 0),
                                  wxColour(0, 255, 0), wxColour(255, 255, 0)};
  return selected ? chosen : plain;
}

}  // namespace

// ---------------------------------------------------------------------------
// Data word, text and layout of a line

std::uint32_t KifuLineWord(int marks, int seconds) {
  // Marks 5 and 65 seconds give (66 << 3) | 5 = 533. Back again, 533 & 7 is 5 and (533 >> 3) - 1
  // is 65; a time part of 0 comes back as -1.
  return SecondsPart(seconds) | (static_cast<std::uint32_t>(marks) & kMarkMask);
}

int KifuLineMarks(std::uint32_t word) { return static_cast<int>(word & kMarkMask); }

int KifuLineSeconds(std::uint32_t word) { return static_cast<int>(word >> 3) - 1; }

std::uint32_t KifuLineWithMarks(std::uint32_t word, int marks) {
  return (word & ~kMarkMask) | (static_cast<std::uint32_t>(marks) & kMarkMask);
}

std::uint32_t KifuLineWithSeconds(std::uint32_t word, int seconds) {
  return SecondsPart(seconds) | (word & kMarkMask);
}

std::string KifuSecondsText(int seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%3d秒", seconds);
  return text;
}

KifuLineLayout KifuLineGeometry(const wxRect& item) {
  KifuLineLayout layout;
  const int height = item.height;
  // The columns follow the row's height. In a row 16 high at x = 0 the cells are 12 wide, the text
  // starts at 24 and the seconds at 24 + 128 = 152, so they show only in a row wider than 152.
  layout.cellWidth = height * 3 / 4;
  layout.textLeft = item.x + 2 * layout.cellWidth;
  layout.secondsLeft = layout.textLeft + 8 * height;
  layout.secondsFit = layout.secondsLeft < item.x + item.width;
  return layout;
}

void DrawKifuLine(wxDC& dc, const wxRect& item, const std::string& text, std::uint32_t word, bool selected) {
  const LineColours& colours = ColoursFor(selected);
  const wxColour oldText = dc.GetTextForeground();
  const int oldMode = dc.GetBackgroundMode();
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  {
    // The changers put the old brush and pen back at the end of this block. The fill must cover
    // the row, because OnDrawBackground paints nothing.
    wxDCBrushChanger brush(dc, wxBrush(colours.background));
    wxDCPenChanger pen(dc, *wxTRANSPARENT_PEN);
    dc.DrawRectangle(item);
  }

  const KifuLineLayout layout = KifuLineGeometry(item);
  const wxRect cell1(item.x, item.y, layout.cellWidth, item.height);
  const wxRect cell2(item.x + layout.cellWidth, item.y, layout.cellWidth, item.height);
  const int marks = KifuLineMarks(word);
  if ((marks & KIFU_LIST_MARK_COMMENT) != 0) {
    dc.SetTextForeground(colours.comment);
    DrawCentred(dc, "*", cell1);
  }
  dc.SetTextForeground(colours.branch);
  if ((marks & KIFU_LIST_MARK_BRANCH) != 0) DrawCentred(dc, "=", cell2);
  if ((marks & KIFU_LIST_MARK_JOINED) != 0) {
    // The two characters overlap in one cell to form an upward arrow; a line with both marks has
    // "=" in the same cell too.
    DrawCentred(dc, "^", cell2);
    DrawCentred(dc, "|", cell2);
  }

  // Centred by the font's full line, not by this text's own extent, so rows of one font and height
  // all start at the same offset and the seconds stand level with the move.
  const int lineHeight = FullLineHeight(dc);
  const int top = item.y + (item.height - lineHeight) / 2;
  dc.SetTextForeground(colours.text);
  DrawTextKeepingStrokes(dc, ToWx(OneLine(text)), layout.textLeft, top);

  const int seconds = KifuLineSeconds(word);
  if (seconds >= 0 && layout.secondsFit) {
    dc.SetTextForeground(colours.seconds);
    DrawTextKeepingStrokes(dc, ToWx(KifuSecondsText(seconds)), layout.secondsLeft, top);
  }

  dc.SetBackgroundMode(oldMode);
  dc.SetTextForeground(oldText);
}

// ---------------------------------------------------------------------------
// The list

CKifuListBox::CKifuListBox(wxWindow* parent, wxWindowID id)
    : wxVListBox(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
  SetBackgroundColour(*wxWHITE);
  SetItemCount(0);
}

CKifuListBox::~CKifuListBox() {
  // A list destroyed while redrawing is off still owes the Thaw for SetRedraw's Freeze.
  if (!redraw_) Thaw();
}

std::string CKifuListBox::GetText(int index) const {
  return index >= 0 && index < GetCount() ? lines_[static_cast<size_t>(index)].text : std::string();
}

std::uint32_t CKifuListBox::GetItemData(int index) const {
  return index >= 0 && index < GetCount() ? lines_[static_cast<size_t>(index)].word : 0;
}

bool CKifuListBox::SetItemData(int index, std::uint32_t word) {
  if (index < 0 || index >= GetCount()) return false;
  lines_[static_cast<size_t>(index)].word = word;
  // With redrawing off the window may not know this row yet; SetRedraw(true) repaints everything
  // later.
  if (redraw_) RefreshRow(static_cast<size_t>(index));
  return true;
}

int CKifuListBox::AddString(const char* text) {
  if (lines_.size() >= static_cast<size_t>(INT_MAX)) return -1;
  try {
    lines_.push_back(Line{text != nullptr ? text : "", 0});
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // With redrawing off the window's count lags behind, which spares it an update for each line of
  // a long record.
  if (redraw_) SyncCount();
  return GetCount() - 1;
}

bool CKifuListBox::DeleteString(int index) {
  if (index < 0 || index >= GetCount()) return false;
  SyncCount();  // the selection below names lines the window knows
  const int selected = GetCurSel();
  if (selected == index) {
    SetSelection(wxNOT_FOUND);
  } else if (selected > index) {
    // Keeps the same line selected under its new number: with 5 selected, deleting 2 selects 4. No
    // selection is -1 and meets neither branch, as index is at least 0.
    SetSelection(selected - 1);
  }
  lines_.erase(lines_.begin() + index);
  SyncCount();
  return true;
}

void CKifuListBox::DeleteFrom(int index) {
  if (index < 0 || index >= GetCount()) return;
  if (GetCurSel() >= index) SetSelection(wxNOT_FOUND);
  lines_.erase(lines_.begin() + index, lines_.end());
  SyncCount();
}

void CKifuListBox::ResetContent() { DeleteFrom(0); }

void CKifuListBox::SetRedraw(bool on) {
  // Repeated calls with the same value count once, so at most one Freeze is open and pairs do not
  // nest.
  if (on == redraw_) return;
  redraw_ = on;
  if (!on) {
    Freeze();
    return;
  }
  // The count goes first, so that the first paint after Thaw already covers the added lines.
  SyncCount();
  Thaw();
  Refresh();
}

int CKifuListBox::GetCurSel() const { return GetSelection(); }

bool CKifuListBox::SetCurSel(int index) {
  if (index == -1) {
    SetSelection(wxNOT_FOUND);
    return true;
  }
  if (index < 0 || index >= GetCount()) return false;
  // wxVListBox refuses a selection beyond the count it was told, and lines added with redrawing
  // off are not in that count yet.
  SyncCount();
  SetSelection(index);
  return true;
}

void CKifuListBox::SetItemHeight(int height) {
  itemHeight_ = std::max(height, 0);
  // The scrolled window measures its lines again.
  wxVListBox::SetItemCount(GetItemCount());
  Refresh();
}

int CKifuListBox::GetItemHeight() const { return itemHeight_ > 0 ? itemHeight_ : GetCharHeight(); }

void CKifuListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  if (n >= lines_.size()) return;
  // DrawKifuLine measures and draws in the DC's font, so the list's font must be set first.
  dc.SetFont(GetFont());
  DrawKifuLine(dc, rect, lines_[n].text, lines_[n].word, IsSelected(n));
}

wxCoord CKifuListBox::OnMeasureItem(size_t) const { return GetItemHeight(); }

// Each line fills its whole rectangle itself.
void CKifuListBox::OnDrawBackground(wxDC&, const wxRect&, size_t) const {}

void CKifuListBox::SyncCount() {
  if (GetItemCount() != lines_.size()) SetItemCount(lines_.size());
}

// ---------------------------------------------------------------------------
// The pane

CKifuWindow::CKifuWindow(wxWindow* parent) : parent_(parent) {}

CKifuWindow::~CKifuWindow() = default;

bool CKifuWindow::Create() {
  if (!wxDialog::Create(parent_, wxID_ANY, ToWx("棋譜"), wxDefaultPosition, wxDefaultSize,
                        wxCAPTION | wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW)) {
    return false;
  }
  // The pane's own font sets its size in dialog units.
  SetFont(wxFont(wxFontInfo(9).FaceName(FittedFontFamily("ＭＳ 明朝"))));
  SetClientSize(ConvertDialogToPixels(wxSize(185, 92)));
  list_ = new CKifuListBox(this, IDC_LIST);
  // The size handler is bound only further down, so the list is fitted by hand here.
  list_->SetSize(0, 0, GetClientSize().x, GetClientSize().y);

  wxWindow* main = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
  // When no main window is set, wxWidgets can name this dialog as the top window; the followed
  // corner then stays at 0, 0.
  if (main != nullptr && main != this) {
    const wxPoint corner = main->GetScreenPosition();
    followX = corner.x;
    followY = corner.y;
  }

  Bind(wxEVT_SIZE, &CKifuWindow::OnSize, this);
  Bind(wxEVT_CHAR_HOOK, &CKifuWindow::OnCharHook, this);
  Bind(wxEVT_CLOSE_WINDOW, &CKifuWindow::OnClose, this);
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnSelchangeList(); }, IDC_LIST);
  return true;
}

void CKifuWindow::SetFontPoint(int points) {
  if (list_ == nullptr) return;
  // Points to pixels at the screen's resolution, rounded.
  int ppi = wxScreenDC().GetPPI().y;
  if (ppi <= 0) ppi = 96;
  const std::int64_t tenths = static_cast<std::int64_t>(points) * 10;
  // Adding 360, half the divisor, rounds to the nearest pixel: at 96 ppi, 11 points give (110 * 96
  // + 360) / 720 = 15. Zero and negative sizes end at 1.
  const int pixels = static_cast<int>(std::clamp<std::int64_t>((tenths * ppi + 360) / 720, 1, 4096));
  auto created = std::make_unique<wxFont>(wxFontInfo(wxSize(0, pixels)).FaceName(FittedFontFamily("ＭＳ明朝")));
  list_->SetFont(*created);
  // The font's full line as drawn, which may stand taller than its size:
  // a shorter line would cut the feet off its characters.
  const int height = std::max(pixels, FullLineHeight(*created));
  font = std::move(created);
  // Comes after SetFont, since it has the rows measured and repainted. The 2 extra pixels leave
  // one above and one below the centred line.
  list_->SetItemHeight(height + 2);
}

void CKifuWindow::FollowFrame(int x, int y) {
  if (x == followX && y == followY) return;
  const wxPoint at = GetPosition();
  // Adds the followed window's movement: a pane at 500 goes to 530 when the window goes from 200
  // to 230. The old corner is needed here, so followX and followY change only afterwards.
  Move(ClampedSum(at.x, x, followX), ClampedSum(at.y, y, followY));
  Refresh();
  followX = x;
  followY = y;
}

void CKifuWindow::OnCancel() { Hide(); }

void CKifuWindow::OnSelchangeList() {
  // An owner that is no KifuListSelectTarget is not replaced by the parent; nobody is told then.
  // With neither window, the cast of null gives null.
  wxWindow* target = owner_ != nullptr ? owner_ : GetParent();
  if (auto* listener = dynamic_cast<KifuListSelectTarget*>(target)) listener->OnKifuListSelect();
}

void CKifuWindow::OnSize(wxSizeEvent& event) {
  if (list_ != nullptr) {
    const wxSize client = GetClientSize();
    list_->SetSize(0, 0, client.x, client.y);
    list_->Refresh();
  }
  event.Skip();
}

void CKifuWindow::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE) {
    OnCancel();
    return;
  }
  event.Skip();
}

void CKifuWindow::OnClose(wxCloseEvent&) { OnCancel(); }

// ---------------------------------------------------------------------------
// The record's sink

CKifuListBox* KifuWindowSink::List() const { return window != nullptr ? window->GetList() : nullptr; }

void KifuWindowSink::SetWindow(CKifuWindow* pane) {
  // Null does not detach: the earlier pane stays in use and must outlive the calls made through
  // this sink.
  if (pane != nullptr) window = pane;
}

void KifuWindowSink::Clear() {
  if (CKifuListBox* list = List()) list->ResetContent();
}

void KifuWindowSink::AddLine(const char* text, int marks, int seconds) {
  CKifuListBox* list = List();
  if (list == nullptr) return;
  const int index = list->AddString(text);
  if (index >= 0) list->SetItemData(index, KifuLineWord(marks, seconds));
}

void KifuWindowSink::RemoveLast() {
  CKifuListBox* list = List();
  if (list != nullptr && list->GetCount() > 0) list->DeleteString(list->GetCount() - 1);
}

void KifuWindowSink::Truncate(int index) {
  CKifuListBox* list = List();
  // The index is the number of lines to keep: Truncate(3) on five lines leaves 0 to 2, and on
  // three lines it does nothing.
  if (list != nullptr && index >= 0 && list->GetCount() > index) list->DeleteFrom(index);
}

void KifuWindowSink::BeginUpdate() {
  if (CKifuListBox* list = List()) list->SetRedraw(false);
}

void KifuWindowSink::EndUpdate() {
  // One call ends the update however often BeginUpdate was called before it.
  if (CKifuListBox* list = List()) list->SetRedraw(true);
}

void KifuWindowSink::Select(int index) {
  CKifuListBox* list = List();
  // Unlike SetCurSel, -1 is ignored here and the selection stays.
  if (list != nullptr && index >= 0 && index < list->GetCount()) list->SetCurSel(index);
}

void KifuWindowSink::SetMarks(int index, int marks) {
  CKifuListBox* list = List();
  if (list != nullptr && index >= 0 && index < list->GetCount()) {
    list->SetItemData(index, KifuLineWithMarks(list->GetItemData(index), marks));
  }
}

void KifuWindowSink::SetSeconds(int index, int seconds) {
  CKifuListBox* list = List();
  if (list != nullptr && index >= 0 && index < list->GetCount()) {
    list->SetItemData(index, KifuLineWithSeconds(list->GetItemData(index), seconds));
  }
}

int KifuWindowSink::GetSelection() {
  CKifuListBox* list = List();
  return list != nullptr ? list->GetCurSel() : -1;
}

}  // namespace kvs::ui
