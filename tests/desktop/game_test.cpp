// Games against the engine in the real window, played through the X server
// as a person plays them: moves by drag, by two clicks and by the keyboard
// cursor, commands from the menus and the tool bar, and the board read back
// from the screen after every move.
#include <signal.h>

#include <random>

#include "kvshogi_session.h"

namespace kvs::desktop {
namespace {

using GameScenario = DesktopTest;

// The user's choice: a move that may promote first (so that the prompt is
// met), then a capture, else any; never a drop (the hands are not read).
KifuMove Choose(const KifuPosition& p, std::mt19937& rng) {
  std::vector<KifuMove> board, prompts, captures;
  for (const KifuMove& m : LegalMoves(p)) {
    if (m.IsDrop()) continue;
    board.push_back(m);
    if (p.IsLegalMove(m, false) == 3) prompts.push_back(m);
    if (!p.GetSquare(m.to_file, m.to_rank).IsEmpty()) captures.push_back(m);
  }
  const std::vector<KifuMove>& from = !prompts.empty() ? prompts : !captures.empty() ? captures : board;
  return from[rng() % from.size()];
}

// Whether a box's whole title is shown: centred in the title bar with room
// left on both sides, where a cut title runs from the icon to the buttons.
bool TitleFits(const Image& screen, const WindowInfo& box) {
  const int top = box.frame.y + 2, bottom = box.frame.y + box.extents.top - 2;
  // Between the window's icon and its three buttons.
  const int from = box.frame.x + 26, to = box.frame.right() - 60;
  int first = -1, last = -1;
  for (int x = from; x < to; ++x) {
    for (int y = top; y < bottom; ++y) {
      if (screen.Pixel(x, y).Luma() > 215) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return first >= 0 && first - from >= 6 && to - last >= 6;
}

// The user plays a board move (squares by file and rank) and the computer
// replies.
::testing::AssertionResult MoveAndReply(Session& s, int from_file, int from_rank, int to_file, int to_rank,
                                        Input input) {
  KifuMove move(from_file, from_rank, to_file, to_rank, 0, 0, 0, SASHITE_NORMAL);
  if (!s.position.CompleteMove(move)) return ::testing::AssertionFailure() << "no such move";
  if (::testing::AssertionResult r = s.Play(move, input); !r) return r;
  Session::Turn turn;
  if (::testing::AssertionResult r = s.WaitForReply(&turn); !r) return r;
  if (turn != Session::Turn::kReply) return ::testing::AssertionFailure() << "the game ended instead";
  return ::testing::AssertionSuccess();
}

TEST_F(GameScenario, AWholeGameByDragClicksAndKeys) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.StartGame());
  std::mt19937 rng(20261217);
  const Input inputs[] = {Input::kDrag, Input::kClicks, Input::kKeys};
  bool ended = false;
  for (int turn = 0; turn < 50 && !ended; ++turn) {
    const KifuMove move = Choose(s.position, rng);
    SCOPED_TRACE(FormatMove(move));
    ASSERT_TRUE(s.Play(move, inputs[turn % 3]));
    Session::Turn next;
    ASSERT_TRUE(s.WaitForReply(&next));
    ended = next == Session::Turn::kEnded;
    if (turn == 8) Shot("in-progress");
  }
  if (!ended) {
    // Enough moves: the user resigns from the tool bar.
    ASSERT_TRUE(s.ClickTool(kToolResign));
    ASSERT_TRUE(s.AnswerResultBox());
  }
  Shot("over");
  EXPECT_TRUE(s.BoardAgrees());
  EXPECT_TRUE(s.Boxes().empty());
  EXPECT_EQ(kvshogi.Stderr().find("CRITICAL"), std::string::npos) << kvshogi.Stderr();
}

// A hint, its answer, a resignation and a new game: every box ends its loop
// and the window takes commands again.
TEST_F(GameScenario, HintResignAndANewGame) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.StartGame());
  ASSERT_TRUE(MoveAndReply(s, 7, 7, 7, 6, Input::kDrag));

