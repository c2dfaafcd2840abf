// What a new user meets first: the first record saved lands in a folder made
// for records, and the box that ends a game opens over the main window.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "install_copy.h"
#include "kvshogi_session.h"

namespace kvs::desktop {
namespace {

namespace fs = std::filesystem;
using FirstUseScenario = DesktopTest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr char kSaveTitle[] = "名前を付けて保存";

// The box is centred on the main window: within a few pixels across, and up
// and down within its title bar's height.
AssertionResult CentredOn(const WindowInfo& main, const WindowInfo& box) {
  const Point a = box.frame.center(), b = main.frame.center();
  if (std::abs(a.x - b.x) > 4 || std::abs(a.y - b.y) > box.extents.top + 2) {
    return AssertionFailure() << "the box at " << box.frame << " is not centred on the main window " << main.frame;
  }
  return AssertionSuccess();
}

// The user opens with 7六歩, waits for the computer's reply and resigns: the
// box that ends the game is drawn centred on the main window (placed once it
// is shown: the window manager has had its say by then).
AssertionResult ResignedBoxCentred(Session& s, std::string_view shot) {
  KifuMove move(7, 7, 7, 6, 0, 0, 0, SASHITE_NORMAL);
  if (!s.position.CompleteMove(move)) return AssertionFailure() << "no 7六歩";
  if (AssertionResult r = s.Play(move, Input::kClicks); !r) return r;
  Session::Turn turn;
  if (AssertionResult r = s.WaitForReply(&turn); !r) return r;
  if (turn != Session::Turn::kReply) return AssertionFailure() << "the game ended instead";
  if (AssertionResult r = s.ClickTool(kToolResign); !r) return r;
  std::optional<WindowInfo> box = s.WaitForBox();
  if (!box) return AssertionFailure() << "no box at the game's end";
  ActivateAndSettle(s.desktop(), *box);
  box = s.desktop().FindWindow(box->id);
  const std::optional<WindowInfo> main = s.Main();
  if (!box || !main) return AssertionFailure() << "the box or the main window is gone";
  s.desktop().Shot(shot);
  return CentredOn(*main, *box);
}

// A fresh installation of the user's own (its folder writable): the first
// 名前を付けて保存 starts in the record folder beside the program, made for
// it, so that a bare name is saved there and not among the program's files.
TEST_F(FirstUseScenario, TheFirstSaveStartsInTheRecordFolderMadeForIt) {
  InstallCopy install({"user"});  // as installed: no record folder yet
  const fs::path records = install.folder() / "user";
  ASSERT_FALSE(fs::exists(records));
  Program& kvshogi = Launch(install.executable(), {});
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Desktop& d = desktop();

  d.Key("ctrl+s");
  std::optional<WindowInfo> dialog = s.WaitForBox();
  ASSERT_TRUE(dialog) << "Ctrl+S brought no dialog " << Shot("no-save-dialog");
  EXPECT_EQ(dialog->title, kSaveTitle);
  d.Activate(*dialog);
  d.WaitUntil([&] { return d.ActiveWindow() == dialog->id; });
  EXPECT_TRUE(fs::is_directory(records)) << "the record folder was not made";
  d.Key("ctrl+a");
  d.TypeText("first");
  Shot("save-dialog");
  // Return may first take the name box's completion; then the Save button
  // by its access key.
  d.Key("Return");
  if (!d.WaitForWindowGone(dialog->id, 3000)) d.Key("alt+s");
  ASSERT_TRUE(d.WaitForWindowGone(dialog->id)) << "the save dialog stays " << Shot("save-dialog-stays");
  const fs::path saved = records / "first.bkf";
  EXPECT_TRUE(d.WaitUntil([&] { return fs::exists(saved); }))
      << "not saved in " << records << (fs::exists(install.folder() / "first.bkf") ? " but among the program's files" : "");
  EXPECT_TRUE(s.WaitNoBoxes());
}

// A resignation ends the game with a box over the main window, not in a
// corner of the screen.
TEST_F(FirstUseScenario, TheResultBoxOpensOverTheMainWindow) {
  Desktop& d = desktop();
  ProgramOptions first;
  first.firstStart = true;
  Program& kvshogi = Launch(first);
  // The first start measures the machine, then offers the start menu.
  std::optional<WindowInfo> menu;
  ASSERT_TRUE(d.WaitUntil([&] {
    for (const WindowInfo& w : d.Windows()) {
      if (w.pid == kvshogi.pid() && w.title == "スタートメニュー" && w.mapped) menu = w;
    }
    return menu.has_value();
  })) << Shot("no-start-menu");
  ActivateAndSettle(d, *menu);
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(menu->id));
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  // A game on the clock: one minute for the first player.
  ASSERT_TRUE(s.StartGame([&](const WindowInfo& dialog) -> AssertionResult {
    if (AssertionResult r = TypeFirstPlayersMinutes(d, dialog, "1"); !r) return r;
    d.Key("Return");
    return AssertionSuccess();
  }));
  EXPECT_TRUE(ResignedBoxCentred(s, "result-box"));
  EXPECT_TRUE(s.AnswerResultBox());
  // Nothing of the toolkit's on the way.
  EXPECT_EQ(kvshogi.Stderr(), "");
}

// A second game while the first one's review is still shown: its result box
// too opens over the main window.
TEST_F(FirstUseScenario, TheResultBoxOfASecondGameOpensOverTheMainWindow) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  for (int game = 0; game < 2; ++game) {
    SCOPED_TRACE(game);
    ASSERT_TRUE(s.StartGame());
    EXPECT_TRUE(ResignedBoxCentred(s, game == 0 ? "first-result-box" : "second-result-box"));
    // The review of the first game stays on the screen.
    ASSERT_TRUE(s.AnswerResultBox(game == 0));
  }
}

// ﾍﾙﾌﾟ → ヘルプ where the desktop's opener finds no program for the page (a
// stand-in on PATH that answers as xdg-open then does): the user is told.
TEST_F(FirstUseScenario, HelpThatNoProgramOpensIsTold) {
  InstallCopy install;
  install.WriteOpener("exit 3\n");
  ProgramOptions options;
  options.env.push_back({"PATH", install.PathWithOpener()});
  Program& kvshogi = Launch(install.executable(), options);
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  s.MenuKeys('h', 'h');
  const std::optional<WindowInfo> box = s.WaitForBox(30000);
  ASSERT_TRUE(box) << "nothing told " << Shot("help-silent");
  EXPECT_EQ(box->title, kProgramTitle);
  ActivateAndSettle(desktop(), *box);
  Shot("help-failed");
  desktop().Key("Return");
  EXPECT_TRUE(desktop().WaitForWindowGone(box->id));
}

// An empty argument names no file: the program starts as without one, with
// no message, and writes nothing to its standard error on the way.
TEST_F(FirstUseScenario, AnEmptyArgumentStartsQuietly) {
  ProgramOptions options;
  options.args = {""};
  Program& kvshogi = Launch(options);
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Shot("started");
  EXPECT_TRUE(s.Boxes().empty()) << "a box at the start " << Shot("box-at-start");
  ASSERT_TRUE(kvshogi.Signal(SIGTERM));
  const std::optional<ExitStatus> status = kvshogi.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(kvshogi.Stderr(), "");
}

}  // namespace
}  // namespace kvs::desktop
