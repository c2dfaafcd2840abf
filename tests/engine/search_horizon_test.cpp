#include "engine/search_horizon.h"

#include <gtest/gtest.h>

#include "engine/engine_state.h"

namespace {

struct ClockCase {
  const char* name;
  int64_t node_count;
  int32_t elapsed;  // 10 ms units
  int32_t budget;
  int32_t allowance;
  int32_t depth;
  int32_t extension_used;
  int32_t iteration_score;
  int32_t previous_score;
  int want_abort;
  int32_t want_budget;
};

TEST(HorizonClockTest, ExtendsOnceOrAborts) {
  const ClockCase cases[] = {
      {"not a multiple of 16", 17, 500, 100, 100, 3, 0, 0, 1000, 0, 100},
      {"budget not spent", 32, 50, 100, 100, 3, 0, 0, 1000, 0, 100},
      {"first iteration inside its grace", 32, 700, 100, 100, 2, 0, 0, 1000, 0, 100},
      {"first iteration past 8 seconds, no drop", 32, 900, 100, 100, 2, 0, 900, 1000, 1, 100},
      {"first iteration past 8 seconds, dropped", 32, 900, 100, 100, 2, 0, 0, 1000, 0, 6100},
      {"later iteration, dropped", 48, 150, 100, 100, 3, 0, -500, -299, 0, 6100},
      {"drop of exactly 200", 48, 150, 100, 100, 3, 0, -500, -300, 1, 100},
      {"extension used", 48, 150, 100, 100, 3, 1, 0, 1000, 1, 100},
      {"no allowance", 48, 150, 100, 0, 3, 0, 0, 1000, 1, 100},
      {"iteration not scored", 48, 150, 100, 100, 3, 0, SCORE_NONE, 1000, 1, 100},
      {"no previous score", 48, 150, 100, 100, 3, 0, 0, SCORE_NONE, 1, 100},
      {"stopped, no allowance", 48, 10, 0, 0, 5, 0, 0, 1000, 1, 0},
  };
  auto state = NewEngineState();
  for (const ClockCase& c : cases) {
    ResetSearchWords(*state);
    state->DeepeningStartMs -= int64_t{10} * c.elapsed + 5;
    state->NodeCount = c.node_count;
    state->ThinkBudget = c.budget;
    state->ConsiderationAllowance = c.allowance;
    state->IterationDepth = c.depth;
    state->ExtensionUsed = c.extension_used;
    state->IterationBestScore = c.iteration_score;
    state->RootBest.node.score = c.previous_score;
    EXPECT_EQ(HorizonClockTest(*state), c.want_abort) << c.name;
    EXPECT_EQ(state->AbortSearch, c.want_abort) << c.name;
    EXPECT_EQ(state->ThinkBudget, c.want_budget) << c.name;
  }
}

TEST(HorizonClockTest, TheExtensionComesOncePerThink) {
  auto state = NewEngineState();
  ResetSearchWords(*state);
  state->DeepeningStartMs -= 10 * 150;
  state->NodeCount = 64;
  state->ThinkBudget = 100;
  state->ConsiderationAllowance = 100;
  state->IterationDepth = 4;
  state->IterationBestScore = -1000;
  state->RootBest.node.score = 0;
  EXPECT_EQ(HorizonClockTest(*state), 0);
  EXPECT_EQ(state->ThinkBudget, 100 + CONSIDERATION_EXTENSION);
  state->DeepeningStartMs -= int64_t{10} * CONSIDERATION_EXTENSION;
  EXPECT_EQ(HorizonClockTest(*state), 1);
  EXPECT_EQ(state->ThinkBudget, 100 + CONSIDERATION_EXTENSION);
}

}  // namespace
