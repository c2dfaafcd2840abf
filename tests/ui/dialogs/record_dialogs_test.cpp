// The record header and record analysis dialogs as real windows under an X
// server (Xvfb when no display is set), their messages answered by a script.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialog_test_util.h"
#include "platform/message_box.h"
#include "ui/dialogs/kifu_analysis_dlg.h"
#include "ui/dialogs/kifu_info_dlg.h"

namespace kvs::ui {
namespace {

using namespace wintest;
using platform::ScriptedMessageBoxService;

// A click on the radio button of that id.
void Choose(wxWindow& dialog, int id) {
  // Child looks the control up by id and type. The ASSERT returns from this helper alone when the
  // button is missing, so the calling step goes on after the failure is recorded.
  auto* radio = Child<wxRadioButton>(dialog, id);
  ASSERT_NE(radio, nullptr);
  Select(radio);
}

bool HasLabel(wxWindow& dialog, const std::string& label) {
  for (const std::string& l : Labels(dialog))
    if (l == label) return true;
  return false;
}

// Every shown control lies inside the client area and on no other one.
void ExpectLaidOut(wxWindow& dialog, wxSize dialogUnits) {
  // The expected size is given in dialog units, which wx turns into pixels from the dialog's font,
  // so the check holds whatever font the machine supplies.
  EXPECT_EQ(dialog.GetClientSize(), dialog.ConvertDialogToPixels(dialogUnits));
  ExpectInsideWithoutOverlaps(dialog, false);
}

using RecordDialogs = MainFrameTest;

// ---- the record header ----

constexpr int kInfoIds[5] = {CKifuInfoDlg::IDC_DATE, CKifuInfoDlg::IDC_GOTE_NAME, CKifuInfoDlg::IDC_EVENT,
                             CKifuInfoDlg::IDC_SENTE_NAME, CKifuInfoDlg::IDC_TITLE};

// The order date, gote, event, sente, title is shared with kInfoIds, Fill and kHeader. The tests
// compare whole vectors and pick entries by index, so a change of order has to be made in all four
// places.
std::vector<std::string> Fields(const CKifuInfoDlg& d) { return {d.date, d.goteName, d.event, d.senteName, d.title}; }

// The vector must hold at least five entries; the indexing does not check it.
void Fill(CKifuInfoDlg& d, const std::vector<std::string>& v) {
  d.date = v[0];
  d.goteName = v[1];
  d.event = v[2];
  d.senteName = v[3];
  d.title = v[4];
}

// The five values all differ, so a value that lands in the wrong box or field shows up as a
// mismatch.
const std::vector<std::string> kHeader = {"2024/05/01", "後手の人", "名人戦", "先手の人", "第一局"};

TEST_F(RecordDialogs, InfoShowsEachFieldInItsBoxAndHandsBackTheEdits) {
  CKifuInfoDlg dlg(frame_);
  Fill(dlg, kHeader);
  EXPECT_EQ(FromWx(dlg.GetTitle()), "棋譜情報");
  for (const char* label : {"対局日(&D)：", "後手（上手）対局者名(&W)：", "棋戦(&K)：", "先手（下手）対局者名(&B)：", "表題(&T)："})
    EXPECT_TRUE(HasLabel(dlg, label)) << label;
  EXPECT_EQ(FromWx(Child<wxButton>(dlg, CKifuInfoDlg::IDC_TODAY)->GetLabel()), "今日の日付を設定(&S)");
  EXPECT_EQ(FromWx(Child<wxButton>(dlg, wxID_CANCEL)->GetLabel()), "ｷｬﾝｾﾙ");
  ExpectLaidOut(dlg, wxSize(166, 123));

  // No length limit: a long name comes back whole.
  const std::string longName(3000, 'x');
  std::vector<std::string> shown;
  // DoModal blocks until the dialog ends, so the steps are set up before it and run while it is
  // open. They capture by reference, which is why the variables they fill are declared ahead of
  // them.
  Steps steps(dlg, {[&] {
                      // The boxes are read before the pastes, so `shown` holds what the dialog put
                      // there from its fields.
                      for (int id : kInfoIds) shown.push_back(BoxText(dlg, id));
                      Paste(dlg, CKifuInfoDlg::IDC_SENTE_NAME, longName);
                      Paste(dlg, CKifuInfoDlg::IDC_TITLE, "");
                    },
                    [&] { Press(dlg, wxID_OK); }});
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(shown, kHeader);
  // Of the five fields only the two pasted ones differ from kHeader; the emptied title comes back
  // as an empty string, not as its former value.
  EXPECT_EQ(Fields(dlg), (std::vector<std::string>{kHeader[0], kHeader[1], kHeader[2], longName, ""}));
}

TEST_F(RecordDialogs, InfoCancelEscapeAndCloseBoxKeepTheFields) {
  // Three ways out that must all answer 2. Each gets its own dialog in the loop below, since a run
  // ends with the first of them.
  const std::function<void(wxDialog&)> ends[] = {
      [](wxDialog& d) { Press(d, wxID_CANCEL); },
      [](wxDialog& d) { Key(&d, WXK_ESCAPE); },
      [](wxDialog& d) { Close(d); },
  };
  for (const auto& end : ends) {
    CKifuInfoDlg dlg(frame_);
    Fill(dlg, kHeader);
    // The edit comes before the way out: without a changed box, a dialog that wrongly stored its
    // boxes on cancel would still pass.
    Steps steps(dlg, {[&] { Paste(dlg, CKifuInfoDlg::IDC_EVENT, "竜王戦"); }, [&] { end(dlg); }});
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_EQ(Fields(dlg), kHeader);
  }
}

// Each header value is written as one line of the record: whatever is
// pasted, line breaks and tabs come back as spaces, in every box.
TEST_F(RecordDialogs, InfoTurnsPastedLineBreaksAndTabsIntoSpaces) {
  struct Case {
    const char* pasted;
    const char* back;
  };
  // A CR LF pair counts as one break and gives one space, while two LFs give two: "\r二行目\n\n"
  // becomes one space, the text and two spaces at the end. The tab case also catches a conversion
  // that works on single bytes of CP932 and takes the second byte of a character for a backslash.
  const Case cases[] = {
      {"一行目\n二行目", "一行目 二行目"},
      {"一行目\r\n二行目", "一行目 二行目"},
      {"一行目\r二行目\n\n", "一行目 二行目  "},
      {"\t表\t十\t", " 表 十 "},  // 表 and 十 end in byte 0x5C
      {"名前", "名前"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pasted);
    CKifuInfoDlg dlg(frame_);
    bool kept = false;
    Steps steps(dlg, {[&] {
                        // The same text goes into all five boxes, so one that is left out of the
                        // conversion shows up in the comparison of the fields after OK.
                        for (int id : kInfoIds) Paste(dlg, id, c.pasted);
                        // The box itself holds the text as pasted.
                        kept = BoxText(dlg, CKifuInfoDlg::IDC_DATE) == c.pasted;
                      },
                      [&] { Press(dlg, wxID_OK); }});
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_TRUE(kept);
    EXPECT_EQ(Fields(dlg), std::vector<std::string>(5, c.back));
  }
}

TEST_F(RecordDialogs, InfoTodayButtonSetsOnlyTheDateBox) {
  CKifuInfoDlg dlg(frame_);
  Fill(dlg, kHeader);
  std::time_t before = 0, after = 0;
  std::vector<std::string> boxes;
  Steps steps(dlg, {[&] {
                      // The title is changed before the button is pressed, to show that the button
                      // leaves unsaved edits in the other boxes alone and does not reload them
                      // from the fields.
                      Paste(dlg, CKifuInfoDlg::IDC_TITLE, "変えた表題");
                      before = std::time(nullptr);
                      Press(dlg, CKifuInfoDlg::IDC_TODAY);
                      after = std::time(nullptr);
                      for (int id : kInfoIds) boxes.push_back(BoxText(dlg, id));
                    },
                    [&] { Press(dlg, wxID_OK); }});
  EXPECT_EQ(dlg.DoModal(), 1);
  ASSERT_EQ(boxes.size(), 5u);
  // The box shows some second between the two readings of the clock.
  bool matched = false;
  // The press may fall on either side of a change of second, so each second from `before` to
  // `after` inclusive is tried. With readings of 100 and 101, the text for either one matches.
  for (std::time_t t = before; t <= after && !matched; ++t) matched = boxes[0] == CKifuInfoDlg::FormatDate(t);
  EXPECT_TRUE(matched) << boxes[0];
  // The date is taken from the box itself, having been checked against the clock just above; the
  // other four entries are what this comparison tests.
  const std::vector<std::string> want = {boxes[0], kHeader[1], kHeader[2], kHeader[3], "変えた表題"};
  EXPECT_EQ(boxes, want);
  EXPECT_EQ(Fields(dlg), want);
}

TEST_F(RecordDialogs, InfoDateFollowsTheLocalZoneWithTheCWeekdayNames) {
  const char* old = std::getenv("TZ");
  // The value is copied because the setenv calls below may overwrite or free the storage getenv
  // points into. Afterwards `old` is only compared with null.
  const std::string saved = old != nullptr ? old : "";
  // In a POSIX TZ string the number is what is added to local time to get UTC, so the sign looks
  // reversed: JST-9 is nine hours ahead and turns midnight UTC into 09:00, while EST5 is five
  // behind and gives 19:00 on the day before, here also in the year before.
  struct Case {
    const char* zone;
    std::time_t when;
    const char* text;
  };
  // 2024-01-01 00:00:00 UTC and the last second of 2024-02-29 UTC.
  const Case cases[] = {
      {"UTC0", 1704067200, "2024/01/01(Mon) 00:00:00"},
      {"JST-9", 1704067200, "2024/01/01(Mon) 09:00:00"},
      {"EST5", 1704067200, "2023/12/31(Sun) 19:00:00"},
      {"UTC0", 1709251199, "2024/02/29(Thu) 23:59:59"},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    // The C library takes its zone from TZ here; a changed environment alone need not reach the
    // next conversion to local time.
    tzset();
    EXPECT_EQ(CKifuInfoDlg::FormatDate(c.when), c.text) << c.zone;
  }
  // An unset TZ and an empty one mean different zones to the C library, so a variable that was not
  // there is removed again and not set to "". The zone is shared by the whole process, and later
  // tests would otherwise run in the last case's zone.
  if (old != nullptr) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// ---- the record analysis ----

struct Settings {
  // The braced lists in the tests rely on this order: {1, 3, 17, 60, 1, 0} is mode 1, plies 3 to
  // 17, 60 seconds, comment on, import off.
  int rangeMode, fromPly, toPly, seconds, commentMates, importLines;
  bool operator==(const Settings&) const = default;
};

// lastPly is passed apart from the settings because it is a limit for the range check, not one of
// the values Read hands back.
void Fill(CKifuAnalysisDlg& d, const Settings& s, int lastPly) {
  d.rangeMode = s.rangeMode;
  d.fromPly = s.fromPly;
  d.toPly = s.toPly;
  d.seconds = s.seconds;
  d.commentMates = s.commentMates;
  d.importLines = s.importLines;
  d.lastPly = lastPly;
}

Settings Read(const CKifuAnalysisDlg& d) {
  return {d.rangeMode, d.fromPly, d.toPly, d.seconds, d.commentMates, d.importLines};
}

TEST_F(RecordDialogs, AnalysisShowsItsTextsAndFitsItsTemplate) {
  ScriptedMessageBoxService boxes;
  CKifuAnalysisDlg dlg(frame_, boxes);
  EXPECT_EQ(FromWx(dlg.GetTitle()), "棋譜解析");
  // The whole list is compared, so an extra, missing or reordered label fails too.
  EXPECT_EQ(Labels(dlg), (std::vector<std::string>{"指定範囲内の双方の玉の詰みを検索します", "範囲：", "手目から", "手目まで",
                                                    "1手あたり思考時間：", "秒"}));
  EXPECT_EQ(FromWx(Child<wxCheckBox>(dlg, CKifuAnalysisDlg::IDC_COMMENT_MATES)->GetLabel()), "詰みの有無をコメントに取り込む");
  EXPECT_EQ(FromWx(Child<wxCheckBox>(dlg, CKifuAnalysisDlg::IDC_IMPORT_LINES)->GetLabel()), "詰み手順を棋譜に取り込む");
  EXPECT_EQ(FromWx(Child<wxRadioButton>(dlg, CKifuAnalysisDlg::IDC_RANGE_ALL)->GetLabel()), "全て(&A)");
  EXPECT_EQ(FromWx(Child<wxButton>(dlg, wxID_OK)->GetLabel()), "解析開始");
  EXPECT_EQ(FromWx(Child<wxButton>(dlg, wxID_CANCEL)->GetLabel()), "ｷｬﾝｾﾙ");
  ExpectLaidOut(dlg, wxSize(158, 143));
  // The constructor's values.
  EXPECT_EQ(Read(dlg), (Settings{-1, 0, 0, 0, 0, 0}));
}

// The values reach the controls and come back unchanged; the range boxes
// are usable exactly in range mode 1, whatever the mode was.
TEST_F(RecordDialogs, AnalysisRoundTripsItsValuesAndEnablesTheRangeInMode1) {
  // Each case must get through the checks on OK, as no message is expected: the seconds lie within
  // 1 to 65535, and the range that is checked, 3 to 17, lies within the 40 plies set below.
  const Settings cases[] = {
      {1, 3, 17, 60, 1, 0},
      {0, 0, 40, 1, 0, 1},
      {-1, 2, 9, 65535, 1, 1},
      {5, 2, 9, 30, 0, 0},  // a stored mode of no button
  };
  for (const Settings& s : cases) {
    SCOPED_TRACE(s.rangeMode);
    ScriptedMessageBoxService boxes;
    CKifuAnalysisDlg dlg(frame_, boxes);
    Fill(dlg, s, 40);
    bool enabled[2] = {};
    bool checked[2] = {};
    std::vector<std::string> texts;
    Steps steps(dlg, {[&] {
                        enabled[0] = dlg.FindWindow(CKifuAnalysisDlg::IDC_FROM_PLY)->IsEnabled();
                        enabled[1] = dlg.FindWindow(CKifuAnalysisDlg::IDC_TO_PLY)->IsEnabled();
                        checked[0] = Child<wxRadioButton>(dlg, CKifuAnalysisDlg::IDC_RANGE_ALL)->GetValue();
                        checked[1] = Child<wxRadioButton>(dlg, CKifuAnalysisDlg::IDC_RANGE_PART)->GetValue();
                        for (int id : {CKifuAnalysisDlg::IDC_FROM_PLY, CKifuAnalysisDlg::IDC_TO_PLY, CKifuAnalysisDlg::IDC_SECONDS})
                          texts.push_back(BoxText(dlg, id));
                        texts.push_back(Child<wxCheckBox>(dlg, CKifuAnalysisDlg::IDC_COMMENT_MATES)->GetValue() ? "on" : "off");
                        texts.push_back(Child<wxCheckBox>(dlg, CKifuAnalysisDlg::IDC_IMPORT_LINES)->GetValue() ? "on" : "off");
                      },
                      [&] { Press(dlg, wxID_OK); }});
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_EQ(enabled[0], s.rangeMode == 1);
    EXPECT_EQ(enabled[1], s.rangeMode == 1);
    // Modes -1 and 5 must leave both buttons unchecked, so neither comparison is simply the
    // opposite of the other.
    EXPECT_EQ(checked[0], s.rangeMode == 0);
    EXPECT_EQ(checked[1], s.rangeMode == 1);
    const std::vector<std::string> want = {std::to_string(s.fromPly), std::to_string(s.toPly), std::to_string(s.seconds),
                                           s.commentMates ? "on" : "off", s.importLines ? "on" : "off"};
    EXPECT_EQ(texts, want);
    // A mode of neither button comes back as -1.
    Settings back = s;
    if (back.rangeMode != 0 && back.rangeMode != 1) back.rangeMode = -1;
    EXPECT_EQ(Read(dlg), back);
    EXPECT_TRUE(boxes.Boxes().empty());
  }
}

TEST_F(RecordDialogs, AnalysisRadioButtonsSwitchTheRangeBoxes) {
  ScriptedMessageBoxService boxes;
  CKifuAnalysisDlg dlg(frame_, boxes);
  Fill(dlg, {0, 1, 2, 10, 0, 0}, 40);
  std::vector<bool> seen;
  // Each call adds a pair, the from box and then the to box. The four calls give the eight entries
  // expected below: on opening in mode 0, then after part, all and part again.
  auto look = [&] {
    seen.push_back(dlg.FindWindow(CKifuAnalysisDlg::IDC_FROM_PLY)->IsEnabled());
    seen.push_back(dlg.FindWindow(CKifuAnalysisDlg::IDC_TO_PLY)->IsEnabled());
  };
  Steps steps(dlg, {[&] { look(); },
                    [&] { Choose(dlg, CKifuAnalysisDlg::IDC_RANGE_PART); look(); },
                    [&] { Choose(dlg, CKifuAnalysisDlg::IDC_RANGE_ALL); look(); },
                    [&] { Choose(dlg, CKifuAnalysisDlg::IDC_RANGE_PART); look(); },
                    [&] { Press(dlg, wxID_OK); }});
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true, false, false, true, true}));
  EXPECT_EQ(dlg.rangeMode, 1);
}

