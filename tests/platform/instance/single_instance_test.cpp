/*
 * Drives the single-instance lock, its request channel, the request encoding and the choice of the
 * folder that holds them, on real files and processes. A start first tries to acquire the lock;
 * the holder then listens, and later starts hand their requests to it instead of taking the lock.
 * Two objects on the same folder stand for two starts of the program, except where a forked child
 * is killed to leave a real stale run. Requests arrive on the channel's own thread, so the tests
 * collect them under a mutex.
 */
#include "platform/instance/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace kvs::platform {
namespace {

// Waits end when their condition holds; the guard only catches a hang.
constexpr auto kHangGuard = std::chrono::minutes(1);

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X letters, so the pattern must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/kvs-instance-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Named but not made: one test expects Acquire to make it, another makes it beforehand with
    // the wrong mode.
    folder_ = root_ + "/run";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_;
  std::string folder_;
};

TEST_F(InstanceTest, SecondStartIsSilentWhileStartingThenForwardsItsRequest) {
  SingleInstance first(folder_, "kvshogi");
  ASSERT_EQ(first.Acquire(), SingleInstance::Start::kFirst);
  struct stat st {};
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  SingleInstance second(folder_, "kvshogi");
  // The first holds the lock but has no channel yet, so the second can neither take over nor
  // forward. It must also come away without the lock.
  EXPECT_EQ(second.Acquire(), SingleInstance::Start::kStarting);
  EXPECT_FALSE(second.Held());

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<InstanceRequest> requests;
  // The callback runs on the channel's thread, hence the lock around the list that this thread
  // reads later.
  ASSERT_TRUE(first.Listen([&](const InstanceRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(r);
    arrived.notify_all();
  }));
  InstanceRequest ask{{"/home/u/棋譜 1.kif", "b.csa"}};
  EXPECT_EQ(second.Acquire(ask), SingleInstance::Start::kForwarded);
  // A start without files still sends a request, an empty one, so the first hears of both starts.
  EXPECT_EQ(second.Acquire(), SingleInstance::Start::kForwarded);
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before sleeping, so requests that arrived earlier are not missed:
    // with two already in the list the wait returns at once.
    ASSERT_TRUE(arrived.wait_for(lock, kHangGuard, [&] { return requests.size() == 2; }));
    EXPECT_EQ(requests[0], ask);
    EXPECT_TRUE(requests[1].files.empty());
  }
  // Once the first ends, the next start is the first again.
  first.Release();
  EXPECT_EQ(second.Acquire(), SingleInstance::Start::kFirst);
}

// A start with records finds the first still starting: it tries again
// until the first opens its channel (the request then arrives once), takes
// the lock when the first ends meanwhile, and gives up when neither happens.
TEST_F(InstanceTest, StartWithRecordsWaitsForTheFirstsChannel) {
  enum class Meanwhile { kListens, kEnds, kNothing };
  const struct {
    Meanwhile meanwhile;
    SingleInstance::Start expected;
  } cases[] = {
      {Meanwhile::kListens, SingleInstance::Start::kForwarded},
      {Meanwhile::kEnds, SingleInstance::Start::kFirst},
      {Meanwhile::kNothing, SingleInstance::Start::kStarting},
  };
  const InstanceRequest ask{{"/home/u/a.ki2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.meanwhile));
    std::mutex mutex;
    std::vector<InstanceRequest> requests;
    {
      // Both objects end with this block, and the next case relies on that to be the first again.
      // The mutex and the list stand outside it, so they outlive the thread that uses them.
      SingleInstance first(folder_, "kvshogi");
      ASSERT_EQ(first.Acquire(), SingleInstance::Start::kFirst);
      SingleInstance second(folder_, "kvshogi");
      int waits = 0;
      const SingleInstance::Start start = second.AcquireWaiting(ask, 300, 10, [&] {
        // Acts in the first wait only. By then one try has already found the first start without a
        // channel, so the result must come from a later try.
        if (++waits != 1) return;
        if (c.meanwhile == Meanwhile::kListens) {
          EXPECT_TRUE(first.Listen([&](const InstanceRequest& r) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(r);
          }));
        } else if (c.meanwhile == Meanwhile::kEnds) {
          first.Release();
        }
      });
      EXPECT_EQ(start, c.expected);
      EXPECT_GE(waits, 1);
      EXPECT_EQ(second.Held(), c.expected == SingleInstance::Start::kFirst);
      // Joins the channel's thread, which records a request before it
      // listens again.
      first.StopListening();
    }
    const std::vector<InstanceRequest> expected =
        c.meanwhile == Meanwhile::kListens ? std::vector<InstanceRequest>{ask} : std::vector<InstanceRequest>{};
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(requests, expected);
  }
  // Without patience it is one try.
  SingleInstance first(folder_, "kvshogi");
  ASSERT_EQ(first.Acquire(), SingleInstance::Start::kFirst);
  SingleInstance second(folder_, "kvshogi");
  int waits = 0;
  // With no time to wait, the function that runs between tries is not called at all.
  EXPECT_EQ(second.AcquireWaiting(ask, 0, 10, [&] { ++waits; }), SingleInstance::Start::kStarting);
  EXPECT_EQ(waits, 0);
}

