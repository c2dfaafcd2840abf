// The forward-pruning test of the move lists: moves that a search of the
// given iteration depth may leave out (quiet slider moves in front of an
// enemy pawn, idle lance moves, drops that achieve nothing).
#pragma once

#include "engine/engine_position.h"
#include "engine/evaluation.h"

// 1 when the move of the side to move may be dropped at this iteration
// depth, else 0. Reads the mover's formation table and, for gold and silver
// drops in phases 1 and 2, the king-distance values.
int IsPrunableMove(const EngineState& state, const EnginePosition* position, const EngineMove* move, int depth);
