// kvshogi started as a new user: its board window comes up drawn, the toolkit
// has nothing to complain about, and SIGTERM ends it in order.
#include <signal.h>

#include <cstdio>
#include <sstream>

#include "desktop.h"
#include "kvshogi_session.h"

namespace kvs::desktop {
namespace {

using StartTest = DesktopTest;

TEST_F(StartTest, ShowsTheBoardAndEndsInOrderOnSigterm) {
  Program& kvshogi = Launch();
  const int pid = kvshogi.pid();
  // The first window it shows besides its panes: a message box here means a
  // failed start.
  std::optional<WindowInfo> first =
      desktop().WaitForWindow([pid](const WindowInfo& w) { return w.managed && w.pid == pid && !IsPane(w); });
  ASSERT_TRUE(first) << kvshogi.Stderr();
  ASSERT_EQ(first->type, "NORMAL") << "instead of the main window: " << *first;
  std::optional<WindowInfo> main = WaitForMainWindow(kvshogi);
  ASSERT_TRUE(main);
  EXPECT_NE(main->title.find("翠嶺将棋"), std::string::npos) << main->title;
  EXPECT_TRUE(main->decorated());
  EXPECT_TRUE(desktop().WaitUntil([&] { return desktop().ActiveWindow() == main->id; }));

  // Drawn: the middle of the window holds the board (wood, lines, men),
  // not a plain background.
  const Rect middle{main->client.x + main->client.width / 3, main->client.y + main->client.height / 3,
                    main->client.width / 3, main->client.height / 3};
  std::size_t colours = 0;
  EXPECT_TRUE(desktop().WaitUntil([&] {
    colours = desktop().Capture().DistinctColours(middle);
    return colours >= 200;
  })) << colours << " colours in " << middle;
  Shot("board");
  for (const WindowInfo& w : desktop().TopLevels()) {
    if (w.pid == pid && !IsPane(w)) {
      EXPECT_EQ(w.id, main->id) << "another window: " << w;
    }
  }

  ASSERT_TRUE(kvshogi.Signal(SIGTERM));
  std::optional<ExitStatus> status = kvshogi.WaitExit();
  ASSERT_TRUE(status) << "still running after SIGTERM";
  EXPECT_FALSE(status->signalled) << *status;
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(desktop().WaitForWindowGone(main->id));
  EXPECT_TRUE(kvshogi.ReadFile(".config/kvshogi/settings.ini")) << "settings are saved on the way out";

  const std::string errors = kvshogi.Stderr();
  EXPECT_EQ(errors.find("Gtk-CRITICAL"), std::string::npos) << errors;
}

// Every menu opens by its access key and by a click on its title, and every
// tool-bar button takes the pointer (its tip shows); a disabled window takes
// neither.
TEST_F(StartTest, MenusOpenByKeysAndByMouseAndEveryToolShowsItsTip) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());  // opens the menus with Alt+F and the arrow keys
  ASSERT_EQ(s.layout().tools.size(), static_cast<std::size_t>(kToolCount));
  const int pid = kvshogi.pid();
  auto menu_at = [&](int x) {
    return WaitForMenu(desktop(), pid, [x](const WindowInfo& w) { return w.client.x == x; }, 10000);
  };
  auto no_menu = [&] { return WaitNoMenu(desktop(), pid); };
  const char keys[] = {'f', 'g', 'e', 'v', 'h'};
  for (int m = kMenuFile; m <= kMenuHelp; ++m) {
    SCOPED_TRACE(keys[m]);
    desktop().Key(std::string("alt+") + keys[m]);
    EXPECT_TRUE(menu_at(s.layout().menu_x[static_cast<std::size_t>(m)])) << "by its key";
    desktop().Key("Escape");
    ASSERT_TRUE(no_menu());
    EXPECT_TRUE(s.OpenMenuByMouse(static_cast<Menu>(m))) << "by a click";
    if (m == kMenuGame) Shot("game-menu");
    desktop().Key("Escape");
    ASSERT_TRUE(no_menu());
  }
  for (int t = 0; t < kToolCount; ++t) {
    SCOPED_TRACE(t);
    const Point at = s.layout().tools[static_cast<std::size_t>(t)];
    // The pointer rests on the button (a tip waits for a resting pointer),
    // and now and then moves a little, as a hand does.
    int polls = 0;
    EXPECT_TRUE(desktop().WaitUntil([&] {
      if (polls++ % 40 == 0) desktop().MoveMouse(at.x + (polls / 40) % 3 - 1, at.y);
      for (const WindowInfo& w : desktop().Popups()) {
        if (w.type == "TOOLTIP" && std::abs(w.client.center().x - at.x) < 120 && w.client.y > at.y) return true;
      }
      return false;
    })) << "no tip for the button at " << at;
  }
  // In record viewing the start menu's button is on, the game's are off.
  EXPECT_TRUE(s.ToolEnabled(kToolMenu));
  EXPECT_FALSE(s.ToolEnabled(kToolResign));
  EXPECT_FALSE(s.ToolEnabled(kToolHint));
  desktop().MoveMouse(desktop().screen().right() - 1, desktop().screen().bottom() - 1);
}

