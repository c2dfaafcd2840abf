// The settings sheet with its five pages, the speed measurement box and the
// user-name dialog as real windows under an X server (Xvfb when no display
// is set); message boxes are answered by a script, the application's
// measurement and user operations are fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "dialog_test_util.h"
#include "platform/charset.h"
#include "platform/message_box.h"
#include "platform/messages/modal_run.h"
#include "platform/number_text.h"
#include "ui/dialogs/option_page_user.h"
#include "ui/dialogs/option_sheet.h"
#include "ui/dialogs/speed_test_dlg.h"

namespace kvs::ui {
namespace {

using namespace wintest;
using Box = platform::ScriptedMessageBoxService::Box;

// Style of every refusal in these tests. The expected boxes are compared as text plus style, so
// another icon or button set fails them as well.
constexpr unsigned kWarning = platform::MB_OK | platform::MB_ICONEXCLAMATION;

// The user's actions: the control changes and tells its page.
void Toggle(wxCheckBox* check) {
  // wxCheckBox::SetValue sends no event, so one is built by hand. The value changes first, since a
  // handler may read the control as well as the event's int.
  check->SetValue(!check->GetValue());
  wxCommandEvent event(wxEVT_CHECKBOX, check->GetId());
  event.SetInt(check->GetValue() ? 1 : 0);
  event.SetEventObject(check);
  check->GetEventHandler()->ProcessEvent(event);
}

// SetSelection is silent too. ProcessEvent runs the handlers before it returns, so a test may
// check the outcome on the next line; being a command event, it also climbs from the list to the
// page.
void Pick(wxChoice* list, int index) {
  list->SetSelection(index);
  wxCommandEvent event(wxEVT_CHOICE, list->GetId());
  event.SetInt(index);
  event.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(event);
}

// Only the thumb-track event is sent, as during a drag. The position goes both into the slider and
// into the event, so it does not matter which of them a handler reads.
void Slide(wxSlider* slider, int position) {
  slider->SetValue(position);
  wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), position, wxHORIZONTAL);
  event.SetEventObject(slider);
  slider->GetEventHandler()->ProcessEvent(event);
}

// A click whose handler runs a modal box of its own: it runs from the event
// loop, so that the steps after it go on inside that box's loop.
void Later(std::function<void()> act) { wxTheApp->CallAfter(std::move(act)); }

// The dialog of that type that is the innermost modal run, or null.
template <typename T>
T* Innermost() {
  // The cast gives null both when no modal run is active and when the innermost one is of another
  // type. A waiting step can therefore poll this until its dialog is up.
  return dynamic_cast<T*>(platform::InnermostModalRun());
}

// Being shown is not enough: a dialog that lies under a nested modal box counts as not open here,
// because the innermost run is then the nested one.
bool StillOpen(wxDialog& dialog) { return dialog.IsShown() && platform::InnermostModalRun() == &dialog; }

// Keeps the order in which the boxes appeared and drops their styles, for tests that care only
// about which messages came up.
std::vector<std::string> Texts(const platform::ScriptedMessageBoxService& boxes) {
  std::vector<std::string> texts;
  for (const Box& box : boxes.Boxes()) texts.push_back(box.text);
  return texts;
}

// Base of all the tests here. Each test gets a new boxes_, so the recorded messages are its own; a
// sheet has to be built with it for its refusals to be recorded.
class OptionSheet : public MainFrameTest {
 protected:

  // Runs the sheet; its steps start once it is shown.
  int Run(CSetOptionDlg& sheet, StepList steps) {
    // An empty step goes in front, so the caller's first check falls one step later than the first
    // one the timer runs.
    steps.push_front([] {});
    // DoModal blocks until the sheet closes, so the steps have to be armed before it and run
    // inside its loop. The object must live until DoModal returns. The result is 1 after OK and 2
    // after Cancel, Escape or closing the window.
    Steps timer(sheet, std::move(steps));
    return sheet.DoModal();
  }

  platform::ScriptedMessageBoxService boxes_;
};

// A point inside the tab of that page, where the user can see it.
std::optional<wxPoint> TabPoint(wxNotebook* book, int index) {
  // Scans the upper third of the book on a 3-pixel grid. A hit counts only if the point 6 to the
  // right and 4 below lies on the same tab, and that second point is returned, which keeps it off
  // the tab's left and top edges. Stopping 8 short of the width keeps x + 6 inside the book.
  const wxSize size = book->GetClientSize();
  for (int y = 2; y < size.y / 3; y += 3)
    for (int x = 2; x < size.x - 8; x += 3)
      if (book->HitTest(wxPoint(x, y)) == index && book->HitTest(wxPoint(x + 6, y + 4)) == index)
        return wxPoint(x + 6, y + 4);
  // Reached when the tab shows nowhere in the scanned strip, for instance because it is scrolled
  // out of sight.
  return std::nullopt;
}

// ---- layout ------------------------------------------------------------------

