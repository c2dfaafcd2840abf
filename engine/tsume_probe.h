// The capped mate probe of the root and main searches, over the mate
// solver's search.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/search_records.h"

struct EngineState;

// The mate solver's search of the side to move within the limit (10 ms
// units), on its persistent table; 0 when a mate is proven, with its first
// move in out; 3 without searching when the side to move already attacks
// the enemy king; TSUME_NOMEMORY when the state has no solver. The position
// is unchanged afterwards.
int SearchTsume(EngineState& state, EnginePosition* position, EngineMove* out, int limit);

// SearchTsume with the limit capped at 500 and at the time left before the
// think's deadline; 0 when the side to move mates, TSUME_TIMEOUT without
// searching when no time is left.
int TsumeProbe(EngineState& state, EnginePosition* position, EngineMove* out, int limit);

// Whether a mate threat recorded earlier still works: threat holds the
// solver key of the position in which the threatened side was to move and
// that side's move after which the opponent mated; position is the current
// one, with the opponent (the mating side) to move. 0 when the stored proof
// carries over, with the mating move in out; 1 otherwise, always 1 when the
// state has no mate solver or the record holds no threat.
int ConfirmMateThreat(EngineState& state, const MateThreat& threat, EnginePosition* position, EngineMove* out,
                      int limit);

// The solver key of the position with `attacker` as the mating side, for a
// MateThreat record; all three words 0 (no threat) when the state has no
// mate solver.
void MateThreatKey(EngineState& state, const EnginePosition* position, int attacker, uint32_t key[3]);
