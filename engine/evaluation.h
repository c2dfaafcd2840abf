// Static evaluation: the game stage and phase, material with the
// king-distance values of minor pieces, the full evaluation of a position,
// its incremental forms for a move, and the king-guard (kakoi) sums.
// Scores are in the engine's unit (a pawn on the board is 78), from the
// point of view stated with each function.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/formation.h"
#include "engine/king_tables.h"

// ---------------------------------------------------------------------------
// Material tables

// By kind (code without owner bits, 32 entries; unlisted 0).
extern const int32_t PieceValue[32];
// [base kind 1..7][j]: the (j + 1)-th piece of the kind in one hand.
extern const int32_t HandPieceValue[8][18];
// By count of non-pawn pieces in hand: the cost of the (n + 1)-th.
extern const int32_t HandCountPenalty[20];
// Class of the king-distance tables by kind (32 entries), -1 for none.
extern const int8_t KingDistanceClass[32];

// GamePhase of a stage 0..45: 0 opening, 1 middle game, 2 endgame.
int GamePhaseOfStage(int stage);

// ---------------------------------------------------------------------------
// Per-think state

struct EvalState {
  FormationState formation;
  int32_t stage = 0;
  int32_t GamePhase = 0;
  // Working copies for the current phase, written by SetupPhaseWeights.
  double KingFileWeightWork[6][8]{};
  KingValueRows OwnKingWork[2][KING_VALUE_CLASSES]{};    // [side][class]
  KingValueRows EnemyKingWork[2][KING_VALUE_CLASSES]{};  // [side][class]
  double KakoiSum[2]{};
};

// ---------------------------------------------------------------------------
// Stage and phase set-up

// The stage 0..45 of the position; senkei holds both sides' strategies and
// only the side to move's entry is read.
int ComputeStage(const EnginePosition* position, const int senkei[2]);

// Phases 1 and 2: copies the phase's king-distance tables into the working
// copies (with the corner rule for a king in its back-rank corner) and caps
// the side to move's king row of its formation table when its king is well
// sheltered in the endgame. Phase 0: nothing.
void SetupPhaseWeights(EvalState& state, const EnginePosition* position, int phase);
// The side to move's king-shelter measure.
double KingShelterMeasure(const EnginePosition* position);

// ---------------------------------------------------------------------------
// Values

// The board value of a piece of `kind` owned by side on (file, rank) with
// the kings on the given squares (file 0 or less: that king is not on the
// board): the king-distance value in phases 1 and 2 for kinds with a class,
// else PieceValue.
int32_t BoardPieceValue(const EvalState& state, int side, int kind, int file, int rank, const int king_file[2],
                        const int king_rank[2]);
// The king-distance value of a piece of class cls of side on (file, rank):
// the larger of its own-king and enemy-king values. A king that is not on
// the board gives no term; with neither term the value is -1.
int32_t KingDistanceValue(const EvalState& state, int side, int cls, int file, int rank, const int king_file[2],
                          const int king_rank[2]);
// The kings' squares of a position (file 0 when a side has no king on the
// board).
void FindKings(const EnginePosition* position, int king_file[2], int king_rank[2]);

// The full value from the side to move's point of view.
int EvaluateStatic(const EvalState& state, const EnginePosition* position);
// The value after the move, seen from the side to move after it. The
// position is the one after the move; v is the value before it, negated.
int EvaluateMoveDelta(const EvalState& state, const EngineMove* move, const EnginePosition* position, int v);
// The same from the position before the move.
int EvaluateMoveDeltaHorizon(const EvalState& state, const EnginePosition* position, const EngineMove* move, int v);

// ---------------------------------------------------------------------------
// King guard

double ComputeKakoiSum(const EnginePosition* position, int side);
// Updates both sums for a move just made by mover (the position is the one
// after it). After a king move only the mover's golds are re-weighted, and a
// piece the king captured leaves the other side's sum.
void UpdateKakoiSums(int mover, const EnginePosition* position, const EngineMove* move, double sums[2]);
int KingGuardPenalty(double sum);