TEST_F(OptionSheet, PagesFitTheirTextsAndTheSheetIsCentredOnTheMainWindow) {
  // The pages' members are filled before the sheet runs, because a page loads its controls from
  // them when it is shown.
  CSetOptionDlg sheet(frame_, boxes_);
  sheet.m_pageDesign->backgroundNames = {"木目", "大理石"};
  sheet.m_pageDesign->pieceSetNames = {"一文字駒", "二文字駒"};
  sheet.m_pageComputer->m_nMemoryLimit = 96;
  sheet.m_pageComputer->m_nTsumeMemory = 32;
  sheet.m_pageOther->m_nKifuSpeed = 5;
  sheet.m_pageOther->m_nAnimationSpeed = 2;
  // The user page takes pointers to the list and the name, so both variables have to stay alive
  // for the whole run.
  const std::vector<std::string> users = {"太郎", "花子"};
  const std::string current = "花子";
  sheet.m_pageUser->users = &users;
  sheet.m_pageUser->currentUser = &current;
  EXPECT_EQ(FromWx(sheet.GetTitle()), "各種設定");
  const char* const tabs[] = {"音声", "デザイン", "コンピュータ", "その他", "ユーザーの情報"};
  const char* const pictures[] = {"page_sound", "page_design", "page_computer", "page_other", "page_user"};
  ASSERT_EQ(sheet.book->GetPageCount(), 5u);
  StepList steps;
  steps.push_back([&] {
    // The tolerance of 1 covers the halving of odd differences: a main window 801 wide and a sheet
    // 500 wide leave 301, of which 150 or 151 may end up on the left.
    const wxRect main = frame_->GetScreenRect(), own = sheet.GetScreenRect();
    EXPECT_NEAR(own.x, main.x + (main.width - own.width) / 2, 1);
    EXPECT_NEAR(own.y, main.y + (main.height - own.height) / 2, 1);
  });
  // Two steps per page, run long after this loop has ended; that is why i is captured by value and
  // the arrays, which outlive the run, by reference.
  for (int i = 0; i < CSetOptionDlg::kPageCount; ++i) {
    steps.push_back([&, i] {
      sheet.SetActivePage(i);
      EXPECT_EQ(sheet.book->GetSelection(), i);
      EXPECT_EQ(FromWx(sheet.book->GetPageText(static_cast<size_t>(i))), tabs[i]);
      EXPECT_EQ(sheet.book->GetPage(static_cast<size_t>(i)), sheet.GetPage(i));
      // Every tab in sight, none scrolled away.
      for (int tab = 0; tab < CSetOptionDlg::kPageCount; ++tab) EXPECT_TRUE(TabPoint(sheet.book, tab)) << tab;
      ExpectInsideWithoutOverlaps(*sheet.GetPage(i), true);
    });
    // The picture is a step of its own, so the event loop gets a turn between the page change and
    // the capture.
    steps.push_back([&, i] { Picture(sheet.GetScreenRect(), pictures[i]); });
  }
  steps.push_back([&] { Press(sheet, wxID_CANCEL); });
  EXPECT_EQ(Run(sheet, std::move(steps)), 2);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// ---- the pages' values ---------------------------------------------------------

enum Kind { kCheck, kList, kNumber, kSlider, kRadio };

// One control and the int behind it. The same row fills the member before the run, checks and
// changes the control during it, and checks the member afterwards.
struct Field {
  const char* name;
  int page;
  int id;
  Kind kind;
  // A plain function pointer that returns a reference, so one accessor serves for writing the
  // shown value and for reading the result.
  int& (*member)(CSetOptionDlg&);
  int shown;    // put into the member before the sheet opens
  int entered;  // what the user sets the control to
};

// What the control holds now, as the member would take it.
std::optional<int> Read(wxWindow& page, const Field& f) {
  // The search is confined to the page because ids repeat between pages: 1040 is the piece sound
  // on page 0 and the animation in games on page 3. A missing control gives nullopt, which fails
  // the comparison instead of crashing; a control of the wrong type makes the reference cast
  // throw.
  wxWindow* w = page.FindWindow(f.id);
  if (w == nullptr) return std::nullopt;
  switch (f.kind) {
    case kCheck: return dynamic_cast<wxCheckBox&>(*w).GetValue() ? 1 : 0;
    case kList: return dynamic_cast<wxChoice&>(*w).GetSelection();
    case kSlider: return dynamic_cast<wxSlider&>(*w).GetValue();
    case kNumber: return platform::ParseInt32(FromWx(dynamic_cast<wxTextCtrl&>(*w).GetValue()));
    case kRadio: {
      // A radio group is two buttons with neighbouring ids, numbered from 0. With id 1033, button
      // 1033 on reads as 0, button 1034 on as 1, and neither as -1, a value no row expects.
      auto* other = dynamic_cast<wxRadioButton*>(page.FindWindow(f.id + 1));
      return dynamic_cast<wxRadioButton&>(*w).GetValue() ? 0 : other != nullptr && other->GetValue() ? 1 : -1;
    }
  }
  return std::nullopt;
}

// Unlike Toggle, Pick and Slide, this sets most controls without any event, so the page's handlers
// stay out of it. What reaches the members comes from the page's own exchange when it is left or
// the sheet is confirmed.
void Write(wxWindow& page, const Field& f) {
  wxWindow* w = page.FindWindow(f.id);
  // A failed ASSERT returns from this function only; the calling step goes on with its next field.
  ASSERT_NE(w, nullptr) << f.name;
  switch (f.kind) {
    case kCheck: dynamic_cast<wxCheckBox&>(*w).SetValue(f.entered != 0); break;
    case kList: dynamic_cast<wxChoice&>(*w).SetSelection(f.entered); break;
    case kSlider: dynamic_cast<wxSlider&>(*w).SetValue(f.entered); break;
    // ChangeValue, unlike wxTextCtrl::SetValue, sends no text event.
    case kNumber: dynamic_cast<wxTextCtrl&>(*w).ChangeValue(wxString::Format("%d", f.entered)); break;
    // The entered value is the offset from the group's first id: 0 for the jishogi rule selects
    // button 1033, 1 would select 1034.
    case kRadio: Select(dynamic_cast<wxRadioButton*>(page.FindWindow(f.id + f.entered))); break;
  }
}

// The lambda captures nothing, so it converts to the function pointer in Field. The int& return
// type accepts only int members, which is why the on/off members have to be ints as well; a bool
// would not compile.
#define KVS_MEMBER(page, field) [](CSetOptionDlg& d) -> int& { return d.page->field; }

// Every exchanged member with a shown and an entered value of its own, so
// that crossed fields show.
const Field kFields[] = {
    {"byo-yomi", 0, 1054, kCheck, KVS_MEMBER(m_pageSound, m_bByoYomi), 1, 0},
    {"greeting", 0, 1053, kCheck, KVS_MEMBER(m_pageSound, m_bGreeting), 0, 1},
    {"piece sound", 0, 1040, kCheck, KVS_MEMBER(m_pageSound, m_bPieceSound), 1, 0},
    {"read in replay", 0, 1062, kCheck, KVS_MEMBER(m_pageSound, m_bReadInReplay), 0, 1},
    {"use voice", 0, 1051, kCheck, KVS_MEMBER(m_pageSound, m_bUseVoice), 1, 1},
    {"read aloud", 0, 1052, kCheck, KVS_MEMBER(m_pageSound, m_bReadAloud), 1, 0},
    {"wait reading", 0, 1055, kCheck, KVS_MEMBER(m_pageSound, m_bWaitReading), 0, 1},
    {"voice", 0, 1047, kList, KVS_MEMBER(m_pageSound, m_nVoice), 1, 0},
    {"background", 1, 1058, kList, KVS_MEMBER(m_pageDesign, m_nDesignNo), 2, 1},
    {"font point", 1, 1027, kNumber, KVS_MEMBER(m_pageDesign, m_nFontPoint), 12, 15},
    {"piece set", 1, 1139, kList, KVS_MEMBER(m_pageDesign, m_nKomaSet), 1, 0},
    {"sakiyomi", 2, 1140, kCheck, KVS_MEMBER(m_pageComputer, m_bSakiyomi), 0, 1},
    {"machine speed", 2, 1162, kNumber, KVS_MEMBER(m_pageComputer, m_nMachineSpeed), 3456, 3456},
    {"tsume memory", 2, 1037, kNumber, KVS_MEMBER(m_pageComputer, m_nTsumeMemory), 40, 96},
    {"kansou", 2, 1077, kCheck, KVS_MEMBER(m_pageComputer, m_bKansou), 1, 0},
    {"jishogi rule", 2, 1033, kRadio, KVS_MEMBER(m_pageComputer, m_nJishogiRule), 1, 0},
    {"hint level", 3, 1083, kList, KVS_MEMBER(m_pageOther, m_nHintLevel), 2, 0},
    {"kifu speed", 3, 1059, kSlider, KVS_MEMBER(m_pageOther, m_nKifuSpeed), 5, 10},
    {"show range", 3, 1122, kCheck, KVS_MEMBER(m_pageOther, m_bShowRange), 1, 0},
    {"tell oute", 3, 1084, kCheck, KVS_MEMBER(m_pageOther, m_bTellOute), 0, 1},
    {"animation", 3, 1034, kSlider, KVS_MEMBER(m_pageOther, m_nAnimationSpeed), 3, 6},
    {"anim edit", 3, 1042, kCheck, KVS_MEMBER(m_pageOther, m_bAnimEdit), 0, 1},
    {"anim game", 3, 1040, kCheck, KVS_MEMBER(m_pageOther, m_bAnimGame), 1, 0},
    {"anim play", 3, 1041, kCheck, KVS_MEMBER(m_pageOther, m_bAnimPlay), 1, 1},
};

// The lists must be long enough for the rows of kFields: background 2 is the last of three, piece
// set 1 the last of two. The memory limit of 96 equals the tsume memory entered later, so that row
// also tries the upper bound.
void Prepare(CSetOptionDlg& sheet) {
  sheet.m_pageDesign->backgroundNames = {"木目", "大理石", "畳"};
  sheet.m_pageDesign->pieceSetNames = {"一文字駒", "二文字駒"};
  sheet.m_pageComputer->m_nMemoryLimit = 96;
  for (const Field& f : kFields) f.member(sheet) = f.shown;
}

// The members reach their controls on every page; what the user sets comes
// back on OK, page by page as each is left.
TEST_F(OptionSheet, MembersGoToTheirControlsAndBack) {
  CSetOptionDlg sheet(frame_, boxes_);
  Prepare(sheet);
  StepList steps;
  // Page 4, the users, has no rows in kFields and is tested apart. Each step's page change makes
  // the sheet store the page before it.
  for (int page = 0; page < 4; ++page) {
    steps.push_back([&, page] {
      sheet.SetActivePage(page);
      ASSERT_EQ(sheet.book->GetSelection(), page);
      for (const Field& f : kFields) {
        if (f.page != page) continue;
        // The read comes before the write, so this proves that the member's value reached the
        // control and not that the test's own input is still there.
        EXPECT_EQ(Read(*sheet.GetPage(page), f), f.shown) << f.name;
        Write(*sheet.GetPage(page), f);
      }
    });
  }
  // Page 3 is still the shown page here, so OK itself has to store it; pages 0 to 2 were stored
  // when they were left.
  steps.push_back([&] { Press(sheet, wxID_OK); });
  EXPECT_EQ(Run(sheet, std::move(steps)), 1);
  // Rows whose shown and entered values are equal, such as the machine speed with 3456, check that
  // the round trip leaves a value alone.
  for (const Field& f : kFields) EXPECT_EQ(f.member(sheet), f.entered) << f.name;
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// Cancel stores nothing of the shown page; pages never shown keep their
// members even where the controls could not show them; a background or
// piece-set index beyond the lists shows entry 0 and comes back as 0.
TEST_F(OptionSheet, CancelAndUnshownPagesKeepTheMembers) {
  {
    CSetOptionDlg sheet(frame_, boxes_);
    Prepare(sheet);
    // Both indexes lie outside their lists, 7 with three backgrounds and -3 with two piece sets.
    // The design page is not opened in this run, so nothing may correct them.
    sheet.m_pageDesign->m_nDesignNo = 7;
    sheet.m_pageDesign->m_nKomaSet = -3;
    // Chosen before the run, so the sheet opens at this page and the sound page is not shown
    // first.
    sheet.SetActivePage(CSetOptionDlg::kOther);
    EXPECT_EQ(Run(sheet, {[&] {
                            for (const Field& f : kFields)
                              if (f.page == 3) Write(*sheet.m_pageOther, f);
                          },
                          [&] { Key(&sheet, WXK_ESCAPE); }}),
              2);
    // The controls held the entered values when Escape came, so equality with the shown ones means
    // that cancelling skipped the exchange.
    for (const Field& f : kFields)
      if (f.page == 3) {
        EXPECT_EQ(f.member(sheet), f.shown) << f.name;
      }
    EXPECT_EQ(sheet.m_pageDesign->m_nDesignNo, 7);
    EXPECT_EQ(sheet.m_pageDesign->m_nKomaSet, -3);
  }
  CSetOptionDlg sheet(frame_, boxes_);
  Prepare(sheet);
  sheet.m_pageDesign->m_nDesignNo = 3;  // one past the three backgrounds
  // -1 equals wxNOT_FOUND. Handed to the list as it is, it would leave the list without a
  // selection, where entry 0 is wanted.
  sheet.m_pageDesign->m_nKomaSet = -1;
  sheet.SetActivePage(CSetOptionDlg::kDesign);
  EXPECT_EQ(Run(sheet, {[&] {
                          // The lists hold exactly the names given by Prepare, in that order, so
                          // an index in the member and an index in the list mean the same entry.
                          EXPECT_EQ(sheet.m_pageDesign->design->GetCount(), 3u);
                          EXPECT_EQ(FromWx(sheet.m_pageDesign->design->GetString(2)), "畳");
                          EXPECT_EQ(FromWx(sheet.m_pageDesign->komaSet->GetString(1)), "二文字駒");
                          EXPECT_EQ(sheet.m_pageDesign->design->GetSelection(), 0);
                          EXPECT_EQ(sheet.m_pageDesign->komaSet->GetSelection(), 0);
                        },
                        [&] { Press(sheet, wxID_OK); }}),
            1);
  EXPECT_EQ(sheet.m_pageDesign->m_nDesignNo, 0);
  EXPECT_EQ(sheet.m_pageDesign->m_nKomaSet, 0);
  // Members of pages never shown, valid or not, as they were.
  EXPECT_EQ(sheet.m_pageOther->m_nKifuSpeed, 5);
  // The kifu speed of 5 and the voice 1 are the shown values from kFields: OK stores the page on
  // view and does not touch pages that have not been opened.
  EXPECT_EQ(sheet.m_pageSound->m_nVoice, 1);
}

// ---- enabling and labels ---------------------------------------------------------

TEST_F(OptionSheet, SoundControlsFollowTheirCheckBoxes) {
  // The rows below amount to these rules: use voice stays enabled; the voice list depends on
  // byo-yomi alone; waiting needs both use voice and read aloud; the other five depend on use
  // voice alone.
  CSetOptionDlg sheet(frame_, boxes_);
  COptionPageSound& p = *sheet.m_pageSound;
  p.m_bUseVoice = 0;
  p.m_bReadAloud = 1;
  p.m_bByoYomi = 1;
  p.m_nVoice = 0;
  // Each row: enabled state of use voice, read aloud, wait, replay,
  // byo-yomi, piece sound, greeting, voice list.
  using State = std::vector<bool>;
  // Reads the controls afresh on each call, in the order given above, so one comparison covers the
  // whole page and also catches a control that changed when it should not have.
  auto state = [&] {
    State s;
    for (wxWindow* w : std::vector<wxWindow*>{p.useVoice, p.readAloud, p.waitReading, p.readInReplay, p.byoYomi,
                                              p.pieceSound, p.greeting, p.voice})
      s.push_back(w->IsEnabled());
    return s;
  };
  EXPECT_EQ(Run(sheet, {[&] {
                          // Voice off: the voice list still follows byo-yomi.
                          EXPECT_EQ(state(), (State{1, 0, 0, 0, 0, 0, 0, 1}));
                          // With voice on, everything is enabled at once, since read aloud and
                          // byo-yomi were both on from the start.
                          Toggle(p.useVoice);
                          EXPECT_EQ(state(), (State{1, 1, 1, 1, 1, 1, 1, 1}));
                          // Read aloud goes off and takes only the wait with it.
                          Toggle(p.readAloud);
                          EXPECT_EQ(state(), (State{1, 1, 0, 1, 1, 1, 1, 1}));
                          // Byo-yomi goes off and takes only the voice list with it.
                          Toggle(p.byoYomi);
                          EXPECT_EQ(state(), (State{1, 1, 0, 1, 1, 1, 1, 0}));
                          // Voice on again with read-aloud off keeps the wait off.
                          Toggle(p.useVoice);
                          // The second toggle turns voice back on. A handler that simply enabled
                          // everything at this point would fail the next check in two places, the
                          // wait and the voice list.
                          Toggle(p.useVoice);
                          EXPECT_EQ(state(), (State{1, 1, 0, 1, 1, 1, 1, 0}));
                          // Both boxes go back on, and the page returns to the fully enabled row,
                          // so no earlier state sticks.
                          Toggle(p.readAloud);
                          Toggle(p.byoYomi);
                          EXPECT_EQ(state(), (State{1, 1, 1, 1, 1, 1, 1, 1}));
                        },
                        [&] { Press(sheet, wxID_CANCEL); }}),
            2);

  // No sound manager: every control off, the values as stored.
  CSetOptionDlg silent(frame_, boxes_);
  COptionPageSound& q = *silent.m_pageSound;
  // Set before the run, because the page looks at it when its controls are set up.
  q.hasSoundManager = false;
  q.m_bUseVoice = q.m_bReadAloud = q.m_bByoYomi = q.m_bGreeting = 1;
  q.m_nVoice = 1;
  EXPECT_EQ(Run(silent, {[&] {
                           // The filter takes the children from id 1040 up, the lowest id the
                           // sound page has in kFields; children with lower ids are not judged.
                           for (wxWindow* w : q.GetChildren())
                             if (w->GetId() >= 1040) {
                               EXPECT_FALSE(w->IsEnabled()) << w->GetId();
                             }
                           // Disabled controls must still show the stored values, since OK reads
                           // the members back from them.
                           EXPECT_TRUE(q.useVoice->GetValue() && q.byoYomi->GetValue() && q.greeting->GetValue());
                           EXPECT_EQ(q.voice->GetSelection(), 1);
                           EXPECT_EQ(q.voice->GetCount(), 2u);
                         },
                         [&] { Press(silent, wxID_OK); }}),
            1);
  // OK stored the page although all its controls were off, and the values came through unchanged.
  EXPECT_EQ(q.m_nVoice, 1);
  EXPECT_EQ(q.m_bGreeting, 1);
}

TEST_F(OptionSheet, SliderLabelsFollowThePositions) {
  struct Case {
    int position;
    const char* replay;
    const char* animation;
  };
  // The replay interval is the position times 0.2 seconds: 3 gives 0.6 and 10 gives 2.0. The
  // animation has names for positions 0 to 6 only, so the row for 10 carries none.
  const Case cases[] = {
      {0, " 0.0 秒/ｺﾏ", "激速"}, {1, " 0.2 秒/ｺﾏ", "高速"}, {2, " 0.4 秒/ｺﾏ", "やや速"},
      {3, " 0.6 秒/ｺﾏ", "中速"}, {4, " 0.8 秒/ｺﾏ", "やや遅"}, {5, " 1.0 秒/ｺﾏ", "低速"},
      {6, " 1.2 秒/ｺﾏ", "激遅"}, {10, " 2.0 秒/ｺﾏ", nullptr},
  };
  CSetOptionDlg sheet(frame_, boxes_);
  COptionPageOther& p = *sheet.m_pageOther;
  // Positions 7 and 4 must be labelled as soon as the page opens, before any scroll event: 7 times
  // 0.2 is 1.4 seconds.
  p.m_nKifuSpeed = 7;
  p.m_nAnimationSpeed = 4;
  sheet.SetActivePage(CSetOptionDlg::kOther);
  EXPECT_EQ(Run(sheet, {[&] {
                          EXPECT_EQ(FromWx(p.kifuSpeedLabel->GetLabel()), " 1.4 秒/ｺﾏ");
                          EXPECT_EQ(FromWx(p.animationLabel->GetLabel()), "やや遅");
                          EXPECT_EQ(p.kifuSpeed->GetMin(), 0);
                          EXPECT_EQ(p.kifuSpeed->GetMax(), 10);
                          EXPECT_EQ(p.animation->GetMax(), 6);
                          EXPECT_EQ(p.kifuSpeed->GetLineSize(), 1);
                          EXPECT_EQ(p.animation->GetPageSize(), 1);
                          for (const Case& c : cases) {
                            Slide(p.kifuSpeed, c.position);
                            EXPECT_EQ(FromWx(p.kifuSpeedLabel->GetLabel()), c.replay) << c.position;
                            // Position 10 is beyond the animation slider's maximum of 6, so that
                            // slider stays where the row before left it.
                            if (c.animation == nullptr) continue;
                            Slide(p.animation, c.position);
                            EXPECT_EQ(FromWx(p.animationLabel->GetLabel()), c.animation) << c.position;
                          }
                          Picture(sheet.GetScreenRect(), "page_other_moved");
                        },
                        [&] { Press(sheet, wxID_OK); }}),
            1);
  // The last positions of the loop: the replay slider ended at 10, the animation slider at 6.
  EXPECT_EQ(p.m_nKifuSpeed, 10);
  EXPECT_EQ(p.m_nAnimationSpeed, 6);
}

// A stored interval between two steps is named as it is while the slider
// stands at its step, and the steps' own values elsewhere.
TEST_F(OptionSheet, TheReplayLabelNamesAStoredValueBetweenTheSteps) {
  CSetOptionDlg sheet(frame_, boxes_);
  COptionPageOther& p = *sheet.m_pageOther;
  // Step 2 alone would read 0.4 seconds. The stored 500 is in milliseconds and lies between step 2
  // with 400 and step 3 with 600, so the label says 0.5.
  p.m_nKifuSpeed = 2;
  p.m_nKifuSpeedStored = 500;
  sheet.SetActivePage(CSetOptionDlg::kOther);
  EXPECT_EQ(Run(sheet, {[&] {
                          EXPECT_EQ(FromWx(p.kifuSpeedLabel->GetLabel()), " 0.5 秒/ｺﾏ");
                          Slide(p.kifuSpeed, 3);
                          EXPECT_EQ(FromWx(p.kifuSpeedLabel->GetLabel()), " 0.6 秒/ｺﾏ");
                          // Returning to step 2 brings the stored value back, so moving the slider
                          // must not discard it.
                          Slide(p.kifuSpeed, 2);
                          EXPECT_EQ(FromWx(p.kifuSpeedLabel->GetLabel()), " 0.5 秒/ｺﾏ");
                        },
                        [&] { Press(sheet, wxID_CANCEL); }}),
            2);
  // The fastest step stores 50 ms, shown as the step's 0.0.
  EXPECT_EQ(COptionPageOther::KifuSpeedText(0, 50), " 0.0 秒/ｺﾏ");
  // 1900 ms lies beyond the next step, 8 with 1600, so it does not belong to step 7 and the label
  // falls back to that step's own 1.4 seconds.
  EXPECT_EQ(COptionPageOther::KifuSpeedText(7, 1900), " 1.4 秒/ｺﾏ");
}

// ---- the mate search's memory --------------------------------------------------

TEST_F(OptionSheet, MemoryOutsideItsRangeKeepsThePageAndTheSheetOpen) {
  struct Case {
    int limit;
    const char* entered;
    const char* message;  // null: accepted
  };
  // The lower bound is 8 in each row and the upper one is the limit, so a limit of 8 leaves 8 as
  // the only valid number. Text that is no number, the empty text included, gets the message
  // without a range; a leading blank is accepted.
  const Case cases[] = {
      {96, "97", "8 から 96 までの整数を入力してください。"},
      {96, "7", "8 から 96 までの整数を入力してください。"},
      {96, "", "整数を入力してください。"},
      {96, "1O", "整数を入力してください。"},
      {8, "9", "8 から 8 までの整数を入力してください。"},
      {96, "96", nullptr},
      {96, " 8", nullptr},
      {8, "8", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entered) + " of " + std::to_string(c.limit));
    // A box service per case, so that the count of messages is that of this case alone.
    platform::ScriptedMessageBoxService boxes;
    CSetOptionDlg sheet(frame_, boxes);
    COptionPageComputer& p = *sheet.m_pageComputer;
    p.m_nMemoryLimit = c.limit;
    // 8 is valid under each limit in the table, so the only bad value is the one entered below.
    p.m_nTsumeMemory = 8;
    // The shared value opens the sheet at the computer page without a SetActivePage call, and
    // shows afterwards whether a page change was recorded.
    int last = CSetOptionDlg::kComputer;
    sheet.ShareLastPage(&last);
    // The first step tries to leave the page with the entered text in place. For a bad value, this
    // is where the first message comes.
    StepList steps = {[&] {
      EXPECT_EQ(FromWx(p.memoryRange->GetLabel()), "( 8 ～ " + std::to_string(c.limit) + " MB )");
      Paste(p, COptionPageComputer::IDC_TSUME_MEMORY, c.entered);
      sheet.SetActivePage(CSetOptionDlg::kOther);
    }};
    if (c.message != nullptr) {
      // After the refused change, neither the tab nor the shared page value may have moved. OK is
      // then refused as well, with the second message.
      steps.push_back([&] {
        // The tab stays, and so does the sheet on OK.
        EXPECT_EQ(sheet.book->GetSelection(), CSetOptionDlg::kComputer);
        EXPECT_EQ(last, CSetOptionDlg::kComputer);
        Press(sheet, wxID_OK);
      });
      // A step later the sheet must still be running with the focus back in the memory box. Only
      // then is a valid 8 entered, so that the run can end.
      steps.push_back([&] {
        EXPECT_TRUE(StillOpen(sheet));
        EXPECT_EQ(wxWindow::FindFocus(), p.tsumeMemory);
        Paste(p, COptionPageComputer::IDC_TSUME_MEMORY, "8");
        Press(sheet, wxID_OK);
      });
    } else {
      // For a valid value the page change goes through, so the member is stored on leaving the
      // page and OK comes from another page.
      steps.push_back([&] {
        EXPECT_EQ(sheet.book->GetSelection(), CSetOptionDlg::kOther);
        Press(sheet, wxID_OK);
      });
    }
    EXPECT_EQ(Run(sheet, std::move(steps)), 1);
    if (c.message != nullptr) {
      // The same message twice, once for the page change and once for OK; a third would mean that
      // one action had validated twice.
      EXPECT_EQ(boxes.Boxes(), (std::vector<Box>{{c.message, kWarning}, {c.message, kWarning}}));
      EXPECT_EQ(p.m_nTsumeMemory, 8);
    } else {
      EXPECT_TRUE(boxes.Boxes().empty());
      // The expected number is parsed from the entered text, so the row with a leading blank
      // expects 8.
      EXPECT_EQ(p.m_nTsumeMemory, platform::ParseInt32(c.entered).value());
    }
  }
}

// A click on a tab, as the user makes it through the X server.
void ClickTab(wxNotebook* book, int index) {
  // The simulator works in screen coordinates, so the point is converted from the book's own. A
  // failed ASSERT only leaves this function.
  const std::optional<wxPoint> tab = TabPoint(book, index);
  ASSERT_TRUE(tab.has_value()) << "no tab " << index;
  const wxPoint at = book->ClientToScreen(*tab);
  // These are real pointer events that arrive through the event loop, so nothing has changed yet
  // when this returns. Callers have to wait for the effect in a Step with a condition.
  wxUIActionSimulator mouse;
  mouse.MouseMove(at.x, at.y);
  mouse.MouseClick();
}

// Clicks take another way in than SetActivePage: the notebook itself starts the change and the
// sheet has to veto it. Both waits are on the effect, first the recorded message and then the
// shared page value, because the clicks arrive later.
TEST_F(OptionSheet, ClickedTabsWaitForAValidMemory) {
  CSetOptionDlg sheet(frame_, boxes_);
  COptionPageComputer& p = *sheet.m_pageComputer;
  p.m_nMemoryLimit = 96;
  p.m_nTsumeMemory = 16;
  int last = CSetOptionDlg::kComputer;
  sheet.ShareLastPage(&last);
  EXPECT_EQ(Run(sheet, {[&] {
                          Paste(p, COptionPageComputer::IDC_TSUME_MEMORY, "200");
                          ClickTab(sheet.book, CSetOptionDlg::kOther);
                        },
                        Step([&] { return boxes_.Boxes().size() == 1; },
                             [&] {
                               // The refusal must leave the selected tab and the visible page in
                               // agreement, not just keep one of the two.
                               EXPECT_EQ(sheet.book->GetSelection(), CSetOptionDlg::kComputer);
                               EXPECT_TRUE(p.IsShown());
                               EXPECT_FALSE(sheet.m_pageOther->IsShown());
                               EXPECT_EQ(last, CSetOptionDlg::kComputer);
                               Paste(p, COptionPageComputer::IDC_TSUME_MEMORY, "50");
                               ClickTab(sheet.book, CSetOptionDlg::kOther);
                             }),
                        Step([&] { return last == CSetOptionDlg::kOther; },
                             [&] {
                               EXPECT_EQ(sheet.book->GetSelection(), CSetOptionDlg::kOther);
                               EXPECT_TRUE(sheet.m_pageOther->IsShown());
                               Press(sheet, wxID_OK);
                             })}),
            1);
  // Exactly one message: the click with 200 was refused, while the one with 50 and the final OK
  // passed.
  EXPECT_EQ(Texts(boxes_), std::vector<std::string>{"8 から 96 までの整数を入力してください。"});
  EXPECT_EQ(p.m_nTsumeMemory, 50);
}

// ---- the page shown last ------------------------------------------------------

TEST_F(OptionSheet, TheSheetReopensAtThePageShownLast) {
  // Stands for the value that outlives the sheets: each sheet below is a new object and knows the
  // last page only through this int.
  int last = 0;  // as at program start
  {
    CSetOptionDlg sheet(frame_, boxes_);
    sheet.ShareLastPage(&last);
    EXPECT_EQ(Run(sheet, {[&] {
                            EXPECT_EQ(sheet.book->GetSelection(), 0);
                            sheet.SetActivePage(CSetOptionDlg::kUser);
                            // Written at each page change, not when the sheet closes, so the way
                            // of closing cannot lose it.
                            EXPECT_EQ(last, CSetOptionDlg::kUser);
                            sheet.SetActivePage(CSetOptionDlg::kOther);
                            EXPECT_EQ(last, CSetOptionDlg::kOther);
                          },
                          [&] { Close(sheet); }}),
              2);
  }
  EXPECT_EQ(last, CSetOptionDlg::kOther);
  {
    CSetOptionDlg sheet(frame_, boxes_);
    sheet.ShareLastPage(&last);
    EXPECT_EQ(Run(sheet, {[&] {
                            // The new sheet opens where the first was closed, although closing the
                            // window counted as Cancel.
                            EXPECT_EQ(sheet.book->GetSelection(), CSetOptionDlg::kOther);
                            // The label is filled from the slider's position, so text in it shows
                            // that a page opened through the shared value is set up like one
                            // reached by a tab.
                            EXPECT_EQ(sheet.m_pageOther->kifuSpeedLabel->GetLabel().empty(), false);
                            sheet.SetActivePage(CSetOptionDlg::kDesign);
                          },
                          [&] { Press(sheet, wxID_OK); }}),
              1);
  }
  EXPECT_EQ(last, CSetOptionDlg::kDesign);
  // A value that names no page opens the first.
  last = 9;
  CSetOptionDlg sheet(frame_, boxes_);
  sheet.ShareLastPage(&last);
  EXPECT_EQ(Run(sheet, {[&] { EXPECT_EQ(sheet.book->GetSelection(), 0); }, [&] { Press(sheet, wxID_CANCEL); }}),
            2);
  // The sheet also writes back the page it really opened, so the 9 does not survive.
  EXPECT_EQ(last, 0);
}

// ---- the speed measurement -------------------------------------------------------

struct FakeMeasurement {
  CSpeedTestDlg* receiver = nullptr;
  // Counts each call of the start function, refused ones included, whereas ends counts the calls
  // of the end function.
  int starts = 0;
  int ends = 0;
  bool refuse = false;
  // When set, the result is reported from inside the start function, before the dialog has learned
  // that the start succeeded.
  std::optional<int> answerAtOnce;

  // Both functions hold a pointer to this object, so it must outlive the dialog or page that gets
  // them; the tests declare it first for that reason.
  SpeedMeasurement Functions() {
    return {[this](CSpeedTestDlg& dialog) {
              ++starts;
              if (refuse) return false;
              receiver = &dialog;
              if (answerAtOnce) dialog.OnSpeedTestResult(*answerAtOnce);
              return true;
            },
            [this] { ++ends; }};
  }
};

TEST_F(OptionSheet, SpeedBoxEndsOnlyWithTheAnswer) {
  FakeMeasurement fake;
  CSpeedTestDlg dlg(frame_);
  dlg.measurement = fake.Functions();
  EXPECT_EQ(FromWx(dlg.GetTitle()), "速度計測");
  EXPECT_EQ(dlg.GetWindowStyleFlag() & (wxCLOSE_BOX | wxSYSTEM_MENU), 0);
  EXPECT_EQ(Labels(dlg), (std::vector<std::string>{"コンピュータの処理速度を測定しています。\n\n計測には最大で30秒"
                                                   "ほどかかりますので、\nしばらくお待ちください。"}));
  ExpectInsideWithoutOverlaps(dlg, true);
  // Run takes only the settings sheet, so the steps are armed directly, again before DoModal.
  Steps steps(dlg, {[&] {
                      // By the first step the box has already called the start function and is
                      // running its timer. The range of 30 matches the 30 seconds the text names
                      // as the longest time.
                      EXPECT_EQ(fake.receiver, &dlg);
                      EXPECT_EQ(dlg.m_nTimer, 1234u);
                      EXPECT_EQ(dlg.progress->GetRange(), 30);
                      Picture(dlg.GetScreenRect(), "speed_test");
                      // Neither keys nor the window manager end it.
                      Key(&dlg, WXK_ESCAPE);
                      Key(&dlg, WXK_RETURN);
                      Close(dlg);
                    },
                    [&] {
                      EXPECT_TRUE(StillOpen(dlg));
                      // The progress moves by its own timer's ticks only,
                      // and stops at the end.
                      const int before = dlg.progress->GetValue();
                      // A tick with a foreign timer id must not move the bar.
                      dlg.OnTimer(99);
                      EXPECT_EQ(dlg.progress->GetValue(), before);
                      // From 28, three ticks give 29, 30 and again 30. All of it happens within
                      // one step, so the box's real timer gets no turn in between.
                      dlg.progress->SetValue(28);
                      dlg.OnTimer(1234);
                      EXPECT_EQ(dlg.progress->GetValue(), 29);
                      dlg.OnTimer(1234);
                      dlg.OnTimer(1234);
                      EXPECT_EQ(dlg.progress->GetValue(), 30);
                      // The measurement is still running even with a full bar; only the result
                      // below ends it and closes the box.
                      EXPECT_EQ(fake.ends, 0);
                      dlg.OnSpeedTestResult(4321);
                    }});
  // DoModal returns 0 for a finished measurement, while the speed itself is left in m_nResult.
  EXPECT_EQ(dlg.DoModal(), 0);
  EXPECT_EQ(dlg.m_nResult, 4321);
  EXPECT_EQ(dlg.m_nTimer, 0u);
  EXPECT_EQ(fake.starts, 1);
  EXPECT_EQ(fake.ends, 1);
}

TEST_F(OptionSheet, SpeedBoxAnswersMinusOneWhenRefusedAndZeroForAnAnswerAtOnce) {
  struct Case {
    bool set;
    bool refuse;
    std::optional<int> atOnce;
    int answer;
  };
  // In order: a start that is refused, no functions set at all, and an answer that comes during
  // the start. The first two give -1, the last 0.
  for (const Case& c : {Case{true, true, {}, -1}, Case{false, false, {}, -1}, Case{true, false, 77, 0}}) {
    FakeMeasurement fake;
    fake.refuse = c.refuse;
    fake.answerAtOnce = c.atOnce;
    CSpeedTestDlg dlg(frame_);
    // A marker that no case reports, so a run without an answer can be seen to leave the result
    // alone.
    dlg.m_nResult = -5;
    if (c.set) dlg.measurement = fake.Functions();
    // No steps are needed, because in each of these cases the box ends by itself.
    EXPECT_EQ(dlg.DoModal(), c.answer);
    EXPECT_EQ(dlg.m_nResult, c.atOnce.value_or(-5));
    EXPECT_EQ(dlg.m_nTimer, 0u);
    EXPECT_FALSE(dlg.IsShown());
    // The end function belongs to a start that succeeded: a refused one must not be followed by
    // it.
    EXPECT_EQ(fake.ends, c.atOnce ? 1 : 0);
  }
}

// "再測定": the new speed counts even when the sheet is cancelled, and the
// page's unsaved edits give way to its members.
TEST_F(OptionSheet, RemeasureReplacesTheSpeedAndReloadsThePage) {
  FakeMeasurement fake;
  CSetOptionDlg sheet(frame_, boxes_);
  COptionPageComputer& p = *sheet.m_pageComputer;
  p.measurement = fake.Functions();
  p.m_nMachineSpeed = 1000;
  p.m_nTsumeMemory = 24;
  p.m_nMemoryLimit = 96;
  p.m_bKansou = 1;
  sheet.SetActivePage(CSetOptionDlg::kComputer);
  // Polled by the step that follows, which waits until the box has been opened by the deferred
  // press and is on screen.
  auto speedBox = [] { return Innermost<CSpeedTestDlg>() != nullptr && Innermost<CSpeedTestDlg>()->IsShown(); };
  const int answer = Run(
      sheet,
      {[&] {
         EXPECT_EQ(BoxText(p, COptionPageComputer::IDC_MACHINE_SPEED), "1000");
         EXPECT_TRUE(p.machineSpeed->HasFlag(wxTE_READONLY));
         // Two edits that the members do not know yet, 64 instead of 24 and kansou switched off.
         // They make the later reload visible.
         Paste(p, COptionPageComputer::IDC_TSUME_MEMORY, "64");
         Toggle(p.kansou);
         // The button's handler stays inside the speed box until the answer comes. Pressed
         // directly, it would hold up this step, and the next one could not deliver that answer.
         Later([&] { Press(p.remeasure); });
       },
       Step(speedBox,
            [&] {
              ASSERT_NE(fake.receiver, nullptr);
              EXPECT_EQ(fake.receiver->GetParent(), &p);
              // Ends the box, after which the button's handler goes on to store the speed and
              // reload the page.
              fake.receiver->OnSpeedTestResult(2500);
            }),
       [&] {
         EXPECT_EQ(BoxText(p, COptionPageComputer::IDC_MACHINE_SPEED), "2500");
         // Back to the member's 24 and not the typed 64; the check box below returns to on for the
         // same reason.
         EXPECT_EQ(BoxText(p, COptionPageComputer::IDC_TSUME_MEMORY), "24");
         EXPECT_TRUE(p.kansou->GetValue());
         // A refused measurement leaves the speed alone.
         fake.refuse = true;
         // Pressed directly this time, since a refused box returns at once and needs no steps
         // inside it.
         Press(p.remeasure);
         EXPECT_EQ(BoxText(p, COptionPageComputer::IDC_MACHINE_SPEED), "2500");
         Press(sheet, wxID_CANCEL);
       }});
  EXPECT_EQ(answer, 2);
  // Cancel drops the page's edits but not the measured speed, which went straight into the member.
  EXPECT_EQ(p.m_nMachineSpeed, 2500);
  EXPECT_EQ(p.m_nTsumeMemory, 24);
  // Two presses, of which the second was refused and so had nothing to end.
  EXPECT_EQ(fake.starts, 2);
  EXPECT_EQ(fake.ends, 1);
}

// ---- users -------------------------------------------------------------------

// The application's users as the operations keep them, with a log of calls.
struct FakeUsers {
  std::vector<std::string> list;
  std::string current;
  std::vector<std::string> calls;

  // The page gets pointers to the list and the current name, so it sees the changes made by the
  // operations without being told. This object must stay in place for as long as the page uses it.
  void Attach(COptionPageUser& page) {
    page.users = &list;
    page.currentUser = &current;
    page.selectUser = [this](int i) {
      // Logged before the index is checked, so calls with a bad index show up in the log too.
      calls.push_back("select " + std::to_string(i));
      if (i < 0 || i >= static_cast<int>(list.size())) return false;
      current = list[static_cast<size_t>(i)];
      return true;
    };
    // Takes any name as it comes; refusing empty, duplicate or separator names is left to the
    // page, and this is what the tests rely on. The new user becomes the current one.
    page.addUser = [this](const std::string& name) {
      calls.push_back("add " + name);
      list.push_back(name);
      current = name;
      return true;
    };
    page.deleteUser = [this](int i) {
      calls.push_back("delete " + std::to_string(i));
      if (i < 0 || i >= static_cast<int>(list.size())) return false;
      // Copied before the erase, because the comparison below still needs the name.
      const std::string name = list[static_cast<size_t>(i)];
      list.erase(list.begin() + i);
      // The current user passes to whoever moved into the place, or to the new last. Deleting 2
      // from A, B, C gives min(2, 1) = 1, which is B; deleting 0 from A, B gives min(0, 0) = 0,
      // again B.
      if (name == current && !list.empty()) current = list[std::min(static_cast<size_t>(i), list.size() - 1)];
      return true;
    };
    page.renameUser = [this](int i, const std::string& name) {
      calls.push_back("rename " + std::to_string(i) + " " + name);
      if (i < 0 || i >= static_cast<int>(list.size())) return false;
      list[static_cast<size_t>(i)] = name;
      // The renamed user becomes the current one, whoever was current before.
      current = name;
      return true;
    };
  }
};

std::vector<std::string> Entries(wxChoice* combo) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < combo->GetCount(); ++i) out.push_back(FromWx(combo->GetString(i)));
  return out;
}

