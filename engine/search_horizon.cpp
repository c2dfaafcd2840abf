#include "engine/search_horizon.h"

#include <atomic>

#include "engine/engine_state.h"

int HorizonClockTest(EngineState& state) {
  if (state.NodeCount % 16 != 0) return state.AbortSearch != 0;
  // The UI thread writes the budget and the allowance during a think.
  std::atomic<int32_t>& budget = state.ThinkBudget;
  std::atomic<int32_t>& allowance = state.ConsiderationAllowance;
  const int32_t elapsed = ElapsedThinkTime(state);
  int32_t b = budget.load();
  if (elapsed >= state.ThinkDeadline) {
    state.AbortSearch = 1;
    return 1;
  }
  if (elapsed < b) return state.AbortSearch != 0;
  if (state.IterationDepth <= FIRST_ITERATION_DEPTH && elapsed <= FIRST_ITERATION_GRACE)
    return state.AbortSearch != 0;
  const int32_t previous = GetRootBestScore(state);
  const bool dropped = state.IterationBestScore != SCORE_NONE && previous != SCORE_NONE &&
                       previous - state.IterationBestScore > 200;
  if (allowance.load() > 0 && state.ExtensionUsed == 0 && dropped) {
    // A stop landing after the load above makes the exchange fail.
    if (budget.compare_exchange_strong(b, b + CONSIDERATION_EXTENSION)) {
      state.ExtensionUsed = 1;
      return state.AbortSearch != 0;
    }
    // The budget changed meanwhile: a new budget still running goes on, a
    // stop (0) aborts.
    if (elapsed < b) return state.AbortSearch != 0;
  }
  state.AbortSearch = 1;
  return 1;
}
