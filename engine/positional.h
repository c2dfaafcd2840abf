// Positional evaluation: the per-think silver tables and the constant tables
// of the line and structure terms (rook and bishop reach, pawn advances,
// silvers, knights, golds, tokins and king shelter).
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_position.h"
#include "engine/engine_state.h"

// [table 0..4][(file - 1) * 9 + rank - 1], squares seen from the side.
extern const int32_t SilverSquareTable[5][81];
// By the silver's rank 1..9 seen from its side (index 0 unused).
extern const int32_t SilverPawnPenalty[10];
// Lone silver: [file 1..9 as 0..8][d + 4].
extern const int32_t LoneSilverTable[9][9];
// By strategy: 1 for the ranging-rook castles.
extern const int32_t RangingCastleCheck[32];

extern const int32_t RookReach[3][9];
extern const int32_t RookSpan[3][10];
extern const std::array<int32_t, 32> RookTarget[3];  // [phase][kind]
extern const int32_t RookMobility[3][14];
extern const int32_t RookPawnBehind[3];
extern const std::array<int32_t, 32> RookAttackValue;  // by unpromoted kind
extern const double RookDefenceFactor[4];
extern const double RookDistanceFactor[6];
extern const int32_t BishopReach[3][9];
extern const std::array<int32_t, 32> BishopTarget[3];
extern const double BishopXrayFactor[3];
// [phase 0..1][blocked][covered][rank 1..9 as 0..8].
extern const int32_t PawnAdvance[2][2][2][9];
extern const int32_t KnightPawnSupport[2][5];
extern const int32_t PawnsInHandValue[19];
extern const double ExposedGoldScale[3];
// [phase 1..2 as 0..1][file offset + 1][behind, level, ahead].
extern const int32_t KingShelterSquareWeight[2][3][3];
extern const int32_t ShelterBalanceWeight[4];
extern const int32_t ShelterPieceDivisor[2][2];

// Per-think set-up: the phase weights, both sides' silver square values by
// strategy and castle, and the pawn penalty copies. senkei holds both
// sides' strategies; a number outside 0..31 gets no strategy rule. A phase
// outside 0..2 is taken as 0.
void SetupEvalTables(EngineState& state, const EnginePosition* position, int phase, const int senkei[2]);
// Sets side's silver square values to -30 everywhere, or everywhere but the
// side's own back rank when keepBackRank is 1.
void MarkKakoiRegion(EngineState& state, int side, int keepBackRank);

// The hint the search hands to EvaluatePosition from the last moves of its
// line: 0 none; file * 16 + rank (17..153) of a silver that has just
// advanced to its fourth rank; EVAL_HINT_KNIGHT + file of a knight that has
// just reached rank 5.
using EvaluationHint = int;
constexpr EvaluationHint EVAL_HINT_KNIGHT = 256;

// The positional value of the lines and structures (rook and bishop reach,
// pawns, the principal silver, knights, exposed golds, tokins, king
// shelter, castle patterns), from the side to move's point of view, by the
// game phase, strategies and silver tables that SetupEvalTables left in the
// state. Keeps no state between calls.
int EvaluatePosition(const EngineState& state, const EnginePosition* position, EvaluationHint hint);
// The opening-phase defence term of side: 0 or negative. Reads only the
// constant endgame rows of the king-distance tables.
int EvaluateSideTerms(const EnginePosition* position, int side);
// The id of side's principal silver among its unpromoted silvers on the
// board; -1 when it has none or its king is not on the board.
int PrincipalSilver(const EnginePosition* position, int side);