// A settings sheet opened at the user page, with three fake users. The sheet is a member so that
// the helpers below can reach its page from within the steps.
class UserPage : public OptionSheet {
 protected:
  void SetUp() override {
    // The base comes first, as the sheet needs frame_ for its parent.
    OptionSheet::SetUp();
    sheet_ = new CSetOptionDlg(frame_, boxes_);
    page_ = sheet_->m_pageUser;
    users_.list = {"A", "B", "C"};
    // B is in the middle, so a list that merely selected its first or last entry would be noticed.
    users_.current = "B";
    users_.Attach(*page_);
    sheet_->SetActivePage(CSetOptionDlg::kUser);
  }
  void TearDown() override {
    // The sheet goes before the base fixture is taken down, in the reverse order of SetUp.
    sheet_->Destroy();
    OptionSheet::TearDown();
  }
  // The combo shows the list, with the current user selected.
  void ExpectInStep() {
    EXPECT_EQ(Entries(page_->m_comboUsers), users_.list);
    const int selected = page_->m_comboUsers->GetSelection();
    // Stops here when nothing is selected, because the index is used on the list right below.
    ASSERT_NE(selected, wxNOT_FOUND);
    EXPECT_EQ(users_.list[static_cast<size_t>(selected)], users_.current);
  }
  // Steps inside the name dialog once it is up.
  static Step InName(std::function<void(CUserNameDlg&)> act) {
    // The dialog is looked up again when the step acts, since it does not exist yet when the steps
    // are written down. The action is copied into the step, which outlives this call.
    return Step([] { return Innermost<CUserNameDlg>() != nullptr && Innermost<CUserNameDlg>()->IsShown(); },
                [act] { act(*Innermost<CUserNameDlg>()); });
  }
  // A refused name leaves the dialog open, so several of these in a row type into the same dialog;
  // an accepted one closes it.
  static Step Typed(const std::string& name) {
    return InName([name](CUserNameDlg& d) {
      Paste(d, CUserNameDlg::IDC_NAME, name);
      Press(d, wxID_OK);
    });
  }

