// The main frame with what the toolkit brings along: its own dialogs when
// the session ends, the menu bar's keys from the panes, the size keys on a
// screen smaller than the size, and the clocks of a record opened after a
// timed game.
#include <csignal>
#include <filesystem>

#include "kvshogi_session.h"

namespace kvs::desktop {
namespace {

namespace fs = std::filesystem;
using FrameScenario = DesktopTest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

fs::path Fixture(const char* name) { return fs::path(KVS_RECORD_FIXTURES) / name; }

// The main window has the keyboard.
void FocusMain(Session& s) {
  s.desktop().Activate(s.main());
  s.desktop().WaitUntil([&] { return s.desktop().ActiveWindow() == s.main().id; }, 5000);
}


// The session ends (SIGTERM) while one of the toolkit's own dialogs is open:
// the program cancels it and ends in order, exit status 0 and the settings
// written, without anyone closing the dialog.
TEST_F(FrameScenario, SigtermEndsTheProgramUnderTheToolkitsDialogs) {
  // By the shortcut or by the file menu's item.
  const struct {
    const char* name;
    const char* key;
    char item;
  } dialogs[] = {{"open", "ctrl+o", 0}, {"save", nullptr, 'a'}, {"page-setup", nullptr, 'r'}, {"print", "ctrl+p", 0}};
  for (const auto& dialog : dialogs) {
    SCOPED_TRACE(dialog.name);
    ProgramOptions options;
    options.args = {Fixture("even_game.kif").string()};
    Program& kvshogi = Launch(options);
    Session s(desktop(), kvshogi);
    ASSERT_TRUE(s.Open());
    if (dialog.key != nullptr) {
      FocusMain(s);
      desktop().Key(dialog.key);
    } else {
      s.MenuKeys('f', dialog.item);
    }
    const std::optional<WindowInfo> box = s.WaitForBox();
    ASSERT_TRUE(box) << "no dialog";
    ASSERT_TRUE(desktop().WaitUntil([&] {
      const std::optional<WindowInfo> now = desktop().FindWindow(box->id);
      return now && now->mapped;
    }));
    // For the picture only: the dialog drawn and at rest.
    WaitNoMenu(desktop(), kvshogi.pid(), 5000);
    Image last;
    desktop().WaitUntil(
        [&] {
          const Image now = desktop().Capture(box->client);
          const bool steady = now.DistinctColours(now.Bounds()) > 16 && !now.Differs(last, now.Bounds());
          last = now;
          return steady;
        },
        5000);
    Shot(std::string(dialog.name) + "-open");
    ASSERT_TRUE(kvshogi.Signal(SIGTERM));
    const std::optional<ExitStatus> status = kvshogi.WaitExit();
    ASSERT_TRUE(status) << "still running after SIGTERM " << Shot(std::string(dialog.name) + "-stays");
    EXPECT_FALSE(status->signalled) << *status;
    EXPECT_EQ(status->code, 0);
    const std::optional<std::string> settings = kvshogi.ReadFile(".config/kvshogi/settings.ini");
    ASSERT_TRUE(settings);
    EXPECT_NE(settings->find("@window@pos="), std::string::npos) << *settings;
  }
}

// With the move list focused, Alt and a menu title's letter opens that menu
// of the main window's bar, as in the main window.
TEST_F(FrameScenario, MenuKeysReachTheMenuBarFromTheMoveList) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  std::optional<WindowInfo> pane;
  ASSERT_TRUE(desktop().WaitUntil([&] { return (pane = s.Pane(kKifuPaneTitle)).has_value(); }));
  const struct {
    const char* key;
    Menu menu;
  } keys[] = {{"alt+f", kMenuFile}, {"alt+g", kMenuGame}, {"alt+e", kMenuEdit}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    desktop().Click(pane->client.x + pane->client.width / 2, pane->client.y + 8);
    ASSERT_TRUE(desktop().WaitUntil([&] { return desktop().ActiveWindow() == pane->id; }))
        << "the move list did not take the focus";
    desktop().Key(k.key);
    const std::optional<WindowInfo> menu = WaitForMenu(desktop(), kvshogi.pid());
    ASSERT_TRUE(menu) << "no menu " << Shot(std::string("no-menu-") + k.key);
    Shot(std::string("menu-") + k.key);
    EXPECT_NEAR(menu->client.x, s.layout().menu_x.at(k.menu), 4) << "another menu opened";
    desktop().Key("Escape");
    ASSERT_TRUE(WaitNoMenu(desktop(), kvshogi.pid()));
  }
  // The pane is still there: Escape closed the menu only.
  EXPECT_TRUE(s.Pane(kKifuPaneTitle));
}

// 1600x1200 by its keys on a 1280x1024 screen: the frame stays within the
// screen, and the move list stands where ウィンドウ再配置 puts it, off the
// upper clock.
TEST_F(FrameScenario, TheSizeKeysKeepTheFrameOnTheScreenAndThePanesInPlace) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.Pane(kKifuPaneTitle));
  const Rect screen = desktop().screen();
  // The frame may start maximized: 1024x744 first, then 1600x1200.
  FocusMain(s);
  desktop().Key("ctrl+shift+alt+3");
  std::optional<WindowInfo> main;
  ASSERT_TRUE(desktop().WaitUntil([&] {
    main = s.Main();
    return main && main->frame.width == 1024 && !main->maximized();
  })) << "1024x744 did not come";
  FocusMain(s);
  desktop().Key("ctrl+shift+alt+6");
  ASSERT_TRUE(desktop().WaitUntil([&] {
    main = s.Main();
    return main && main->frame.width != 1024;
  })) << "the size key changed nothing";
  // At rest: the frame and the list the same in two looks in a row.
  std::optional<WindowInfo> pane;
  Rect last_frame, last_pane;
  desktop().WaitUntil([&] {
    main = s.Main();
    pane = s.Pane(kKifuPaneTitle);
    if (!main || !pane) return false;
    const bool steady = main->frame == last_frame && pane->frame == last_pane;
    last_frame = main->frame;
    last_pane = pane->frame;
    return steady;
  });
  ASSERT_TRUE(main && pane);
  Shot("1600x1200");
  EXPECT_GE(main->frame.x, screen.x) << main->frame;
  EXPECT_GE(main->frame.y, screen.y) << main->frame;
  EXPECT_LE(main->frame.right(), screen.right()) << main->frame;
  EXPECT_LE(main->frame.bottom(), screen.bottom()) << main->frame;

  std::string why;
  const std::optional<MainLayout> layout = FindMainLayout(desktop(), *main, &why);
  ASSERT_TRUE(layout) << why;
  const Image shown = desktop().Capture();
  const std::optional<Rect> upper_clock = ClockPanel(shown, layout->view, false);
  ASSERT_TRUE(upper_clock) << "the upper clock is not to be seen";
  EXPECT_TRUE(pane->frame.Intersect(*upper_clock).empty()) << "the list " << pane->frame << " covers the clock "
                                                            << *upper_clock;

  // ウィンドウ再配置 leaves the list where it is.
  const Rect placed = pane->frame;
  s.MenuKeys('v', 'r');
  ASSERT_TRUE(WaitNoMenu(desktop(), kvshogi.pid()));
  last_pane = {};
  desktop().WaitUntil([&] {
    pane = s.Pane(kKifuPaneTitle);
    if (!pane) return false;
    const bool steady = pane->frame == last_pane;
    last_pane = pane->frame;
    return steady;
  });
  ASSERT_TRUE(pane);
  Shot("rearranged");
  EXPECT_EQ(pane->frame, placed) << "the list was not in its place";
}

