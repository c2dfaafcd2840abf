/*
 * Shows the settings sheet and implements four of its pages, whose values live in fields to be
 * filled before DoModal. Entering a page runs OnSetActive, which sets the page up the first time
 * and later refreshes its controls from the fields; leaving it, or pressing OK, runs OnKillActive,
 * which copies the controls back and can refuse. OK therefore needs to check just the visible
 * page. A cancel undoes nothing in the fields, so changes on pages already left remain there, and
 * the fields count as confirmed when DoModal answers 1.
 */
#include "ui/dialogs/option_sheet.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <utility>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/sizer.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"
#include "platform/number_text.h"
#include "ui/dialogs/digits_only.h"
#include "ui/dialogs/option_page_user.h"

namespace kvs::ui {

namespace {

constexpr int kOK = 1;
constexpr int kCancel = 2;

constexpr char kCaption[] = "各種設定";
constexpr char kNotANumber[] = "整数を入力してください。";
// The 8 is part of the text, while the check in UpdateData uses kMinTsumeMemory, so a new lower
// limit has to be entered in both places.
constexpr char kMemoryRange[] = "( 8 ～ %d MB )";
constexpr char kKifuSpeedFormat[] = "%2d.%1d 秒/ｺﾏ";

constexpr const char* kTabs[CSetOptionDlg::kPageCount] = {"音声", "デザイン", "コンピュータ", "その他",
                                                          "ユーザーの情報"};
// The two recorded voices, voice 0 and voice 1.
constexpr const char* kVoices[] = {"男性の声", "女性の声"};
constexpr const char* kHintLevels[] = {"短慮", "普通", "熟慮"};
// Position 0, the left end, is the fastest. Each position needs its text: a missing one would be a
// null pointer, which AnimationText would turn into a std::string.
constexpr const char* kAnimationTexts[COptionPageOther::kAnimationMax + 1] = {
    "激速", "高速", "やや速", "中速", "やや遅", "低速", "激遅"};

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

// Any value but 0 shows as checked and comes back as 1, so a stored 5 turns into 1 on the first
// save.
void ExchangeCheck(bool save, wxCheckBox* check, int& value) {
  if (save) value = check->GetValue() ? 1 : 0;
  else check->SetValue(value != 0);
}

// A list index; an index outside the list selects `fallback` (none for -1).
void ExchangeChoice(bool save, wxChoice* list, int& value, int fallback = -1) {
  if (save) {
    value = list->GetSelection();
    return;
  }
  const int count = static_cast<int>(list->GetCount());
  // A valid index wins, then the fallback if the list is long enough for it. With three entries,
  // value 7 and fallback 0, entry 0 is shown; with an empty list 0 < 0 fails and nothing is.
  const int shown = value >= 0 && value < count ? value : fallback < count ? fallback : -1;
  list->SetSelection(shown >= 0 ? shown : wxNOT_FOUND);
}

void ExchangeSlider(bool save, wxSlider* slider, int& value) {
  if (save) value = slider->GetValue();
  else slider->SetValue(value);
}

void Fill(wxChoice* list, const std::vector<std::string>& names) {
  list->Clear();
  for (const std::string& name : names) list->Append(ToWx(name));
}

}  // namespace

// ---- the page base ---------------------------------------------------------

COptionPage::COptionPage(wxWindow* book, int index, platform::MessageBoxService& boxes)
    : wxPanel(book, wxID_ANY), m_boxes(boxes), m_index(index) {
  SetMinSize(Size(kWidth, kHeight));
  SetSize(Size(kWidth, kHeight));
}

wxStaticText* COptionPage::Label(const char* cp932, int x, int y, int id) {
  return new wxStaticText(this, id, ToWx(cp932), At(x, y));
}

// Centres the label on the control's height and keeps its x. With a control at y 40, 24 high, and
// a label 16 high, the label goes to 40 + 4 = 44. The control must have its final size by now.
void COptionPage::Beside(wxWindow* label, wxWindow* control) {
  const wxRect r = control->GetRect();
  label->Move(label->GetPosition().x, r.y + (r.height - label->GetSize().y) / 2);
}

wxCheckBox* COptionPage::Check(int id, const char* cp932, int x, int y) {
  return new wxCheckBox(this, id, ToWx(cp932), At(x, y));
}

void COptionPage::Refuse(wxTextCtrl* edit, const std::string& text) {
  m_boxes.Show(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
  edit->SetFocus();
  edit->SelectAll();
}

// On saving, value changes only when the text reads as a 32-bit integer; after a refusal the
// caller has to return false so that the page stays open.
bool COptionPage::ExchangeInt(bool save, wxTextCtrl* edit, int& value) {
  if (!save) {
    edit->ChangeValue(wxString::Format("%d", value));
    return true;
  }
  const std::optional<int32_t> read = platform::ParseInt32(platform::Utf8ToCp932(edit->GetValue().utf8_string()));
  if (!read) {
    Refuse(edit, kNotANumber);
    return false;
  }
  value = *read;
  return true;
}

void COptionPage::OnSetActive() {
  // The first display fills lists and labels through OnInitDialog, which waits until now so that
  // the fields can be set after the constructor. Later displays just copy the fields into the
  // controls.
  if (!m_initialized) {
    m_initialized = true;
    OnInitDialog();
  } else {
    UpdateData(false);
  }
  if (m_pLastPage != nullptr) *m_pLastPage = m_index;
}

// A page not yet shown has controls that were not filled from its fields; saving them would
// overwrite the fields with blanks, so it agrees to leave without saving.
bool COptionPage::OnKillActive() { return !m_initialized || UpdateData(true); }

// ---- sound -----------------------------------------------------------------

COptionPageSound::COptionPageSound(wxWindow* book, platform::MessageBoxService& boxes)
    : COptionPage(book, CSetOptionDlg::kSound, boxes) {
  useVoice = Check(IDC_USE_VOICE, "音声を使用", 10, 8);
  readAloud = Check(IDC_READ_ALOUD, "読み上げ", 22, 22);
  waitReading = Check(IDC_WAIT_READING, "読み上げ終了を待つ", 34, 36);
  readInReplay = Check(IDC_READ_IN_REPLAY, "棋譜再生時読み上げ", 22, 50);
  byoYomi = Check(IDC_BYOYOMI, "秒読み", 22, 64);
  pieceSound = Check(IDC_PIECE_SOUND, "駒音", 22, 78);
  greeting = Check(IDC_GREETING, "挨拶", 22, 92);
  Label("棋譜・秒読み・挨拶の音声：", 10, 112);
  wxArrayString voices;
  for (const char* name : kVoices) voices.Add(ToWx(name));
  voice = new wxChoice(this, IDC_VOICE, At(22, 124), wxSize(Size(90, 0).x, -1), voices);

  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnReadAloud(); }, IDC_READ_ALOUD);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnByoYomi(); }, IDC_BYOYOMI);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnUseVoice(); }, IDC_USE_VOICE);
}