  CSetOptionDlg* sheet_ = nullptr;
  COptionPageUser* page_ = nullptr;
  FakeUsers users_;
};

TEST_F(UserPage, ListShowsTheUsersAndSelectingSwitches) {
  EXPECT_EQ(Run(*sheet_, {[&] {
                            ExpectInStep();
                            Pick(page_->m_comboUsers, 2);
                            ExpectInStep();
                            EXPECT_EQ(users_.current, "C");
                          },
                          [&] { Press(*sheet_, wxID_OK); }}),
            1);
  // One switch in all: neither filling the list at the start nor pressing OK may call the
  // operation.
  EXPECT_EQ(users_.calls, std::vector<std::string>{"select 2"});

  // A current user missing from the list: the first entry is selected, with
  // no switch.
  CSetOptionDlg sheet(frame_, boxes_);
  FakeUsers other;
  other.list = {"X", "Y"};
  other.current = "Z";
  other.Attach(*sheet.m_pageUser);
  // Z is not in the list, so entry 0 is only displayed; the empty log below proves that X did not
  // become the current user through it.
  sheet.SetActivePage(CSetOptionDlg::kUser);
  EXPECT_EQ(Run(sheet, {[&] {
                          EXPECT_EQ(Entries(sheet.m_pageUser->m_comboUsers), other.list);
                          EXPECT_EQ(sheet.m_pageUser->m_comboUsers->GetSelection(), 0);
                        },
                        [&] { Press(sheet, wxID_CANCEL); }}),
            2);
  EXPECT_TRUE(other.calls.empty());
}