  ASSERT_TRUE(s.ClickTool(kToolHint));
  std::optional<WindowInfo> waiting = s.WaitForBox();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->title, "ヒント要求");
  // The window manager draws the title: it is read once drawn (while the
  // box stays: the answer may end it first on a busy machine).
  EXPECT_TRUE(desktop().WaitUntil([&] {
    const std::optional<WindowInfo> now = desktop().FindWindow(waiting->id);
    return !now || !now->mapped || TitleFits(desktop().Capture(), *now);
  })) << "the title is cut: " << *waiting;
  std::optional<WindowInfo> answer = desktop().WaitForWindow([&](const WindowInfo& w) {
    return w.managed && w.pid == kvshogi.pid() && w.title == kProgramTitle;
  });
  ASSERT_TRUE(answer) << "no hint answer";
  Shot("hint-answer");
  EXPECT_TRUE(desktop().WaitUntil([&] {
    const std::optional<WindowInfo> now = desktop().FindWindow(answer->id);
    return now && TitleFits(desktop().Capture(), *now);
  })) << "the title is cut: " << *answer;
  desktop().Key("Return");
  ASSERT_TRUE(s.WaitNoBoxes()) << "a box stays after the hint";

  // In a game the File menu's commands are off: its first item is grey.
  std::optional<WindowInfo> file = s.OpenMenuByMouse(kMenuFile);
  ASSERT_TRUE(file);
  const Image menu = desktop().Capture(file->client);
  EXPECT_EQ(menu.InkFraction({0, 0, menu.width(), std::min(26, menu.height())}, 100), 0.0)
      << "スタートメニュー is enabled in a game";
  desktop().Key("Escape");
  ASSERT_TRUE(WaitNoMenu(desktop(), kvshogi.pid()));

  ASSERT_TRUE(s.ClickTool(kToolResign));
  ASSERT_TRUE(s.AnswerResultBox());
  ASSERT_TRUE(s.StartGame()) << "no new game after the hint and the resignation";
  EXPECT_TRUE(s.Boxes().empty());
}

// 待った takes the reply and the move back; 中断 and 再開 keep the clocks.
TEST_F(GameScenario, TakeBackInterruptAndResume) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.StartGame());
  const Rect view = s.layout().view;
  std::optional<Rect> panel = ClockPanel(desktop().Capture(), view, true);
  ASSERT_TRUE(panel);
  const Rect total{panel->x + panel->width / 2, panel->y + panel->height / 2, panel->width / 2, panel->height / 2};
  const Image at_start = desktop().Capture(total);
  const Rect whole{0, 0, total.width, total.height};

  ASSERT_TRUE(MoveAndReply(s, 7, 7, 7, 6, Input::kClicks));
  ASSERT_TRUE(s.ClickTool(kToolMatta));
  s.position.SetInitial(0);
  s.moves.clear();
  ASSERT_TRUE(s.BoardAgrees());
  EXPECT_TRUE(s.ModePaneHasText()) << "the mode pane is blank after 待った";
  EXPECT_FALSE(s.ModeIsViewing());

  // The user's clock runs; it counts from the start of the game.
  Image seen = desktop().Capture(total);
  int changes = 0;
  ASSERT_TRUE(desktop().WaitUntil([&] {
    const Image now = desktop().Capture(total);
    if (now.Differs(seen, whole)) {
      ++changes;
      seen = now;
    }
    return changes >= 3;
  }));
  ASSERT_TRUE(s.ClickTool(kToolInterrupt));
  ASSERT_TRUE(desktop().WaitUntil([&] { return s.ModeIsViewing(); }));
  Shot("interrupted");
  ASSERT_TRUE(s.ClickTool(kToolResume));
  ASSERT_TRUE(desktop().WaitUntil([&] { return !s.ModeIsViewing(); }));
  EXPECT_TRUE(desktop().Capture(total).Differs(at_start, whole)) << "the clock went back to its start";
  Shot("resumed");
  ASSERT_TRUE(s.BoardAgrees());
  ASSERT_TRUE(s.ClickTool(kToolResign));
  ASSERT_TRUE(s.AnswerResultBox());
  ASSERT_TRUE(s.StartGame());
}

