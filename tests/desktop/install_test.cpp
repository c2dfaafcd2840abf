// The installed kvshogi as the desktop starts it: through <prefix>/bin/kvshogi
// from a working folder of its own with a record named on the command line,
// and a second start that hands its record to the program already running,
// as a file manager does when a record is opened while kvshogi runs.
// The build tree is installed once into a temporary prefix for these tests.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "kvshogi_session.h"
#include "process.h"
#include "records/game_state.h"
#include "records/kifu_record.h"

namespace kvs::desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr char kTitleTail[] = " - ";
constexpr char kUntitled[] = "無題";

// The build tree this kvshogi was built in: the folder above it that holds
// CMakeCache.txt.
std::optional<fs::path> BuildTree() {
  for (fs::path at = fs::path(KVS_PROGRAM).parent_path(); !at.empty() && at != at.root_path(); at = at.parent_path()) {
    if (fs::exists(at / "CMakeCache.txt")) return at;
  }
  return std::nullopt;
}

// The cmake that configured the tree.
std::string CmakeOf(const fs::path& tree) {
  std::ifstream cache(tree / "CMakeCache.txt");
  const std::string key = "CMAKE_COMMAND:INTERNAL=";
  for (std::string line; std::getline(cache, line);) {
    if (line.starts_with(key)) return line.substr(key.size());
  }
  return "cmake";
}

// `cmake --install` of the build tree into a temporary prefix (its own
// component manifest, so that it does not race an install test writing the
// tree's install_manifest.txt).
class InstalledTree {
 public:
  InstalledTree() : folder_(detail::MakeTempFolder("kvs-installed-")), prefix_(folder_ / "prefix") {
    const std::optional<fs::path> tree = BuildTree();
    if (!tree) {
      error_ = "no build tree above " + std::string(KVS_PROGRAM);
      return;
    }
    fs::create_directories(folder_ / "home");
    detail::ChildSetup setup;
    setup.argv = {CmakeOf(*tree), "--install", tree->string(), "--prefix", prefix_.string(), "--component",
                  "Unspecified"};
    setup.env = detail::Environment({{"HOME", (folder_ / "home").string()}},
                                    {"DESTDIR", "XDG_DATA_HOME", "XDG_DATA_DIRS"});
    setup.out_path = (folder_ / "install.log").string();
    const std::optional<int> status = detail::WaitPid(detail::Spawn(setup), 5 * kGuardMs);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
      error_ = "cmake --install failed (build the whole tree first):\n" + detail::Tail(folder_ / "install.log");
    }
  }
  ~InstalledTree() {
    if (detail::KeepFiles()) return;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  InstalledTree(const InstalledTree&) = delete;
  InstalledTree& operator=(const InstalledTree&) = delete;

  const std::string& error() const { return error_; }
  std::string program() const { return (prefix_ / "bin" / "kvshogi").string(); }

 private:
  fs::path folder_;
  fs::path prefix_;
  std::string error_;
};

// A handicap record of the record library's fixtures written as KI2: its
// bytes, and the record as read back from them.
struct Ki2Record {
  std::string bytes;
  std::unique_ptr<GameState> game;
};

std::optional<Ki2Record> MakeKi2(const char* fixture) {
  const fs::path from = fs::path(__FILE__).parent_path().parent_path() / "records" / "data" / fixture;
  const fs::path folder = detail::MakeTempFolder("kvs-ki2-");
  const fs::path path = folder / "record.ki2";
  Ki2Record out;
  GameState source;
  int format = 0;
  bool ok = source.OpenFile(from.string().c_str(), format, false);
  format = KIFU_FORMAT_KI2;
  ok = ok && source.SaveFile(path.string().c_str(), format);
  if (ok) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out.bytes = bytes.str();
    out.game = std::make_unique<GameState>();
    format = 0;
    ok = out.game->OpenFile(path.string().c_str(), format, false);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (!ok) return std::nullopt;
  return out;
}

class InstallScenario : public DesktopTest {
 protected:
  static void SetUpTestSuite() { tree_ = std::make_unique<InstalledTree>(); }
  static void TearDownTestSuite() { tree_.reset(); }

  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_TRUE(tree_->error().empty()) << tree_->error();
  }

  // The installed program, started in its HOME with `options`.
  Program& LaunchInstalled(const ProgramOptions& options = {}) { return Launch(tree_->program(), options); }

  static std::unique_ptr<InstalledTree> tree_;
};

std::unique_ptr<InstalledTree> InstallScenario::tree_;