// Adding: empty names, names with the list separator and names already in
// the list are refused and the dialog stays; names that differ only in width
// or a trailing blank are new.
TEST_F(UserPage, AddingRefusesBadNamesAndAddsAGoodOne) {
  const std::string empty = "ユーザ名を入力してください";
  const std::string separator = "ユーザ名に \\@\\ は使えません";
  const std::string duplicate = "すでに同じユーザ名があります";
  // The four refusals all happen in one dialog: the empty name, two names with the separator and
  // the existing B. The test would hang or miss a message if one of them closed it.
  EXPECT_EQ(Run(*sheet_, {[&] { Later([&] { Press(*page_, COptionPageUser::IDC_ADD); }); },
                          InName([&](CUserNameDlg& d) {
                            EXPECT_EQ(FromWx(d.GetTitle()), "新規ユーザ登録");
                            EXPECT_EQ(BoxText(d, CUserNameDlg::IDC_NAME), "");
                            EXPECT_EQ(Labels(d), std::vector<std::string>{"ユーザ名を入力してください"});
                            ExpectInsideWithoutOverlaps(d, true);
                            Picture(d.GetScreenRect(), "user_name");
                            Press(d, wxID_OK);
                          }),
                          Typed("x\\@\\y"), Typed("\\@\\"), Typed("B"),
                          InName([&](CUserNameDlg& d) {
                            // Still the same dialog after four messages.
                            EXPECT_TRUE(StillOpen(d));
                            // A double-byte character ending in '\' starts no separator.
                            Paste(d, CUserNameDlg::IDC_NAME, "ソ@\\");
                            Press(d, wxID_OK);
                          }),
                          [&] {
                            ExpectInStep();
                            // In Shift_JIS the second byte of ソ is the backslash's code, so a
                            // search byte by byte would find the separator here. The name has to
                            // be searched by characters.
                            EXPECT_EQ(users_.list.back(), "ソ@\\");
                            Later([&] { Press(*page_, COptionPageUser::IDC_ADD); });
                          },
                          Typed("Ｂ"),
                          [&] { Later([&] { Press(*page_, COptionPageUser::IDC_ADD); }); }, Typed("B "),
                          [&] { Later([&] { Press(*page_, COptionPageUser::IDC_ADD); }); },
                          InName([&](CUserNameDlg& d) {
                            // A valid new name left with Escape, so the log below must not contain
                            // it.
                            Paste(d, CUserNameDlg::IDC_NAME, "D");
                            Key(&d, WXK_ESCAPE);
                          }),
                          [&] {
                            ExpectInStep();
                            Press(*sheet_, wxID_CANCEL);
                          }}),
            2);
  EXPECT_EQ(Texts(boxes_), (std::vector<std::string>{empty, separator, separator, duplicate}));
  // All refusals carry the same style, a warning with OK only.
  for (const Box& box : boxes_.Boxes()) EXPECT_EQ(box.style, kWarning);
  // The sheet's Cancel does not undo the additions.
  EXPECT_EQ(users_.calls, (std::vector<std::string>{"add ソ@\\", "add Ｂ", "add B "}));
  EXPECT_EQ(users_.list, (std::vector<std::string>{"A", "B", "C", "ソ@\\", "Ｂ", "B "}));
  EXPECT_EQ(users_.current, "B ");
}