// The restore rectangle in "@window@pos": ten numbers, the last four the
// normal rectangle.
std::optional<Rect> StoredNormalRect(const std::string& settings) {
  const std::size_t at = settings.find("@window@pos=");
  if (at == std::string::npos) return std::nullopt;
  int v[10];
  if (std::sscanf(settings.c_str() + at + 12, "%d:%d:%d:%d:%d:%d:%d:%d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5], &v[6], &v[7], &v[8], &v[9]) != 10) {
    return std::nullopt;
  }
  return Rect{v[6], v[7], v[8] - v[6], v[9] - v[7]};
}

// The first start is maximised over a 640 x 480 restore size: restoring it
// gives a usable window, not a stub, and so does the next start.
TEST_F(StartTest, RestoredAndMaximisedAgainOnTheFirstAndTheNextStart) {
  std::string settings;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    ProgramOptions options;
    if (start == 1) options.files = {{".config/kvshogi/settings.ini", settings}};
    Program& kvshogi = Launch(options);
    std::optional<WindowInfo> main = WaitForMainWindow(kvshogi);
    ASSERT_TRUE(main);
    ASSERT_TRUE(desktop().WaitUntil([&] {
      main = desktop().FindWindow(main->id);
      return main && main->maximized();
    })) << "not maximised";
    desktop().DoubleClickTitleBar(*main);
    ASSERT_TRUE(desktop().WaitUntil([&] {
      main = desktop().FindWindow(main->id);
      return main && !main->maximized();
    })) << "not restored";
    // The board is laid out again for the smaller window, whole.
    EXPECT_TRUE(desktop().WaitUntil([&] {
      main = desktop().FindWindow(main->id);
      if (!main) return false;
      std::optional<BoardGeometry> board = FindBoard(desktop().Capture(), main->client);
      return board && main->client.Intersect(board->grid) == board->grid;
    })) << "the board does not fit the restored window";
    Shot("restored");
    EXPECT_GE(main->frame.width, 640) << *main;
    EXPECT_GE(main->frame.height, 480) << *main;
    desktop().Maximize(*main, true);
    ASSERT_TRUE(desktop().WaitUntil([&] {
      main = desktop().FindWindow(main->id);
      return main && main->maximized();
    })) << "not maximised again";
    // ﾌｧｲﾙ → ｱﾌﾟﾘｹｰｼｮﾝの終了
    Session s(desktop(), kvshogi);
    s.MenuKeys('f', 'x');
    std::optional<ExitStatus> status = kvshogi.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    settings = kvshogi.ReadFile(".config/kvshogi/settings.ini").value_or("");
    std::optional<Rect> normal = StoredNormalRect(settings);
    ASSERT_TRUE(normal) << settings;
    EXPECT_GE(normal->width, 640) << settings;
    EXPECT_GE(normal->height, 480) << settings;
  }
}

}  // namespace
}  // namespace kvs::desktop