// Started through bin/kvshogi from its HOME (not the program's folder) with
// a relative record path; names with a letter CP932 lacks and without Latin
// letters open as well.
TEST_F(InstallScenario, TheInstalledProgramOpensTheRecordNamedOnItsCommandLine) {
  const struct {
    const char* fixture;
    const char* path;  // relative to the program's working folder
    const char* name;
  } cases[] = {
      {"hisha_ochi.csa", "records/hisha_ochi.ki2", "hisha_ochi.ki2"},
      {"kaku_ochi.csa", "棋譜/café.ki2", "café.ki2"},
      {"kyo_ochi.csa", "香落ち.ki2", "香落ち.ki2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Ki2Record> record = MakeKi2(c.fixture);
    ASSERT_TRUE(record) << c.fixture;
    ProgramOptions options;
    options.files = {{c.path, record->bytes}};
    options.args = {c.path};
    Program& kvshogi = LaunchInstalled(options);
    Session s(desktop(), kvshogi);
    ASSERT_TRUE(s.Open());
    EXPECT_TRUE(s.ShowsFileStart(c.name, *record->game->position));
    Shot(std::string("opened-") + c.fixture);
    EXPECT_TRUE(s.Boxes().empty());
    ASSERT_TRUE(kvshogi.Signal(SIGTERM));
    const std::optional<ExitStatus> status = kvshogi.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->signalled) << *status;
    EXPECT_TRUE(desktop().WaitForWindowGone(s.main().id));
  }
}

// A second start, from another working folder with a relative path, ends at
// once and the running program opens its record; in a game the program says
// it opens records only in record viewing and the game goes on; a record not
// saved brings the question first.
TEST_F(InstallScenario, ASecondStartHandsItsRecordToTheRunningProgram) {
  Program& first = LaunchInstalled();
  Session s(desktop(), first);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(desktop().WaitUntil([&] {
    const std::optional<WindowInfo> main = s.Main();
    return main && main->title.starts_with(std::string(kUntitled) + kTitleTail);
  }));

  // The second start shares the first's runtime folder (the same user's
  // session) but not its HOME or working folder.
  const auto second_start = [&](const char* path, const std::string& bytes) -> AssertionResult {
    ProgramOptions options;
    options.files = {{path, bytes}};
    options.args = {path};
    options.env = {{"XDG_RUNTIME_DIR", (first.home() / "run").string()}};
    Program& second = LaunchInstalled(options);
    const std::optional<ExitStatus> status = second.WaitExit();
    if (!status) return AssertionFailure() << "the second start runs on";
    if (status->signalled || status->code != 0) {
      return AssertionFailure() << "the second start ended with " << *status << ": " << second.Stderr();
    }
    return AssertionSuccess();
  };

  const std::optional<Ki2Record> hisha = MakeKi2("hisha_ochi.csa");
  const std::optional<Ki2Record> kaku = MakeKi2("kaku_ochi.csa");
  const std::optional<Ki2Record> kyo = MakeKi2("kyo_ochi.csa");
  ASSERT_TRUE(hisha && kaku && kyo);
  ASSERT_TRUE(second_start("records/hisha_ochi.ki2", hisha->bytes));
  EXPECT_TRUE(s.ShowsFileStart("hisha_ochi.ki2", *hisha->game->position));
  Shot("handed-on");
  EXPECT_TRUE(s.Boxes().empty());

  // In a game: refused with a message, and the game goes on.
  ASSERT_TRUE(s.StartGame());
  ASSERT_TRUE(second_start("records/kaku_ochi.ki2", kaku->bytes));
  std::optional<WindowInfo> box = s.WaitForBox();
  ASSERT_TRUE(box) << "no message for a record handed on in a game";
  EXPECT_EQ(box->title, kProgramTitle);
  Shot("refused-in-game");
  desktop().Activate(*box);
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitForWindowGone(box->id));
  EXPECT_FALSE(s.ModeIsViewing()) << "the game ended";
  EXPECT_TRUE(s.BoardAgrees()) << "the board left the game";

  // A move and the resignation leave a game record not saved.
  KifuMove move(7, 7, 7, 6, 0, 0, 0, SASHITE_NORMAL);
  ASSERT_TRUE(s.position.CompleteMove(move));
  ASSERT_TRUE(s.Play(move, Input::kClicks));
  Session::Turn turn;
  ASSERT_TRUE(s.WaitForReply(&turn));
  ASSERT_EQ(turn, Session::Turn::kReply);
  ASSERT_TRUE(s.ClickTool(kToolResign));
  ASSERT_TRUE(s.AnswerResultBox());

  ASSERT_TRUE(second_start("香落ち.ki2", kyo->bytes));
  box = s.WaitForBox();
  ASSERT_TRUE(box) << "no question before the record not saved is replaced";
  EXPECT_EQ(box->title, kProgramTitle);
  Shot("save-question");
  // Nothing is replaced while the question is open.
  const std::optional<WindowInfo> asking = s.Main();
  EXPECT_TRUE(asking && asking->title.starts_with(std::string(kUntitled) + kTitleTail))
      << (asking ? asking->title : "no main window");
  desktop().Activate(*box);
  desktop().Key("alt+n");  // No: not saved
  ASSERT_TRUE(desktop().WaitForWindowGone(box->id)) << "the box has no No button: not the question";
  EXPECT_TRUE(s.ShowsFileStart("香落ち.ki2", *kyo->game->position));
  Shot("replaced");
  EXPECT_TRUE(s.WaitNoBoxes());
}

}  // namespace
}  // namespace kvs::desktop