TEST_F(UserPage, RenamingSwitchesToTheSelectedUserFirst) {
  users_.current = "A";  // the list shows A selected
  EXPECT_EQ(Run(*sheet_, {[&] {
                            // The selection moves without a switch (as when the
                            // list was changed by the keyboard's search only).
                            page_->m_comboUsers->SetSelection(1);
                            Later([&] { Press(*page_, COptionPageUser::IDC_RENAME); });
                          },
                          InName([&](CUserNameDlg& d) {
                            EXPECT_EQ(FromWx(d.GetTitle()), "ユーザ名変更");
                            // The box is filled with the selected name B, not with that of the
                            // current user A.
                            EXPECT_EQ(BoxText(d, CUserNameDlg::IDC_NAME), "B");
                            // The unchanged name is still in the list.
                            Press(d, wxID_OK);
                          }),
                          Typed("B\\@\\"), Typed("E"),
                          [&] {
                            ExpectInStep();
                            EXPECT_EQ(page_->m_comboUsers->GetSelection(), 1);
                            // This second rename is cancelled in its dialog, and the log below
                            // must show no trace of it.
                            Later([&] { Press(*page_, COptionPageUser::IDC_RENAME); });
                          },
                          InName([&](CUserNameDlg& d) { Press(d, wxID_CANCEL); }),
                          [&] { Press(*sheet_, wxID_OK); }}),
            1);
  EXPECT_EQ(Texts(boxes_), (std::vector<std::string>{"すでに同じユーザ名があります", "ユーザ名に \\@\\ は使えません"}));
  // The switch to entry 1 comes before the rename, as the operation makes the renamed user
  // current. The cancelled second attempt logged no select either, so the switch waits until a
  // name has been accepted.
  EXPECT_EQ(users_.calls, (std::vector<std::string>{"select 1", "rename 1 E"}));
  EXPECT_EQ(users_.list, (std::vector<std::string>{"A", "E", "C"}));
  EXPECT_EQ(users_.current, "E");
}

