// The think: the root list with its mate filters and pre-scores, then one
// root iteration per depth under the time rules.
#include <cstring>
#include <memory>

#include "engine/deepening.h"

#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/evaluation.h"
#include "engine/exchange.h"
#include "engine/formation.h"
#include "engine/formation_adjust.h"
#include "engine/make_move.h"
#include "engine/move_list.h"
#include "engine/position_key.h"
#include "engine/positional.h"
#include "engine/repetition_tables.h"
#include "engine/root_search.h"
#include "engine/search.h"
#include "engine/search_child.h"
#include "engine/search_driver.h"
#include "engine/search_horizon.h"
#include "engine/search_tables.h"
#include "engine/tesuji.h"
#include "engine/trace_output.h"
#include "engine/tsume_probe.h"

namespace {

// The root list of one think: the move records and the scored nodes over
// them, made once per think and reused by every iteration.
struct RootArea {
  EngineMove moves[MAX_ENGINE_MOVES];
  ScoreNode nodes[MAX_SCORE_NODES];
};

// Game phase by stage / 4.
int PhaseOfStage(int stage) {
  const int q = stage / 4;
  return q == 0 ? 0 : (q <= 2 ? 1 : 2);
}

// The best pre-scored node whose move may be played: a mate by a pawn drop
// may not. The first node when every move is one.
const ScoreNode* FirstPlayableNode(EngineState& state, EnginePosition* p, const ScoreNode* head) {
  for (const ScoreNode* n = head; n != nullptr; n = n->next) {
    if (IsPawnDropMate(state, p, n->move) == 0) return n;
  }
  return head;
}

void SetRootVariation(PvRecord* pv, const EngineMove* move) {
  ClearPv(pv);
  SetPvMove(pv, 0, PackMove(move));
  pv->exact = 1;
  pv->stage = PV_STAGE_ROOT;
}

bool VariationHasMove(const PvRecord* pv) { return pv->length >= 1 && pv->moves[1] != PACKED_MOVE_NONE; }

}  // namespace

void SettleRootAnswer(EngineState& state, EnginePosition* position, const EngineMove* fallback, PvRecord* pv) {
  if (VariationHasMove(pv)) return;
  // A check is played like any other move; only a mate by a pawn drop may
  // not be, and no move at all would resign with moves left.
  EngineMove best{};
  if (GetRootBestMove(state, &best) == 0 || IsPawnDropMate(state, position, &best) != 0) best = *fallback;
  SetRootVariation(pv, &best);
}

int PrepareThink(EngineState& state, EnginePosition* position, const EngineMove* last, int* strategy,
                 SenkeiMask book_mask, SenkeiMask setting_mask, const ThinkBudgetWords& budget, SearchContext* root) {
  EnginePosition* p = position;
  // The search-wide words (the clock starts here), then this think's budget.
  // The reset leaves the budget words alone: a preset budget, and a stop that
  // another thread stored over it, stand as they are.
  ResetSearchWords(state);
  if (!budget.preset) {
    state.ThinkBudget.store(budget.budget);
    state.ConsiderationAllowance.store(budget.allowance);
    state.ThinkDeadline = budget.deadline;
  }

  *root = SearchContext{};
  root->position = p;
  ComputePositionKey(state, p, &root->key);

  EngineMove* ply0 = PlyMove(state, 0);
  if (last != nullptr) {
    *ply0 = *last;
    ply0->prev = nullptr;
    ply0->next = nullptr;
    SetPlyFlags(*ply0, 0);
    ply0->spare = static_cast<uint8_t>(IsDangerousPawnPush(p, last));
  } else {
    *ply0 = PassMove();
  }

  const int s = p->teban;
  int senkei[2] = {0, 0};
  senkei[s] = ChooseSenkei(state, p, book_mask, *strategy, setting_mask);
  *strategy = senkei[s];

  state.Stage = ComputeStage(p, senkei);
  const int phase = PhaseOfStage(state.Stage);
  state.GamePhase = phase;
  if (LoadFormationTables(state, phase, senkei) != 0) return 1;
  AdjustFormationTables(state, p, phase, senkei);
  SetupEvalTables(state, p, phase, senkei);

  root->base_value = EvaluateStatic(state, p);
  root->value = root->base_value;
  root->kakoi[0] = ComputeKakoiSum(p, 0);
  root->kakoi[1] = ComputeKakoiSum(p, 1);
  state.KakoiSum[0] = root->kakoi[0];
  state.KakoiSum[1] = root->kakoi[1];
  root->positional_added = 0;
  root->hash_entry = nullptr;
  ClearPathTable(state);
  RecordRootPositions(state, *root);
  InitPlyAttackLog(state);
  state.AbortSearch = 0;
  state.NodeCount = 0;

  state.RootSide = s;
  state.RootInCheck = SideToMoveInCheck(p);
  state.AllLose = 0;
  state.ExtensionUsed = 0;
  state.IterationBestScore = SCORE_NONE;
  ResetRootBest(state);
  return 0;
}

