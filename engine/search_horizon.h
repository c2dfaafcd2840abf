// The horizon search's clock test: the only place the search looks at the
// time, in horizon nodes entered with the node counter at a multiple of 16.
#pragma once

#include <cstdint>

struct EngineState;

// Think time granted once per think when the best root score drops.
constexpr int32_t CONSIDERATION_EXTENSION = 6000;  // 10 ms units
// Time after which the clock may stop even the first iteration.
constexpr int32_t FIRST_ITERATION_GRACE = 800;  // 10 ms units
// The first iteration searches to depth 2.
constexpr int32_t FIRST_ITERATION_DEPTH = 2;

// With the node counter at a multiple of 16: when the think budget is spent
// (after the first iteration, or after 8 seconds in it), either extends the
// budget once by CONSIDERATION_EXTENSION (some allowance left, extension
// unused, this iteration's best root score more than 200 below the last
// iteration's) or sets the abort flag. The budget and the allowance are read
// and the budget written atomically: a stop that sets the budget to 0 while
// the test runs is never overwritten. Returns 1 when the search must abort.
int HorizonClockTest(EngineState& state);