bool COptionPageSound::UpdateData(bool save) {
  ExchangeCheck(save, byoYomi, m_bByoYomi);
  ExchangeCheck(save, greeting, m_bGreeting);
  ExchangeCheck(save, pieceSound, m_bPieceSound);
  ExchangeCheck(save, readInReplay, m_bReadInReplay);
  ExchangeCheck(save, useVoice, m_bUseVoice);
  ExchangeCheck(save, readAloud, m_bReadAloud);
  ExchangeCheck(save, waitReading, m_bWaitReading);
  ExchangeChoice(save, voice, m_nVoice);
  return true;
}

void COptionPageSound::OnInitDialog() {
  UpdateData(false);
  // Without a sound manager everything is greyed and the handlers below are skipped, since they
  // would enable some controls again.
  if (!hasSoundManager) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{useVoice, readAloud, waitReading, readInReplay, byoYomi,
                                                        voice, pieceSound, greeting})
      w->Disable();
    return;
  }
  // OnUseVoice comes last because it has the final word on waitReading: with reading aloud checked
  // and the voice off, OnReadAloud enables the box and OnUseVoice disables it again.
  OnReadAloud();
  OnByoYomi();
  OnUseVoice();
}

void COptionPageSound::OnReadAloud() { waitReading->Enable(readAloud->GetValue()); }

void COptionPageSound::OnByoYomi() { voice->Enable(byoYomi->GetValue()); }

