// The millisecond tick and sleeps, replaceable so that tests run on a
// clock of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kvs::platform {

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t GetTickCount();

class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual uint32_t Tick() = 0;
  // Suspends the calling thread for about ms milliseconds.
  virtual void Sleep(uint32_t ms) = 0;
};

// The steady clock of the machine.
TickSource& SystemTicks();

// A clock that moves only when told: Advance moves it, and every Sleep is
// recorded with its thread and moves it by the time slept. A sleep yields
// briefly in real time so that polling threads let others run.
class FakeTicks : public TickSource {
 public:
  struct SleepCall {
    std::thread::id thread;
    uint32_t ms;
  };

  explicit FakeTicks(uint32_t start = 0) : now_(start) {}

  uint32_t Tick() override { return now_.load(); }
  void Sleep(uint32_t ms) override;
  void Advance(uint32_t ms) { now_.fetch_add(ms); }

  // The sleeps of one thread, in order.
  std::vector<uint32_t> SleepsOf(std::thread::id thread) const;

 private:
  std::atomic<uint32_t> now_;
  mutable std::mutex mutex_;
  std::vector<SleepCall> sleeps_;
};

}  // namespace kvs::platform
