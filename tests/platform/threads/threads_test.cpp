#include <gtest/gtest.h>

#include <atomic>
#include <thread>  // durations; <chrono> itself does not build with the CP932 charset
#include <thread>
#include <vector>

#include "platform/message_box.h"
#include "platform/message_target.h"
#include "platform/thread.h"
#include "platform/ticks.h"

using namespace kvs::platform;
using namespace std::chrono_literals;

namespace {

// Waits end when their condition holds; the guard only catches a hang.
constexpr auto kHangGuard = 1min;

// Recursion using about depth KB of stack.
int DeepSum(int depth) {
  // Volatile keeps the compiler from dropping the array, so each level really takes its 1 KB of
  // stack.
  volatile char pad[1024];
  pad[sizeof(pad) - 1] = 1;
  // Each level adds the 1 it stored, so DeepSum(128) returns 128 and a wrong sum would show a
  // damaged frame.
  return depth == 0 ? 0 : DeepSum(depth - 1) + pad[sizeof(pad) - 1];
}

}  // namespace

TEST(ThreadTest, RunsTheBodyWithTheStackSizeAsked) {
  // Shifting by 13 turns bytes into an eighth of the size in KB: 1 MB gives 128 levels, 8 MB gives
  // 1024.
  for (std::size_t size : {std::size_t{1} << 20, std::size_t{8} << 20}) {
    Thread thread;
    std::atomic<std::size_t> seen{0};
    std::atomic<int> sum{-1};
    ASSERT_TRUE(thread.Start(
        [&] {
          seen = CurrentThreadStackSize();
          // An eighth of the stack: ThreadSanitizer keeps its own large
          // per-thread state at the top of it.
          sum = DeepSum(static_cast<int>(size >> 13));
        },
        size));
    EXPECT_FALSE(thread.Start([] {}, 0)) << "one thread per object";
    // The body writes to seen and sum, which are declared after the thread and so destroyed before
    // it. Joining here keeps them alive for the body and makes the reads below final.
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
    // The system may round a stack size up, so the test asks for at least the requested size.
    EXPECT_GE(seen.load(), size);
    EXPECT_EQ(sum.load(), static_cast<int>(size >> 13));
  }
}

TEST(ThreadTest, DestructorJoinsAndAnImpossibleStackIsRefused) {
  std::atomic<bool> ran{false};
  {
    Thread thread;
    ASSERT_TRUE(thread.Start([&] { ran = true; }, 0));
  }
  // The block's end destroyed the Thread without an explicit Join, so the flag is certain to be
  // set only if the destructor waited.
  EXPECT_TRUE(ran);
  Thread tiny;
  EXPECT_FALSE(tiny.Start([] {}, 16)) << "below the system's minimum stack";
  EXPECT_FALSE(tiny.Joinable());
}

TEST(TicksTest, FakeClockMovesOnlyByAdvanceAndSleepsPerThread) {
  // The clock starts 0x100 ticks before the 32-bit wrap, so advancing by 0x200 lands on 0x100.
  FakeTicks ticks(0xFFFFFF00u);
  EXPECT_EQ(ticks.Tick(), 0xFFFFFF00u);
  ticks.Advance(0x200);
  EXPECT_EQ(ticks.Tick(), 0x100u) << "wraps like the system tick";
  ticks.Sleep(20);
  std::thread other([&] {
    ticks.Sleep(50);
    ticks.Sleep(50);
  });
  // The id has to be taken before the join, because a joined std::thread no longer reports it.
  const auto other_id = other.get_id();
  other.join();
  // Sleeps of both threads move the one shared clock: 20 + 50 + 50 = 120.
  EXPECT_EQ(ticks.Tick(), 0x100u + 120);
  EXPECT_EQ(ticks.SleepsOf(std::this_thread::get_id()), std::vector<uint32_t>({20}));
  EXPECT_EQ(ticks.SleepsOf(other_id), std::vector<uint32_t>({50, 50}));
}