void COptionPageSound::OnUseVoice() {
  const bool on = useVoice->GetValue();
  for (wxWindow* w : std::initializer_list<wxWindow*>{readAloud, readInReplay, byoYomi, pieceSound, greeting})
    w->Enable(on);
  waitReading->Enable(on && readAloud->GetValue());
}

// ---- design ----------------------------------------------------------------

COptionPageDesign::COptionPageDesign(wxWindow* book, platform::MessageBoxService& boxes)
    : COptionPage(book, CSetOptionDlg::kDesign, boxes) {
  const wxSize listSize(Size(120, 0).x, -1);
  wxStaticText* label = Label("背景：", 10, 10);
  design = new wxChoice(this, IDC_DESIGN, At(70, 8), listSize);
  Beside(label, design);
  label = Label("駒：", 10, 30);
  komaSet = new wxChoice(this, IDC_KOMA_SET, At(70, 28), listSize);
  Beside(label, komaSet);
  label = Label("フォントサイズ：", 10, 50);
  fontPoint = new wxTextCtrl(this, IDC_FONT_POINT, wxString(), At(70, 48), wxSize(Size(30, 0).x, -1));
  Beside(label, fontPoint);
  DigitsOnly(fontPoint);
}

bool COptionPageDesign::UpdateData(bool save) {
  // A background outside the list shows entry 0, and so does a piece set. If the font size is
  // refused, the background is already stored and the piece set not yet; the page stays open, and
  // the next successful save writes all three.
  ExchangeChoice(save, design, m_nDesignNo, 0);
  if (!ExchangeInt(save, fontPoint, m_nFontPoint)) return false;
  ExchangeChoice(save, komaSet, m_nKomaSet, 0);
  return true;
}

void COptionPageDesign::OnInitDialog() {
  // The lists come first: UpdateData tests an index against the number of entries, and with empty
  // lists it would select nothing.
  Fill(komaSet, pieceSetNames);
  Fill(design, backgroundNames);
  UpdateData(false);
}

// ---- computer --------------------------------------------------------------

COptionPageComputer::COptionPageComputer(wxWindow* book, platform::MessageBoxService& boxes)
    : COptionPage(book, CSetOptionDlg::kComputer, boxes) {
  const wxSize numberSize(Size(36, 0).x, -1);
  sakiyomi = Check(IDC_SAKIYOMI, "先読み機能", 10, 8);
  kansou = Check(IDC_KANSOU, "感想機能", 10, 22);
  wxStaticText* label = Label("コンピュータ速度：", 10, 42);
  machineSpeed = new wxTextCtrl(this, IDC_MACHINE_SPEED, wxString(), At(96, 40), numberSize, wxTE_READONLY);
  Beside(label, machineSpeed);
  remeasure = new wxButton(this, IDC_REMEASURE, ToWx("再測定"), At(140, 39), Size(44, 14));
  Beside(remeasure, machineSpeed);
  label = Label("詰将棋に使うメモリ：", 10, 62);
  tsumeMemory = new wxTextCtrl(this, IDC_TSUME_MEMORY, wxString(), At(96, 60), numberSize);
  Beside(label, tsumeMemory);
  memoryRange = Label("", 140, 62, IDC_MEMORY_RANGE);
  Beside(memoryRange, tsumeMemory);
  label = Label("持将棋：", 10, 84);
  jishogi24 = new wxRadioButton(this, IDC_JISHOGI_24, ToWx("２４点法"), At(50, 83), wxDefaultSize, wxRB_GROUP);
  jishogi27 = new wxRadioButton(this, IDC_JISHOGI_27, ToWx("２７点法"), At(100, 83));
  Beside(label, jishogi24);
  // The toolkit cannot clear a whole group: this one stands for "neither".
  m_jishogiNone = new wxRadioButton(this, wxID_ANY, wxString(), At(100, 83));
  m_jishogiNone->Hide();
  DigitsOnly(tsumeMemory);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemeasure(); }, IDC_REMEASURE);
}