// 640x480 with the toolkit's texts a quarter larger than usual (taller
// bars): the board view still holds its whole drawing, the lower name plate
// above the status bar, and the view's foot shows the surround. The view
// keeps its place in the client area, between the bars.
TEST_F(FrameScenario, TheSmallestSizeShowsTheWholeDrawing) {
  ProgramOptions options;
  options.env = {{"GDK_DPI_SCALE", "1.25"}};
  // A window left at 800x600, not maximized, by the run before.
  options.files = {{".config/kvshogi/settings.ini",
                    std::string(kMeasuredSettings) + "[@settings]\n@window@pos=0:1:-1:-1:-1:-1:100:100:900:700\n"}};
  Program& kvshogi = Launch(options);
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  const Rect screen = desktop().screen();
  const WindowInfo& main = s.main();
  const Rect& view = s.layout().view;
  const int view_left = view.x - main.client.x;
  const int view_top = view.y - main.client.y;
  const int view_margin = main.client.right() - view.right();
  const int below_view = main.client.bottom() - view.bottom();
  FocusMain(s);
  desktop().Key("ctrl+shift+alt+1");
  Rect foot;
  std::optional<WindowInfo> now;
  const bool whole = desktop().WaitUntil([&] {
    now = s.Main();
    if (!now || now->frame.width != 640) return false;
    const Rect shown{now->client.x + view_left, now->client.y + view_top,
                     now->client.width - view_left - view_margin, now->client.height - view_top - below_view};
    foot = {shown.x + shown.width / 2, shown.bottom() - 2, shown.width / 2, 2};
    const Image picture = desktop().Capture(foot);
    return picture.Fraction(picture.Bounds(), IsSurround) > 0.9;
  });
  EXPECT_TRUE(whole) << "the drawing is cut at the view's foot " << foot << " " << Shot("640x480-cut");
  Shot("640x480");
  ASSERT_TRUE(now);
  EXPECT_LE(now->frame.bottom(), screen.bottom()) << now->frame;
  // Nothing of the toolkit's complains of a layout too small.
  EXPECT_EQ(kvshogi.Stderr(), "");
}

