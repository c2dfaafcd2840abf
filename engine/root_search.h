// The root move list of a think: generation with its mate filters and the
// pre-scores that order the first iteration.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/search_records.h"

struct EngineState;

// 0 when the opponent would have a mate if the side to move passed.
int ThreatAfterPass(EngineState& state, EnginePosition* position);

// Takes out of the evasion list every evasion after which the opponent
// mates (a probe with a share of the budget per evasion); returns the head.
EngineMove* RemoveMatedEvasions(EngineState& state, EnginePosition* position, EngineMove* head, int* count);

// Takes out every move that does not give check and after which the
// opponent has a check that leaves no evasion (a mate by a pawn drop does
// not count: it may not be played). Null when none is left.
EngineMove* RemoveMovesAllowingMateInOne(EngineState& state, EnginePosition* position, EngineMove* head, int* count);

// The legal root moves into buffer (MAX_ENGINE_MOVES records), linked; null
// with count 0 when there is none. Sets the state's PassMate and AllLose. last
// and before are the game's last two moves (null when unknown). When the
// forward pruning would leave no move, the legal moves are kept; when every
// evasion loses, the evasions that do not allow a mate in one are kept, or all
// of them.
EngineMove* GenerateRootMoves(EngineState& state, EnginePosition* position, int* count, EngineMove* buffer,
                              const EngineMove* last, const EngineMove* before, int max_depth);

// Pre-scores every node of the root list (neither side in check). A check
// that mates scores SCORE_MATE and every node after it 0; a pawn drop that
// leaves no evasion is an illegal mate and scores -SCORE_MATE.
void ScoreRootMoves(EngineState& state, EnginePosition* position, ScoreNode* head);

// 1 when the side to move is in check.
int SideToMoveInCheck(const EnginePosition* position);
// 1 for a pawn drop that leaves the opponent in check without an evasion.
int IsPawnDropMate(EngineState& state, EnginePosition* position, const EngineMove* move);

// The mate-threat test of a root move: the position is the one after the
// move (the opponent to move, child describing it), reply the opponent's
// candidate answer. When the reply is legal and the mover then mates within
// the probe's limit, the position after the reply is marked as lost for the
// opponent and the child's entry records the reply as the threatened move;
// 1 then, else 0. The position is unchanged afterwards.
int RecordMateThreat(EngineState& state, EnginePosition* position, SearchContext* child, const EngineMove* move,
                     const EngineMove* reply);
// 1 when the piece the move put on its square may stay there: the opponent
// cannot take it legally, or its first legal capture loses the exchange and
// allows no mate. A capture after which the mover mates is recorded as with
// RecordMateThreat and answers 0.
int MovedPieceIsSafe(EngineState& state, EnginePosition* position, SearchContext* child, const EngineMove* move);
// The probe limit of the root's mate tests: a 300th of the budget, 10 above
// a budget of 3000.
int32_t RootProbeLimit(const EngineState& state);
