/*
 * Runs two modal dialogs: a lobby where the user picks one of three problems, restarts or quits,
 * and a score table for the eleven ranks. The lobby's rank text, problem states and record pointer
 * must be set before DoModal, which copies them into the controls and then shows the window. The
 * lobby ends through Finish with 2 for quitting, 3 to 5 for a problem and 6 for a restart. The
 * table opens over the lobby and reads the same record through a pointer; column clicks then
 * reorder the list control's own texts and leave the record alone. Texts are CP932 and become
 * Unicode on their way into the controls.
 */
#include "ui/dialogs/nintei_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/wupdlock.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"

namespace kvs::ui {

namespace {

constexpr int kCancel = 2;
constexpr int kYes = 6;
constexpr int kRanks = 11;

// Indexed by rank, weakest first: 0 is ７級, 7 is 初段, 10 is 四段. The rows of the score record follow
// the same order.
const char* const kRankNames[kRanks] = {"７級", "６級", "５級", "４級", "３級", "２級",
                                        "１級", "初段", "二段", "三段", "四段"};

constexpr char kWelcome[] =
    "ここでは、各段級ごとに３問の問題が用意されています。\n"
    "全問正解することで、その段級を獲得することができます。\n"
    "間違えても、正解するまで何度でも挑戦することができます。";
constexpr char kRestartPrompt[] = "全問題をやりなおすことになります。よろしいですか？";

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

// A button at least as large as the layout asks and as its text needs.
wxButton* MakeButton(wxWindow* parent, int id, const char* text, const wxSize& size) {
  auto* button = new wxButton(parent, id, ToWx(text));
  const wxSize best = button->GetBestSize();
  button->SetMinSize(wxSize(std::max(size.x, best.x), std::max(size.y, best.y)));
  return button;
}

// How the cells of a column compare: as decimal integers, as text byte by
// byte, or as reals equal within a millionth.
enum CompareKind { kInteger, kText, kReal };

// The certification table: "#", "段級", the three problems, "正答率".
constexpr CompareKind kNinteiColumns[6] = {kInteger, kText, kText, kText, kText, kReal};

int Sign(long long v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

// The result is CP932 text in static storage. A rank outside 0 to 10 gives an empty string rather
// than reading past the table.
const char* NinteiRankName(int rank) { return rank >= 0 && rank < kRanks ? kRankNames[rank] : ""; }

// ---------------------------------------------------------------------------
// The lobby

CNinteiDlg::CNinteiDlg(wxWindow* parent, platform::MessageBoxService& boxes)
    : wxDialog(parent, wxID_ANY, ToWx("棋力認定所"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_boxes(boxes) {
  // Measures are in dialog units, so the layout grows with the dialog font.
  auto du = [this](int x, int y) { return ConvertDialogToPixels(wxSize(x, y)); };
  const int margin = du(7, 7).x, gap = du(4, 4).x, rowGap = du(4, 4).y, pad = du(6, 4).x;
  const wxSize button = du(50, 14);

  // The group box places its children itself (the toolkit offsets them
  // below its label): sizers lay out the whole dialog.
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("認定所にようこそ"));
  group->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, ToWx(kWelcome)), 0, wxALL, pad);
  top->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);

  auto* rankRow = new wxBoxSizer(wxHORIZONTAL);
  rankRow->Add(new wxStaticText(this, wxID_ANY, ToWx("挑戦中の段級：")), 0, wxALIGN_CENTER_VERTICAL);
  // The rank text arrives only in OnInitDialog, after the layout is fixed, so the label gets a set
  // width here instead of the width of its empty text.
  m_rank = new wxStaticText(this, IDC_RANK, wxString(), wxDefaultPosition, wxSize(du(40, 8).x, -1),
                            wxST_NO_AUTORESIZE);
  rankRow->Add(m_rank, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap / 2);
  top->Add(rankRow, 0, wxLEFT | wxRIGHT | wxTOP, margin);