TEST_F(UserPage, DeletingAsksAndKeepsTheListInStep) {
  // The last entry selects the new last, the first the new first; No keeps
  // everything.
  boxes_.Answer(platform::IDNO);
  boxes_.Answer(platform::IDYES);
  boxes_.Answer(platform::IDYES);
  EXPECT_EQ(Run(*sheet_, {[&] {
                            Pick(page_->m_comboUsers, 2);
                            // Pressed directly and not through Later, because the scripted service
                            // answers at once and no modal loop is entered.
                            Press(*page_, COptionPageUser::IDC_DELETE);
                            EXPECT_EQ(users_.list.size(), 3u);
                            Press(*page_, COptionPageUser::IDC_DELETE);
                            ExpectInStep();
                            // C was at 2, so the selection moves to the new last entry, B at 1.
                            EXPECT_EQ(page_->m_comboUsers->GetSelection(), 1);
                            Pick(page_->m_comboUsers, 0);
                            Press(*page_, COptionPageUser::IDC_DELETE);
                            ExpectInStep();
                            EXPECT_EQ(Entries(page_->m_comboUsers), std::vector<std::string>{"B"});
                            // The only user cannot go.
                            Press(*page_, COptionPageUser::IDC_DELETE);
                            // The last press brought a warning instead of a question, so it needed
                            // no scripted answer.
                            ExpectInStep();
                          },
                          [&] { Press(*sheet_, wxID_OK); }}),
            1);
  const std::vector<Box> asked = {{"Cのデータを消去します。よろしいですか", platform::MB_YESNO | platform::MB_ICONEXCLAMATION},
                                  {"Cのデータを消去します。よろしいですか", platform::MB_YESNO | platform::MB_ICONEXCLAMATION},
                                  {"Aのデータを消去します。よろしいですか", platform::MB_YESNO | platform::MB_ICONEXCLAMATION},
                                  {"ユーザ名を空にすることはできません", kWarning}};
  EXPECT_EQ(boxes_.Boxes(), asked);
  // The deletions are not followed by a select: the operation itself has chosen the new current
  // user, and the page only shows it.
  EXPECT_EQ(users_.calls, (std::vector<std::string>{"select 2", "delete 2", "select 0", "delete 0"}));
}

