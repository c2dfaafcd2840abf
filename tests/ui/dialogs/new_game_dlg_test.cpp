// The new-game dialog over a bare main window under an X server (Xvfb when
// no display is set); its message boxes are answered by a script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <wx/clipbrd.h>
#include <wx/uiaction.h>

#include "dialog_test_util.h"
#include "platform/charset.h"
#include "platform/message_box.h"
#include "ui/dialogs/new_game_dlg.h"

namespace kvs::ui {
namespace {

using namespace wintest;
using Box = platform::ScriptedMessageBoxService::Box;

constexpr char kNotInteger[] = "整数を入力してください。";
constexpr char kSenteWrong[] =
    "先手・下手の時間設定が正しくありません。\n持時間と秒読みのどちらかは必ず０より大きくしてください。\n"
    "また、考慮時間を設定する場合は秒読みも設定してください。";
constexpr char kGoteWrong[] =
    "後手・上手の時間設定が正しくありません。\n持時間と秒読みのどちらかは必ず０より大きくしてください。\n"
    "また、考慮時間を設定する場合は秒読みも設定してください。";
// Both kinds of refusal, a text that is no integer and a clock that is not allowed, are expected
// with these same flags.
constexpr unsigned kWarning = platform::MB_OK | platform::MB_ICONEXCLAMATION;

// The user's actions: the control changes and tells its dialog.
void Pick(wxChoice* list, int index) {
  // SetSelection changes the control without sending an event, so the choice event is built by
  // hand below. Without it the dialog would not update what it enables.
  list->SetSelection(index);
  wxCommandEvent event(wxEVT_CHOICE, list->GetId());
  event.SetInt(index);
  event.SetEventObject(list);
  list->ProcessWindowEvent(event);
}

// Stored order: players, first player's clock (mode, minutes, byo-yomi,
// consideration), second player's clock, clear record, detailed, start
// position, handicap, level, strategy.
using Values = std::vector<int>;

void Put(CNewGameDlg& dlg, const Values& v) {
  int a[CNewGameDlg::kValueCount];
  // at() throws if fewer than kValueCount numbers are given; surplus ones are ignored.
  for (int i = 0; i < CNewGameDlg::kValueCount; ++i) a[i] = v.at(static_cast<std::size_t>(i));
  dlg.SetValues(a);
}

// The counterpart of Put, in the same order, so what went in can be compared directly with what
// came out.
Values Got(const CNewGameDlg& dlg) {
  int a[CNewGameDlg::kValueCount];
  dlg.GetValues(a);
  return Values(a, a + CNewGameDlg::kValueCount);
}

class NewGameDialog : public MainFrameTest {
 protected:
  // Runs the dialog; each step waits until it has settled on the screen.
  int Run(CNewGameDlg& dlg, StepList steps) {
    // The step timer is set up before the modal loop starts and lives until DoModal has returned,
    // since its steps act while that call blocks. Waiting for a settled window matters to the
    // steps that measure or picture it.
    Steps timer(WaitingFor([&dlg] { return dlg.IsShown() && Settled(dlg); }, std::move(steps)));
    return dlg.DoModal();
  }
  // Shared by all runs within one test, so its list of boxes covers every run so far.
  platform::ScriptedMessageBoxService boxes_;
};

// Human against the computer, both on the clock, detailed, even start.
const Values kDetailed = {0, 1, 1, 10, 1, 0, 1, 10, 1, 0, 0, 1, 0, 0, 5, 0};

TEST_F(NewGameDialog, EnablingFollowsTheControls) {
  CNewGameDlg dlg(frame_, boxes_);
  Put(dlg, kDetailed);
  // The controls are collected before DoModal, so they must exist as soon as the dialog is
  // constructed.
  const std::vector<wxWindow*> sente = {dlg.senteMinutesEdit,  dlg.senteByoyomiList,  dlg.senteConsiderationList,
                                        dlg.senteMinutesLabel, dlg.senteByoyomiLabel, dlg.senteMinutesUnit,
                                        dlg.senteConsiderationLabel};
  const std::vector<wxWindow*> gote = {dlg.goteMinutesEdit,  dlg.goteByoyomiList,  dlg.goteConsiderationList,
                                       dlg.goteMinutesLabel, dlg.goteByoyomiLabel, dlg.goteMinutesUnit,
                                       dlg.goteConsiderationLabel};
  // Prints the control's id on failure, as one call checks seven controls.
  auto enabled = [](const std::vector<wxWindow*>& ws, bool on) {
    for (wxWindow* w : ws) EXPECT_EQ(w->IsEnabled(), on) << w->GetId();
  };
  auto strategyOn = [&](bool on) {
    EXPECT_EQ(dlg.strategyList->IsEnabled(), on);
    EXPECT_EQ(dlg.strategyLabel->IsEnabled(), on);
  };
  // Set at the end of the long step, so the test cannot pass without having gone through all of
  // it.
  bool done = false;
  const int answer = Run(dlg, {[&] {
    // The button names the layout it leads to, not the current one: in the detailed layout it
    // offers the simple one, and the other way round.
    EXPECT_EQ(FromWx(dlg.detailButton->GetLabel()), "簡易設定(&E)");
    EXPECT_TRUE(dlg.levelList->IsEnabled());
    strategyOn(true);
    enabled(sente, true);
    enabled(gote, true);
    EXPECT_TRUE(dlg.handicapList->IsEnabled());
    EXPECT_FALSE(dlg.clearRecordCheck->IsEnabled());

    // Two persons: neither the level nor the strategy.
    Pick(dlg.gotePlayerList, 0);
    // The first player was 0 already, so choosing 0 for the second leaves no computer in the game.
    EXPECT_FALSE(dlg.levelList->IsEnabled());
    strategyOn(false);
    Pick(dlg.sentePlayerList, 1);
    // One computer side is enough, whichever it is: here the first player is 1 and the second is
    // still 0.
    EXPECT_TRUE(dlg.levelList->IsEnabled());
    strategyOn(true);

    // The strategy only for the even start from the initial position.
    Pick(dlg.handicapList, 1);
    strategyOn(false);
    Pick(dlg.handicapList, 0);
    strategyOn(true);
    Select(dlg.currentPosition);
    // The handicap belongs to the initial position and clearing the record to the current one, so
    // exactly one of the two controls is enabled at a time.
    EXPECT_FALSE(dlg.handicapList->IsEnabled());
    EXPECT_TRUE(dlg.clearRecordCheck->IsEnabled());
    strategyOn(false);
    Select(dlg.initialPosition);
    EXPECT_TRUE(dlg.handicapList->IsEnabled());
    EXPECT_FALSE(dlg.clearRecordCheck->IsEnabled());
    strategyOn(true);

    // Each side's clock boxes follow its own radio buttons.
    Select(dlg.senteUnlimited);
    enabled(sente, false);
    enabled(gote, true);
    Select(dlg.goteUnlimited);
    enabled(gote, false);
    Select(dlg.senteClock);
    enabled(sente, true);
    // The first player's boxes come back while the second's stay off, which would fail if one
    // radio button drove both sides.
    enabled(gote, false);

    // Simple: nothing below the line can take the focus.
    Press(dlg.detailButton);
    EXPECT_EQ(FromWx(dlg.detailButton->GetLabel()), "詳細設定(&D)");
    for (wxWindow* w : dlg.GetChildren()) {
      // The simple layout cuts the window short but keeps the lower controls as children. A
      // control whose top lies at or beyond the client height is out of sight, and if it could
      // still take the focus, the Tab key would lead to something invisible.
      if (w->GetRect().y >= dlg.GetClientSize().y) {
        EXPECT_FALSE(w->IsEnabled() && w->CanAcceptFocus()) << w->GetId();
      }
    }
    for (wxWindow* w : std::vector<wxWindow*>{dlg.timeGroup, dlg.positionGroup, dlg.computerGroup})
      EXPECT_FALSE(w->IsEnabled());
    EXPECT_TRUE(dlg.levelList->IsEnabled());

    // Detailed again by the button's access key: the boxes as the
    // controls say.
    wxKeyEvent altD(wxEVT_CHAR_HOOK);
    // The D of Alt+D is the access key in the caption 詳細設定(&D), which the button carries only in
    // the simple layout.
    altD.m_keyCode = 'D';
    altD.m_altDown = true;
    altD.SetEventObject(&dlg);
    dlg.ProcessWindowEvent(altD);
    // The layout flag changes at once with the button, before the dialog is closed.
    EXPECT_EQ(dlg.detailed, 1);
    enabled(sente, true);
    // The second player was left on unlimited, so going back to the detailed layout must not
    // simply enable everything.
    enabled(gote, false);
    strategyOn(true);
    EXPECT_TRUE(dlg.senteUnlimited->IsEnabled());
    EXPECT_TRUE(dlg.timeGroup->IsEnabled());
    done = true;
    Press(dlg.cancelButton);
  }});
  EXPECT_TRUE(done);
  EXPECT_EQ(answer, 2);
  // Cancelled: the fields keep what was handed in.
  EXPECT_EQ(Got(dlg), kDetailed);
}

TEST_F(NewGameDialog, ValuesGoToTheirControlsAndBack) {
  // Every field a value of its own, so that crossed fields show.
  const Values in = {1, 0, 1, 123, 2, 3, 0, 45, 4, 7, 1, 1, 1, 6, 2, 1};
  CNewGameDlg dlg(frame_, boxes_);
  Put(dlg, in);
  // For one list: its control id, the selection expected from the values above, and its number of
  // entries.
  struct Shown {
    int id;
    int value;
    int items;
  };
  // The entry counts bound the stored values: a list of 11 entries takes 0 to 10, one of 9 takes 0
  // to 8. A changed list shows here before it shifts the meaning of stored numbers.
  const Shown lists[] = {
      {1001, 1, 2}, {1002, 0, 2},  {1003, 2, 6}, {1010, 2, 6}, {1012, 3, 11},
      {1014, 4, 6}, {1015, 7, 11}, {1022, 6, 9}, {1020, 1, 3},
  };
  EXPECT_EQ(Run(dlg, {[&] {
                  EXPECT_EQ(FromWx(dlg.GetTitle()), "通常対局");
                  for (const Shown& s : lists) {
                    auto* list = dynamic_cast<wxChoice*>(dlg.FindWindow(s.id));
                    ASSERT_NE(list, nullptr) << s.id;
                    EXPECT_EQ(list->GetSelection(), s.value) << s.id;
                    EXPECT_EQ(static_cast<int>(list->GetCount()), s.items) << s.id;
                  }
                  EXPECT_EQ(dynamic_cast<wxTextCtrl*>(dlg.FindWindow(1008))->GetValue(), "123");
                  // The second player is unlimited, yet the stored 45 minutes are still shown.
                  EXPECT_EQ(dynamic_cast<wxTextCtrl*>(dlg.FindWindow(1013))->GetValue(), "45");
                  EXPECT_TRUE(dynamic_cast<wxRadioButton*>(dlg.FindWindow(1007))->GetValue());
                  EXPECT_TRUE(dynamic_cast<wxRadioButton*>(dlg.FindWindow(1009))->GetValue());
                  EXPECT_TRUE(dynamic_cast<wxRadioButton*>(dlg.FindWindow(1017))->GetValue());
                  EXPECT_TRUE(dynamic_cast<wxCheckBox*>(dlg.FindWindow(1023))->GetValue());
                  Press(dlg.startButton);
                }}),
            1);
  EXPECT_EQ(Got(dlg), in);
  EXPECT_TRUE(boxes_.Boxes().empty());

  // Every control changed: each field takes its own control's value.
  EXPECT_EQ(Run(dlg, {[&] {
                  Pick(dlg.sentePlayerList, 0);
                  Pick(dlg.gotePlayerList, 1);
                  Select(dlg.senteUnlimited);
                  // Entered although this side has just become unlimited: its clock values are
                  // kept all the same, and 9, 5 and 10 are expected back.
                  dlg.senteMinutesEdit->ChangeValue("9");
                  Pick(dlg.senteByoyomiList, 5);
                  Pick(dlg.senteConsiderationList, 10);
                  Select(dlg.goteClock);
                  dlg.goteMinutesEdit->ChangeValue("9999");
                  Pick(dlg.goteByoyomiList, 1);
                  Pick(dlg.goteConsiderationList, 2);
                  // Cleared before the initial position is chosen, since that choice disables this
                  // box; its 0 is still expected in the result.
                  dlg.clearRecordCheck->SetValue(false);
                  Select(dlg.initialPosition);
                  Pick(dlg.handicapList, 8);
                  Pick(dlg.levelList, 0);
                  // The handicap chosen above is not the even start, which turns this list off,
                  // but its value 2 is stored nonetheless.
                  Pick(dlg.strategyList, 2);
                  Press(dlg.startButton);
                }}),
            1);
  // In stored order: players 0 and 1, clocks 0, 9, 5, 10 and 1, 9999, 1, 2, then clear record 0,
  // detailed 1, start position 0, handicap 8, level 0 and strategy 2. Only detailed keeps its old
  // value, as no step touches the layout.
  EXPECT_EQ(Got(dlg), (Values{0, 1, 0, 9, 5, 10, 1, 9999, 1, 2, 0, 1, 0, 8, 0, 2}));
}

TEST_F(NewGameDialog, ClockChecksOnStart) {
  struct Side {
    int mode;
    const char* minutes;  // the box's text, typed or pasted
    int byoyomi;
    int consideration;
  };
  struct Case {
    const char* what;
    Side sente, gote;
    const char* message;  // null: the game starts
  };
  // An accepted clock for the side that a case is not about, so any message must come from the
  // other side.
  const Side fine = {1, "10", 1, 0};
  // A clocked side needs minutes from 0 to 9999, either minutes or byo-yomi above 0, and byo-yomi
  // if it has consideration. So {1, "0", 1, 0} passes, while {1, "10", 0, 1} fails on the last
  // rule alone. 65536 cut to 16 bits would be 0 and pass with its byo-yomi of 2, so the range must
  // be checked on the full number. Whether the text is an integer is checked even for an unlimited
  // side, as the last case shows; its range is not, hence the accepted "-5".
  const Case cases[] = {
      {"no main time, no byo-yomi", {1, "0", 0, 0}, fine, kSenteWrong},
      {"byo-yomi alone", {1, "0", 1, 0}, fine, nullptr},
      {"consideration without byo-yomi", {1, "10", 0, 1}, fine, kSenteWrong},
      {"main time alone", {1, "10", 0, 0}, fine, nullptr},
      {"both wrong: the first player only", {1, "0", 0, 0}, {1, "0", 0, 3}, kSenteWrong},
      {"second player wrong", fine, {1, "10", 0, 2}, kGoteWrong},
      {"unlimited sides are not checked", {0, "0", 0, 3}, {0, "-5", 0, 10}, nullptr},
      {"the longest main time", {1, "9999", 0, 0}, fine, nullptr},
      {"negative minutes", {1, "-5", 1, 0}, fine, kSenteWrong},
      {"minus one", fine, {1, "-1", 3, 0}, kGoteWrong},
      {"too many minutes", fine, {1, "100000", 1, 0}, kGoteWrong},
      {"just too many", {1, "10000", 0, 0}, fine, kSenteWrong},
      {"a 16-bit wrap", {1, "65536", 2, 0}, fine, kSenteWrong},
      {"letters", {1, "12a", 1, 0}, fine, kNotInteger},
      {"empty", fine, {1, "", 1, 0}, kNotInteger},
      {"full-width digits", {1, "１２", 1, 0}, fine, kNotInteger},
      {"beyond 32 bits", fine, {0, "99999999999", 1, 0}, kNotInteger},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A service of its own for each case, so that a box from an earlier case cannot be counted
    // here.
    platform::ScriptedMessageBoxService boxes;
    CNewGameDlg dlg(frame_, boxes);
    // The minutes go in as 0 because a stored value cannot hold texts such as "12a" or an empty
    // one; the step below puts the real text into the boxes.
    Put(dlg, {0, 1, c.sente.mode, 0, c.sente.byoyomi, c.sente.consideration, c.gote.mode, 0, c.gote.byoyomi,
              c.gote.consideration, 0, 1, 0, 0, 5, 0});
    bool stayed = false;
    const int answer = Run(dlg, {[&] {
                                   // ChangeValue sets the text directly, so it reaches the check
                                   // as pasted text would, without the filter for typed keys.
                                   dlg.senteMinutesEdit->ChangeValue(ToWx(c.sente.minutes));
                                   dlg.goteMinutesEdit->ChangeValue(ToWx(c.gote.minutes));
                                   Press(dlg.startButton);
                                 },
                                 [&] {
                                   // Where a message is expected, the first step's start must
                                   // leave the dialog running, and this step ends it. If a start
                                   // that should succeed were refused, the cancel would turn the
                                   // answer into 2.
                                   stayed = dlg.IsModal();
                                   Press(dlg.cancelButton);
                                 }});
    if (c.message == nullptr) {
      EXPECT_EQ(answer, 1);
      EXPECT_TRUE(boxes.Boxes().empty());
      EXPECT_EQ(dlg.senteMinutes, std::atoi(c.sente.minutes));
      // For the unlimited side with "-5" this expects -5, so the number is stored as entered and
      // not set to 0.
      EXPECT_EQ(dlg.goteMinutes, std::atoi(c.gote.minutes));
    } else {
      EXPECT_EQ(answer, 2);
      EXPECT_TRUE(stayed);
      // Exactly one box is expected, so when both sides are wrong the second is not reported as
      // well.
      EXPECT_EQ(boxes.Boxes(), (std::vector<Box>{{c.message, kWarning}}));
    }
  }
}

TEST_F(NewGameDialog, ANonNumberStopsTheExchangeWhereItStands) {
  CNewGameDlg dlg(frame_, boxes_);
  Put(dlg, kDetailed);
  bool stopped = false;
  const int answer = Run(dlg, {[&] {
                                 Pick(dlg.levelList, 3);        // exchanged before the minutes
                                 // Picked although it will not be stored at first: the exchange
                                 // stops at the minutes, so the field must still hold the old
                                 // value afterwards.
                                 Pick(dlg.sentePlayerList, 1);  // after them
                                 dlg.goteMinutesEdit->ChangeValue("20");
                                 dlg.senteMinutesEdit->ChangeValue("x");
                                 Press(dlg.startButton);
                               },
                               [&] {
                                 stopped = dlg.IsModal();
                                 // The level was stored before the failure and stays stored; the
                                 // first player and the second player's minutes come later in the
                                 // exchange and keep 0 and 10.
                                 EXPECT_EQ(dlg.level, 3);
                                 EXPECT_EQ(dlg.sentePlayer, 0);
                                 EXPECT_EQ(dlg.goteMinutes, 10);
                                 // Only the faulty text is replaced. The other entries are still
                                 // in their controls, so the second start stores 1 for the first
                                 // player and 20 for the second player's minutes as well.
                                 dlg.senteMinutesEdit->ChangeValue("7");
                                 Press(dlg.startButton);
                               }});
  EXPECT_TRUE(stopped);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(boxes_.Boxes(), (std::vector<Box>{{kNotInteger, kWarning}}));
  EXPECT_EQ(Got(dlg), (Values{1, 1, 1, 7, 1, 0, 1, 20, 1, 0, 0, 1, 0, 0, 3, 0}));
}

TEST_F(NewGameDialog, TheSimpleLayoutChecksTheHiddenClock) {
  CNewGameDlg dlg(frame_, boxes_);
  Values in = kDetailed;
  // Positions follow the stored order: 0 and 1 are the players, 2 to 5 and 6 to 9 the two clocks,
  // 10 clear record, 11 detailed. Positions 3 and 4 are therefore the first player's minutes and
  // byo-yomi.
  in[11] = 0;  // simple
  in[3] = 0;   // no main time
  in[4] = 0;   // no byo-yomi
  Put(dlg, in);
  bool refused = false;
  const int answer = Run(dlg, {[&] { Press(dlg.startButton); },
                               [&] {
                                 // The clock is checked though its boxes are out of sight, so the
                                 // user has to open the detailed layout to correct it, as this
                                 // step does.
                                 refused = dlg.IsModal();
                                 Press(dlg.detailButton);
                                 Pick(dlg.senteByoyomiList, 3);
                                 Press(dlg.startButton);
                               }});
  EXPECT_TRUE(refused);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(boxes_.Boxes(), (std::vector<Box>{{kSenteWrong, kWarning}}));
  // The switch made during the run is kept after a successful start, so the field no longer holds
  // the 0 put in.
  EXPECT_EQ(dlg.detailed, 1);
  EXPECT_EQ(dlg.senteByoyomi, 3);
}

TEST_F(NewGameDialog, PlacedOverTheMainWindowAndToggledInPlace) {
  const wxRect main = frame_->GetScreenRect();
  wxRect detailedRect;
  {
    CNewGameDlg dlg(frame_, boxes_);
    Put(dlg, kDetailed);
    EXPECT_EQ(Run(dlg, {[&] {
                    // Measured once with the detailed layout as a reference; the second dialog
                    // below is compared with it.
                    detailedRect = dlg.GetScreenRect();
                    Picture(detailedRect, "new_game_detailed");
                    // Cut just below the line that ends the layout.
                    EXPECT_EQ(dlg.GetClientSize().y, dlg.detailedLine->GetRect().GetBottom() + 1);
                    Key(&dlg, WXK_ESCAPE);
                  }}),
              2);
  }
  // Centred with integer division: a window at 100 with width 800 and a dialog of width 301 give
  // 100 + 499 / 2 = 349.
  EXPECT_EQ(detailedRect.x, main.x + (main.width - detailedRect.width) / 2);
  EXPECT_EQ(detailedRect.y, main.y + (main.height - detailedRect.height) / 2);

  Values simple = kDetailed;
  simple[11] = 0;
  CNewGameDlg dlg(frame_, boxes_);
  Put(dlg, simple);
  wxRect opened, grown, shrunk;
  wxSize client;
  EXPECT_EQ(Run(dlg, {[&] {
                  opened = dlg.GetScreenRect();
                  client = dlg.GetClientSize();
                  Picture(opened, "new_game_simple");
                  Press(dlg.detailButton);
                },
                [&] {
                  grown = dlg.GetScreenRect();
                  Press(dlg.detailButton);
                },
                [&] {
                  shrunk = dlg.GetScreenRect();
                  // Closing the window counts as cancel, like Escape above, so this run returns 2
                  // too.
                  dlg.Close();
                }}),
            2);
  // Opened where the detailed layout has its top; it grows downwards.
  EXPECT_EQ(opened.GetTopLeft(), detailedRect.GetTopLeft());
  EXPECT_LT(opened.height, detailedRect.height);
  // Opening simple and then growing has to end in the very rectangle of a dialog opened detailed,
  // and shrinking again in the one it started from, so toggling must not move the window or let
  // its size drift.
  EXPECT_EQ(grown, detailedRect);
  EXPECT_EQ(shrunk, opened);
  // The simple layout shows the players, the level and the buttons, and
  // nothing of the groups below.
  for (wxWindow* w : std::vector<wxWindow*>{dlg.startButton, dlg.levelList, dlg.detailButton})
    EXPECT_LE(w->GetRect().GetBottom(), client.y) << w->GetId();
  EXPECT_LT(client.y, dlg.timeGroup->GetRect().y);
}

TEST_F(NewGameDialog, MinutesTakeTypedDigitsOnlyButPastedTextIsChecked) {
  CNewGameDlg dlg(frame_, boxes_);
  Put(dlg, kDetailed);
  wxString typed, pasted;
  wxTextCtrl* edit = dlg.senteMinutesEdit;
  // The keys go through the X server: each step waits for the last one.
  const auto endsIn = [edit](const char* tail) { return [edit, tail] { return edit->GetValue().EndsWith(tail); }; };
  const int answer = Run(dlg, {[&] {
                                 dlg.Raise();
                                 const wxRect r = edit->GetScreenRect();
                                 wxUIActionSimulator().MouseMove(r.x + r.width / 2, r.y + r.height / 2);
                                 edit->SetFocus();
                                 // Emptied first, so the text compared later consists only of what
                                 // was typed.
                                 edit->ChangeValue("");
                               },
                               [] { wxUIActionSimulator().Text("a-5x+7"); },
                               Step(endsIn("7"),
                                    [&] {
                                      // Of "a-5x+7" only 5 and 7 get through. The last key is an
                                      // accepted one on purpose: once the text ends in 7, all the
                                      // earlier keys have been handled.
                                      typed = edit->GetValue();
                                      if (wxTheClipboard->Open()) {
                                        // The clipboard takes over the data object, so it is not
                                        // deleted here.
                                        wxTheClipboard->SetData(new wxTextDataObject("-5"));
                                        wxTheClipboard->Close();
                                      }
                                      // The paste has to replace the 57; otherwise the minus would
                                      // end up inside the number.
                                      edit->SelectAll();
                                      edit->Paste();
                                    }),
                               Step(endsIn("-5"),
                                    [&] {
                                      // The text was 57 before, so an ending of -5 can come only
                                      // from the paste: the filter on keys does not apply to it.
                                      pasted = edit->GetValue();
                                      // -5 is an integer, so the refusal comes from the clock
                                      // check and not from the number check. The dialog stays
                                      // open, and the next step cancels it.
                                      Press(dlg.startButton);
                                    }),
                               [&] { Press(dlg.cancelButton); }});
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(typed, "57");
  EXPECT_EQ(pasted, "-5");
  EXPECT_EQ(boxes_.Boxes(), (std::vector<Box>{{kSenteWrong, kWarning}}));
}

}  // namespace
}  // namespace kvs::ui
