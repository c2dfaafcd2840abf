// The new-game dialog, saving a game, the record-information dialog and
// record analysis in the real window, used through the X server as a person
// uses them. Saved files are read back with the record library.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvshogi_session.h"
#include "records/game_state.h"
#include "records/kifu_record.h"

namespace kvs::desktop {
namespace {

namespace fs = std::filesystem;
using RecordScenario = DesktopTest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// The program's window that has come up besides the main one and the
// boxes known before.
std::optional<WindowInfo> WaitForNewBox(Session& s, const std::vector<WindowInfo>& before) {
  std::optional<WindowInfo> found;
  s.desktop().WaitUntil([&] {
    for (const WindowInfo& w : s.Boxes()) {
      bool known = false;
      for (const WindowInfo& b : before) known = known || b.id == w.id;
      if (!known && w.managed) {
        found = w;
        return true;
      }
    }
    return false;
  });
  return found;
}

// A few moves against the computer, then the user resigns.
AssertionResult PlayAndResign(Session& s) {
  const int moves[][4] = {{7, 7, 7, 6}, {2, 7, 2, 6}};
  for (const auto& m : moves) {
    KifuMove move(m[0], m[1], m[2], m[3], 0, 0, 0, SASHITE_NORMAL);
    if (!s.position.CompleteMove(move)) return AssertionFailure() << "no such move";
    if (AssertionResult r = s.Play(move, Input::kClicks); !r) return r;
    Session::Turn turn;
    if (AssertionResult r = s.WaitForReply(&turn); !r) return r;
    if (turn != Session::Turn::kReply) return AssertionFailure() << "the game ended early";
  }
  if (AssertionResult r = s.ClickTool(kToolResign); !r) return r;
  return s.AnswerResultBox();
}

// The save dialog: the whole path typed into its name box, then Return.
AssertionResult SaveAs(Session& s, const std::vector<WindowInfo>& before, const fs::path& path,
                       const std::string& shot) {
  std::optional<WindowInfo> dialog = WaitForNewBox(s, before);
  if (!dialog) return AssertionFailure() << "no save dialog";
  s.desktop().Activate(*dialog);
  s.desktop().WaitUntil([&] { return s.desktop().ActiveWindow() == dialog->id; });
  s.desktop().Shot(shot);
  s.desktop().Key("ctrl+a");
  s.desktop().TypeText(path.string());
  // Return may first take the name box's completion; then the Save
  // button by its access key.
  s.desktop().Key("Return");
  if (!s.desktop().WaitForWindowGone(dialog->id, 3000)) s.desktop().Key("alt+s");
  if (!s.desktop().WaitForWindowGone(dialog->id)) return AssertionFailure() << "the save dialog stays";
  return AssertionSuccess();
}

// The record in a file, read with the record library.
std::unique_ptr<GameState> ReadRecord(const fs::path& path) {
  auto game = std::make_unique<GameState>();
  int format = 0;
  if (!game->OpenFile(path.string().c_str(), format, false)) return nullptr;
  return game;
}


std::string Text(const TextString& t) { return t.GetText() != nullptr ? t.GetText() : ""; }

// The new-game dialog grows and shrinks in place, and Escape starts nothing.
TEST_F(RecordScenario, TheNewGameDialogTogglesInPlaceAndCancels) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.MenuKeysWhenFirstEnabled('g', 'n'));
  std::optional<WindowInfo> dialog = s.WaitForBox();
  ASSERT_TRUE(dialog);
  ASSERT_EQ(dialog->title, kNewGameTitle);
  desktop().Activate(*dialog);
  Shot("new-game-simple");
  const Rect simple = dialog->client;

  desktop().Key("alt+d");
  ASSERT_TRUE(desktop().WaitUntil([&] {
    dialog = desktop().FindWindow(dialog->id);
    return dialog && dialog->client.height > simple.height + 40;
  })) << "詳細設定 did not show the detailed layout";
  Shot("new-game-detailed");
  EXPECT_EQ(dialog->client.y, simple.y) << "the dialog moved";
  desktop().Key("alt+e");
  EXPECT_TRUE(desktop().WaitUntil([&] {
    dialog = desktop().FindWindow(dialog->id);
    return dialog && dialog->client.height == simple.height;
  })) << "簡易設定 did not return to the simple height";
  EXPECT_EQ(dialog->client.y, simple.y);
  EXPECT_EQ(dialog->client.x, simple.x);

  desktop().Key("Escape");
  ASSERT_TRUE(desktop().WaitForWindowGone(dialog->id));
  EXPECT_TRUE(s.ModeIsViewing()) << "a game started after Escape";
  // And Return starts one, both clocks free.
  ASSERT_TRUE(s.StartGame());
  EXPECT_EQ(ClockLabelRows(s), 2);
}