// One press of 解析開始 with the given box texts. The messages go to the
// script; a dialog still open afterwards is cancelled.
struct Press1 {
  const char* what;
  Settings start;
  const char* seconds;  // pasted into the box unless null
  // The rule for null holds for `from` and `to` as well. An empty string is not null: it is pasted
  // and clears the box.
  const char* from;
  const char* to;
  int choose;  // radio to click first, 0 for none
  // The texts expected in order; an empty list means the press was accepted without a message.
  std::vector<std::string> messages;
  // 1 when OK was accepted, 2 when it was refused and the last step cancelled the dialog.
  int answer;
  // The fields after the run. A refused OK has already stored the numbers it could read, so
  // seconds of 0 or a start of -1 remain here even though the answer is 2. Text that is no number
  // leaves its field at the starting value. The cancel that follows stores nothing itself.
  Settings after;
};

TEST_F(RecordDialogs, AnalysisChecksSecondsThenTheRange) {
  // Also the answer to a number too large for 32 bits. 4294967297 is 2 to the 32nd plus 1, so a
  // reader that wrapped would see 1, a valid number of seconds, and accept it.
  const std::string notNumber = "整数を入力してください。";
  const std::string seconds = "1 から 65535 までの整数を入力してください。";
  // Covers a start below 0 and a start after the end, such as 5 to 4. A range of 41 to 41 is in
  // order and so gets the other message, for passing the last ply.
  const std::string badRange = "範囲指定が不正です。開始手数が０未満、もしくは終了手数を超えています";
  // The 40 in the text is the lastPly passed to Fill in the loop below; the two must change
  // together.
  const std::string pastLast = "範囲指定が不正です。終了手数が最大値(40)を超えています";
  const int kAll = CKifuAnalysisDlg::IDC_RANGE_ALL, kPart = CKifuAnalysisDlg::IDC_RANGE_PART;
  // A refused press gives one message, even when more than one input is wrong: with seconds of 0
  // and a range of 5 to 4 only the seconds are reported. The limits of the range count in mode 1
  // alone, yet its boxes must hold numbers in mode 0 too.
  const Press1 cases[] = {
      {"from 5 to 4", {1, 5, 4, 10, 0, 0}, nullptr, nullptr, nullptr, 0, {badRange}, 2, {1, 5, 4, 10, 0, 0}},
      {"from 0 to lastPly", {1, 0, 40, 10, 0, 0}, nullptr, nullptr, nullptr, 0, {}, 1, {1, 0, 40, 10, 0, 0}},
      {"to lastPly + 1", {1, 0, 41, 10, 0, 0}, nullptr, nullptr, nullptr, 0, {pastLast}, 2, {1, 0, 41, 10, 0, 0}},
      {"from past lastPly", {1, 41, 41, 10, 0, 0}, nullptr, nullptr, nullptr, 0, {pastLast}, 2, {1, 41, 41, 10, 0, 0}},
      {"one ply", {1, 40, 40, 10, 0, 0}, nullptr, nullptr, nullptr, 0, {}, 1, {1, 40, 40, 10, 0, 0}},
      {"pasted negative start", {1, 0, 4, 10, 0, 0}, nullptr, "-1", nullptr, 0, {badRange}, 2, {1, -1, 4, 10, 0, 0}},
      {"mode 0 leaves the range alone, its text is still read", {1, 0, 0, 10, 0, 0}, nullptr, "7", "99", kAll, {}, 1,
       {0, 7, 99, 10, 0, 0}},
      {"mode 0 still reads the range as numbers", {0, 0, 0, 10, 0, 0}, nullptr, nullptr, "", 0, {notNumber}, 2,
       {0, 0, 0, 10, 0, 0}},
      {"seconds 0 before the bad range", {1, 5, 4, 10, 1, 1}, "0", nullptr, nullptr, 0, {seconds}, 2, {1, 5, 4, 0, 1, 1}},
      {"seconds 65536 before the bad range", {1, 5, 4, 10, 0, 0}, "65536", nullptr, nullptr, 0, {seconds}, 2,
       {1, 5, 4, 65536, 0, 0}},
      {"seconds 1", {0, 0, 0, 10, 0, 0}, "1", nullptr, nullptr, 0, {}, 1, {0, 0, 0, 1, 0, 0}},
      {"seconds 65535", {0, 0, 0, 10, 0, 0}, "65535", nullptr, nullptr, 0, {}, 1, {0, 0, 0, 65535, 0, 0}},
      {"seconds with blanks", {0, 0, 0, 10, 0, 0}, " 42 ", nullptr, nullptr, 0, {}, 1, {0, 0, 0, 42, 0, 0}},
      {"seconds not a number", {0, 0, 0, 10, 0, 0}, "1a", nullptr, nullptr, 0, {notNumber}, 2, {0, 0, 0, 10, 0, 0}},
      {"seconds empty", {0, 0, 0, 10, 0, 0}, "", nullptr, nullptr, 0, {notNumber}, 2, {0, 0, 0, 10, 0, 0}},
      {"seconds beyond 32 bits", {0, 0, 0, 10, 0, 0}, "4294967297", nullptr, nullptr, 0, {notNumber}, 2,
       {0, 0, 0, 10, 0, 0}},
      {"to box not a number", {1, 0, 4, 10, 0, 0}, nullptr, nullptr, "x", 0, {notNumber}, 2, {1, 0, 4, 10, 0, 0}},
      {"mode 1 chosen by its button", {0, 2, 50, 10, 0, 0}, nullptr, nullptr, nullptr, kPart, {pastLast}, 2,
       {1, 2, 50, 10, 0, 0}},
      {"neither button: no range check", {-1, 5, 4, 10, 0, 0}, nullptr, nullptr, nullptr, 0, {}, 1,
       {-1, 5, 4, 10, 0, 0}},
  };
  for (const Press1& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMessageBoxService boxes;
    CKifuAnalysisDlg dlg(frame_, boxes);
    Fill(dlg, c.start, 40);
    bool openAfterOK = false;
    Steps steps(dlg, {[&] {
                        // The radio is clicked before the pastes, so in the case that picks kAll
                        // the 7 and 99 arrive after the range boxes were switched off, and must
                        // still be read.
                        if (c.choose != 0) Choose(dlg, c.choose);
                        if (c.seconds != nullptr) Paste(dlg, CKifuAnalysisDlg::IDC_SECONDS, c.seconds);
                        if (c.from != nullptr) Paste(dlg, CKifuAnalysisDlg::IDC_FROM_PLY, c.from);
                        if (c.to != nullptr) Paste(dlg, CKifuAnalysisDlg::IDC_TO_PLY, c.to);
                      },
                      [&] { Press(dlg, wxID_OK); },
                      [&] {
                        // A refused dialog has to be cancelled here, or DoModal would not return.
                        // The flag starts as false, so an accepted press leaves it false whether
                        // or not this step still gets its turn.
                        openAfterOK = dlg.IsModal();
                        if (openAfterOK) Press(dlg, wxID_CANCEL);
                      }});
    EXPECT_EQ(dlg.DoModal(), c.answer);
    EXPECT_EQ(openAfterOK, c.answer == 2);
    std::vector<std::string> texts;
    for (const auto& box : boxes.Boxes()) {
      texts.push_back(box.text);
      EXPECT_EQ(box.style, platform::MB_OK | platform::MB_ICONEXCLAMATION);
      EXPECT_FALSE(box.posted || box.dialog);
    }
    EXPECT_EQ(texts, c.messages);
    EXPECT_EQ(Read(dlg), c.after);
  }
}

