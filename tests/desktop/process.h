// Child processes of the desktop harness: spawned without a shell, reaped by
// polling.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvs::desktop::detail {

struct ChildSetup {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  std::vector<std::string> env;   // NAME=value
  std::string cwd;                // "": the test's
  std::string out_path;           // standard output and error ("": /dev/null)
  std::string err_path;           // "": with standard output
  std::vector<std::pair<int, int>> dups;  // (fd, fd in the child)
  bool own_group = false;
};

// Throws std::system_error when the program cannot be started.
pid_t Spawn(const ChildSetup& setup);

// The test's environment without the names in drop or in set, then set
// (a later entry of set wins over an earlier one of the same name).
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& set,
                                     const std::vector<std::string>& drop);

// The raw wait status once pid has ended, nullopt when it runs on past
// guard_ms (0: just look).
std::optional<int> WaitPid(pid_t pid, int guard_ms);

// SIGTERM, then SIGKILL after guard_ms; reaps it.
void Stop(pid_t pid, int guard_ms);

std::filesystem::path MakeTempFolder(const std::string& prefix);
std::string ReadText(const std::filesystem::path& path);
// The last lines of a log, for error messages.
std::string Tail(const std::filesystem::path& path, std::size_t max_chars = 2000);
bool KeepFiles();

}  // namespace kvs::desktop::detail
