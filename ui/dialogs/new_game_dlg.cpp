/*
 * Sets up a normal game: players, level, clocks, start position and strategy, in a simple or a
 * detailed layout of one window. The caller loads the fields, with SetValues for instance, and
 * calls DoModal, which fills the controls and sizes the window. While the dialog is up the
 * handlers enable controls from what the controls show, not from the fields, which are refreshed
 * only when OnOK runs DoDataExchange. The exception is detailed, which has no control of its own
 * and changes at once in OnToggleDetail. OnOK also checks both clocks before it ends the run with
 * 1.
 */
#include "ui/dialogs/new_game_dlg.h"

#include <algorithm>

#include <initializer_list>
#include <string>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/utils.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"
#include "platform/number_text.h"

namespace kvs::ui {

namespace {

// EndModal codes: the answer plus this, clear of the toolkit's own ids.
constexpr int kAnswerBase = 1000;

constexpr char kNotInteger[] = "整数を入力してください。";
constexpr char kSenteTimeWrong[] =
    "先手・下手の時間設定が正しくありません。\n持時間と秒読みのどちらかは必ず０より大きくしてください。\n"
    "また、考慮時間を設定する場合は秒読みも設定してください。";
constexpr char kGoteTimeWrong[] =
    "後手・上手の時間設定が正しくありません。\n持時間と秒読みのどちらかは必ず０より大きくしてください。\n"
    "また、考慮時間を設定する場合は秒読みも設定してください。";
// The button names the layout it switches to, not the one on show. The D and E access keys are
// handled in OnCharHook, so a change of letter has to be made there too.
constexpr char kToDetailed[] = "詳細設定(&D)";
constexpr char kToSimple[] = "簡易設定(&E)";

// The position in each of these lists is the value kept in the field, so reordering entries
// changes the meaning of stored settings. Index 1 here is tested as the computer in
// OnSelchangePlayer and UpdateStrategy.
constexpr const char* kPlayers[] = {"人", "コンピュータ"};
constexpr const char* kLevels[] = {"よちよち", "ビギナー", "初級", "中級", "上級", "マスター"};
// Index 0 has to stay "none", because TimeWrong compares with it. The index is not a multiple of
// ten seconds: 5 stands for 60 seconds, not 50.
constexpr const char* kByoyomi[] = {"なし", "１０秒", "２０秒", "３０秒", "４０秒", "６０秒"};
// Here the index equals the number of periods, 0 to 10.
constexpr const char* kConsideration[] = {"なし", "１回", "２回", "３回", "４回", "５回",
                                          "６回", "７回", "８回", "９回", "１０回"};
// Index 0, the even game, is the one entry for which UpdateStrategy allows a strategy.
constexpr const char* kHandicaps[] = {"平手",     "香落ち",   "角落ち",   "飛車落ち", "飛香落ち",
                                      "二枚落ち", "四枚落ち", "六枚落ち", "八枚落ち"};
constexpr const char* kStrategies[] = {"おまかせ", "居飛車", "振飛車"};

// The fields in the order of the stored values.
constexpr int CNewGameDlg::* kStoredOrder[CNewGameDlg::kValueCount] = {
    &CNewGameDlg::sentePlayer,   &CNewGameDlg::gotePlayer,         &CNewGameDlg::senteTimeMode,
    &CNewGameDlg::senteMinutes,  &CNewGameDlg::senteByoyomi,       &CNewGameDlg::senteConsideration,
    &CNewGameDlg::goteTimeMode,  &CNewGameDlg::goteMinutes,        &CNewGameDlg::goteByoyomi,
    &CNewGameDlg::goteConsideration, &CNewGameDlg::clearRecord,    &CNewGameDlg::detailed,
    &CNewGameDlg::startPosition, &CNewGameDlg::handicap,           &CNewGameDlg::level,
    &CNewGameDlg::strategy,
};

wxString ToWx(const char* cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

// N comes from the array itself, so adding a text to a table above lengthens its list without a
// count to update.
template <std::size_t N>
wxArrayString Items(const char* const (&texts)[N]) {
  wxArrayString items;
  for (const char* text : texts) items.Add(ToWx(text));
  return items;
}

void ExchangeChoice(bool save, wxChoice* list, int& value) {
  if (save) {
    value = list->GetSelection();
  } else {
    // A stored value outside the list shows as no selection instead of reaching SetSelection. With
    // the six levels, 7 gives an empty list, and an OK without a new choice then stores -1.
    list->SetSelection(value >= 0 && value < static_cast<int>(list->GetCount()) ? value : wxNOT_FOUND);
  }
}

// A group of two radio buttons: the index of the selected one, -1 for none.
// The toolkit always keeps one of a group selected, so -1 leaves it as it is.
void ExchangeRadio(bool save, wxRadioButton* first, wxRadioButton* second, int& value) {
  if (save) {
    // Reads 0 or 1 by position in the pair, the same numbers TimeWrong tests as mode.
    value = first->GetValue() ? 0 : second->GetValue() ? 1 : -1;
  } else if (value == 0) {
    first->SetValue(true);
  } else if (value == 1) {
    second->SetValue(true);
  }
}

// Typed characters other than digits are refused; control keys (and with
// them pasting) pass.
void DigitsOnly(wxKeyEvent& event) {
  const int c = event.GetUnicodeKey();
  // Backspace and the other control codes lie below the space and pass, and WXK_NONE covers keys
  // without a character, such as the arrows. A minus sign or a letter is refused. Pasted text is
  // not filtered here, so ExchangeMinutes still has to parse and TimeWrong to check the range.
  if (c != WXK_NONE && c >= ' ' && c != WXK_DELETE && (c < '0' || c > '9') && !event.ControlDown() &&
      !event.AltDown()) {
    wxBell();
    // Leaving without Skip is what drops the character; the text box never receives it.
    return;
  }
  event.Skip();
}

// A side's clock is wrong when it would give no time at all, when
// consideration comes without byo-yomi, or when the minutes lie outside
// what a clock keeps.
bool TimeWrong(int mode, int minutes, int byoyomi, int consideration) {
  // An unlimited side is not checked further. With the clock on, 0 minutes with byo-yomi index 3
  // passes, 0 minutes with index 0 fails, and 10 minutes with index 0 and two considerations fails
  // too.
  if (mode != 1) return false;
  return minutes < 0 || minutes > CNewGameDlg::kMaxMinutes || (minutes == 0 && byoyomi == 0) ||
         (byoyomi == 0 && consideration > 0);
}

}  // namespace

// Creates the controls at their template places, widens the layout to fit the texts, and only then
// connects the handlers. The controls are children of the dialog, which deletes them, so the
// member pointers own nothing.
CNewGameDlg::CNewGameDlg(wxWindow* parent, platform::MessageBoxService& boxes)
    : wxDialog(parent, wxID_ANY, ToWx("通常対局"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_boxes(boxes) {
  const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  const auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  // Converts the width alone and leaves the height at -1, so the control takes its own natural
  // height.
  const auto wide = [this](int w) { return wxSize(ConvertDialogToPixels(wxSize(w, 0)).x, -1); };
  const auto label = [&](int id, const char* text, int x, int y) {
    return new wxStaticText(this, id, ToWx(text), at(x, y));
  };

  // Created in the order the keyboard visits them.
  startButton = new wxButton(this, IDC_START, ToWx("対局開始"), at(112, 4), size(44, 14));
  cancelButton = new wxButton(this, IDC_CANCEL, ToWx("ｷｬﾝｾﾙ"), at(160, 4), size(44, 14));
  startButton->SetDefault();
  label(wxID_ANY, "先手/下手(&S)：", 4, 6);
  sentePlayerList = new wxChoice(this, IDC_SENTE_PLAYER, at(56, 4), wide(48), Items(kPlayers));
  label(wxID_ANY, "後手/上手(&G)：", 4, 22);
  gotePlayerList = new wxChoice(this, IDC_GOTE_PLAYER, at(56, 20), wide(48), Items(kPlayers));
  label(wxID_ANY, "ＣＯＭレベル(&L)：", 4, 38);
  levelList = new wxChoice(this, IDC_LEVEL, at(60, 36), wide(44), Items(kLevels));
  detailButton = new wxButton(this, IDC_TOGGLE_DETAIL, ToWx(kToDetailed), at(148, 36), size(50, 14));
  simpleLine = new wxStaticLine(this, IDC_SIMPLE_LINE, at(0, 56), size(208, 1), wxLI_HORIZONTAL);

  timeGroup = new wxStaticBox(this, IDC_TIME_GROUP, ToWx("時間(&T)："), at(4, 64), size(200, 76));
  label(wxID_ANY, "先手/下手：", 8, 78);
  // wxRB_GROUP opens a new group that the radio button after it joins. The three pairs depend on
  // this flag; without it on goteUnlimited, both sides' clock buttons would act as one choice.
  senteUnlimited = new wxRadioButton(this, IDC_SENTE_UNLIMITED, ToWx("無制限"), at(48, 76), wxDefaultSize,
                                     wxRB_GROUP);
  senteClock = new wxRadioButton(this, IDC_SENTE_CLOCK, ToWx("時間設定"), at(92, 76));
  senteMinutesLabel = label(IDC_SENTE_MINUTES_LABEL, "持時間：", 12, 92);
  senteMinutesEdit = new wxTextCtrl(this, IDC_SENTE_MINUTES, wxString(), at(40, 88), size(16, 14));
  senteMinutesUnit = label(IDC_SENTE_MINUTES_UNIT, "分", 60, 92);
  senteByoyomiLabel = label(IDC_SENTE_BYOYOMI_LABEL, "秒読：", 72, 92);
  senteByoyomiList = new wxChoice(this, IDC_SENTE_BYOYOMI, at(92, 88), wide(28), Items(kByoyomi));
  senteConsiderationLabel = label(IDC_SENTE_CONSIDERATION_LABEL, "考慮時間：", 124, 92);
  senteConsiderationList =
      new wxChoice(this, IDC_SENTE_CONSIDERATION, at(160, 88), wide(36), Items(kConsideration));
  label(wxID_ANY, "後手/上手：", 8, 110);
  goteUnlimited = new wxRadioButton(this, IDC_GOTE_UNLIMITED, ToWx("無制限"), at(48, 108), wxDefaultSize,
                                    wxRB_GROUP);
  goteClock = new wxRadioButton(this, IDC_GOTE_CLOCK, ToWx("時間設定"), at(92, 108));
  goteMinutesLabel = label(IDC_GOTE_MINUTES_LABEL, "持時間：", 12, 124);
  goteMinutesEdit = new wxTextCtrl(this, IDC_GOTE_MINUTES, wxString(), at(40, 120), size(16, 14));
  goteMinutesUnit = label(IDC_GOTE_MINUTES_UNIT, "分", 60, 124);
  goteByoyomiLabel = label(IDC_GOTE_BYOYOMI_LABEL, "秒読：", 72, 124);
  goteByoyomiList = new wxChoice(this, IDC_GOTE_BYOYOMI, at(92, 120), wide(28), Items(kByoyomi));
  goteConsiderationLabel = label(IDC_GOTE_CONSIDERATION_LABEL, "考慮時間：", 124, 124);
  goteConsiderationList = new wxChoice(this, IDC_GOTE_CONSIDERATION, at(160, 120), wide(36), Items(kConsideration));

  positionGroup = new wxStaticBox(this, IDC_POSITION_GROUP, ToWx("開始局面(&K)"), at(4, 140), size(108, 48));
  initialPosition = new wxRadioButton(this, IDC_INITIAL_POSITION, ToWx("初期局面"), at(8, 156), wxDefaultSize,
                                      wxRB_GROUP);
  currentPosition = new wxRadioButton(this, IDC_CURRENT_POSITION, ToWx("現在の局面"), at(8, 172));
  handicapList = new wxChoice(this, IDC_HANDICAP, at(56, 152), wide(48), Items(kHandicaps));
  clearRecordCheck = new wxCheckBox(this, IDC_CLEAR_RECORD, ToWx("棋譜消去"), at(60, 172), size(43, 10));

  computerGroup = new wxStaticBox(this, IDC_COMPUTER_GROUP, ToWx("コンピュータ(&C)"), at(116, 140), size(88, 48));
  strategyLabel = label(IDC_STRATEGY_LABEL, "戦形：", 120, 162);
  strategyList = new wxChoice(this, IDC_STRATEGY, at(140, 160), wide(56), Items(kStrategies));
  detailedLine = new wxStaticLine(this, IDC_DETAILED_LINE, at(0, 192), size(208, 1), wxLI_HORIZONTAL);

  // The template's widths suit a narrow system font; the toolkit's lists
  // need room for their arrow too. The whole layout widens by one factor
  // until every list shows its longest item and the minutes boxes four
  // digits, so that the rows keep their order and alignment.
  double widen = 1.0;
  for (wxWindow* child : GetChildren()) {
    auto* list = dynamic_cast<wxChoice*>(child);
    // Skips children that are not lists, and also a list without a width, which would otherwise be
    // a divisor of zero below.
    if (list == nullptr || list->GetSize().x <= 0) continue;
    // Keeps the largest ratio found. A list 60 pixels wide that needs 75 asks for 1.25, and
    // narrower needs never bring the factor below 1.0.
    widen = std::max(widen, static_cast<double>(list->GetBestSize().x) / list->GetSize().x);
  }
  for (wxTextCtrl* edit : {senteMinutesEdit, goteMinutesEdit}) {
    // Measures five digits and adds half the box height as room for the border.
    const int needed = edit->GetTextExtent("99999").x + edit->GetSize().y / 2;
    widen = std::max(widen, static_cast<double>(needed) / edit->GetSize().x);
  }
  // Caps the growth at double width, even if a list would ask for more.
  widen = std::min(widen, 2.0);
  if (widen > 1.0) {
    for (wxWindow* child : GetChildren()) {
      const wxRect r = child->GetRect();
      // Labels and radio buttons keep their width, since their text does not grow with the layout;
      // only their left edge moves.
      const int width = dynamic_cast<wxStaticText*>(child) != nullptr || dynamic_cast<wxRadioButton*>(child) != nullptr
                            ? r.width
                            : static_cast<int>(r.width * widen + 0.5);
      // Scales horizontally only. With 1.25 a control at x 40 moves to 50 while y and height stay,
      // so the rows do not shift. Adding 0.5 rounds to the nearest pixel.
      child->SetSize(static_cast<int>(r.x * widen + 0.5), r.y, width, r.height);
    }
  }
  const wxSize whole = size(207, 193);
  // Uses the same factor as the controls, so the right margin grows with them. The height set here
  // is provisional: OnInitDialog cuts it to the layout in use.
  SetClientSize(static_cast<int>(whole.x * widen + 0.5), whole.y);

  for (wxTextCtrl* edit : {senteMinutesEdit, goteMinutesEdit}) edit->Bind(wxEVT_CHAR, DigitsOnly);

  // The buttons have ids of their own rather than wxID_OK and wxID_CANCEL, so wxDialog does not
  // act on them; Escape and Enter are therefore routed in OnCharHook.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, IDC_START);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, IDC_CANCEL);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnToggleDetail(); }, IDC_TOGGLE_DETAIL);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSelchangePlayer(); }, IDC_SENTE_PLAYER);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSelchangePlayer(); }, IDC_GOTE_PLAYER);
  // The event comes from the button that becomes selected, so both of a pair are bound to the same
  // handler.
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnSenteTimeMode(); }, IDC_SENTE_UNLIMITED);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnSenteTimeMode(); }, IDC_SENTE_CLOCK);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnGoteTimeMode(); }, IDC_GOTE_UNLIMITED);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnGoteTimeMode(); }, IDC_GOTE_CLOCK);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnStartPosition(); }, IDC_INITIAL_POSITION);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnStartPosition(); }, IDC_CURRENT_POSITION);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnStartPosition(); }, IDC_HANDICAP);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, &CNewGameDlg::OnCharHook, this);
}