  // The problems at the left, the score table at the right; restart at the
  // left below, quit at the right.
  auto* problems = new wxBoxSizer(wxHORIZONTAL);
  const char* const labels[3] = {"問題(1)", "問題(2)", "問題(3)"};
  // The three button ids must be consecutive: OnInitDialog and the bindings below also reach the
  // buttons as IDC_PROBLEM1 + i.
  for (int i = 0; i < 3; ++i)
    problems->Add(MakeButton(this, IDC_PROBLEM1 + i, labels[i], button), 0, i > 0 ? wxLEFT : 0, gap);
  problems->AddStretchSpacer();
  problems->Add(MakeButton(this, IDC_SCORES, "成績(&S)", button), 0, wxLEFT, gap);
  top->Add(problems, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, rowGap + margin / 2);
  auto* lower = new wxBoxSizer(wxHORIZONTAL);
  lower->Add(MakeButton(this, IDC_RESTART, "７級からやり直し", du(72, 14)));
  lower->AddStretchSpacer();
  lower->Add(MakeButton(this, wxID_CANCEL, "終了", button), 0, wxLEFT, gap);
  top->Add(lower, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, rowGap + margin / 2);
  top->AddSpacer(margin);
  SetSizerAndFit(top);

  for (int i = 0; i < 3; ++i) Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnProblem(i); }, IDC_PROBLEM1 + i);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRestart(); }, IDC_RESTART);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnScoreTable(); }, IDC_SCORES);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  // The close box takes the same path as the quit button, so both answer 2.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, &CNinteiDlg::OnCharHook, this);
}

void CNinteiDlg::OnInitDialog() {
  m_rank->SetLabel(ToWx(m_strRank));
  // A solved problem cannot be chosen again.
  for (int i = 0; i < 3; ++i) FindWindow(IDC_PROBLEM1 + i)->Enable(m_nProblemState[i] < 2);
  CentreOnParent();
}

int CNinteiDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  const int code = ShowModal();
  // A code outside 3 to 6, such as wxID_CANCEL, is folded into 2, so the caller has just five
  // answers to tell apart.
  return code >= 3 && code <= kYes ? code : kCancel;
}

void CNinteiDlg::Finish(int result) { platform::EndModalRun(*this, result); }

// Index 0 to 2 becomes result 3 to 5, which keeps clear of 2 for quitting and 6 for a restart.
void CNinteiDlg::OnProblem(int index) { Finish(3 + index); }

// Nothing is reset here: a Yes only ends the lobby with 6, and another answer leaves it open as it
// was.
void CNinteiDlg::OnRestart() {
  if (m_boxes.Show(kRestartPrompt, platform::MB_YESNO | platform::MB_ICONEXCLAMATION) == platform::IDYES)
    Finish(kYes);
}

// The mode and the record must be set before DoModal, which builds the rows from them. The record
// is not copied at this point, so it has to stay alive while the table is open. The lobby remains
// open underneath.
void CNinteiDlg::OnScoreTable() {
  CScoreTableDlg table(this);
  table.m_nMode = 5;
  table.m_pRecord = m_pRecord;
  table.DoModal();
}

void CNinteiDlg::OnCancel() { Finish(kCancel); }

void CNinteiDlg::OnCharHook(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_ESCAPE: OnCancel(); break;
    // Enter is consumed without Skip, so it does not go on to press the focused button.
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: break;  // no default button here
    default: event.Skip(); break;
  }
}

// ---------------------------------------------------------------------------
// The score table

CScoreTableDlg::CScoreTableDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx("成績表"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  auto du = [this](int x, int y) { return ConvertDialogToPixels(wxSize(x, y)); };
  const int margin = du(7, 7).x, rowGap = du(4, 4).y;
  auto* top = new wxBoxSizer(wxVERTICAL);
  m_summary = new wxStaticText(this, IDC_SUMMARY, wxString(), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
  top->Add(m_summary, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);
  top->AddSpacer(rowGap);
  m_list = new wxListCtrl(this, IDC_LIST, wxDefaultPosition, du(280, 120),
                          wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
  top->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, margin);
  top->Add(MakeButton(this, wxID_CANCEL, "閉じる(&C)", du(50, 14)), 0, wxALIGN_RIGHT | wxALL, margin);
  SetSizerAndFit(top);

  m_list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& event) { OnColumnClick(event.GetColumn()); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(kCancel); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(kCancel); });
  Bind(wxEVT_CHAR_HOOK, &CScoreTableDlg::OnCharHook, this);
}

