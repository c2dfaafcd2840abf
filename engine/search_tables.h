// The main search's constant tables (stage order, margins by game phase,
// late-move reduction thresholds) and the small tests on the path's move
// records that the node and horizon searches share.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/position_key.h"
#include "engine/search_records.h"

struct EngineState;

// ---------------------------------------------------------------------------
// Stage order

constexpr int STAGE_NULL_MOVE = 0;
constexpr int STAGE_HASH = 1;
constexpr int STAGE_CAPTURES = 2;
constexpr int STAGE_THREATENED = 3;
constexpr int STAGE_KILLERS = 4;
constexpr int STAGE_TACTICAL = 5;
constexpr int STAGE_ATTACKING = 6;
constexpr int STAGE_KING_THREATS = 7;
constexpr int STAGE_THREAT_REPLIES = 8;
constexpr int STAGE_PAWN_TACTICS = 9;
constexpr int STAGE_HORIZON = 10;
constexpr int STAGE_NOTHING = 12;

constexpr int STAGE_ROWS = 10;
constexpr int STAGE_COLUMNS = 11;
// By the node type of the move that led to the node: the stages tried, in
// order (the last column is never reached).
extern const int8_t StageTable[STAGE_ROWS][STAGE_COLUMNS];

// ---------------------------------------------------------------------------
// Margins by game phase (0 opening, 1 middle game, 2 endgame)

extern const int32_t HorizonMargin[3];
extern const int32_t LazyLowThreshold[3];
extern const int32_t LazyHighThreshold[3];
extern const int32_t EvaluationMargin[3];
// Stand-pat bonus of a pass after a quiet major root move.
extern const int32_t PassStandPatBonus[3];
// Plies the horizon still generates moves beyond the nominal depth.
extern const int32_t HorizonExtraPlies[3];

// ---------------------------------------------------------------------------
// Late-move reductions

constexpr int REDUCTION_ROWS = 16;
constexpr int REDUCTION_STEPS = 4;
// By remaining depth 0..15: the list positions at which one more ply is taken.
extern const int16_t ReductionThresholds[REDUCTION_ROWS][REDUCTION_STEPS];

// Lowers the depth adjustment of the later nodes of a sorted list: each
// threshold of the remaining depth's row that the node index has reached
// takes one ply (the last entry is never passed), and a node scored below
// 500 loses one more when the best capture value exceeds 100 and the current
// threshold is below 600.
void ReduceLateMoves(ScoreNode* list, int ply, int depth_limit, int stage, int best_capture_value);

// ---------------------------------------------------------------------------
// Move records of the path

// The flags word of a PlyMoves record lives in its value field and the flag
// byte (the answer of IsAnswerToLastMove) in its spare field.
inline int PlyFlags(const EngineMove& m) { return static_cast<uint16_t>(m.value); }
inline int PlyNodeType(const EngineMove& m) { return PlyFlags(m) >> PLY_FLAG_TYPE_SHIFT; }
inline bool PlyMadeInCheck(const EngineMove& m) { return (PlyFlags(m) & PLY_FLAG_IN_CHECK) != 0; }
inline void SetPlyFlags(EngineMove& m, int flags) { m.value = static_cast<int16_t>(flags); }

// 1 when the side's king is attacked.
int SideInCheck(const EnginePosition* position, int side);

// The repetition class of the position after the move of `ply` (the record
// of that ply is not read; in_check_before is the mover's check before it):
// 0 none, 1 skip the move, 2 a repetition (draw score), 3 the move wins (the
// opponent's perpetual check), 4 no repetition (a pass lies on the cycle).
int IsRepetitionOnPath(EngineState& state, const EnginePosition* position, const PositionKey* key, int ply,
                       const EngineMove* ply_moves, int in_check_before);

// Exchange patterns on the moves of plies NodePly, NodePly - 1, ... : 0..5.
int ExchangeLinePattern(const EngineState& state);
// A silver or knight rush of the last moves, for the positional pattern
// argument: 0, to_y + 16 x to_x of a silver, or 256 + to_x of a knight.
int RushPattern(const EngineState& state, int side);


// 0, 1 or a square code (file x 10 + rank): how far the move m of the side
// to move answers the opponent's last move (PlyMoves[NodePly - 1]); the
// position is the one before m.
int IsAnswerToLastMove(EngineState& state, const EnginePosition* position, const EngineMove* m);