bool COptionPageComputer::UpdateData(bool save) {
  ExchangeCheck(save, sakiyomi, m_bSakiyomi);
  // The speed box is read-only: only the program changes the speed.
  if (!save) machineSpeed->ChangeValue(wxString::Format("%d", m_nMachineSpeed));
  // Read into a local first, so a number out of range does not reach m_nTsumeMemory. With a limit
  // of 64, an entry of 100 is read, refused and dropped, and the field keeps its old value.
  int memory = m_nTsumeMemory;
  if (!ExchangeInt(save, tsumeMemory, memory)) return false;
  if (save && (memory < kMinTsumeMemory || memory > m_nMemoryLimit)) {
    Refuse(tsumeMemory, RangePrompt(kMinTsumeMemory, m_nMemoryLimit));
    return false;
  }
  m_nTsumeMemory = memory;
  ExchangeCheck(save, kansou, m_bKansou);
  if (save) {
    // Rules other than 0 and 1 check the hidden button, and that reads back as -1: a stored 5
    // becomes -1 on saving.
    m_nJishogiRule = jishogi24->GetValue() ? 0 : jishogi27->GetValue() ? 1 : -1;
  } else {
    (m_nJishogiRule == 0 ? jishogi24 : m_nJishogiRule == 1 ? jishogi27 : m_jishogiNone)->SetValue(true);
  }
  return true;
}

void COptionPageComputer::OnInitDialog() {
  UpdateData(false);
  char text[64];
  std::snprintf(text, sizeof text, kMemoryRange, m_nMemoryLimit);
  memoryRange->SetLabel(ToWx(text));
}

void COptionPageComputer::OnRemeasure() {
  CSpeedTestDlg dialog(this);
  dialog.measurement = measurement;
  // Any answer but 0 brings no speed, and the old one stays.
  if (dialog.DoModal() != 0) return;
  m_nMachineSpeed = dialog.m_nResult;
  UpdateData(false);
}

// ---- other -----------------------------------------------------------------

COptionPageOther::COptionPageOther(wxWindow* book, platform::MessageBoxService& boxes)
    : COptionPage(book, CSetOptionDlg::kOther, boxes) {
  const wxSize sliderSize = Size(110, 18);
  wxStaticText* label = Label("ヒントのレベル：", 10, 10);
  wxArrayString levels;
  for (const char* level : kHintLevels) levels.Add(ToWx(level));
  hintLevel = new wxChoice(this, IDC_HINT_LEVEL, At(76, 8), wxSize(Size(50, 0).x, -1), levels);
  Beside(label, hintLevel);

  Label("棋譜再生速度：", 10, 28);
  Label("速", 12, 43);
  kifuSpeed = new wxSlider(this, IDC_KIFU_SPEED, 0, 0, kKifuSpeedMax, At(24, 38), sliderSize,
                           wxSL_HORIZONTAL | wxSL_AUTOTICKS);
  Label("遅", 138, 43);
  kifuSpeedLabel = new wxStaticText(this, IDC_KIFU_SPEED_LABEL, wxString(), At(152, 43), Size(60, 8),
                                    wxST_NO_AUTORESIZE);

  showRange = Check(IDC_SHOW_RANGE, "駒を動かせる場所を表示", 10, 62);
  tellOute = Check(IDC_TELL_OUTE, "王手を告げる", 10, 76);

  Label("アニメーション：", 10, 94);
  Label("速", 12, 109, IDC_ANIMATION_FAST);
  animation = new wxSlider(this, IDC_ANIMATION, 0, 0, kAnimationMax, At(24, 104), sliderSize,
                           wxSL_HORIZONTAL | wxSL_AUTOTICKS);
  Label("遅", 138, 109, IDC_ANIMATION_SLOW);
  animationLabel = new wxStaticText(this, IDC_ANIMATION_LABEL, wxString(), At(152, 109), Size(60, 8),
                                    wxST_NO_AUTORESIZE);
  // The side texts and value labels on the sliders' middle lines.
  for (wxWindow* child : GetChildren()) {
    auto* text = dynamic_cast<wxStaticText*>(child);
    if (text == nullptr) continue;
    for (wxSlider* slider : {kifuSpeed, animation}) {
      const wxRect r = slider->GetRect();
      // A text belongs to a slider if its top lies within the slider's height. The sliders start
      // at 38 and 104 and are 18 units high, so the texts at 43 and 109 are moved, while the
      // headings at 28 and 94 are left alone.
      if (text->GetPosition().y >= r.y && text->GetPosition().y < r.GetBottom()) Beside(text, slider);
    }
  }
  animEdit = Check(IDC_ANIM_EDIT, "棋譜編集中", 24, 128);
  animGame = Check(IDC_ANIM_GAME, "対局中", 92, 128);
  animPlay = Check(IDC_ANIM_PLAY, "再生中", 148, 128);

  for (wxSlider* slider : {kifuSpeed, animation}) {
    slider->SetLineSize(1);
    slider->SetPageSize(1);
    slider->SetTickFreq(1);
  }
  // Every move of a slider, by mouse or keys, and its release.
  const auto update = [this](wxEvent& e) {
    UpdateLabels();
    e.Skip();
  };
  for (int id : {static_cast<int>(IDC_KIFU_SPEED), static_cast<int>(IDC_ANIMATION)}) {
    Bind(wxEVT_SLIDER, update, id);
    Bind(wxEVT_SCROLL_THUMBTRACK, update, id);
    Bind(wxEVT_SCROLL_THUMBRELEASE, update, id);
    Bind(wxEVT_SCROLL_CHANGED, update, id);
  }
}

