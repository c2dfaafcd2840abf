#include "engine/tsume_probe.h"

int TsumeProbe(EngineState& state, EnginePosition* position, EngineMove* out, int limit) {
  return SearchTsume(state, position, out, limit < 500 ? limit : 500);
}