// Copies by position in kStoredOrder: values[0] goes to sentePlayer, values[11] to detailed and
// values[15] to strategy. Nothing is range-checked and no control is touched, so it has to run
// before DoModal to show.
void CNewGameDlg::SetValues(const int (&values)[kValueCount]) {
  for (int i = 0; i < kValueCount; ++i) this->*kStoredOrder[i] = values[i];
}

// Uses the same table as SetValues, so the two stay inverse to each other. Inserting a field in
// the middle of the table would shift the settings already stored.
void CNewGameDlg::GetValues(int (&values)[kValueCount]) const {
  for (int i = 0; i < kValueCount; ++i) values[i] = this->*kStoredOrder[i];
}

// When saving, value is written only if the text parses; otherwise the prompt is shown, the text
// is selected for retyping and the caller has to stop.
bool CNewGameDlg::ExchangeMinutes(bool save, wxTextCtrl* edit, int& value) {
  if (!save) {
    edit->ChangeValue(wxString::Format("%d", value));
    return true;
  }
  const auto number = platform::ParseInt32(platform::Utf8ToCp932(edit->GetValue().utf8_string()));
  if (!number) {
    m_boxes.Show(kNotInteger, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    edit->SetFocus();
    edit->SelectAll();
    return false;
  }
  value = *number;
  return true;
}

// Copies field by field with no rollback. If a minutes box fails while saving, the nine fields
// above it already hold the new choices, while sentePlayer, clearRecord, startPosition and
// handicap still hold the old ones. detailed is absent because the toggle button keeps it current.
bool CNewGameDlg::DoDataExchange(bool save) {
  ExchangeChoice(save, levelList, level);
  ExchangeChoice(save, strategyList, strategy);
  ExchangeChoice(save, goteByoyomiList, goteByoyomi);
  ExchangeRadio(save, goteUnlimited, goteClock, goteTimeMode);
  ExchangeChoice(save, goteConsiderationList, goteConsideration);
  ExchangeChoice(save, gotePlayerList, gotePlayer);
  ExchangeChoice(save, senteByoyomiList, senteByoyomi);
  ExchangeRadio(save, senteUnlimited, senteClock, senteTimeMode);
  ExchangeChoice(save, senteConsiderationList, senteConsideration);
  // Both boxes are read even when a side is unlimited and its box is disabled, so both must hold
  // numbers. The early return means a single prompt at a time.
  if (!ExchangeMinutes(save, senteMinutesEdit, senteMinutes)) return false;
  if (!ExchangeMinutes(save, goteMinutesEdit, goteMinutes)) return false;
  ExchangeChoice(save, sentePlayerList, sentePlayer);
  if (save) {
    clearRecord = clearRecordCheck->GetValue() ? 1 : 0;
  } else {
    clearRecordCheck->SetValue(clearRecord != 0);
  }
  ExchangeRadio(save, initialPosition, currentPosition, startPosition);
  ExchangeChoice(save, handicapList, handicap);
  return true;
}

int CNewGameDlg::LayoutClientHeight(bool detailedLayout) const {
  const wxStaticLine* line = detailedLayout ? detailedLine : simpleLine;
  // The window ends just below the layout's separator line. GetBottom gives the last row inside
  // the rectangle, so a line one pixel high at y 100 gives 100 and the height is 101.
  return line->GetRect().GetBottom() + 1;
}

void CNewGameDlg::OnInitDialog() {
  // Has to come first, as the calls below read the lists and radio buttons. Setting those from
  // code sends no events, so the handlers are called by hand.
  DoDataExchange(false);
  OnSelchangePlayer();
  UpdateLayout();

  wxWindow* main = MainWindow();
  // Without a main window the dialog is centred on the first display instead.
  const wxRect over = main != nullptr ? main->GetScreenRect() : wxDisplay(0u).GetGeometry();
  const wxSize window = GetSize(), client = GetClientSize();
  // Title bar and borders: LayoutClientHeight covers only the inside, while centring needs the
  // outer height.
  const int frameHeight = window.GetHeight() - client.GetHeight();
  const int detailedHeight = LayoutClientHeight(true) + frameHeight;
  // Centred as the detailed layout would be, so that the simple one grows
  // downwards in place.
  const int left = over.x + (over.width - window.GetWidth()) / 2;
  // Uses the detailed height in both cases. Over a window at y 100 that is 800 high, a detailed
  // height of 400 gives top 300, and the simple layout starts at 300 as well.
  const int top = over.y + (over.height - detailedHeight) / 2;
  SetClientSize(client.GetWidth(), LayoutClientHeight(detailed != 0));
  Move(left, top);
}

// Prefers the top-level window around the parent, then the application's top window. It can answer
// null, which OnInitDialog allows for.
wxWindow* CNewGameDlg::MainWindow() const {
  wxWindow* parent = GetParent();
  if (parent != nullptr) return wxGetTopLevelParent(parent);
  return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
}

int CNewGameDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  // Finish(1) arrives here as 1001. Any other code, 1002 included, is answered as 2.
  return ShowModal() == kAnswerBase + 1 ? 1 : 2;
}