// A refused press leaves the input in place and the same run goes on: the
// mended range is then accepted.
TEST_F(RecordDialogs, AnalysisStaysOpenWithTheInputAfterARefusal) {
  ScriptedMessageBoxService boxes;
  CKifuAnalysisDlg dlg(frame_, boxes);
  // Two faults are met one after the other. Seconds of 0 are refused first; with 30 in place the
  // range 5 to 4 is refused; with the end set to 5 the third press is accepted.
  Fill(dlg, {1, 5, 4, 10, 1, 0}, 40);
  std::string kept[2];
  bool focused = false;
  Steps steps(dlg, {[&] { Paste(dlg, CKifuAnalysisDlg::IDC_SECONDS, "0"); },
                    [&] { Press(dlg, wxID_OK); },
                    [&] {
                      // Read before the next paste, so it shows where the refusal itself put the
                      // focus: in the box at fault.
                      focused = wxWindow::FindFocus() == dlg.FindWindow(CKifuAnalysisDlg::IDC_SECONDS);
                      Paste(dlg, CKifuAnalysisDlg::IDC_SECONDS, "30");
                      Press(dlg, wxID_OK);
                    },
                    [&] {
                      // Both boxes are read before the end is mended, to show that two refusals
                      // left the typed range alone.
                      kept[0] = BoxText(dlg, CKifuAnalysisDlg::IDC_FROM_PLY);
                      kept[1] = BoxText(dlg, CKifuAnalysisDlg::IDC_TO_PLY);
                      Paste(dlg, CKifuAnalysisDlg::IDC_TO_PLY, "5");
                      Press(dlg, wxID_OK);
                    }});
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(focused);
  EXPECT_EQ(kept[0], "5");
  EXPECT_EQ(kept[1], "4");
  EXPECT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(Read(dlg), (Settings{1, 5, 5, 30, 1, 0}));
}