std::string COptionPageOther::KifuSpeedText(int position, int stored) {
  // One position is 200 ms. A stored time between two positions is shown to its tenth while the
  // slider rests on its position: 1500 belongs to 1500 / 200 = 7 and gives 1.5, where 7 * 200
  // would give 1.4; position 8 gives 1.6. A negative time is excluded, as -1 / 200 is also 0 and
  // would match position 0.
  const int ms = stored >= 0 && position == stored / 200 ? stored : position * 200;
  char text[64];
  std::snprintf(text, sizeof text, kKifuSpeedFormat, ms / 1000, ms % 1000 / 100);
  return text;
}

std::string COptionPageOther::AnimationText(int position) {
  return position >= 0 && position <= kAnimationMax ? kAnimationTexts[position] : "";
}

bool COptionPageOther::UpdateData(bool save) {
  ExchangeChoice(save, hintLevel, m_nHintLevel);
  ExchangeSlider(save, kifuSpeed, m_nKifuSpeed);
  ExchangeCheck(save, showRange, m_bShowRange);
  ExchangeCheck(save, tellOute, m_bTellOute);
  ExchangeSlider(save, animation, m_nAnimationSpeed);
  ExchangeCheck(save, animEdit, m_bAnimEdit);
  ExchangeCheck(save, animGame, m_bAnimGame);
  ExchangeCheck(save, animPlay, m_bAnimPlay);
  // Setting a slider from code sends no event, so its text is brought up to date here.
  if (!save) UpdateLabels();
  return true;
}

void COptionPageOther::OnInitDialog() { UpdateData(false); }

void COptionPageOther::UpdateLabels() {
  kifuSpeedLabel->SetLabel(ToWx(KifuSpeedText(kifuSpeed->GetValue(), m_nKifuSpeedStored)));
  animationLabel->SetLabel(ToWx(AnimationText(animation->GetValue())));
}

// ---- the sheet -------------------------------------------------------------

CSetOptionDlg::CSetOptionDlg(wxWindow* main, platform::MessageBoxService& boxes)
    : wxDialog(main, wxID_ANY, ToWx(kCaption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_main(main) {
  book = new wxNotebook(this, wxID_ANY);
  m_pageSound = new COptionPageSound(book, boxes);
  m_pageDesign = new COptionPageDesign(book, boxes);
  m_pageComputer = new COptionPageComputer(book, boxes);
  m_pageOther = new COptionPageOther(book, boxes);
  m_pageUser = new COptionPageUser(book, boxes);
  // Wide enough for every tab, so that none scrolls out of sight.
  int tabs = 0;
  // Each tab is its text plus 24 units of room for the tab's own edges. The sum becomes the least
  // width of every page, which widens the book when the sizer fits the dialog.
  for (int i = 0; i < kPageCount; ++i)
    tabs += book->GetTextExtent(ToWx(kTabs[i])).x + ConvertDialogToPixels(wxSize(24, 0)).x;
  for (int i = 0; i < kPageCount; ++i) {
    COptionPage* page = GetPage(i);
    page->SetMinSize(wxSize(std::max(page->GetMinSize().x, tabs), page->GetMinSize().y));
    book->AddPage(page, ToWx(kTabs[i]));
  }

  auto* ok = new wxButton(this, wxID_OK, "OK");
  auto* cancel = new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ"));
  ok->SetDefault();
  const int gap = ConvertDialogToPixels(wxSize(4, 0)).x;
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok, 0, wxRIGHT, gap);
  buttons->Add(cancel);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(book, 1, wxEXPAND | wxALL, gap);
  all->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  SetSizerAndFit(all);

  // Bound after the pages were added, so a page change reported while adding them cannot set up a
  // page before its fields are filled.
  book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [this](wxBookCtrlEvent& e) {
    const int from = e.GetOldSelection();
    // Such events also climb up from windows inside a page, hence the test of the sender. A veto
    // keeps the page with the refused entry in front.
    if (e.GetEventObject() == book && from >= 0 && from < kPageCount && !GetPage(from)->OnKillActive()) {
      e.Veto();
      return;
    }
    e.Skip();
  });
  book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    const int to = e.GetSelection();
    if (e.GetEventObject() == book && to >= 0 && to < kPageCount) GetPage(to)->OnSetActive();
    e.Skip();
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, &CSetOptionDlg::OnCharHook, this);
}

