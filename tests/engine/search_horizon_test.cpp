/*
 * Checks when a search must stop for time, and how values are cut or raised at its horizon,
 * through tables of small hand-made cases. The clock tests reset one engine state, write elapsed
 * time, budget, depth and scores into it, call the clock test, then read back the abort flag and
 * the budget. The cut tests need no engine state: they pass a node value and a callback that
 * yields the positional term, and count how often that callback runs. Table rows carry a name that
 * is printed when a check fails.
 */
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
  // An extension adds 6000 units, so a budget of 100 becomes 6100. It takes a drop of more than
  // 200 from the previous score: -299 to -500 loses 201 and extends, -300 to -500 loses exactly
  // 200 and aborts. Depth 2 is the first iteration, which may overrun its budget at 700 units (7
  // s) but not at 900.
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
    // Moving the start back stands in for waiting. The extra 5 ms puts the elapsed time in the
    // middle of a 10 ms unit, so 50 units become 505 ms and the short real delay before the call
    // does not tip it into the next unit.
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
  // Now 150 + 6000 = 6150 units have passed against a budget of 6100. The score is still down by
  // 1000, but the first call has spent the extension, so this one aborts and leaves the budget
  // alone.
  state->DeepeningStartMs -= int64_t{10} * CONSIDERATION_EXTENSION;
  EXPECT_EQ(HorizonClockTest(*state), 1);
  EXPECT_EQ(state->ThinkBudget, 100 + CONSIDERATION_EXTENSION);
}

// Fake time in milliseconds. It lives at namespace scope so that the lambda given to ClockMs can
// read it without a capture.
int64_t clock_ms = 0;

// The deadline ends the think whatever the budget, the first iteration's
// grace or an extension that a dropped score would bring.
TEST(HorizonClockTest, TheDeadlineStopsTheThinkWhateverItsTimeRules) {
  struct Case {
    const char* name;
    int32_t elapsed;  // 10 ms units
    int32_t deadline;
    int32_t budget;
    int32_t depth;
    int32_t iteration_score;  // the previous iteration's best is 1000
    int want_abort;
    int32_t want_budget;
  };
  // The deadline is inclusive: 50 units against a deadline of 50 abort, 49 do not. Where a drop
  // would extend but the deadline is reached, the budget must stay 100, so an extension may not be
  // granted on the way out.
  const Case cases[] = {
      {"budget left, deadline reached", 50, 50, 100, 3, 0, 1, 100},
      {"budget left, deadline ahead", 49, 50, 100, 3, 0, 0, 100},
      {"first iteration in its grace, deadline ahead", 150, 200, 100, 2, 1000, 0, 100},
      {"first iteration in its grace, deadline reached", 200, 200, 100, 2, 1000, 1, 100},
      {"a drop would extend, deadline reached", 150, 150, 100, 3, 0, 1, 100},
      {"a drop extends, deadline ahead", 150, 151, 100, 3, 0, 0, 100 + CONSIDERATION_EXTENSION},
      {"extended budget left, deadline reached", 151, 151, 6100, 3, 0, 1, 6100},
      {"no deadline", 700, THINK_NO_DEADLINE, 100, 2, 1000, 0, 100},
  };
  auto state = NewEngineState();
  state->ClockMs = [] { return clock_ms; };
  for (const Case& c : cases) {
    // The clock is set before the reset, so that the start time is taken from it, and advanced
    // afterwards. Elapsed time is then exact, and 50 units are 500 ms with no margin needed.
    clock_ms = 1000000;
    ResetSearchWords(*state);
    clock_ms += int64_t{10} * c.elapsed;
    state->NodeCount = 32;
    state->ThinkDeadline = c.deadline;
    state->ThinkBudget = c.budget;
    state->ConsiderationAllowance = 100;
    state->IterationDepth = c.depth;
    state->IterationBestScore = c.iteration_score;
    state->RootBest.node.score = 1000;
    EXPECT_EQ(HorizonClockTest(*state), c.want_abort) << c.name;
    EXPECT_EQ(state->AbortSearch, c.want_abort) << c.name;
    EXPECT_EQ(state->ThinkBudget, c.want_budget) << c.name;
  }
}

}  // namespace

namespace {

TEST(CaptureGainCut, ThreatsPatternsAndTheLazyTerm) {
  // A capture is worth value plus gain plus term: 100 + 50 + 7 = 157. With a gain of 900 the sum
  // of 1000 is beyond the window top plus margin, 300 + 300, so it returns without asking for the
  // term.
  struct Case {
    const char* name;
    int threat;
    int pattern;
    int gain;
    int added;
    int32_t want;
    int want_kind;
    int want_calls;
  };
  // value 100, window (0, 300), margin 300, positional term 7
  const Case cases[] = {
      {"no capture, quiet line", 0, 0, -100000, 0, 107, 1, 1},
      {"no capture, pattern line", 0, 3, -100000, 0, -SCORE_MATE, 1, 0},
      {"a capture gains", 0, 0, 50, 0, 157, 1, 1},
      {"a capture far above the window", 0, 0, 900, 0, 1000, 1, 0},
      {"pending threat, no answer", 1, 0, -10000, 0, -SCORE_MATE, 1, 0},
      {"pending threat answered", 1, 0, 0, 0, 107, 2, 1},
      {"term already in", 0, 0, 0, 1, 100, 1, 0},
  };
  for (const Case& c : cases) {
    int calls = 0;
    // No row expects 0, so a match also proves that the function wrote the kind.
    int kind = 0;
    const HorizonValue node{100, c.added};
    const int32_t v = CaptureGainCut(node, c.threat, c.pattern, c.gain, 0, 300, 300, &kind, [&] {
      ++calls;
      return 7;
    });
    EXPECT_EQ(v, c.want) << c.name;
    EXPECT_EQ(kind, c.want_kind) << c.name;
    EXPECT_EQ(calls, c.want_calls) << c.name;
  }
}

TEST(StandPatAgainstMove, BeatsRaisesAndAddsTheTermOnce) {
  // With value 100 and margin 50, 151 and 49 fall outside the band and are decided on the plain
  // value. Inside it the term is added first: 140 still beats 120, while 110 loses to it and 120
  // is returned.
  struct Case {
    const char* name;
    int added;
    int32_t v;
    int32_t term;
    int32_t want;
    int want_beats;
    int32_t want_value;
  };
  // value 100, margin 50
  const Case cases[] = {
      {"far above", 0, 151, 0, 151, 1, 100},
      {"near, still above with the term", 0, 140, 20, 140, 1, 120},
      {"near, the term lifts the value past it", 0, 110, 20, 120, 0, 120},
      {"far below", 0, 49, 0, 100, 0, 100},
      {"term in, below", 1, 90, 0, 100, 0, 100},
      {"term in, above", 1, 130, 0, 130, 0, 100},
  };
  for (const Case& c : cases) {
    HorizonValue node{100, c.added};
    // Starts at neither answer, so a call that forgets to set it fails in the losing rows too.
    int beats = -1;
    int calls = 0;
    const int32_t v = StandPatAgainstMove(&node, c.v, 50, &beats, [&] {
      ++calls;
      return c.term;
    });
    EXPECT_EQ(v, c.want) << c.name;
    EXPECT_EQ(beats, c.want_beats) << c.name;
    EXPECT_EQ(node.value, c.want_value) << c.name;
    EXPECT_LE(calls, 1) << c.name;
    if (calls == 1) {
      // Once the term is in the value the node must say so, or a later call would add it a second
      // time.
      EXPECT_EQ(node.positional_added, 1) << c.name;
    }
  }
}

}  // namespace