void BeginRootIteration(EngineState& state, const EnginePosition* position, int depth, MateThreat threats[2]) {
  state.IterationDepth = depth;
  // IterationBestScore carries over: the clock test compares it with the
  // previous iteration's best until this iteration scores a move.
  ClearMateThreat(&threats[0]);
  ClearMateThreat(&threats[1]);
  const int s = state.RootSide;
  if (state.PassMate != 0) {
    // The opponent mates after a pass: the root side is under that threat.
    MateThreatKey(state, position, s ^ 1, threats[s].key);
    threats[s].move = PassMove();
    threats[s].ply = 0;
  }
  CaptureTallyOf(state, -1) = 0;
  CaptureTallyOf(state, 0) = 0;
  state.NodePly = 1;
}

int32_t IterativeDeepening(EngineState& state, EnginePosition* position, int max_depth, const EngineMove* last,
                           PvRecord* pv, int* strategy, SenkeiMask book_mask, SenkeiMask setting_mask,
                           const ThinkBudgetWords& budget, int* file_failure) {
  EnginePosition* p = position;
  *file_failure = 0;
  ClearPv(pv);
  // Deeper iterations could only meet the ply cap.
  if (max_depth > SEARCH_PLY_CAP - 1) max_depth = SEARCH_PLY_CAP - 1;
  SearchContext root{};
  if (PrepareThink(state, p, last, strategy, book_mask, setting_mask, budget, &root) != 0) {
    *file_failure = 1;
    return 0;
  }

  auto area = std::make_unique<RootArea>();
  int count = 0;
  const EngineMove* before = last != nullptr ? last->prev : nullptr;
  EngineMove* moves = GenerateRootMoves(state, p, &count, area->moves, last, before, max_depth);
  if (moves == nullptr || count == 0) return -SCORE_MATE;
  if (count == 1) {
    // Unsearched; a lone survivor of evasions that all lose still loses.
    SetRootVariation(pv, moves);
    return state.AllLose != 0 ? -SCORE_MATE : SCORE_NONE;
  }

  ScoreNode* list = MakeRootList(area->nodes, moves, NODE_TYPE_ROOT);
  if (state.RootInCheck != 0) {
    ScoreMovesStatic(state, p, list);
  } else {
    ScoreRootMoves(state, p, list);
  }
  list = SortScoreList(list);
  // The fallback answer of a think that finishes no iteration.
  const ScoreNode* playable = FirstPlayableNode(state, p, list);
  const EngineMove fallback = *playable->move;
  SetRootBestMove(state, &fallback);
  if (max_depth <= 1) {
    SetRootVariation(pv, &fallback);
    return playable->score;
  }

  ClearPositionHash(state);
  if (state.RootInCheck == 0) SeedTesujiMoves(state, p, &root.key, 1);

  int32_t result = SCORE_NONE;
  int32_t alpha = 0, beta = 0;
  for (int depth = 2; depth <= max_depth; ++depth) {
    // The moves stay: an iteration that finishes nothing falls back to them.
    pv->length = 0;
    pv->exact = 1;
    pv->stage = PV_STAGE_NONE;
    GetRootWindow(&alpha, &beta);
    TraceLog("iteration %d: %d root moves\n", depth, count);

    MateThreat threats[2];
    BeginRootIteration(state, p, depth, threats);

    const int32_t r = SearchRoot(state, &root, list, alpha, beta, pv, threats);
    result = r;
    if (state.ExtensionUsed != 0 && state.AbortSearch == 0) max_depth = 9;
    TruncatePathTable(state, state.PathDepth[0]);

    if (state.AbortSearch != 0) {
      list = RemoveMarkedNodes(list);
      if (list == nullptr || !VariationHasMove(pv)) {
        // No searched move of this iteration finished (the moves left, if
        // any, were refuted unsearched): the last finished iteration stands.
        pv->length = GetRootBestValue(state);
        result = GetRootBestScore(state);
      }
      TraceLog("iteration %d aborted\n", depth);
      break;
    }
    const int stop = ShouldStopDeepening(state, depth, ElapsedThinkTime(state));
    list = SortScoreList(list);
    for (ScoreNode* n = list; n != nullptr; n = n->next) n->done = 0;
    TraceLog("iteration %d: score %d\n", depth, r);
    if (stop != 0) break;
    list = AdjustRootOrder(p, list, list->next);
    if (r != -SCORE_MATE) SetRootBestMove(state, list->move);
    if (TruncateRootList(state, p, list, depth) == 1) break;
    SetRootBestValue(state, pv->length);
    SetRootBestNode(state, list);
  }

  SettleRootAnswer(state, p, &fallback, pv);
  return state.AllLose != 0 ? -SCORE_MATE : result;
}
