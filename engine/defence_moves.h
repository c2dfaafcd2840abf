// Moves that add a defender to a threatened square, and the main search's
// replies to the squares that the opponent's last move has put at risk.
#pragma once

#include "engine/engine_position.h"

struct EngineState;

// The moves of the side to move that make one more of its pieces attack
// (file, rank): pawn pushes, gold and silver steps, rook and bishop moves onto
// lines through the square, knight jumps, king steps, drops and a bishop step
// that unmasks a rook or lance behind it. With first_only set the board moves
// stop after the first one onto a square that the opponent does not attack
// directly, and the drops after the first drop. remaining_depth is the
// node's depth limit minus its ply. Records are written unlinked from the
// start of the buffer, never past capacity; returns the number written.
int GenerateDefenceMoves(const EngineState& state, const EnginePosition* position, int file, int rank,
                         int remaining_depth, int first_only, EngineMove* buffer, int capacity);

// For every square of the side to move that the opponent's last move (the
// state's attack log at SearchPly) has newly attacked and on which the
// opponent's exchange would gain 100 or more: one defending move and the
// interpositions (a hand piece, then a board piece) on the attackers' lines.
// *count_out receives the number of records written, which is the part of
// the buffer used; the return value is the number left after repeated
// records are taken out (order kept).
int GenerateKingThreatReplies(EngineState& state, const EnginePosition* position, int* count_out,
                              int remaining_depth, EngineMove* buffer, int capacity);