void CNewGameDlg::Finish(int result) { platform::EndModalRun(*this, kAnswerBase + result); }

void CNewGameDlg::OnOK() {
  // A failed read has already shown its own prompt, so nothing more is said here.
  if (!DoDataExchange(true)) return;
  // Checked in the simple layout too, where the clock controls are disabled but still hold their
  // values. The sente side comes first, and the return keeps a second message from following.
  if (TimeWrong(senteTimeMode, senteMinutes, senteByoyomi, senteConsideration)) {
    m_boxes.Show(kSenteTimeWrong, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return;
  }
  if (TimeWrong(goteTimeMode, goteMinutes, goteByoyomi, goteConsideration)) {
    m_boxes.Show(kGoteTimeWrong, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return;
  }
  Finish(1);
}

void CNewGameDlg::OnCancel() { Finish(2); }

// The level matters once either side is the computer. The lists are asked rather than sentePlayer
// and gotePlayer, which are not updated until OK.
void CNewGameDlg::OnSelchangePlayer() {
  levelList->Enable(sentePlayerList->GetSelection() == 1 || gotePlayerList->GetSelection() == 1);
  UpdateStrategy();
}

void CNewGameDlg::OnSenteTimeMode() {
  // Keyed on the unlimited button, so the clock controls are enabled whenever it is not selected.
  const bool on = !senteUnlimited->GetValue();
  for (wxWindow* w : std::initializer_list<wxWindow*>{senteMinutesEdit, senteByoyomiList, senteConsiderationList,
                                                      senteMinutesLabel, senteByoyomiLabel, senteMinutesUnit,
                                                      senteConsiderationLabel})
    w->Enable(on);
}

void CNewGameDlg::OnGoteTimeMode() {
  const bool on = !goteUnlimited->GetValue();
  for (wxWindow* w : std::initializer_list<wxWindow*>{goteMinutesEdit, goteByoyomiList, goteConsiderationList,
                                                      goteMinutesLabel, goteMinutesUnit, goteByoyomiLabel,
                                                      goteConsiderationLabel})
    w->Enable(on);
}

void CNewGameDlg::OnStartPosition() {
  // A handicap applies only to the initial position and clearing the record only to the current
  // one, so the two controls are never enabled together here.
  handicapList->Enable(initialPosition->GetValue());
  clearRecordCheck->Enable(currentPosition->GetValue());
  UpdateStrategy();
}

void CNewGameDlg::UpdateStrategy() {
  const bool computer = sentePlayerList->GetSelection() == 1 || gotePlayerList->GetSelection() == 1;
  // All four conditions must hold; choosing handicap index 2, for example, disables the strategy
  // list. The test of detailed is needed because changing a player calls this in the simple layout
  // as well.
  const bool on = detailed != 0 && computer && initialPosition->GetValue() && handicapList->GetSelection() == 0;
  strategyList->Enable(on);
  strategyLabel->Enable(on);
}

void CNewGameDlg::UpdateLayout() {
  const bool on = detailed != 0;
  detailButton->SetLabel(ToWx(on ? kToSimple : kToDetailed));
  for (wxWindow* w : std::initializer_list<wxWindow*>{senteUnlimited, senteClock, goteUnlimited, goteClock,
                                                      initialPosition, currentPosition, timeGroup, positionGroup,
                                                      computerGroup})
    w->Enable(on);
  // The first loop enables only the group boxes and radio buttons. What depends on a radio button
  // is left to the three handlers, so returning to the detailed layout does not enable the clock
  // fields of an unlimited side.
  if (on) {
    OnSenteTimeMode();
    OnGoteTimeMode();
    OnStartPosition();
    return;
  }
  // Nothing below the simple layout's line may take the focus.
  for (wxWindow* w : std::initializer_list<wxWindow*>{senteMinutesEdit, senteByoyomiList, senteConsiderationList,
                                                      goteMinutesEdit, goteByoyomiList, goteConsiderationList,
                                                      handicapList, clearRecordCheck, strategyList})
    w->Enable(false);
}

void CNewGameDlg::OnToggleDetail() {
  detailed = detailed != 0 ? 0 : 1;
  // Runs after detailed has flipped, since UpdateLayout and UpdateStrategy both read it.
  UpdateLayout();
  const wxPoint position = GetPosition();
  SetClientSize(GetClientSize().GetWidth(), LayoutClientHeight(detailed != 0));
  // Puts the window back if the resize moved it, so the layout grows and shrinks at its lower
  // edge.
  if (GetPosition() != position) Move(position);
  wxWindow* focus = FindFocus();
  // Going to the simple layout may disable the control that has the focus. The toggle button is
  // visible in both layouts, so the keyboard keeps a place to work from.
  if (focus != nullptr && !focus->IsEnabled()) detailButton->SetFocus();
}

void CNewGameDlg::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_ESCAPE) {
    OnCancel();
    return;
  }
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    // A focused push button answers Enter itself.
    if (dynamic_cast<wxButton*>(FindFocus()) != nullptr) {
      event.Skip();
      return;
    }
    // Enter in a list or a minutes box starts the game, going through the same checks as the start
    // button.
    OnOK();
    return;
  }
  if (event.AltDown() && !event.ControlDown()) {
    // The labels' access keys lead to the control beside them.
    wxWindow* target = nullptr;
    switch (key) {
      case 'S': target = sentePlayerList; break;
      case 'G': target = gotePlayerList; break;
      case 'L': target = levelList; break;
      // Goes to the selected button of the pair, so that moving the focus does not change the
      // choice. The same holds for K below.
      case 'T': target = senteClock->GetValue() ? senteClock : senteUnlimited; break;
      case 'K': target = currentPosition->GetValue() ? currentPosition : initialPosition; break;
      case 'C': target = strategyList; break;
      case 'D':
      case 'E':
        // Only the letter shown on the button works: with detailed 0, D toggles, while E fails the
        // comparison and is passed on.
        if ((key == 'E') == (detailed != 0)) {
          OnToggleDetail();
          return;
        }
        break;
      default: break;
    }
    // A disabled target, such as the level list with two human players, is not focused; the key
    // goes on through Skip.
    if (target != nullptr && target->IsEnabled()) {
      target->SetFocus();
      return;
    }
  }
  event.Skip();
}

}  // namespace kvs::ui