COptionPage* CSetOptionDlg::GetPage(int index) const {
  switch (index) {
    case kSound: return m_pageSound;
    case kDesign: return m_pageDesign;
    case kComputer: return m_pageComputer;
    case kOther: return m_pageOther;
    case kUser: return m_pageUser;
    default: return nullptr;
  }
}

void CSetOptionDlg::ShareLastPage(int* lastPage) {
  // The pointer is kept by all pages and written at each display, so it must outlive the sheet.
  for (int i = 0; i < kPageCount; ++i) GetPage(i)->m_pLastPage = lastPage;
  m_startPage = lastPage != nullptr && *lastPage >= 0 && *lastPage < kPageCount ? *lastPage : 0;
}

void CSetOptionDlg::SetActivePage(int index) {
  if (index < 0 || index >= kPageCount) return;
  // Before the sheet is up the index is just noted for DoModal: a page set up now might still lack
  // its fields.
  if (!IsShown()) {
    m_startPage = index;
    return;
  }
  // The toolkit's own switch may not honour a veto: the page is left here.
  const int shown = book->GetSelection();
  if (index == shown) return;
  if (shown >= 0 && shown < kPageCount && !GetPage(shown)->OnKillActive()) return;
  // ChangeSelection sends no events, so the leaving above and the entering below are called by
  // hand, each once.
  book->ChangeSelection(static_cast<size_t>(index));
  GetPage(index)->OnSetActive();
}

int CSetOptionDlg::GetActiveIndex() const { return IsShown() ? book->GetSelection() : m_startPage; }

wxWindow* CSetOptionDlg::MainWindow() const {
  if (m_main != nullptr) return wxGetTopLevelParent(m_main);
  return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
}

void CSetOptionDlg::OnInitDialog() {
  wxWindow* main = MainWindow();
  const wxRect over = main != nullptr ? main->GetScreenRect() : wxDisplay(0u).GetGeometry();
  const wxSize sheet = GetSize();
  // Half the difference in size goes to each side: over a window at x 100, 800 wide, a sheet of
  // 400 starts at 300. A sheet larger than the window sticks out evenly.
  Move(over.x + (over.width - sheet.x) / 2, over.y + (over.height - sheet.y) / 2);
}

int CSetOptionDlg::DoModal() {
  platform::TrackModalRuns();
  // The switch sends no event, so the start page is activated by hand, and before the sheet
  // appears, so it comes up filled.
  book->ChangeSelection(static_cast<size_t>(m_startPage));
  GetPage(m_startPage)->OnSetActive();
  OnInitDialog();
  return ShowModal() == kOK ? kOK : kCancel;
}

void CSetOptionDlg::Finish(int result) { platform::EndModalRun(*this, result); }

void CSetOptionDlg::OnOK() {
  const int shown = book->GetSelection();
  // Pages left earlier saved themselves then, and pages not shown have nothing to save. A refusal
  // leaves the sheet open on the page with the message.
  if (shown >= 0 && shown < kPageCount && !GetPage(shown)->OnKillActive()) return;
  Finish(kOK);
}

void CSetOptionDlg::OnCancel() { Finish(kCancel); }

void CSetOptionDlg::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE) OnCancel();
  else event.Skip();
}

}  // namespace kvs::ui