void CScoreTableDlg::OnInitDialog() {
  // ClearAll drops the columns as well as the rows, so filling the list again does not double
  // them.
  m_list->ClearAll();
  // In another mode or without a record the list stays empty, and the summary shows whatever
  // m_strSummary already holds.
  if (m_nMode == 5 && m_pRecord != nullptr) {
    SetTitle(ToWx("棋力認定所成績"));
    const struct {
      const char* title;
      int width;
    } columns[6] = {{"#", 20}, {"段級", 48}, {"問題１", 112}, {"問題２", 112}, {"問題３", 112}, {"正答率", 64}};
    for (int c = 0; c < 6; ++c)
      m_list->AppendColumn(ToWx(columns[c].title), wxLIST_FORMAT_LEFT, ColumnWidth(columns[c].width));

    const NinteiScores& scores = *m_pRecord;
    long long allTries = 0, allSolved = 0;
    char text[96];
    for (int r = 0; r < kRanks; ++r) {
      std::snprintf(text, sizeof text, "%d", r + 1);
      const long row = m_list->InsertItem(r, ToWx(text));
      m_list->SetItem(row, 1, ToWx(kRankNames[r]));
      long long tries = 0, solved = 0;
      for (int j = 0; j < 3; ++j) {
        // Each problem stores its right answers first and its wrong ones second; tries are their
        // sum. With 3 right and 1 wrong the cell reads "4 回中 3 問正解".
        const int right = scores[r][j][0], wrong = scores[r][j][1];
        std::snprintf(text, sizeof text, "%d 回中 %d 問正解", right + wrong, right);
        m_list->SetItem(row, 2 + j, ToWx(text));
        tries += static_cast<long long>(right) + wrong;
        solved += right;
      }
      // A rank without tries shows 0.000 instead of dividing by zero. Three solved out of four
      // tries give 0.750.
      std::snprintf(text, sizeof text, "%5.3f", tries > 0 ? static_cast<double>(solved) / tries : 0.0);
      m_list->SetItem(row, 5, ToWx(text));
      allTries += tries;
      allSolved += solved;
    }
    // The overall rate comes from the summed counts, not from averaging the rows, so a rank with
    // many tries weighs more.
    std::snprintf(text, sizeof text, "認定所成績：%lld 問挑戦中 %lld 問正解  正答率 %5.3f", allTries, allSolved,
                  allTries > 0 ? static_cast<double>(allSolved) / allTries : 0.0);
    m_strSummary = text;
  }
  m_summary->SetLabel(ToWx(m_strSummary));
  // Fitting needs the finished columns and rows, and centring needs the final size, so these calls
  // come last and in this order.
  FitList();
  CentreOnParent();
}

int CScoreTableDlg::ColumnWidth(int width) const {
  // The widths suit a dialog font 6 pixels wide on average; a wider one
  // widens the columns alike.
  const int charWidth = ConvertDialogToPixels(wxSize(4, 0)).x;
  // Adding 3 before dividing by 6 rounds to the nearest pixel: width 20 with 8-pixel characters
  // gives 163 / 6 = 27, where plain division would give 26.
  return charWidth > 6 ? (width * charWidth + 3) / 6 : width;
}

void CScoreTableDlg::FitList() {
  // Every column and every row in view, without scroll bars.
  int width = 0;
  for (int c = 0; c < m_list->GetColumnCount(); ++c) width += m_list->GetColumnWidth(c);
  const int border = m_list->GetSize().x - m_list->GetClientSize().x;
  const int pad = ConvertDialogToPixels(wxSize(2, 2)).y;
  // The width only grows from its present size, while the height below is replaced outright once
  // there are rows.
  wxSize want(std::max(m_list->GetSize().x, width + border + pad), m_list->GetSize().y);
  if (m_list->GetItemCount() > 0) {
    // The rows' places count from the top of the header.
    wxRect last;
    m_list->GetItemRect(m_list->GetItemCount() - 1, last);
    // GetBottom names the last pixel inside the row, hence the + 1.
    want.y = last.GetBottom() + 1 + border + pad;
  }
  m_list->SetMinSize(want);
  m_list->SetSize(want);
  // Resizes the dialog around the list's new minimum size; without it the larger list would be cut
  // off.
  GetSizer()->SetSizeHints(this);
}

int CScoreTableDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  ShowModal();
  return kCancel;
}

void CScoreTableDlg::Finish(int result) { platform::EndModalRun(*this, result); }

