// The set-up of one think, shared by the iterative deepening and by callers
// that run single root iterations.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/search.h"
#include "engine/search_records.h"
#include "engine/strategy.h"

struct EngineState;

// Everything a think does before it builds the root list: the search-wide
// words reset (the clock starts) and the budget set, PlyMoves[0] from the
// game's last move (null: a pass), the side to move's strategy chosen
// (*strategy updated), the stage, game phase, formation and evaluation
// tables, the root context, the path records and the attack log, the root
// side and its check, and the best-move register cleared. Returns 0, or 1
// when the formation tables cannot be read.
int PrepareThink(EngineState& state, EnginePosition* position, const EngineMove* last, int* strategy,
                 SenkeiMask book_mask, SenkeiMask setting_mask, const ThinkBudgetWords& budget, SearchContext* root);

// The start of one root iteration of the depth: both mate-threat records
// emptied, or the root side's holding the pass threat when the opponent
// mates after a pass; the capture tallies of plies -1 and 0 cleared;
// NodePly 1.
void BeginRootIteration(EngineState& state, const EnginePosition* position, int depth, MateThreat threats[2]);

// The answer of a think whose variation holds no move when the deepening
// ends: the best root move so far, or fallback (the best pre-scored move
// that is no mate by a pawn drop) when there is none or it is such a mate.
void SettleRootAnswer(EngineState& state, EnginePosition* position, const EngineMove* fallback, PvRecord* pv);
