// Making and taking back moves on an engine position, with incremental
// updates of every derived table, the attack records included.
#pragma once

#include "engine/engine_position.h"

// Makes the move: a move that move validation accepts for the position, with
// my_number and his_number filled in, or a pass. With the log flag the
// square deltas of the state's PlyAttackLog at SearchPly are written and, for a capture,
// the ThreatSquareList of SearchPly + 1 is built. SearchPly + 1 (not for a
// pass); the side to move flips.
void DoMove(EngineState& state, EnginePosition* position, const EngineMove* move, int log);
// Takes back the move made last on this position, with the same log flag.
// The position equals the one before DoMove byte for byte.
void UndoMove(EngineState& state, EnginePosition* position, const EngineMove* move, int log);

// Adds the line of the slider id of side beyond (file, rank) along the step:
// direct entries while the level is 0, x-ray entries above it.
void ExtendSlidingAttack(EngineState& state, EnginePosition* position, int side, int file, int rank, int file_step,
                         int rank_step, int xray_level, int id, int log);
// Removes the line of the slider id of side beyond (file, rank) along the
// step, cell by cell until a cell lacks it or after an enemy piece other than
// the king.
void CutSlidingAttack(EngineState& state, EnginePosition* position, int side, int file, int rank, int file_step,
                      int rank_step, int id, int log);