void CScoreTableDlg::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE) Finish(kCancel);
  else event.Skip();
}

// Goes back to CP932 so that text sorts by that encoding's bytes. There １級 comes before 初段; in
// UTF-8 it would come after.
std::string CScoreTableDlg::Cell(long row, int column) const {
  return platform::Utf8ToCp932(std::string(m_list->GetItemText(row, column).utf8_str()));
}

// Answers -1, 0 or 1. Text columns follow character codes, not meaning: "10 回中" sorts before "9
// 回中", and 三段 before 初段.
int CScoreTableDlg::CompareCells(int column, const std::string& a, const std::string& b) const {
  CompareKind kind = kText;
  if (m_nMode == 5 && column >= 0 && column < 6) kind = kNinteiColumns[column];
  switch (kind) {
    // Widening before the subtraction keeps the difference of two ints from overflowing.
    case kInteger: return Sign(static_cast<long long>(std::atoi(a.c_str())) - std::atoi(b.c_str()));
    case kReal: {
      const double d = std::atof(a.c_str()) - std::atof(b.c_str());
      return std::fabs(d) <= 0.000001 ? 0 : d < 0 ? -1 : 1;
    }
    case kText: break;
  }
  // Byte by byte, as unsigned bytes: CP932 lead bytes sort after ASCII.
  const int c = std::strcmp(a.c_str(), b.c_str());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The texts are read before the row is deleted. `to` counts rows after that deletion, which
// changes nothing for the caller here, since it always moves a row upwards. Only texts are carried
// over, not item state such as the selection.
void CScoreTableDlg::MoveRow(long from, long to) {
  const int columns = m_list->GetColumnCount();
  std::vector<wxString> texts;
  for (int c = 0; c < columns; ++c) texts.push_back(m_list->GetItemText(from, c));
  m_list->DeleteItem(from);
  const long row = m_list->InsertItem(to, texts.empty() ? wxString() : texts[0]);
  for (int c = 1; c < columns; ++c) m_list->SetItem(row, c, texts[static_cast<std::size_t>(c)]);
}

void CScoreTableDlg::OnColumnClick(int column) {
  const long rows = m_list->GetItemCount();
  if (rows < 2 || column < 0 || column >= m_list->GetColumnCount()) return;

  // The present order of the column: the first pair sets the direction,
  // every later pair must keep to it.
  std::vector<std::string> cells;
  for (long r = 0; r < rows; ++r) cells.push_back(Cell(r, column));
  const int direction = CompareCells(column, cells[0], cells[1]);
  bool sorted = true, allEqual = direction == 0;
  for (long r = 1; r + 1 < rows; ++r) {
    const int c = CompareCells(column, cells[static_cast<std::size_t>(r)], cells[static_cast<std::size_t>(r + 1)]);
    if (c != 0) allEqual = false;
    if ((direction < 0 && c > 0) || (direction > 0 && c < 0) || (direction == 0 && c != 0)) sorted = false;
  }
  if (allEqual) return;
  // A column in ascending order turns descending, one in descending order turns ascending, and an
  // unsorted one becomes descending. A tied first pair followed by a difference counts as
  // unsorted: 0.500, 0.500, 1.000 is sorted descending.
  const bool descending = !sorted || direction < 0;

  // A selection sort that moves the first greatest (least) of the rest up.
  wxWindowUpdateLocker noRedraw(m_list);
  for (long at = 0; at + 1 < rows; ++at) {
    long best = at;
    for (long r = at + 1; r < rows; ++r) {
      const int c = CompareCells(column, cells[static_cast<std::size_t>(r)], cells[static_cast<std::size_t>(best)]);
      // The strict comparison keeps the first of equal cells, and rows are inserted rather than
      // swapped, so ties keep their order. Descending, 1, 3, 2 becomes 3, 1, 2 and then 3, 2, 1.
      if (descending ? c > 0 : c < 0) best = r;
    }
    if (best == at) continue;
    MoveRow(best, at);
    // `cells` must mirror the list after each move, because later passes compare these copies and
    // use their indexes as row numbers.
    const std::string moved = cells[static_cast<std::size_t>(best)];
    cells.erase(cells.begin() + best);
    cells.insert(cells.begin() + at, moved);
  }
}

}  // namespace kvs::ui
