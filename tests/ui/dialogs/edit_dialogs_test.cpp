// The used-time and insert-special-move dialogs of record editing as real
// windows under an X server (Xvfb when no display is set), their messages
// answered by a script.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialog_test_util.h"
#include "platform/message_box.h"
#include "ui/dialogs/move_time_dlg.h"
#include "ui/dialogs/special_move_dlg.h"

namespace kvs::ui {
namespace {

using namespace wintest;
using platform::ScriptedMessageBoxService;

// A click on the check box: it flips and tells its handler.
void Toggle(wxWindow& dialog, int id) {
  auto* check = Child<wxCheckBox>(dialog, id);
  ASSERT_NE(check, nullptr);
  check->SetValue(!check->GetValue());
  wxCommandEvent event(wxEVT_CHECKBOX, id);
  event.SetInt(check->GetValue() ? 1 : 0);
  event.SetEventObject(check);
  check->GetEventHandler()->ProcessEvent(event);
}

// The user picks item n of the drop-down list.
void Pick(wxWindow& dialog, int id, int n) {
  auto* list = Child<wxChoice>(dialog, id);
  ASSERT_NE(list, nullptr);
  list->SetSelection(n);
  wxCommandEvent event(wxEVT_CHOICE, id);
  event.SetInt(n);
  event.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(event);
}

// The three ways out that answer 2.
const std::function<void(wxDialog&)> kCancels[] = {
    [](wxDialog& d) { Press(d, wxID_CANCEL); },
    [](wxDialog& d) { Key(&d, WXK_ESCAPE); },
    [](wxDialog& d) { Close(d); },
};

using EditDialogs = MainFrameTest;

// ---- the used time ----

const std::string kNotNumber = "整数を入力してください。";
const std::string kNegative = "0以上の値を入力してください";

std::vector<std::string> Texts(const ScriptedMessageBoxService& boxes) {
  std::vector<std::string> texts;
  for (const auto& box : boxes.Boxes()) {
    texts.push_back(box.text);
    EXPECT_EQ(box.style, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    EXPECT_FALSE(box.posted || box.dialog);
  }
  return texts;
}

TEST_F(EditDialogs, MoveTimeShowsItsTextsAndFitsItsTemplate) {
  ScriptedMessageBoxService boxes;
  CMoveTimeDlg dlg(frame_, boxes);
  EXPECT_EQ(FromWx(dlg.GetTitle()), "時間設定");
  EXPECT_EQ(Labels(dlg), (std::vector<std::string>{"現在の指し手にかかった時間：", "秒"}));
  EXPECT_EQ(FromWx(Child<wxCheckBox>(dlg, CMoveTimeDlg::IDC_ALL_MOVES)->GetLabel()), "全ての指し手に設定する(&A)");
  EXPECT_EQ(FromWx(Child<wxButton>(dlg, wxID_OK)->GetLabel()), "OK");
  EXPECT_EQ(FromWx(Child<wxButton>(dlg, wxID_CANCEL)->GetLabel()), "ｷｬﾝｾﾙ");
  EXPECT_EQ(dlg.GetDefaultItem(), dlg.FindWindow(wxID_OK));
  EXPECT_EQ(dlg.GetClientSize(), dlg.ConvertDialogToPixels(wxSize(106, 71)));
  ExpectInsideWithoutOverlaps(dlg, true);
  // The constructor's values.
  EXPECT_EQ(dlg.seconds, 0);
  EXPECT_EQ(dlg.allMoves, 0);
  Steps steps(dlg, {[&] { Picture(dlg.GetScreenRect(), "move_time"); }, [&] { Press(dlg, wxID_CANCEL); }});
  EXPECT_EQ(dlg.DoModal(), 2);
}

// The fields reach the controls and come back with what the user did to
// them; 0 seconds is a valid time.
TEST_F(EditDialogs, MoveTimeRoundTripsSecondsAndTheCheckBox) {
  struct Case {
    int seconds, allMoves;
    const char* pasted;  // into the box unless null
    bool toggle;         // click the check box
    const char* shown;   // the box's text when the dialog opens
    bool checked;        // the check box when the dialog opens
    int backSeconds, backAllMoves;
  };
  const Case cases[] = {
      {0, 0, nullptr, false, "0", false, 0, 0},
      {125, 1, nullptr, false, "125", true, 125, 1},
      {7, 0, nullptr, true, "7", false, 7, 1},
      {7, 1, nullptr, true, "7", true, 7, 0},
      {30, 0, "0", false, "30", false, 0, 0},
      {30, 0, " 42 ", true, "30", false, 42, 1},
      {30, 5, "2147483647", false, "30", true, 2147483647, 1},  // any nonzero is set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + (c.pasted != nullptr ? std::string(" pasted ") + c.pasted : ""));
    ScriptedMessageBoxService boxes;
    CMoveTimeDlg dlg(frame_, boxes);
    dlg.seconds = c.seconds;
    dlg.allMoves = c.allMoves;
    std::string shown;
    bool checked = false;
    Steps steps(dlg, {[&] {
                        shown = BoxText(dlg, CMoveTimeDlg::IDC_SECONDS);
                        checked = Child<wxCheckBox>(dlg, CMoveTimeDlg::IDC_ALL_MOVES)->GetValue();
                        if (c.pasted != nullptr) Paste(dlg, CMoveTimeDlg::IDC_SECONDS, c.pasted);
                        if (c.toggle) Toggle(dlg, CMoveTimeDlg::IDC_ALL_MOVES);
                      },
                      [&] { Press(dlg, wxID_OK); }});
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(checked, c.checked);
    EXPECT_EQ(dlg.seconds, c.backSeconds);
    EXPECT_EQ(dlg.allMoves, c.backAllMoves);
    EXPECT_TRUE(boxes.Boxes().empty());
  }
}

// A refused value shows its one message, leaves the dialog open with the
// text in the focused box, and a mended value is then accepted in the same
// run.
TEST_F(EditDialogs, MoveTimeRefusesNegativesAndNonNumbersUntilMended) {
  struct Case {
    const char* pasted;
    std::string message;
  };
  const Case cases[] = {
      {"-1", kNegative},
      {"-2147483648", kNegative},
      {"abc", kNotNumber},
      {"", kNotNumber},
      {"1.5", kNotNumber},
      {"4294967296", kNotNumber},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pasted);
    ScriptedMessageBoxService boxes;
    CMoveTimeDlg dlg(frame_, boxes);
    dlg.seconds = 12;
    bool open = false, focused = false;
    std::string kept;
    std::vector<std::string> afterRefusal;
    Steps steps(dlg, {[&] {
                        Paste(dlg, CMoveTimeDlg::IDC_SECONDS, c.pasted);
                        Toggle(dlg, CMoveTimeDlg::IDC_ALL_MOVES);
                      },
                      [&] { Press(dlg, wxID_OK); },
                      [&] {
                        open = dlg.IsModal();
                        focused = wxWindow::FindFocus() == dlg.FindWindow(CMoveTimeDlg::IDC_SECONDS);
                        kept = BoxText(dlg, CMoveTimeDlg::IDC_SECONDS);
                        afterRefusal = Texts(boxes);
                        Paste(dlg, CMoveTimeDlg::IDC_SECONDS, "15");
                        Press(dlg, wxID_OK);
                      }});
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_TRUE(open);
    EXPECT_TRUE(focused);
    EXPECT_EQ(kept, c.pasted);
    EXPECT_EQ(afterRefusal, std::vector<std::string>{c.message});
    EXPECT_EQ(Texts(boxes), std::vector<std::string>{c.message});
    EXPECT_EQ(dlg.seconds, 15);
    EXPECT_EQ(dlg.allMoves, 1);
  }
}

TEST_F(EditDialogs, MoveTimeCancelEscapeAndCloseBoxAnswer2WithoutChecks) {
  for (const auto& end : kCancels) {
    ScriptedMessageBoxService boxes;
    CMoveTimeDlg dlg(frame_, boxes);
    dlg.seconds = 9;
    Steps steps(dlg, {[&] {
                        Paste(dlg, CMoveTimeDlg::IDC_SECONDS, "-1");
                        Toggle(dlg, CMoveTimeDlg::IDC_ALL_MOVES);
                      },
                      [&] { end(dlg); }});
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(dlg.seconds, 9);
    EXPECT_EQ(dlg.allMoves, 0);
  }
}

// Typed keys in the seconds box: digits and control keys go through to the
// box, signs and letters stop at the filter.
TEST_F(EditDialogs, MoveTimeBoxRefusesTypedSignsAndLetters) {
  ScriptedMessageBoxService boxes;
  CMoveTimeDlg dlg(frame_, boxes);
  wxWindow* edit = dlg.FindWindow(CMoveTimeDlg::IDC_SECONDS);
  ASSERT_NE(edit, nullptr);
  auto refused = [edit](int code, bool ctrl = false) {
    wxKeyEvent event(wxEVT_CHAR);
    event.m_keyCode = code < 128 ? code : WXK_NONE;
    event.m_uniChar = static_cast<wxChar>(code);
    event.m_controlDown = ctrl;
    event.SetEventObject(edit);
    // Handled here means stopped: the box never sees the key.
    return edit->GetEventHandler()->ProcessEvent(event);
  };
  for (int c : std::initializer_list<int>{'-', '+', 'a', 'Z', ' ', '.', 0xFF11 /* full-width 1 */}) EXPECT_TRUE(refused(c)) << c;
  for (int c : std::initializer_list<int>{'0', '5', '9', WXK_BACK, WXK_TAB, WXK_RETURN}) EXPECT_FALSE(refused(c)) << c;
  EXPECT_FALSE(refused(22, true)) << "paste shortcut";
}

// ---- the special move ----

// The list as the user must see it, by index.
const std::vector<std::string> kKinds = {"中断",     "投了",     "詰み",   "切れ負け",
                                         "反則負け", "負け",     "反則勝ち", "勝ち",
                                         "千日手",   "先手（下手）連続王手の千日手", "後手（上手）連続王手の千日手",
                                         "持将棋"};

TEST_F(EditDialogs, SpecialMoveListsTheTwelveKindsAndShowsTheLongestWhole) {
  CSpecialMoveDlg dlg(frame_);
  EXPECT_EQ(FromWx(dlg.GetTitle()), "特殊指し手の挿入");
  EXPECT_EQ(Labels(dlg), std::vector<std::string>{"挿入する指し手の種類："});
  EXPECT_EQ(FromWx(Child<wxButton>(dlg, wxID_OK)->GetLabel()), "挿入");
  EXPECT_EQ(FromWx(Child<wxButton>(dlg, wxID_CANCEL)->GetLabel()), "ｷｬﾝｾﾙ");
  EXPECT_EQ(dlg.GetDefaultItem(), dlg.FindWindow(wxID_OK));
  auto* list = Child<wxChoice>(dlg, CSpecialMoveDlg::IDC_KIND);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> items;
  for (unsigned i = 0; i < list->GetCount(); ++i) items.push_back(FromWx(list->GetString(i)));
  EXPECT_EQ(items, kKinds);
  // The exported table agrees with what the list shows.
  EXPECT_EQ(std::vector<std::string>(std::begin(kSpecialMoveTexts), std::end(kSpecialMoveTexts)), kKinds);
  EXPECT_EQ(dlg.index, -1);

  // The layout's height; its width, or wider where the list needs it.
  const wxSize units = dlg.ConvertDialogToPixels(wxSize(126, 55));
  EXPECT_EQ(dlg.GetClientSize().y, units.y);
  EXPECT_GE(dlg.GetClientSize().x, units.x);
  EXPECT_LE(dlg.GetClientSize().x, units.x * 3 / 2);
  ExpectInsideWithoutOverlaps(dlg, true);

  // The longest item selected, for the picture.
  dlg.index = 9;
  Steps steps(dlg, {[&] { Picture(dlg.GetScreenRect(), "special_move"); }, [&] { Press(dlg, wxID_CANCEL); }});
  EXPECT_EQ(dlg.DoModal(), 2);
}

// The preselected index is the list's selection when it opens (none when it
// is out of range), and 挿入 hands back whatever is selected then.
TEST_F(EditDialogs, SpecialMoveShowsThePreselectionAndHandsBackTheChoice) {
  struct Case {
    int preset;
    int pick;   // the user's choice, -1 for none
    int shown;  // the selection when the dialog opens
    int back;
  };
  const Case cases[] = {
      {-1, -1, -1, -1}, {0, -1, 0, 0},   {1, -1, 1, 1},    {11, -1, 11, 11}, {12, -1, -1, -1},
      {-5, -1, -1, -1}, {1, 9, 1, 9},    {-1, 9, -1, 9},   {9, 0, 9, 0},     {12, 11, -1, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.preset) + " then " + std::to_string(c.pick));
    CSpecialMoveDlg dlg(frame_);
    dlg.index = c.preset;
    int shown = -2;
    std::string shownText = "<unread>";
    Steps steps(dlg, {[&] {
                        auto* list = Child<wxChoice>(dlg, CSpecialMoveDlg::IDC_KIND);
                        shown = list->GetSelection();
                        shownText = FromWx(list->GetStringSelection());
                        if (c.pick >= 0) Pick(dlg, CSpecialMoveDlg::IDC_KIND, c.pick);
                      },
                      [&] { Press(dlg, wxID_OK); }});
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(shownText, c.shown >= 0 ? kKinds[c.shown] : std::string());
    EXPECT_EQ(dlg.index, c.back);
  }
}

TEST_F(EditDialogs, SpecialMoveCancelEscapeAndCloseBoxAnswer2AndKeepTheIndex) {
  for (const auto& end : kCancels) {
    CSpecialMoveDlg dlg(frame_);
    dlg.index = 1;
    Steps steps(dlg, {[&] { Pick(dlg, CSpecialMoveDlg::IDC_KIND, 9); }, [&] { end(dlg); }});
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_EQ(dlg.index, 1);
  }
}

}  // namespace
}  // namespace kvs::ui
