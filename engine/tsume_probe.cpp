#include "engine/tsume_probe.h"

#include "engine/engine_state.h"
#include "engine/search_driver.h"
#include "mate/tsume.h"

int TsumeProbe(EngineState& state, EnginePosition* position, EngineMove* out, int limit) {
  const int32_t capped = ProbeLimitBeforeDeadline(state, limit < 500 ? limit : 500);
  if (capped < 0) return TSUME_TIMEOUT;
  return SearchTsume(state, position, out, capped);
}
