// A think stopped from another thread, with ponder-hit style budget changes
// on the way: the answer is a legal move. Built and run under
// ThreadSanitizer by scripts/tsan.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/engine_state.h"
#include "engine/search.h"
#include "engine/search_driver.h"
#include "tests/engine/search_root/think_support.h"

namespace {

using thinktest::Answer;
using thinktest::RecordMove;
using thinktest::RecordOf;
using thinktest::Text;
using thinktest::Think;

TEST(ThinkStop, StopFromAnotherThreadEndsTheThinkWithALegalMove) {
  const char* const positions[] = {
      "ln1g3nl/1r1sgk1b1/p1pppsppp/1p3p3/7P1/2P6/PPSPPPP1P/1BG2S1R1/LN2KG1NL b - 1",
      "l6nl/3g1kg2/2n1ppsp1/p1pp2p1p/1p5P1/P1PPS1P1P/1PS1PP3/2GK2R2/LN5NL b RBSbg 1",
  };
  for (const char* sfen : positions) {
    Think t(sfen, false);
    EngineState& state = *t.state;
    constexpr int32_t kBudget = 100000;
    Answer a;
    std::thread search([&] { a = t.Run(9, kBudget); });
    // The think has set its budget: from here on a stop is not lost.
    while (state.ThinkBudget.load() != kBudget) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A ponder hit: a new budget and allowance while the search runs, and
    // the probe kind read as the hit does.
    SetThinkTime(state, kBudget - 1000);
    state.ConsiderationAllowance.store(3000);
    const int kind = state.MateProbeKind.load();
    EXPECT_GE(kind, 0);
    EXPECT_LE(kind, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