TEST_F(InstanceTest, KilledRunLeavesNothingThatStopsTheNextStart) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    SingleInstance held(folder_, "kvshogi");
    // _exit leaves the child without running destructors or the rest of the test program, which
    // the fork has copied from the parent.
    if (held.Acquire() != SingleInstance::Start::kFirst || !held.Listen(nullptr)) _exit(1);
    if (write(ready[1], "L", 1) != 1) _exit(1);
    // pause returns after a handled signal, so it is repeated. The child never leaves this block,
    // and SIGKILL later ends it without any clean-up of the lock or channel.
    for (;;) pause();
  }
  // The parent must drop its own copy of the writing end, or the pipe would stay open after a
  // failed child had exited and the poll would last until the guard of 60000 ms.
  close(ready[1]);
  // Wait until the child listens on its channel (the pipe closes unwritten
  // when it fails), then check it holds the lock.
  pollfd p{ready[0], POLLIN, 0};
  char byte = 0;
  const int guard_ms = static_cast<int>(std::chrono::milliseconds(kHangGuard).count());
  // poll also returns 1 when the pipe is closed; only a read of one byte tells a listening child
  // from a failed one, where read gives 0.
  const bool listening = poll(&p, 1, guard_ms) == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  SingleInstance next(folder_, "kvshogi");
  // No assertion stands between here and waitpid, because one that failed would return early and
  // leave the child running. The outcome is kept and judged after the child is gone.
  const SingleInstance::Start start = listening ? next.Acquire() : SingleInstance::Start::kFailed;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(listening);
  EXPECT_EQ(start, SingleInstance::Start::kForwarded);
  const std::string sock = folder_ + "/kvshogi.sock";
  // The channel file is still there; the lock is not.
  EXPECT_TRUE(std::filesystem::exists(sock));
  EXPECT_EQ(next.Acquire(), SingleInstance::Start::kFirst);
  // Listening must work although the dead run's channel file still has the name; stopping then
  // removes the file.
  EXPECT_TRUE(next.Listen(nullptr));
  next.StopListening();
  EXPECT_FALSE(std::filesystem::exists(sock));
}

TEST_F(InstanceTest, FolderOthersCanOpenIsRefused) {
  ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
  // mkdir's mode is cut by the umask: with 077 the folder would come out as 0700 and be accepted.
  // chmod makes it exactly 0755.
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  SingleInstance instance(folder_, "kvshogi");
  EXPECT_EQ(instance.Acquire(), SingleInstance::Start::kFailed);
  const std::string link = root_ + "/link";
  ASSERT_EQ(symlink("/tmp", link.c_str()), 0);
  SingleInstance through_link(link, "kvshogi");
  EXPECT_EQ(through_link.Acquire(), SingleInstance::Start::kFailed);
}

TEST(InstanceRequestText, RoundTripsAndRejectsGarbledText) {
  InstanceRequest r{{"a.kif", "/x/y z.csa"}};
  EXPECT_EQ(DecodeInstanceRequest(EncodeInstanceRequest(r)), r);
  EXPECT_EQ(DecodeInstanceRequest(EncodeInstanceRequest({})), InstanceRequest{});
  const std::string good = EncodeInstanceRequest(r);
  // Besides cut and overlong text, this holds a header with a wrong last letter; the length 9
  // takes in the zero byte that ends the eight-letter literal.
  for (const std::string& bad :
       {std::string(), std::string("KVSRAISE"), good.substr(0, good.size() - 1),
        std::string("KVSRAISX", 9), good + std::string(1, '\0')}) {
    EXPECT_EQ(DecodeInstanceRequest(bad), std::nullopt) << bad.size();
  }
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) saved_ = old;
    had_ = old != nullptr;
    if (value != nullptr) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, saved_.c_str(), 1); else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

TEST(InstanceFolderTest, UsesTheRuntimeFolderOnlyWhenAbsolute) {
  char pattern[] = "/tmp/kvs-runtime-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // Without $TMPDIR the fallback is /tmp, whatever the caller's environment.
  ScopedEnv no_tmpdir("TMPDIR", nullptr);
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", pattern);
    EXPECT_EQ(InstanceFolder(), std::string(pattern) + "/kvshogi");
  }
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "relative");
    // A relative runtime folder is passed over. The fallback name carries the effective user id,
    // so users sharing /tmp get different folders.
    EXPECT_EQ(InstanceFolder(), "/tmp/kvshogi-" + std::to_string(geteuid()));
  }
  std::filesystem::remove_all(pattern);
}

TEST(InstanceFolderTest, WithoutRuntimeFolderUsesTmpdirWhenSet) {
  char pattern[] = "/tmp/kvs-tmpdir-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string temp = pattern;
  const std::string leaf = "/kvshogi-" + std::to_string(geteuid());
  ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
  {
    ScopedEnv tmpdir("TMPDIR", temp.c_str());
    EXPECT_EQ(InstanceFolder(), temp + leaf);
    struct stat st {};
    // The temporary folder was empty, so the call above has made this one. lstat does not follow a
    // link, so a link to a folder would fail the next check.
    ASSERT_EQ(lstat((temp + leaf).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  {
    // A trailing separator names the same folder.
    const std::string slashed = temp + "/";
    ScopedEnv tmpdir("TMPDIR", slashed.c_str());
    EXPECT_EQ(InstanceFolder(), temp + leaf);
  }
  {
    // The folder's checks hold under $TMPDIR too: others may not open it.
    ASSERT_EQ(chmod((temp + leaf).c_str(), 0755), 0);
    ScopedEnv tmpdir("TMPDIR", temp.c_str());
    EXPECT_EQ(InstanceFolder(), std::nullopt);
  }
  {
    ScopedEnv tmpdir("TMPDIR", "");
    EXPECT_EQ(InstanceFolder(), "/tmp" + leaf);
  }
  {
    // An absolute runtime folder still comes first.
    ScopedEnv runtime("XDG_RUNTIME_DIR", temp.c_str());
    // This folder is not there, so the expected answer can come only from the runtime folder.
    ScopedEnv tmpdir("TMPDIR", "/nonexistent");
    EXPECT_EQ(InstanceFolder(), temp + "/kvshogi");
  }
  std::filesystem::remove_all(temp);
}

}  // namespace
}  // namespace kvs::platform
