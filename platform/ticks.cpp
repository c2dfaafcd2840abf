/*
 * Supplies millisecond ticks and sleeps, from the steady clock or from a fake clock that its own
 * sleeps move forward.
 */
#include "platform/ticks.h"

#include <thread>  // durations; <chrono> itself does not build with the CP932 charset

namespace kvs::platform {

uint32_t GetTickCount() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // Keeps the low 32 bits; unsigned differences stay right across the wrap, as 5 - 0xFFFFFFFB
  // gives 10.
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

namespace {

class SystemTickSource : public TickSource {
 public:
  uint32_t Tick() override { return GetTickCount(); }
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

TickSource& SystemTicks() {
  static SystemTickSource source;
  return source;
}

void FakeTicks::Sleep(uint32_t ms) {
  {
    // The lock covers just the list and is released before the real sleep, so other threads can
    // record theirs meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back({std::this_thread::get_id(), ms});
  }
  now_.fetch_add(ms);
  std::this_thread::sleep_for(std::chrono::microseconds(100));
}

std::vector<uint32_t> FakeTicks::SleepsOf(std::thread::id thread) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint32_t> out;
  for (const SleepCall& call : sleeps_) {
    if (call.thread == thread) out.push_back(call.ms);
  }
  return out;
}

}  // namespace kvs::platform