TEST(TicksTest, SystemTickFollowsRealSleeps) {
  TickSource& ticks = SystemTicks();
  const uint32_t before = ticks.Tick();
  ticks.Sleep(30);
  // Unsigned subtraction gives the right distance even if the tick wraps during the sleep.
  EXPECT_GE(static_cast<uint32_t>(ticks.Tick() - before), 30u);
}

TEST(MessageTargetTest, DeliversInOrderAndRetriesAfterRefusals) {
  RecordingMessageTarget target;
  target.FailNext(2);
  EXPECT_EQ(target.Post(0x486, 1, 0), PostResult::kFailed);
  EXPECT_EQ(target.Post(0x486, 2, 0), PostResult::kFailed);
  EXPECT_EQ(target.Post(0x486, 3, 0), PostResult::kDelivered);
  EXPECT_EQ(target.Post(0x487, -1, 5), PostResult::kDelivered);
  // Refused posts are not kept for later: values 1 and 2 are missing, and sending again is up to
  // the caller.
  EXPECT_EQ(target.Messages(),
            (std::deque<PostedMessage>{{0x486, 3, 0}, {0x487, -1, 5}}));
}

TEST(MessageTargetTest, NothingArrivesOnceRevokeReturnsWhilePostersRun) {
  RecordingMessageTarget target;
  std::atomic<bool> go{true};
  std::atomic<int> delivered{0}, dropped{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; go; ++i) {
        switch (target.Post(0x486, t, i)) {
          case PostResult::kDelivered: ++delivered; break;
          case PostResult::kDropped: ++dropped; break;
          case PostResult::kFailed: break;
        }
      }
    });
  }
  // A hundred deliveries first make sure that the posters are busy when the revoke comes.
  ASSERT_TRUE(target.WaitForCount(100, kHangGuard));
  target.Revoke();
  // The count is taken as soon as Revoke returns. The loop below then waits for 100 dropped posts,
  // proof that the posters went on trying afterwards.
  const std::size_t at_revoke = target.Count();
  while (dropped < 100) std::this_thread::yield();
  go = false;
  for (auto& p : posters) p.join();
  EXPECT_TRUE(target.Revoked());
  EXPECT_EQ(target.Count(), at_revoke);
  // Every post answered as delivered must match one recorded message, so a post caught in the
  // middle of the revoke cannot be counted on one side only.
  EXPECT_EQ(static_cast<std::size_t>(delivered.load()), at_revoke);
  target.Revoke();
  EXPECT_EQ(target.Post(1, 0, 0), PostResult::kDropped);
}

TEST(MessageBoxTest, ScriptAnswersShowAndPostsFromOtherThreadsAreKept) {
  ScriptedMessageBoxService boxes;
  EXPECT_EQ(boxes.Show("a", MB_OK), IDOK);
  EXPECT_EQ(boxes.Show("b", MB_YESNO | MB_ICONQUESTION), IDYES);
  // Queued answers are used up in order by the next two calls; without them, as above, an OK box
  // gives IDOK and a yes/no box IDYES.
  boxes.Answer(IDNO);
  boxes.Answer(-1);
  EXPECT_EQ(boxes.Show("c", MB_YESNO), IDNO);
  EXPECT_EQ(boxes.Show("d", MB_OK), -1);
  std::thread worker([&] { boxes.Post("e", MB_ICONEXCLAMATION); });
  // Four shown boxes and the posted one make five.
  ASSERT_TRUE(boxes.WaitForCount(5, static_cast<int>(std::chrono::milliseconds(kHangGuard).count())));
  worker.join();
  EXPECT_FALSE(boxes.Close(IDOK));
  const auto list = boxes.Boxes();
  ASSERT_EQ(list.size(), 5u);
  // The last field tells a posted box (true) from a shown one (false).
  EXPECT_EQ(list[1], (ScriptedMessageBoxService::Box{"b", MB_YESNO | MB_ICONQUESTION, false}));
  EXPECT_EQ(list[4], (ScriptedMessageBoxService::Box{"e", MB_ICONEXCLAMATION, true}));
}
