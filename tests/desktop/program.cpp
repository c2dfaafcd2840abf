/*
 * Runs the program under test in a throwaway home folder and gives the tests their fixture. A
 * Program lays out the folder, builds the child's environment and spawns it; whichever of Reap or
 * WaitExit first sees the end stores it in exit_, and from then on the pid is neither waited for
 * nor signalled. The fixture shares one Desktop among its tests and owns the launched programs in
 * programs_, which TearDown destroys before it waits for their windows to go.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "desktop.h"
#include "process.h"

namespace kvs::desktop {

namespace fs = std::filesystem;
using namespace detail;

Program::Program(const Desktop& desktop, const std::string& executable, const ProgramOptions& options) {
  folder_ = MakeTempFolder("kvs-program-");
  home_ = folder_ / "home";
  for (const char* sub : {".config", ".local/share", ".cache", "run"}) fs::create_directories(home_ / sub);
  fs::permissions(home_, fs::perms::owner_all);
  // The default option replaces the mode, leaving exactly rwx for the owner, as the XDG
  // specification demands of a runtime directory.
  fs::permissions(home_ / "run", fs::perms::owner_all);
  std::vector<std::pair<std::string, std::string>> files = options.files;
  const bool settingsGiven = std::any_of(files.begin(), files.end(), [](const auto& f) {
    return f.first == ".config/kvshogi/settings.ini";
  });
  // A settings file given by the test wins over the measured one; with firstStart and none given,
  // the program finds no settings at all.
  if (!options.firstStart && !settingsGiven) files.emplace_back(".config/kvshogi/settings.ini", kMeasuredSettings);
  for (const auto& [relative, content] : files) {
    const fs::path file = home_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }

  std::vector<std::pair<std::string, std::string>> set = {
      {"DISPLAY", desktop.display_name()},
      {"HOME", home_.string()},
      {"XDG_CONFIG_HOME", (home_ / ".config").string()},
      {"XDG_DATA_HOME", (home_ / ".local/share").string()},
      {"XDG_CACHE_HOME", (home_ / ".cache").string()},
      {"XDG_RUNTIME_DIR", (home_ / "run").string()},
      {"LANG", "C.UTF-8"},
      {"KVS_AUDIO", "null"}};
  // A developer's own display needs the cookie from the real HOME.
  const char* cookie = std::getenv("XAUTHORITY");
  const char* real_home = std::getenv("HOME");
  // The child gets a new HOME, so Xlib's default lookup of .Xauthority there would find nothing. A
  // non-empty XAUTHORITY needs no entry, as Environment passes it on.
  if ((cookie == nullptr || cookie[0] == '\0') && real_home != nullptr &&
      fs::exists(fs::path(real_home) / ".Xauthority")) {
    set.emplace_back("XAUTHORITY", (fs::path(real_home) / ".Xauthority").string());
  }
  // Appended last because Environment lets the later entry win: a test's LANG replaces C.UTF-8
  // above.
  set.insert(set.end(), options.env.begin(), options.env.end());

  ChildSetup setup;
  setup.argv.push_back(executable);
  setup.argv.insert(setup.argv.end(), options.args.begin(), options.args.end());
  // LC_ALL and LANGUAGE would take precedence over the LANG set above.
  setup.env = Environment(set, {"LC_ALL", "LANGUAGE", "XDG_STATE_HOME", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"});
  setup.cwd = home_.string();
  setup.out_path = (folder_ / "stdout.txt").string();
  setup.err_path = (folder_ / "stderr.txt").string();
  // The destructor's kill(-pid_) needs a process group whose id is the child's pid.
  setup.own_group = true;
  try {
    pid_ = Spawn(setup);
  } catch (...) {
    // No destructor runs when a constructor throws, so the folder is removed here; the error_code
    // keeps a failed removal from hiding the spawn error.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    throw;
  }
}

Program::~Program() {
  // A reaped pid may already belong to another process, so nothing is killed once exit_ is set.
  if (!exit_) {
    kill(-pid_, SIGKILL);  // its group: helpers it started go too
    Reap(true);
  }
  if (!KeepFiles()) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

bool Program::Reap(bool block) {
  if (exit_) return true;
  int status = 0;
  std::optional<int> ended;
  if (block) {
    // A signal caught by the test process can interrupt the wait, which then starts again.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended = status;
  } else {
    ended = WaitPid(pid_, 0);
  }
  if (!ended) return false;
  // A child ended by SIGKILL gives {true, 9}, one that returns 3 gives {false, 3}.
  exit_ = WIFSIGNALED(*ended) ? ExitStatus{true, WTERMSIG(*ended)} : ExitStatus{false, WEXITSTATUS(*ended)};
  return true;
}

// Reaches the program alone, not its group as the destructor does.
bool Program::Signal(int signal) { return !exit_ && kill(pid_, signal) == 0; }

std::optional<ExitStatus> Program::WaitExit(int guard_ms) {
  if (!exit_) {
    if (std::optional<int> status = WaitPid(pid_, guard_ms)) {
      exit_ = WIFSIGNALED(*status) ? ExitStatus{true, WTERMSIG(*status)} : ExitStatus{false, WEXITSTATUS(*status)};
    }
  }
  return exit_;
}

bool Program::Running() { return !Reap(false); }

std::optional<std::string> Program::ReadFile(const std::string& relative) const {
  const fs::path path = home_ / relative;
  if (!fs::is_regular_file(path)) return std::nullopt;
  return ReadText(path);
}

std::string Program::Stdout() const { return ReadText(folder_ / "stdout.txt"); }
std::string Program::Stderr() const { return ReadText(folder_ / "stderr.txt"); }

// ---- fixture

Desktop& DesktopTest::desktop() {
  static std::unique_ptr<Desktop> shared;
  static std::string failure;
  // A failed start is remembered, so later calls throw the same message without trying again.
  if (shared == nullptr && failure.empty()) {
    auto made = std::make_unique<Desktop>();
    try {
      made->Start();
      shared = std::move(made);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (shared == nullptr) throw std::runtime_error("no desktop: " + failure);
  return *shared;
}

void DesktopTest::SetUp() {
  Desktop& d = desktop();
  d.MoveMouse(d.screen().right() - 1, d.screen().bottom() - 1);  // hovers nothing
}

void DesktopTest::TearDown() {
  std::vector<int> pids;
  // Noted now, because the Program objects are gone when the windows are checked below.
  for (const auto& p : programs_) pids.push_back(p->pid());
  Desktop* shared = nullptr;
  try {
    shared = &desktop();
  } catch (const std::exception&) {
    programs_.clear();
    return;  // SetUp said why
  }
  Desktop& d = *shared;
  // Comes before programs_.clear(), while the windows of programs still running can be pictured.
  if (HasFailure()) {
    d.Shot("failure");
    for (const WindowInfo& w : d.TopLevels()) std::cout << "  shown: " << w << "\n";
  }
  programs_.clear();
  const bool gone = d.WaitUntil([&] {
    for (const WindowInfo& w : d.Windows()) {
      if (std::find(pids.begin(), pids.end(), w.pid) != pids.end()) return false;
    }
    for (const WindowInfo& w : d.Popups()) {
      if (std::find(pids.begin(), pids.end(), w.pid) != pids.end()) return false;
    }
    return true;
  });
  EXPECT_TRUE(gone) << "windows of an ended program are still there";
}

Program& DesktopTest::Launch(const ProgramOptions& options) {
  // Another build or an installed copy can stand in for this build's.
  const char* other = std::getenv("KVS_DESKTOP_PROGRAM");
  return Launch(other != nullptr && other[0] != '\0' ? other : KVS_PROGRAM, options);
}

Program& DesktopTest::Launch(const std::string& executable, const ProgramOptions& options) {
  // Held by pointer, so references returned earlier stay valid when the vector grows.
  programs_.push_back(std::make_unique<Program>(desktop(), executable, options));
  return *programs_.back();
}

std::optional<WindowInfo> DesktopTest::WaitForMainWindow(const Program& program, int guard_ms) {
  const int pid = program.pid();
  return desktop().WaitForWindow(
      [pid](const WindowInfo& w) { return w.managed && w.pid == pid && w.type == "NORMAL"; }, guard_ms);
}

}  // namespace kvs::desktop
