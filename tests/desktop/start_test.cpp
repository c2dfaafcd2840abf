// kvshogi started as a new user: its board window comes up drawn, the toolkit
// has nothing to complain about, and SIGTERM ends it in order.
#include <signal.h>

#include "desktop.h"

namespace kvs::desktop {
namespace {

using StartTest = DesktopTest;

TEST_F(StartTest, ShowsTheBoardAndEndsInOrderOnSigterm) {
  Program& kvshogi = Launch();
  const int pid = kvshogi.pid();
  // The first window it shows: a message box here means a failed start.
  std::optional<WindowInfo> first =
      desktop().WaitForWindow([pid](const WindowInfo& w) { return w.managed && w.pid == pid; });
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
    if (w.pid == pid) {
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

}  // namespace
}  // namespace kvs::desktop
