// Stage 5 of the main search: moves that create an immediate tactical point.
// Above the horizon (remaining depth 1 or more): drops and board moves that
// attack enemy pieces or the enemy king, promotions and captures, each
// accepted by hand-written rules on attack counts, exchange values and piece
// patterns. At the horizon (remaining depth 0 or less): promotions into the
// enemy camp, captures and checks only.
#pragma once

#include "engine/engine_position.h"
#include "engine/move_generation.h"

struct EngineState;

// Writes the accepted moves of the side to move into the buffer from index
// 0, unlinked, never more than capacity, and returns their number. previous
// is the move that led to the node (read by the threat filter); threat is
// the node's threat move, of which only from_x, to_y and my_koma are read and
// only while the state's ThreatKey is set (may be null). While ThreatKey is
// set, a candidate is written only when the threat filter of its form
// accepts it. Neither orders, scores nor tests legality; the position is not
// changed.
int GenerateTacticalMoves(const EngineState& state, const EnginePosition* position, const EngineMove* previous,
                          const EngineMove* threat, int remaining_depth, EngineMove* buffer,
                          int capacity = MAX_ENGINE_MOVES);