// The close button is refused with a box during a game; after it, the
// finished game's record is offered for saving, and 保存しない (No) closes
// the program.
TEST_F(GameScenario, TheCloseButtonInAGameAndAfterIt) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.StartGame());
  desktop().ClickCloseButton(*s.Main());
  std::optional<WindowInfo> refusal = s.WaitForBox();
  ASSERT_TRUE(refusal) << "no refusal";
  EXPECT_EQ(refusal->title, kProgramTitle);
  Shot("close-refused");
  desktop().Key("Return");
  ASSERT_TRUE(s.WaitNoBoxes());
  ASSERT_TRUE(kvshogi.Running());
  ASSERT_TRUE(s.BoardAgrees());
  EXPECT_FALSE(s.ModeIsViewing());

  ASSERT_TRUE(s.ClickTool(kToolResign));
  ASSERT_TRUE(s.AnswerResultBox());
  desktop().ClickCloseButton(*s.Main());
  std::optional<WindowInfo> question = s.WaitForBox();
  ASSERT_TRUE(question) << "the game's record goes without a question";
  EXPECT_EQ(question->title, kProgramTitle);
  ActivateAndSettle(desktop(), *question);
  Shot("save-question");
  desktop().Key("alt+n");
  std::optional<ExitStatus> status = kvshogi.WaitExit();
  ASSERT_TRUE(status) << "the program goes on after the close button";
  EXPECT_FALSE(status->signalled);
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(kvshogi.ReadFile(".config/kvshogi/settings.ini"));
}

// SIGTERM (the session ends) in every state ends the program in order: the
// exit status 0 and the settings written.
TEST_F(GameScenario, SigtermDuringAThinkWithABoxOpenAndAfterAHint) {
  enum class When { kThink, kHintBox, kAfterHint };
  for (When when : {When::kThink, When::kHintBox, When::kAfterHint}) {
    SCOPED_TRACE(static_cast<int>(when));
    Program& kvshogi = Launch();
    Session s(desktop(), kvshogi);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.StartGame());
    if (when == When::kThink) {
      KifuMove pawn(2, 7, 2, 6, 0, 0, 0, SASHITE_NORMAL);
      ASSERT_TRUE(s.position.CompleteMove(pawn));
      ASSERT_TRUE(s.Play(pawn, Input::kDrag));
    } else {
      ASSERT_TRUE(MoveAndReply(s, 2, 7, 2, 6, Input::kDrag));
      ASSERT_TRUE(s.ClickTool(kToolHint));
      ASSERT_TRUE(s.WaitForBox());
      if (when == When::kAfterHint) {
        std::optional<WindowInfo> answer = desktop().WaitForWindow([&](const WindowInfo& w) {
          return w.managed && w.pid == kvshogi.pid() && w.title == kProgramTitle;
        });
        ASSERT_TRUE(answer);
        desktop().Key("Return");
        ASSERT_TRUE(s.WaitNoBoxes());
      }
    }
    ASSERT_TRUE(kvshogi.Signal(SIGTERM));
    std::optional<ExitStatus> status = kvshogi.WaitExit();
    ASSERT_TRUE(status) << "still running after SIGTERM";
    EXPECT_FALSE(status->signalled) << *status;
    EXPECT_EQ(status->code, 0);
    std::optional<std::string> settings = kvshogi.ReadFile(".config/kvshogi/settings.ini");
    ASSERT_TRUE(settings);
    EXPECT_NE(settings->find("@window@pos="), std::string::npos) << *settings;
    EXPECT_EQ(kvshogi.Stderr().find("free()"), std::string::npos) << kvshogi.Stderr();
  }
}

// 表示 → 盤面逆向き turns the board over and back.
TEST_F(GameScenario, TheBoardTurnsOver) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  s.MenuKeys('v', 'd');
  s.turned = true;
  ASSERT_TRUE(s.BoardAgrees()) << "not turned";
  Shot("turned");
  std::optional<WindowInfo> view_menu = s.OpenMenuByMouse(kMenuView);
  ASSERT_TRUE(view_menu);
  desktop().Key("Down");
  desktop().Key("Return");
  s.turned = false;
  ASSERT_TRUE(s.BoardAgrees()) << "not turned back";
}

}  // namespace
}  // namespace kvs::desktop