// Without any user nothing can be renamed or deleted, and a refused
// operation leaves the list as it was.
TEST_F(UserPage, EmptyListAndRefusedOperationsChangeNothing) {
  CSetOptionDlg sheet(frame_, boxes_);
  FakeUsers none;
  none.Attach(*sheet.m_pageUser);
  COptionPageUser& p = *sheet.m_pageUser;
  // Set after Attach, which would otherwise put the working rename back. The replacement does not
  // log, so the refused rename is missing from the calls below.
  p.renameUser = [&](int, const std::string&) { return false; };
  sheet.SetActivePage(CSetOptionDlg::kUser);
  EXPECT_EQ(Run(sheet, {[&] {
                          EXPECT_EQ(p.m_comboUsers->GetSelection(), wxNOT_FOUND);
                          // With nothing selected, both buttons must stop at their message: no
                          // name dialog opens and no operation is called.
                          Press(p, COptionPageUser::IDC_RENAME);
                          Press(p, COptionPageUser::IDC_DELETE);
                          Later([&] { Press(p, COptionPageUser::IDC_ADD); });
                        },
                        Typed("N"),
                        [&] {
                          EXPECT_EQ(Entries(p.m_comboUsers), std::vector<std::string>{"N"});
                          // The first user ever added becomes the selected one, which makes the
                          // rename below possible.
                          EXPECT_EQ(p.m_comboUsers->GetSelection(), 0);
                          Later([&] { Press(p, COptionPageUser::IDC_RENAME); });
                        },
                        Typed("M"),
                        [&] {
                          // The name M passed the page's checks but the operation refused it, so
                          // the list must still show N.
                          EXPECT_EQ(Entries(p.m_comboUsers), std::vector<std::string>{"N"});
                          Press(sheet, wxID_OK);
                        }}),
            1);
  EXPECT_EQ(Texts(boxes_), (std::vector<std::string>{"ユーザ名を選択してください", "ユーザ名を空にすることはできません"}));
  // The select 0 comes from the rename: the page switches to the selected user even though N was
  // already the current one, and then the rename is refused.
  EXPECT_EQ(none.calls, (std::vector<std::string>{"add N", "select 0"}));
}

}  // namespace
}  // namespace kvs::ui
