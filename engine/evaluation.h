// Static evaluation: the game stage and phase, material with the
// king-distance values of minor pieces, the full evaluation of a position,
// its incremental forms for a move, and the king-guard (kakoi) sums.
// Scores are in the engine's unit (a pawn on the board is 78), from the
// point of view stated with each function.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/engine_state.h"
#include "engine/formation.h"
#include "engine/value_tables.h"

// The entry of side's active formation table for a piece of `kind` on
// (file, rank); 0 for a kind without a row.
inline int32_t FormationValue(const EngineState& state, int side, int kind, int file, int rank) {
  const int row = FormationRowOfKind[kind & 0x1F];
  return row < 0 ? 0 : state.Formation.FormationTable[side][row][9 * (file - 1) + (rank - 1)];
}

// ---------------------------------------------------------------------------
// Stage and phase set-up

// The stage 0..45 of the position; senkei holds both sides' strategies and
// only the side to move's entry is read.
int ComputeStage(const EnginePosition* position, const int senkei[2]);

// Phases 1 and 2: copies the phase's king-distance tables into the working
// copies (with the corner rule for a king in its back-rank corner) and caps
// the side to move's king row of its formation table when its king is well
// sheltered in the endgame. Phase 0: nothing.
void SetupPhaseWeights(EngineState& state, const EnginePosition* position, int phase);
// The side to move's king-shelter measure.
double KingShelterMeasure(const EnginePosition* position);

// ---------------------------------------------------------------------------
// Values

// The board value of a piece of `kind` owned by side on (file, rank) with
// the kings on the given squares (file 0 or less: that king is not on the
// board): the king-distance value in phases 1 and 2 for kinds with a class,
// else PieceValue.
int32_t BoardPieceValue(const EngineState& state, int side, int kind, int file, int rank, const int king_file[2],
                        const int king_rank[2]);
// The kings' squares of a position (file 0 when a side has no king on the
// board).
void FindKings(const EnginePosition* position, int king_file[2], int king_rank[2]);

// The full value from the side to move's point of view.
int EvaluateStatic(const EngineState& state, const EnginePosition* position);
// The value after the move, seen from the side to move after it. The
// position is the one after the move; v is the value before it, negated.
int EvaluateMoveDelta(const EngineState& state, const EngineMove* move, const EnginePosition* position, int v);
// The same from the position before the move.
int EvaluateMoveDeltaHorizon(const EngineState& state, const EnginePosition* position, const EngineMove* move, int v);

// ---------------------------------------------------------------------------
// King guard

double ComputeKakoiSum(const EnginePosition* position, int side);
// Updates both sums for a move just made by mover (the position is the one
// after it). After a king move only the mover's golds are re-weighted, and a
// piece the king captured leaves the other side's sum.
void UpdateKakoiSums(int mover, const EnginePosition* position, const EngineMove* move, double sums[2]);
// KingGuardPenalty is with the king-guard weights in value_tables.h.
