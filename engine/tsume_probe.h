// The capped mate probe of the root and main searches, over the mate
// solver's search.
#pragma once

#include "engine/engine_position.h"

struct EngineState;

// The mate solver's search of the side to move within the limit (10 ms
// units), on its persistent table; 0 when a mate is proven, with its first
// move in out; 3 without searching when the side to move already attacks
// the enemy king. The position is unchanged afterwards. Defined by the mate
// solver's library, which a program calling TsumeProbe links.
int SearchTsume(EngineState& state, EnginePosition* position, EngineMove* out, int limit);

// SearchTsume with the limit capped at 500; 0 when the side to move mates.
int TsumeProbe(EngineState& state, EnginePosition* position, EngineMove* out, int limit);