// A game saved by Ctrl+S under a bare name and analysed; then a game
// between two people, its information entered before the first move and
// saved during the game.
TEST_F(RecordScenario, SaveAGameChangeItsInformationAndAnalyseIt) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.StartGame());
  ASSERT_TRUE(PlayAndResign(s));
  const std::size_t played = s.moves.size();

  desktop().Key("ctrl+s");
  ASSERT_TRUE(SaveAs(s, {}, kvshogi.home() / "first", "save-dialog"));
  const fs::path saved = kvshogi.home() / "first.bkf";
  ASSERT_TRUE(desktop().WaitUntil([&] { return fs::exists(saved); })) << "a bare name is saved with .bkf";
  std::unique_ptr<GameState> record = ReadRecord(saved);
  ASSERT_TRUE(record);
  // The user's moves, the replies and the resignation.
  EXPECT_EQ(static_cast<std::size_t>(record->record->GetLineLength()), played + 1);

  // The title names the file once the save is done.
  std::optional<WindowInfo> main;
  EXPECT_TRUE(desktop().WaitUntil([&] { return (main = s.Main()) && main->title.rfind("first.bkf", 0) == 0; }))
      << (main ? main->title : std::string("no main window"));

  // 対局 → 棋譜解析: the dialog, its start, and the count at the end.
  ASSERT_TRUE(s.MenuKeysWhenFirstEnabled('g', 'a'));
  std::optional<WindowInfo> analysis = s.WaitForBox();
  ASSERT_TRUE(analysis) << "no analysis dialog";
  EXPECT_EQ(analysis->title, "棋譜解析");
  desktop().Activate(*analysis);
  Shot("analysis");
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitForWindowGone(analysis->id));
  std::optional<WindowInfo> count = desktop().WaitForWindow(
      [&](const WindowInfo& w) { return w.managed && w.pid == kvshogi.pid() && w.title == kProgramTitle; }, 120000);
  ASSERT_TRUE(count) << "no closing count";
  Shot("analysis-count");
  desktop().Activate(*count);
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitForWindowGone(count->id));
  EXPECT_TRUE(desktop().WaitUntil([&] { return s.ModeIsViewing(); }));

  // Two people at the board: 後手/上手 set to 人 in the new-game dialog
  // (the saved record needs no question), then the record's information
  // before the first move.
  ASSERT_TRUE(s.MenuKeysWhenFirstEnabled('g', 'n'));
  std::optional<WindowInfo> dialog = s.WaitForBox();
  ASSERT_TRUE(dialog && dialog->title == kNewGameTitle);
  desktop().Activate(*dialog);
  desktop().Key("alt+g");
  desktop().Key("Home");
  Shot("new-game-two-people");
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitForWindowGone(dialog->id));
  std::optional<WindowInfo> info = s.WaitForBox();
  ASSERT_TRUE(info) << "no record-information dialog";
  EXPECT_EQ(info->title, "棋譜情報");
  desktop().Activate(*info);
  desktop().WaitUntil([&] { return desktop().ActiveWindow() == info->id; });
  desktop().Key("ctrl+a");
  desktop().TypeText("2026/12/17 club night");
  Shot("record-information");
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitForWindowGone(info->id));
  ASSERT_TRUE(desktop().WaitUntil([&] { return !s.ModeIsViewing(); })) << "the game did not start";

  // Saved during the game under a new name: the header holds the text and
  // the second person's name ends in 2.
  desktop().Key("ctrl+s");
  ASSERT_TRUE(SaveAs(s, {}, kvshogi.home() / "second.kif", "save-dialog-in-game"));
  const fs::path second = kvshogi.home() / "second.kif";
  ASSERT_TRUE(desktop().WaitUntil([&] { return fs::exists(second); }));
  record = ReadRecord(second);
  ASSERT_TRUE(record);
  const KifuRecord& r = *record->record;
  const std::string header = Text(r.date) + "|" + Text(r.title) + "|" + Text(r.event) + "|" + Text(r.names[0]) +
                             "|" + Text(r.names[1]);
  EXPECT_NE(header.find("2026/12/17 club night"), std::string::npos) << header;
  const std::string gote = Text(r.names[1]);
  EXPECT_TRUE(!gote.empty() && gote.back() == '2') << gote;
  EXPECT_TRUE(s.Boxes().empty());
}

// The detailed layout puts the first player on the clock: one minute typed
// into its minutes box, and the game starts with it.
TEST_F(RecordScenario, ATimedGameFromTheDetailedLayout) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.StartGame([&](const WindowInfo& dialog) -> AssertionResult {
    if (AssertionResult r = TypeFirstPlayersMinutes(desktop(), dialog, "1"); !r) return r;
    Shot("new-game-timed");
    desktop().Key("Return");
    return AssertionSuccess();
  }));
  Shot("timed-game");
  EXPECT_EQ(ClockLabelRows(s), 3) << "the user's clock is not a time setting";
}

// Starting a game over a record not saved asks first: 保存 with the save
// dialog cancelled starts nothing; 保存しない starts the game.
TEST_F(RecordScenario, TheQuestionBeforeARecordIsReplaced) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.StartGame());
  ASSERT_TRUE(PlayAndResign(s));

  ASSERT_TRUE(s.MenuKeysWhenFirstEnabled('g', 'n'));
  std::optional<WindowInfo> dialog = s.WaitForBox();
  ASSERT_TRUE(dialog && dialog->title == kNewGameTitle);
  desktop().Activate(*dialog);
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitForWindowGone(dialog->id));
  std::optional<WindowInfo> question = s.WaitForBox();
  ASSERT_TRUE(question);
  ASSERT_EQ(question->title, kSaveQuestionTitle);
  Shot("save-question");
  desktop().Activate(*question);
  desktop().Key("alt+s");
  ASSERT_TRUE(desktop().WaitForWindowGone(question->id));
  std::optional<WindowInfo> save = WaitForNewBox(s, {});
  ASSERT_TRUE(save) << "no save dialog";
  desktop().Activate(*save);
  desktop().Key("Escape");
  ASSERT_TRUE(desktop().WaitForWindowGone(save->id));
  EXPECT_TRUE(s.WaitNoBoxes());
  EXPECT_TRUE(s.ModeIsViewing()) << "a game started over a record that was to be saved";
  EXPECT_TRUE(s.BoardAgrees()) << "the record was replaced";

  // StartGame answers the question with 保存しない.
  ASSERT_TRUE(s.StartGame());
}

}  // namespace
}  // namespace kvs::desktop
