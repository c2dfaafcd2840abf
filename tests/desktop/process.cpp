/*
 * Starts child processes with a controlled set of descriptors, environment and working directory,
 * then waits for them or ends them, with small helpers for temporary folders and output files.
 * Spawn takes the child's whole environment from its setup, so inherited variables must be put
 * there, which Environment does. The pid it returns goes to WaitPid or Stop, and either one reaps
 * the child, after which the pid must not be used again.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace kvs::desktop::detail {

namespace {

// An entry without "=" comes back whole, since find then gives npos.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The posix_spawn family returns its error number instead of setting errno, so the result itself
// is passed in.
void Check(int error, const char* what) {
  if (error != 0) throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

// The file actions run in the child in the order added here. setup.argv needs at least the program
// name.
pid_t Spawn(const ChildSetup& setup) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  Check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
  Check(posix_spawnattr_init(&attr), "posix_spawnattr_init");
  // Descriptors handed down first: the standard ones below may replace the
  // originals.
  for (const auto& [fd, target] : setup.dups) {
    Check(posix_spawn_file_actions_adddup2(&actions, fd, target), "adddup2");
  }
  Check(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0), "addopen");
  const std::string out = setup.out_path.empty() ? "/dev/null" : setup.out_path;
  Check(posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
        "addopen");
  if (setup.err_path.empty()) {
    // Without a path of its own, stderr shares stdout's open file and offset, so the two streams
    // interleave instead of overwriting each other.
    Check(posix_spawn_file_actions_adddup2(&actions, 1, 2), "adddup2");
  } else {
    Check(posix_spawn_file_actions_addopen(&actions, 2, setup.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                           0644),
          "addopen");
  }
  // Nothing else of the test's (its X connections, say) reaches the child.
  int highest = 2;
  for (const auto& dup : setup.dups) highest = std::max(highest, dup.second);
  // Closing starts above the highest target: with a dup to 5, from 6 upwards.
  Check(posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1), "addclosefrom");
  if (!setup.cwd.empty()) {
    // Added after the opens, so relative output paths still resolve against the parent's
    // directory.
    Check(posix_spawn_file_actions_addchdir_np(&actions, setup.cwd.c_str()), "addchdir");
  }
  if (setup.own_group) {
    Check(posix_spawnattr_setpgroup(&attr, 0), "setpgroup");
    Check(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP), "setflags");
  }
  std::vector<char*> argv;
  // These pointers borrow the strings in setup, which must stay unchanged until the spawn call
  // returns.
  for (const std::string& a : setup.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : setup.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  // Both objects are released before the check, which may throw.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  Check(error, ("cannot start " + setup.argv[0]).c_str());
  return pid;
}

// Values in set override inherited ones, and drop filters only inherited names. For a repeated
// name the last value wins: A=1 then A=2 yields just A=2.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& set,
                                     const std::vector<std::string>& drop) {
  auto dropped = [&](const std::string& name) {
    for (const std::string& d : drop) {
      if (d == name) return true;
    }
    for (const auto& s : set) {
      if (s.first == name) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!dropped(NameOf(*e))) env.emplace_back(*e);
  }
  for (std::size_t i = 0; i < set.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < set.size(); ++j) later = later || set[j].first == set[i].first;
    if (!later) env.push_back(set[i].first + "=" + set[i].second);
  }
  return env;
}

// Gives the raw wait status, or nullopt on timeout. A guard of 0 still polls once.
std::optional<int> WaitPid(pid_t pid, int guard_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guard_ms);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return 0;  // not our child any more
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Stop(pid_t pid, int guard_ms) {
  // kill treats 0 and negative pids as process groups or everyone.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitPid(pid, guard_ms)) return;
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::filesystem::path MakeTempFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp writes the final name over the X's in place, so pattern is then the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  return pattern;
}

// A file that cannot be opened reads as empty text.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Tail(const std::filesystem::path& path, std::size_t max_chars) {
  std::string text = ReadText(path);
  // The dots come on top of the limit: ten characters with a limit of 4 give seven.
  if (text.size() > max_chars) text = "..." + text.substr(text.size() - max_chars);
  return text;
}

bool KeepFiles() {
  const char* keep = std::getenv("KVS_DESKTOP_KEEP");
  // Unset, empty and exactly "0" mean no; other values, even "no", mean yes.
  return keep != nullptr && keep[0] != '\0' && std::strcmp(keep, "0") != 0;
}

}  // namespace kvs::desktop::detail