// After a game with a time setting, a record opened from a file shows the
// free clocks (今回, 消費) as at the start, also while it is stepped
// through.
TEST_F(FrameScenario, ARecordOpenedAfterATimedGameShowsFreeClocks) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_EQ(ClockLabelRows(s), 2);
  ASSERT_TRUE(s.StartGame([&](const WindowInfo& dialog) -> AssertionResult {
    if (AssertionResult r = TypeFirstPlayersMinutes(desktop(), dialog, "10"); !r) return r;
    desktop().Key("Return");
    return AssertionSuccess();
  }));
  ASSERT_TRUE(desktop().WaitUntil([&] { return ClockLabelRows(s) == 3; })) << "the game has no time setting";
  KifuMove pawn(7, 7, 7, 6, 0, 0, 0, SASHITE_NORMAL);
  ASSERT_TRUE(s.position.CompleteMove(pawn));
  ASSERT_TRUE(s.Play(pawn, Input::kClicks));
  Session::Turn turn;
  ASSERT_TRUE(s.WaitForReply(&turn));
  ASSERT_TRUE(s.ClickTool(kToolResign));
  ASSERT_TRUE(s.AnswerResultBox());
  Shot("timed-game-over");

  const fs::path record = Fixture("even_game.kif");
  FocusMain(s);
  desktop().Key("ctrl+o");
  std::optional<WindowInfo> dialog = s.WaitForBox();
  ASSERT_TRUE(dialog) << "no open dialog";
  desktop().Activate(*dialog);
  desktop().WaitUntil([&] { return desktop().ActiveWindow() == dialog->id; }, 5000);
  desktop().Key("ctrl+l");
  desktop().TypeText(record.string());
  desktop().Key("Return");
  if (!desktop().WaitForWindowGone(dialog->id, 3000)) desktop().Key("alt+o");
  ASSERT_TRUE(desktop().WaitForWindowGone(dialog->id)) << "the open dialog stays";
  // The game's record is not saved.
  ASSERT_TRUE(desktop().WaitUntil([&] {
    const std::optional<WindowInfo> now = s.Main();
    return !s.Boxes().empty() || (now && now->title.rfind("even_game.kif", 0) == 0);
  }));
  if (const std::optional<WindowInfo> question = s.WaitForBox(0)) {
    desktop().Activate(*question);
    desktop().Key("alt+n");
    ASSERT_TRUE(desktop().WaitForWindowGone(question->id)) << "the save question stays";
  }
  ASSERT_TRUE(desktop().WaitUntil([&] {
    const std::optional<WindowInfo> now = s.Main();
    return now && now->title.rfind("even_game.kif", 0) == 0;
  })) << "the record did not open";
  EXPECT_TRUE(desktop().WaitUntil([&] { return ClockLabelRows(s) == 2; }, 30000))
      << "the clock of the game stays " << Shot("opened");
  Shot("opened");
  // Three moves on, as the board shows them: ７六歩, ３四歩, ２六歩.
  KifuPosition third;
  third.SetInitial(0);
  const int plies[][4] = {{7, 7, 7, 6}, {3, 3, 3, 4}, {2, 7, 2, 6}};
  for (const auto& p : plies) {
    KifuMove m(p[0], p[1], p[2], p[3], 0, 0, 0, SASHITE_NORMAL);
    ASSERT_TRUE(third.CompleteMove(m) && third.MakeMove(m) != 0);
  }
  for (int step = 0; step < 3; ++step) ASSERT_TRUE(s.ClickTool(kToolNext));
  std::string why;
  ASSERT_TRUE(desktop().WaitUntil([&] { return s.reader().Shows(desktop().Capture(), third, false, &why); }))
      << "the third move is not shown: " << why;
  EXPECT_TRUE(desktop().WaitUntil([&] { return ClockLabelRows(s) == 2; }, 30000))
      << "stepping brought the game's clock back " << Shot("stepped");
  Shot("stepped");
}

}  // namespace
}  // namespace kvs::desktop
