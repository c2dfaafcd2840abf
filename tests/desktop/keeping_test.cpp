// What the user has is kept: a record changed in record edit is offered for
// saving when the program is closed by its close button, Alt+F4 or the File
// menu, and Cancel keeps the program running; a game that cannot start from
// the position shown leaves the record as it was.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "kvshogi_session.h"
#include "records/game_state.h"
#include "records/kifu_record.h"

namespace kvs::desktop {
namespace {

namespace fs = std::filesystem;
using KeepingScenario = DesktopTest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr char kMoveTimeTitle[] = "時間設定";

// One of the record library's test records, as bytes.
std::string Fixture(const char* name) {
  std::ifstream in(fs::path(KVS_RECORD_FIXTURES) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A record in HOME, named on the command line as a user starts the program
// on a file of theirs.
ProgramOptions StartedOn(const std::string& name, const std::string& bytes) {
  ProgramOptions options;
  options.files = {{name, bytes}};
  options.args = {name};
  return options;
}

std::unique_ptr<GameState> ReadRecord(const fs::path& path) {
  auto game = std::make_unique<GameState>();
  int format = 0;
  if (!game->OpenFile(path.string().c_str(), format, false)) return nullptr;
  return game;
}

AssertionResult WaitShows(Session& s, const KifuPosition& p, const std::string& what) {
  std::string why;
  if (s.desktop().WaitUntil([&] { return s.reader().Shows(s.desktop().Capture(), p, false, &why); })) {
    return AssertionSuccess();
  }
  return AssertionFailure() << what << " is not shown: " << why << "\n" << s.reader().Describe(s.desktop().Capture());
}

// The title still names the record's file.
AssertionResult TitleNames(Session& s, const std::string& name) {
  std::optional<WindowInfo> main;
  if (s.desktop().WaitUntil([&] { return (main = s.Main()) && main->title.starts_with(name + " - "); }, 5000)) {
    return AssertionSuccess();
  }
  return AssertionFailure() << "the title is \"" << (main ? main->title : "no main window") << "\"";
}

// 編集 → 棋譜編集, or 編集終了 back to record viewing.
AssertionResult EnterRecordEdit(Session& s) {
  s.MenuKeys('e', 'k');
  if (!s.desktop().WaitUntil([&] { return !s.ModeIsViewing(); })) return AssertionFailure() << "棋譜編集 did not start";
  return AssertionSuccess();
}
AssertionResult EndEdit(Session& s) {
  s.MenuKeys('e', 'q');
  if (!s.desktop().WaitUntil([&] { return s.ModeIsViewing(); })) return AssertionFailure() << "編集終了 did not end";
  return AssertionSuccess();
}

// 使用時間変更 of the current move in record edit: the seconds typed and
// confirmed.
AssertionResult ChangeMoveTime(Session& s, const std::string& seconds) {
  Desktop& d = s.desktop();
  s.MenuKeys('e', 'u');
  const std::optional<WindowInfo> dialog = s.WaitForBox();
  if (!dialog || dialog->title != kMoveTimeTitle) return AssertionFailure() << "no move-time dialog";
  ActivateAndSettle(d, *dialog);
  d.Key("ctrl+a");
  d.TypeText(seconds);
  d.Key("Return");
  if (!d.WaitForWindowGone(dialog->id)) return AssertionFailure() << "the move-time dialog stays";
  if (!s.WaitNoBoxes()) return AssertionFailure() << "a box after the move time";
  return AssertionSuccess();
}

// The question before the program ends: the program's message box with
// three buttons (Yes, No, Cancel), answered with `key`.
AssertionResult AnswerCloseQuestion(Session& s, const std::string& key, const std::string& shot) {
  Desktop& d = s.desktop();
  d.WaitUntil([&] { return !s.Boxes().empty() || !s.program().Running(); });
  const std::optional<WindowInfo> box = s.WaitForBox(0);
  if (!box) {
    return AssertionFailure() << "no question before the program ends; "
                              << (s.program().Running() ? "it runs on" : "it ended at once");
  }
  if (box->title != kProgramTitle) return AssertionFailure() << "another box: " << *box;
  ActivateAndSettle(d, *box);
  d.Shot(shot);
  const std::size_t buttons = BoxButtons(d, *box);
  d.Key(key);
  if (!d.WaitForWindowGone(box->id)) return AssertionFailure() << "the question stays";
  if (buttons != 3) return AssertionFailure() << buttons << " buttons, not Yes, No and Cancel";
  return AssertionSuccess();
}

AssertionResult EndsInOrder(Program& program) {
  const std::optional<ExitStatus> status = program.WaitExit();
  if (!status) return AssertionFailure() << "the program runs on";
  if (status->signalled || status->code != 0) return AssertionFailure() << "ended with " << *status;
  return AssertionSuccess();
}

// A record opened from a file gets a new branch in record edit: the close
// button and Alt+F4 ask first and Cancel keeps the program and the branch;
// ｱﾌﾟﾘｹｰｼｮﾝの終了 asks too, and Yes writes the branch into the file. A move
// time changed in record edit is asked for the same way, and No leaves the
// file as it was.
TEST_F(KeepingScenario, QuittingOffersToSaveAChangedRecord) {
  const std::string bytes = Fixture("even_game.kif");
  ASSERT_FALSE(bytes.empty());
  Desktop& d = desktop();
  {
    Program& kvshogi = Launch(StartedOn("game.kif", bytes));
    Session s(d, kvshogi);
    ASSERT_TRUE(s.Open());
    const std::unique_ptr<GameState> record = ReadRecord(kvshogi.home() / "game.kif");
    ASSERT_TRUE(record);
    ASSERT_TRUE(s.ShowsFileStart("game.kif", *record->position));

    // ２六歩 in place of the record's ７六歩: a second line at the start.
    ASSERT_TRUE(EnterRecordEdit(s));
    KifuMove pawn(2, 7, 2, 6, 0, 0, 0, SASHITE_NORMAL);
    ASSERT_TRUE(s.position.CompleteMove(pawn));
    const BoardGeometry& g = s.reader().geometry();
    d.Drag(g.Centre(ViewOf(2, 7, false).column, ViewOf(2, 7, false).row),
           g.Centre(ViewOf(2, 6, false).column, ViewOf(2, 6, false).row));
    s.position.MakeMove(pawn);
    ASSERT_TRUE(WaitShows(s, s.position, "２六歩"));
    ASSERT_TRUE(EndEdit(s));
    Shot("branch-added");

    d.ClickCloseButton(*s.Main());
    ASSERT_TRUE(AnswerCloseQuestion(s, "Escape", "close-button-question"));
    ASSERT_TRUE(kvshogi.Running()) << "Cancel ended the program";
    EXPECT_TRUE(s.WaitNoBoxes());
    EXPECT_TRUE(WaitShows(s, s.position, "the branch after Cancel"));

    d.Activate(s.main());
    d.WaitUntil([&] { return d.ActiveWindow() == s.main().id; });
    d.Key("alt+F4");
    ASSERT_TRUE(AnswerCloseQuestion(s, "Escape", "alt-f4-question"));
    ASSERT_TRUE(kvshogi.Running()) << "Cancel ended the program";
    EXPECT_TRUE(WaitShows(s, s.position, "the branch after the second Cancel"));

    s.MenuKeys('f', 'x');
    ASSERT_TRUE(AnswerCloseQuestion(s, "alt+y", "exit-question"));
    ASSERT_TRUE(EndsInOrder(kvshogi));
    const std::unique_ptr<GameState> saved = ReadRecord(kvshogi.home() / "game.kif");
    ASSERT_TRUE(saved);
    const KifuPositionNode* start = saved->record->root->next;
    ASSERT_EQ(start->child_count, 2) << "the branch is not in the file";
    EXPECT_EQ(start->children[0]->move.to_file, 7);
    EXPECT_EQ(start->children[1]->move.to_file, 2);
    EXPECT_EQ(start->children[1]->move.to_rank, 6);
    EXPECT_EQ(saved->record->GetLineLength(), record->record->GetLineLength()) << "the record's line changed";
  }
  {
    Program& kvshogi = Launch(StartedOn("game.kif", bytes));
    Session s(d, kvshogi);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.ClickTool(kToolNext));
    ASSERT_TRUE(EnterRecordEdit(s));
    ASSERT_TRUE(ChangeMoveTime(s, "75"));
    ASSERT_TRUE(EndEdit(s));
    d.Activate(s.main());
    d.WaitUntil([&] { return d.ActiveWindow() == s.main().id; });
    d.Key("alt+F4");
    ASSERT_TRUE(AnswerCloseQuestion(s, "alt+n", "move-time-question"));
    ASSERT_TRUE(EndsInOrder(kvshogi));
    EXPECT_EQ(kvshogi.ReadFile("game.kif"), bytes) << "No changed the file";
  }
}

// The board as drawn once it stands still (two captures alike).
Image SteadyBoard(Session& s) {
  Desktop& d = s.desktop();
  const Rect grid = s.reader().geometry().grid;
  std::optional<Image> before;
  d.WaitUntil([&] {
    Image now = d.Capture(grid);
    const bool steady = before && !now.Differs(*before, now.Bounds());
    before = std::move(now);
    return steady;
  }, 10000);
  return *before;
}

// A mate problem's record (no king of the first player) changed in record
// edit: a game from the position shown is refused with its message before
// anything is asked or cleared; the record keeps its name, its moves, its
// board and its change, which the close button then offers to save.
TEST_F(KeepingScenario, AGameRefusedForItsPositionLeavesTheRecord) {
  const std::string bytes = Fixture("tsume.kif");
  ASSERT_FALSE(bytes.empty());
  Desktop& d = desktop();
  Program& kvshogi = Launch(StartedOn("tsume.kif", bytes));
  Session s(d, kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(TitleNames(s, "tsume.kif"));
  const Image start = SteadyBoard(s);
  ASSERT_TRUE(s.ClickTool(kToolNext));
  ASSERT_TRUE(d.WaitUntil([&] { return SteadyBoard(s).Differs(start, start.Bounds(), 40); }))
      << "the first move is not shown";
  ASSERT_TRUE(EnterRecordEdit(s));
  ASSERT_TRUE(ChangeMoveTime(s, "75"));
  ASSERT_TRUE(EndEdit(s));
  const Image first = SteadyBoard(s);
  Shot("first-move-timed");

  // 通常対局, detailed: from the position shown (the record cleared, as the
  // dialog has it).
  ASSERT_TRUE(s.MenuKeysWhenFirstEnabled('g', 'n'));
  const std::optional<WindowInfo> dialog = s.WaitForBox();
  ASSERT_TRUE(dialog && dialog->title == kNewGameTitle) << "no new-game dialog";
  ActivateAndSettle(d, *dialog);
  d.Key("alt+d");
  ASSERT_TRUE(d.WaitUntil([&] {
    const std::optional<WindowInfo> now = d.FindWindow(dialog->id);
    return now && now->client.height > dialog->client.height + 40;
  })) << "no detailed layout";
  const Image simple = d.Capture(d.FindWindow(dialog->id).value_or(*dialog).client);
  d.Key("alt+k");   // 開始局面: 初期局面
  d.Key("Down");    // 現在の局面
  d.Key("alt+t");   // the first player's 無制限
  d.Key("Right");   // 時間設定
  d.Key("Tab");     // its minutes, where Return starts the game
  d.Key("ctrl+a");
  d.TypeText("10");
  // For the picture: the dialog with the keys taken (the minutes typed).
  std::optional<Image> typed;
  d.WaitUntil([&] {
    Image now = d.Capture(d.FindWindow(dialog->id).value_or(*dialog).client);
    const bool steady = typed && !now.Differs(*typed, now.Bounds()) && now.Differs(simple, now.Bounds(), 40);
    typed = std::move(now);
    return steady;
  }, 5000);
  Shot("from-the-position-shown");
  d.Key("Return");
  ASSERT_TRUE(d.WaitForWindowGone(dialog->id)) << "the new-game dialog stays";

  const std::optional<WindowInfo> box = s.WaitForBox();
  ASSERT_TRUE(box) << "no message";
  Shot("refused");
  EXPECT_EQ(box->title, kProgramTitle) << "the first box is not the refusal";
  EXPECT_NE(box->title, kSaveQuestionTitle) << "asked to save a record that was to stay";
  d.Activate(*box);
  d.Key("Return");
  ASSERT_TRUE(d.WaitForWindowGone(box->id));
  EXPECT_TRUE(s.WaitNoBoxes()) << "another box after the refusal " << Shot("after-refusal");
  EXPECT_TRUE(s.ModeIsViewing()) << "a game started";
  EXPECT_TRUE(TitleNames(s, "tsume.kif")) << "the record lost its name";
  EXPECT_FALSE(SteadyBoard(s).Differs(first, first.Bounds(), 40)) << "the board changed";
  EXPECT_TRUE(d.WaitUntil([&] { return s.ToolEnabled(kToolNext); }, 5000)) << "the moves after it are gone";
  Shot("record-kept");

  d.ClickCloseButton(*s.Main());
  ASSERT_TRUE(AnswerCloseQuestion(s, "alt+n", "close-question"));
  ASSERT_TRUE(EndsInOrder(kvshogi));
  EXPECT_EQ(kvshogi.ReadFile("tsume.kif"), bytes);
}

}  // namespace
}  // namespace kvs::desktop
