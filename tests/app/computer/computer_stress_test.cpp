// Random requests, stops, ponder hits and game starts against an engine
// that takes random real time: every request is answered at most once,
// nothing arrives after a stop that reported success or after a synchronous
// command returned, and nothing deadlocks.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "app/computer_call.h"
#include "game_util.h"
#include "platform/message_box.h"
#include "platform/message_target.h"
#include "platform/ticks.h"
#include "scripted_engine.h"

using namespace kvs::platform;
using testutil::Answer;
using testutil::Pack;
using testutil::Play;
using testutil::ScriptedEngine;

namespace {

// Aborts the program when the test has not finished in time: a deadlock
// must fail the run rather than hang it.
class Watchdog {
 public:
  explicit Watchdog(int seconds)
      : thread_([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
            std::fprintf(stderr, "deadlock: the stress run did not finish\n");
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

struct Request {
  std::shared_ptr<RecordingMessageTarget> target = std::make_shared<RecordingMessageTarget>();
  const char* what;
  bool think;  // a think, ponder or hint, which a stop ends
};

void RunStress(unsigned seed, int steps) {
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };

  FakeTicks ticks;
  ScriptedEngine engine(ticks);
  std::mutex engine_rng_mutex;
  std::mt19937 engine_rng(seed ^ 0x5EEDu);
  auto pick = [&](int n) {
    std::lock_guard<std::mutex> lock(engine_rng_mutex);
    return static_cast<int>(engine_rng() % static_cast<unsigned>(n));
  };
  engine.SetThinkMaker([&] {
    ScriptedEngine::Think t;
    const int kind = pick(10);
    t.book = kind == 0;
    t.result = kind == 1 ? CHUBAN_NOMOVE : kind == 2 ? CHUBAN_WIN : CHUBAN_OK;
    if (t.result == CHUBAN_WIN) t.book = true;
    t.search_us = pick(3000);
    t.advance_ms = static_cast<uint32_t>(pick(1500));
    return t;
  });
  engine.SetMateMaker([&] {
    ScriptedEngine::Mate m;
    m.result = 1;
    m.line = {Answer(2, 7, 2, 6)};
    m.search_us = pick(3000);
    return m;
  });
  ScriptedMessageBoxService boxes;
  auto call = std::make_unique<ComputerCall>(engine, boxes, ticks);
  ASSERT_TRUE(call->HasThread());

  // The computer (gote) has played 3334 and predicts 2726.
  GameState before, hit, miss, mate;
  Play(before, {7776});
  Play(before, {3334})->analysis.predicted_reply = Pack(2, 7, 2, 6);
  Play(hit, {7776, 3334, 2726});
  Play(miss, {7776, 3334, 1716});

  std::vector<Request> requests;
  // Per request, the count of answers that may no longer change.
  std::vector<std::pair<std::size_t, std::size_t>> frozen;  // (request index, count)
  // A synchronous command waits for everything before it; a stop only
  // for the thinks and ponders.
  auto freeze_all = [&] {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      frozen.emplace_back(i, requests[i].target->Count());
    }
  };
  auto freeze_thinks = [&] {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (requests[i].think) frozen.emplace_back(i, requests[i].target->Count());
    }
  };
  auto add = [&](const char* what, bool think) -> ComputerCall::Window {
    requests.push_back({std::make_shared<RecordingMessageTarget>(), what, think});
    return requests.back().target;
  };

  for (int step = 0; step < steps; ++step) {
    switch (rng() % 14) {
      case 0:
      case 1:
        call->Chuban(add("chuban hit", true), hit, 3000, 1000, 0, 3, 2);
        break;
      case 2:
        call->Chuban(add("chuban miss", true), miss, 3000, 1000, 0, 3, 2);
        break;
      case 3:
      case 4:
        if (call->Sakiyomi(add("sakiyomi", true), before) == 0) requests.back().what = "refused";
        break;
      case 5:
        if (call->Stop() == 1) freeze_thinks();
        break;
      case 6:
        if (call->SakiyomiStop() == 1) freeze_thinks();
        break;
      case 7:
        call->Taisen(add("taisen", false), miss, 0, 0, 0, 3);
        break;
      case 8:
        call->PTsume(add("ptsume", false), mate, 0, 1, 0);
        break;
      case 9:
        call->TsumeStop();
        break;
      case 10:
        if (call->GameInit("/opt/kvs", "f5_", 0, 0, 0, chance(50) ? 1 : 0) == 1) freeze_all();
        break;
      case 11:
        if (call->GameExit() == 1) freeze_all();
        break;
      case 12: {
        GameState target;
        call->PTsumeAnswer(&target);
        freeze_all();
        break;
      }
      case 13:
        if (chance(10)) call->resign_flag = 1;
        if (chance(30)) call->ChubanHint(add("hint", true), miss, 200, 5);
        break;
    }
    if (chance(50)) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
  }
  call.reset();

  std::size_t answered = 0;
  for (const Request& r : requests) {
    EXPECT_LE(r.target->Count(), 1u) << r.what;
    answered += r.target->Count();
  }
  for (const auto& [index, count] : frozen) {
    EXPECT_EQ(requests[index].target->Count(), count) << requests[index].what;
  }
  EXPECT_GT(answered, 0u);
  EXPECT_TRUE(boxes.Boxes().empty());
}

// The runs take seconds, some ten times more under ThreadSanitizer on a busy
// machine; only a deadlock comes near the watchdog.
constexpr int kDeadlockGuardSeconds = 600;

TEST(ComputerCallStressTest, RandomRequestsAnswerAtMostOnceAndNeverAfterAStop) {
  Watchdog watchdog(kDeadlockGuardSeconds);
  for (unsigned seed = 1; seed <= 6; ++seed) RunStress(seed, 300);
}

}  // namespace
