/*
 * Entry points to the mate solver held in the engine state, with fallback results for a state that
 * has none; TsumeProbe adds the time cap and then goes through SearchTsume.
 */
#include "engine/tsume_probe.h"

#include "engine/engine_state.h"
#include "engine/mate_solver.h"
#include "engine/search_driver.h"

namespace {

// A negative limit becomes 0, since a plain cast would wrap -1 to 4294967295 and lift the limit in
// practice.
uint32_t LimitOf(int limit) { return limit < 0 ? 0u : static_cast<uint32_t>(limit); }

}  // namespace

int SearchTsume(EngineState& state, EnginePosition* position, EngineMove* out, int limit) {
  if (state.Tsume == nullptr) return TSUME_NOMEMORY;
  return state.Tsume->SearchTsume(position, out, LimitOf(limit));
}

int TsumeProbe(EngineState& state, EnginePosition* position, EngineMove* out, int limit) {
  const int32_t capped = ProbeLimitBeforeDeadline(state, limit < 500 ? limit : 500);
  // A cap of 0 still goes to the solver; a negative one means timeout.
  if (capped < 0) return TSUME_TIMEOUT;
  return SearchTsume(state, position, out, capped);
}

int ConfirmMateThreat(EngineState& state, const MateThreat& threat, EnginePosition* position, EngineMove* out,
                      int limit) {
  if (state.Tsume == nullptr) return 1;
  return state.Tsume->ConfirmMateThreat(threat, position, out, LimitOf(limit));
}

void MateThreatKey(EngineState& state, const EnginePosition* position, int attacker, uint32_t key[3]) {
  key[0] = key[1] = key[2] = 0;
  if (state.Tsume != nullptr) state.Tsume->MateThreatKey(position, attacker, key);
}