TEST_F(RecordDialogs, AnalysisCancelEscapeAndCloseBoxAnswer2WithoutChecks) {
  const std::function<void(wxDialog&)> ends[] = {
      [](wxDialog& d) { Press(d, wxID_CANCEL); },
      [](wxDialog& d) { Key(&d, WXK_ESCAPE); },
      [](wxDialog& d) { Close(d); },
  };
  for (const auto& end : ends) {
    ScriptedMessageBoxService boxes;
    CKifuAnalysisDlg dlg(frame_, boxes);
    Fill(dlg, {1, 5, 4, 10, 0, 0}, 40);
    // Both the pasted 0 and the range 5 to 4 would be refused by OK, so an empty message list
    // proves that no check ran. The seconds stay 10 because the box was not read either.
    Steps steps(dlg, {[&] { Paste(dlg, CKifuAnalysisDlg::IDC_SECONDS, "0"); }, [&] { end(dlg); }});
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Read(dlg), (Settings{1, 5, 4, 10, 0, 0}));
  }
}

// Typed keys in the number boxes: digits and control keys go through to
// the box, signs and letters stop at the filter.
TEST_F(RecordDialogs, AnalysisNumberBoxesRefuseTypedSignsAndLetters) {
  ScriptedMessageBoxService boxes;
  CKifuAnalysisDlg dlg(frame_, boxes);
  for (int id : {CKifuAnalysisDlg::IDC_SECONDS, CKifuAnalysisDlg::IDC_FROM_PLY, CKifuAnalysisDlg::IDC_TO_PLY}) {
    wxWindow* edit = dlg.FindWindow(id);
    ASSERT_NE(edit, nullptr);
    auto refused = [edit](int code, bool ctrl = false) {
      wxKeyEvent event(wxEVT_CHAR);
      // wx reports a character outside ASCII by its Unicode value, with no key code. The event is
      // built the same way, so the filter has to look at the Unicode value to catch a full-width
      // digit.
      event.m_keyCode = code < 128 ? code : WXK_NONE;
      event.m_uniChar = static_cast<wxChar>(code);
      event.m_controlDown = ctrl;
      event.SetEventObject(edit);
      // Handled here means stopped: the box never sees the key.
      return edit->GetEventHandler()->ProcessEvent(event);
    };
    // The full-width 1 counts as a digit in Unicode, so a filter built on a general digit test
    // would let it through. A typed blank is refused although pasted blanks around a number are
    // accepted on OK.
    for (int c : std::initializer_list<int>{'-', '+', 'a', 'Z', ' ', '.', 0xFF11 /* full-width 1 */}) EXPECT_TRUE(refused(c)) << id << " " << c;
    for (int c : std::initializer_list<int>{'0', '5', '9', WXK_BACK, WXK_TAB, WXK_RETURN}) EXPECT_FALSE(refused(c)) << id << " " << c;
    // Ctrl+V arrives as control character 22, V being the 22nd letter. As pasting gets past the
    // filter, signs and letters can still reach the boxes, and the checks on OK remain necessary.
    EXPECT_FALSE(refused(22, true)) << "paste shortcut";
  }
}

}  // namespace
}  // namespace kvs::ui
