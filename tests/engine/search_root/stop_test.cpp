// A think stopped from another thread, with ponder-hit style budget changes
// on the way: the answer is a legal move. Built and run under
// ThreadSanitizer by scripts/tsan.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/engine_state.h"
#include "engine/monotonic_clock.h"
#include "engine/search.h"
#include "engine/search_driver.h"
#include "tests/engine/search_root/think_support.h"

namespace {

using thinktest::Answer;
using thinktest::RecordMove;
using thinktest::RecordOf;
using thinktest::Text;
using thinktest::Think;

// The think's clock, counting its reads: the search reads it as it goes
// (every few horizon nodes, with the budget), so a further read tells that
// the search is under way and has seen what was written before it.
std::atomic<int64_t> g_clock_reads{0};
int64_t CountingClock() {
  g_clock_reads.fetch_add(1);
  return MonotonicMs();
}

// Waits until the search has read its clock twice more, or is over; the
// guard only catches a hang.
void WaitForClockReads(const std::atomic<bool>& over) {
  const int64_t target = g_clock_reads.load() + 2;
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (g_clock_reads.load() < target && !over.load() && std::chrono::steady_clock::now() < guard)
    std::this_thread::yield();
}

TEST(ThinkStop, StopFromAnotherThreadEndsTheThinkWithALegalMove) {
  const char* const positions[] = {
      "ln1g3nl/1r1sgk1b1/p1pppsppp/1p3p3/7P1/2P6/PPSPPPP1P/1BG2S1R1/LN2KG1NL b - 1",
      "l6nl/3g1kg2/2n1ppsp1/p1pp2p1p/1p5P1/P1PPS1P1P/1PS1PP3/2GK2R2/LN5NL b RBSbg 1",
  };
  for (const char* sfen : positions) {
    Think t(sfen, false);
    EngineState& state = *t.state;
    state.ClockMs = &CountingClock;
    constexpr int32_t kBudget = 100000;
    Answer a;
    std::atomic<bool> over{false};
    std::thread search([&] {
      a = t.Run(9, kBudget);
      over.store(true);
    });
    // The think has set its budget: from here on a stop is not lost.
    while (state.ThinkBudget.load() != kBudget) std::this_thread::yield();
    WaitForClockReads(over);
    // A ponder hit: a new budget and allowance while the search runs, and
    // the probe kind read as the hit does.
    SetThinkTime(state, kBudget - 1000);
    state.ConsiderationAllowance.store(3000);
    const int kind = state.MateProbeKind.load();
    EXPECT_GE(kind, 0);
    EXPECT_LE(kind, 2);
    WaitForClockReads(over);
    SetThinkTime(state, 0);
    search.join();
    ASSERT_TRUE(a.has_move) << sfen;
    KifuMove k;
    EXPECT_TRUE(RecordMove(RecordOf(t.setup), a.move, &k)) << sfen << " " << Text(a.move);
    EXPECT_EQ(state.ThinkBudget.load(), 0);
    EXPECT_EQ(state.ConsiderationAllowance.load(), 0);
  }
}

}  // namespace
