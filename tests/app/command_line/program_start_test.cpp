// The programs' start without a display: help and command-line errors need
// none, a missing display is one line on stderr and a failure status, never a
// toolkit trap; a second kvshogi hands its records on without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/instance/single_instance.h"
#include "tests/platform/display/free_display.h"

extern char** environ;

namespace {

using kvs::platform::InstanceRequest;
using kvs::platform::SingleInstance;

const std::string kKvshogi = KVS_KVSHOGI_PROGRAM;
const std::string kUpdater = KVS_UPDATER_PROGRAM;
const std::string kKvshogiUsage = "usage: kvshogi [RECORD...]\n";
const std::string kUpdaterUsage = "usage: updater [--target FOLDER] [--editions FILE] [PACKAGE]\n";

struct Outcome {
  int wait_status = 0;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvs-start-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* folder : {"/home", "/run", "/config"}) {
      ASSERT_EQ(mkdir((root_ + folder).c_str(), 0700), 0);
    }
    // A program that does trap leaves no core file behind.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Runs `program` with this test's environment less any display, plus
  // `extra` (NAME=value), and waits for it.
  Outcome Run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& extra = {}) {
    static constexpr std::string_view kDropped[] = {"DISPLAY=",         "WAYLAND_DISPLAY=", "GDK_BACKEND=",
                                                    "HOME=",            "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=",
                                                    "XDG_DATA_HOME="};
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text = *entry;
      bool dropped = false;
      for (std::string_view name : kDropped) dropped = dropped || text.starts_with(name);
      if (!dropped) env.emplace_back(text);
    }
    env.push_back("HOME=" + root_ + "/home");
    env.push_back("XDG_RUNTIME_DIR=" + root_ + "/run");
    env.push_back("XDG_CONFIG_HOME=" + root_ + "/config");
    env.insert(env.end(), extra.begin(), extra.end());

    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string out_path = root_ + "/stdout";
    const std::string err_path = root_ + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    EXPECT_EQ(spawned, 0) << program;
    if (spawned != 0) return outcome;
    EXPECT_EQ(waitpid(pid, &outcome.wait_status, 0), pid);
    outcome.out = ReadFile(out_path);
    outcome.err = ReadFile(err_path);
    return outcome;
  }

  std::string root_;
};

TEST_F(ProgramStartTest, HelpErrorsAndMissingDisplayEndWithoutTheToolkit) {
  const std::string free_display = kvs::test::FreeDisplayName();
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> extra_env;
    int status;
    std::string out_start;  // stdout begins with this; empty: stdout is empty
    std::string err;        // the whole of stderr
  } cases[] = {
      {kKvshogi, {"--help"}, {}, 0, kKvshogiUsage, ""},
      {kKvshogi, {"game.kif", "-h"}, {}, 0, kKvshogiUsage, ""},
      {kKvshogi, {"--size", "game.kif"}, {}, 2, "", "kvshogi: unknown option '--size'\n" + kKvshogiUsage},
      {kKvshogi, {"-"}, {}, 2, "", "kvshogi: unknown option '-'\n" + kKvshogiUsage},
      {kKvshogi, {}, {}, 1, "", "kvshogi: cannot open the display (DISPLAY is not set)\n"},
      {kKvshogi, {"--", "-h"}, {"DISPLAY="}, 1, "", "kvshogi: cannot open the display (DISPLAY is not set)\n"},
      {kKvshogi, {"game.kif"}, {"DISPLAY=" + free_display}, 1, "",
       "kvshogi: cannot connect to display " + free_display + "\n"},

      {kUpdater, {"--help"}, {}, 0, kUpdaterUsage, ""},
      {kUpdater, {"--target", "/opt/kvshogi", "-h"}, {}, 0, kUpdaterUsage, ""},
      {kUpdater, {"--target"}, {}, 1, "", "updater: option '--target' needs a value\n" + kUpdaterUsage},
      {kUpdater, {"pack.dat", "--editions"}, {}, 1, "", "updater: option '--editions' needs a value\n" + kUpdaterUsage},
      {kUpdater, {"--force"}, {}, 1, "", "updater: unknown option '--force'\n" + kUpdaterUsage},
      {kUpdater, {}, {}, 1, "", "updater: cannot open the display (DISPLAY is not set)\n"},
      {kUpdater, {"--target", "/opt/kvshogi", "pack.dat"}, {"DISPLAY=" + free_display}, 1, "",
       "updater: cannot connect to display " + free_display + "\n"},
  };
  for (const Case& c : cases) {
    std::string line = std::filesystem::path(c.program).filename().string();
    for (const std::string& arg : c.args) line += " " + arg;
    for (const std::string& var : c.extra_env) line = var + " " + line;
    SCOPED_TRACE(line);
    const Outcome outcome = Run(c.program, c.args, c.extra_env);
    ASSERT_TRUE(WIFEXITED(outcome.wait_status)) << "ended by signal " << WTERMSIG(outcome.wait_status)
                                                << "\n" << outcome.err;
    EXPECT_EQ(WEXITSTATUS(outcome.wait_status), c.status);
    if (c.out_start.empty()) {
      EXPECT_EQ(outcome.out, "");
    } else {
      EXPECT_TRUE(outcome.out.starts_with(c.out_start)) << outcome.out;
    }
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST_F(ProgramStartTest, SecondKvshogiHandsItsRecordsOnWithoutADisplay) {
  SingleInstance first(root_ + "/run/kvshogi", "kvshogi");
  ASSERT_EQ(first.Acquire(), SingleInstance::Start::kFirst);
  std::mutex mutex;
  std::vector<InstanceRequest> requests;
  ASSERT_TRUE(first.Listen([&](const InstanceRequest& request) {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(request);
  }));

  const Outcome help = Run(kKvshogi, {"--help"});
  const Outcome second = Run(kKvshogi, {"--", "-first.kif", "second.kif"});
  // Waits for the channel's thread, which records a request before it
  // listens again.
  first.StopListening();

  ASSERT_TRUE(WIFEXITED(help.wait_status));
  EXPECT_EQ(WEXITSTATUS(help.wait_status), 0);
  ASSERT_TRUE(WIFEXITED(second.wait_status)) << second.err;
  EXPECT_EQ(WEXITSTATUS(second.wait_status), 0);
  EXPECT_EQ(second.err, "");
  const std::vector<InstanceRequest> expected{InstanceRequest{{"-first.kif", "second.kif"}}};
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(requests, expected);
}

}  // namespace
