// The search proper: the main alpha-beta node, the horizon node, the root
// and the iterative deepening that drives them. Scores are from the side to
// move's view: SCORE_MATE a win, -SCORE_MATE a loss, SCORE_NONE no score,
// -SCORE_NONE the clock aborted the search.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/search_records.h"
#include "engine/strategy.h"

struct EngineState;

// Hard bound of the search path: a node at this ply returns its static
// value, so PvRecord slots and every per-ply record stay in range however
// the extensions add up.
constexpr int SEARCH_PLY_CAP = PV_SLOTS - 1;

// The best moves of stages 5 and 8 found below a node, shared by its
// children.
constexpr int KILLER_MOVES = 3;
struct KillerList {
  int32_t count = 0;
  PackedMove moves[KILLER_MOVES] = {PACKED_MOVE_NONE, PACKED_MOVE_NONE, PACKED_MOVE_NONE};
};

// The alpha-beta node of the nominal depth. The caller has made the move of
// `node`, set NodePly to the node's ply and filled the context. probe is 1
// only for the internal probe of the tactical stage. threats[0] / [1] are
// the first / second player's mate-threat records.
int32_t SearchNode(EngineState& state, SearchContext* context, const ScoreNode* node, int adjustment, int extension,
                   int32_t alpha, int32_t beta, PvRecord* pv, KillerList* killers, int probe, MateThreat threats[2]);

// The horizon node: captures, threats and evasions a few plies beyond the
// nominal depth, with a stand pat and the clock test. pattern is the
// exchange pattern of the move that led here; *kind answers 0 (returned
// before looking at moves), 1 (stood pat or no moves) or 2 (a move raised
// the value).
int32_t SearchHorizon(EngineState& state, SearchContext* context, const ScoreNode* node, int adjustment, int extension,
                      int32_t alpha, int32_t beta, PvRecord* pv, int pattern, int* kind, MateThreat threats[2]);

// One root iteration over the list: the best score, SCORE_MATE at once for a
// winning move, -SCORE_NONE when the search was already aborted.
int32_t SearchRoot(EngineState& state, SearchContext* root, ScoreNode* list, int32_t alpha, int32_t beta, PvRecord* pv,
                   MateThreat threats[2]);

// The budget of one think (10 ms units): the budget itself, the allowance
// that may extend it once, and the size of that extension.
struct ThinkBudgetWords {
  int32_t budget = 0;
  int32_t allowance = 0;
  int32_t extension = 6000;
  // The think's clock time by which it must be over.
  int32_t deadline = THINK_NO_DEADLINE;
  // The caller has already stored budget, allowance and deadline in the
  // state, where another thread may have stopped the think since: the think
  // keeps what it finds there instead of storing these.
  bool preset = false;
};

// One think: the root list with its mate filters and pre-scores, then one
// root iteration per depth from 2 to max_depth under the time rules. The
// variation's first move is the answer. Returns the score (SCORE_NONE when
// the only legal move was returned unsearched or no iteration finished,
// -SCORE_MATE when there is no legal move or every evasion loses). last is
// the game's newest move, linked to the one before it (null when none).
// *strategy is the side to move's strategy, updated; *file_failure is set
// when the formation tables cannot be read (result 0, no move).
int32_t IterativeDeepening(EngineState& state, EnginePosition* position, int max_depth, const EngineMove* last,
                           PvRecord* pv, int* strategy, SenkeiMask book_mask, SenkeiMask setting_mask,
                           const ThinkBudgetWords& budget, int* file_failure);
