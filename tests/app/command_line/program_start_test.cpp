// The programs' start without a display: help and command-line errors need
// none, a missing display is one line on stderr and a failure status, never a
// toolkit trap; a second kvshogi hands its records on without a display, as
// absolute paths, and waits for a first that is still starting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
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

  // Starts `program` with this test's environment less any display, plus
  // `extra` (NAME=value), in `cwd` (empty: the test's own folder).
  pid_t Start(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& extra = {}, const std::string& cwd = {}) {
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
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << program;
    return spawned == 0 ? pid : -1;
  }

  // Waits for a program started by Start.
  Outcome Finish(pid_t pid) {
    Outcome outcome;
    if (pid < 0) return outcome;
    EXPECT_EQ(waitpid(pid, &outcome.wait_status, 0), pid);
    outcome.out = ReadFile(root_ + "/stdout");
    outcome.err = ReadFile(root_ + "/stderr");
    return outcome;
  }

  Outcome Run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& extra = {}, const std::string& cwd = {}) {
    return Finish(Start(program, args, extra, cwd));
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

// Records go over with absolute paths, made against the second start's own
// working folder ("." parts dropped); absolute ones as they are.
TEST_F(ProgramStartTest, SecondKvshogiHandsItsRecordsOnWithoutADisplay) {
  SingleInstance first(root_ + "/run/kvshogi", "kvshogi");
  ASSERT_EQ(first.Acquire(), SingleInstance::Start::kFirst);
  std::mutex mutex;
  std::vector<InstanceRequest> requests;
  ASSERT_TRUE(first.Listen([&](const InstanceRequest& request) {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(request);
  }));

  const std::string elsewhere = root_ + "/home/棋譜 集";
  ASSERT_TRUE(std::filesystem::create_directory(elsewhere));
  const Outcome help = Run(kKvshogi, {"--help"});
  const Outcome second =
      Run(kKvshogi, {"--", "-first.kif", "./sub//second.ki2", "/abs/third.csa"}, {}, elsewhere);
  const Outcome bare = Run(kKvshogi, {}, {}, elsewhere);
  // Waits for the channel's thread, which records a request before it
  // listens again.
  first.StopListening();

  ASSERT_TRUE(WIFEXITED(help.wait_status));
  EXPECT_EQ(WEXITSTATUS(help.wait_status), 0);
  for (const Outcome* o : {&second, &bare}) {
    ASSERT_TRUE(WIFEXITED(o->wait_status)) << o->err;
    EXPECT_EQ(WEXITSTATUS(o->wait_status), 0);
    EXPECT_EQ(o->err, "");
  }
  const std::vector<InstanceRequest> expected{
      InstanceRequest{{elsewhere + "/-first.kif", elsewhere + "/sub/second.ki2", "/abs/third.csa"}},
      InstanceRequest{}};
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(requests, expected);
}

// A start with a record that finds the first still starting (its lock held,
// no answer on the channel yet) tries again until the channel answers; a bare
// start has nothing to hand over and ends at once.
TEST_F(ProgramStartTest, SecondKvshogiWithARecordWaitsForTheStartingFirst) {
  const std::string folder = root_ + "/run/kvshogi";
  SingleInstance first(folder, "kvshogi");
  ASSERT_EQ(first.Acquire(), SingleInstance::Start::kFirst);

  const Outcome bare = Run(kKvshogi, {});
  ASSERT_TRUE(WIFEXITED(bare.wait_status)) << bare.err;
  EXPECT_EQ(WEXITSTATUS(bare.wait_status), 0);

  // A channel that takes a call and hangs up without an answer, as one not
  // yet serving: the second has then tried once and found the first starting.
  const std::string channel = folder + "/kvshogi.sock";
  const int mute = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(mute, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(channel.size(), sizeof address.sun_path);
  channel.copy(address.sun_path, channel.size());
  ASSERT_EQ(bind(mute, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(mute, 4), 0);

  const pid_t second = Start(kKvshogi, {"game.ki2"}, {}, root_ + "/home");
  ASSERT_GT(second, 0);
  pollfd p{mute, POLLIN, 0};
  const bool called = poll(&p, 1, 60000) == 1;
  const int call = called ? accept(mute, nullptr, nullptr) : -1;
  if (call >= 0) close(call);
  close(mute);

  std::mutex mutex;
  std::vector<InstanceRequest> requests;
  const bool listening = first.Listen([&](const InstanceRequest& request) {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(request);
  });
  const Outcome outcome = Finish(second);
  first.StopListening();

  ASSERT_TRUE(called) << "the second start never called the channel";
  ASSERT_TRUE(listening);
  ASSERT_TRUE(WIFEXITED(outcome.wait_status)) << outcome.err;
  EXPECT_EQ(WEXITSTATUS(outcome.wait_status), 0);
  EXPECT_EQ(outcome.err, "");
  const std::vector<InstanceRequest> expected{InstanceRequest{{root_ + "/home/game.ki2"}}};
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(requests, expected);
}

}  // namespace
