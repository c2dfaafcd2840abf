/*
 * Adapts evaluation, the transposition table, the mate solver and evasion generation to what a
 * node's move loop needs. For each child a loop can open a variation, classify the repetition,
 * test the recorded mate threat and, if the move is kept, take the child's variation into its own.
 * Plies count from the root, and a node's own move sits in variation slot ply. Scores are from the
 * side to move, so a draw changes sign with the side.
 */
#include "engine/search_node_common.h"

#include "engine/engine_state.h"
#include "engine/evasion_captures.h"
#include "engine/positional.h"
#include "engine/root_search.h"
#include "engine/search_child.h"
#include "engine/search_driver.h"
#include "engine/search_tables.h"
#include "engine/tsume_probe.h"

SearchMargins MarginsOf(const EngineState& state) {
  // Clamps the phase to the three table rows, so a GamePhase of 5 reads row 2 and -1 reads row 0.
  const int phase = state.GamePhase < 0 ? 0 : (state.GamePhase > 2 ? 2 : state.GamePhase);
  return SearchMargins{EvaluationMargin[phase], HorizonMargin[phase], LazyLowThreshold[phase],
                       LazyHighThreshold[phase]};
}

void AddPositionalTerm(EngineState& state, SearchContext* context, int hint) {
  if (context->positional_added) return;
  context->value += EvaluatePosition(state, context->position, hint);
  context->positional_added = 1;
}

int AnswerFlagByte(EngineState& state, const EnginePosition* position, const EngineMove* m) {
  if (IsPassMove(m)) return 0;
  if (EngineBaseKind(m->my_koma) == EKOMA_OU) return 0;
  const int o = position->teban ^ 1;
  if (position->attack[SquareIndex(m->to_x, m->to_y)].direct[o] == 0) return 0;
  return IsAnswerToLastMove(state, position, m);
}

const EngineMove* PlyRecord(const EngineState& state, int ply) {
  static constexpr EngineMove kPass = PassMoveWithEmptyIds();
  if (ply < 0 || ply >= SEARCH_PLY_LIMIT) return &kPass;
  return &state.PlyMoves[ply];
}

void StoreMatedChild(EngineState& state, const PositionKey& child_key, int ply, const EngineMove* move,
                     const EngineMove* mate) {
  // The entry is filed under ply + 1 and the move's from_x, so a lookup finds it only with that
  // same pair.
  StorePositionHash(state, &child_key, ply + 1, move->from_x, HASH_VALUE_MATED, 0, PackMove(mate), HASH_KIND_MATE);
}

RepetitionAction ClassifyRepetition(int repetition) {
  switch (repetition) {
    case 1:
      return RepetitionAction::kSkip;
    case 2:
      return RepetitionAction::kScore;
    case 3:
      return RepetitionAction::kWin;
    default:
      return RepetitionAction::kSearch;
  }
}

int32_t RepetitionValue(const EngineState& state, int t) {
  return t == state.RootSide ? RepetitionScore : -RepetitionScore;
}

void StartChildPv(PvRecord* pv, int ply) {
  pv->length = ply;
  pv->exact = 1;
  pv->stage = PV_STAGE_NONE;
}

void TakeChildPv(PvRecord* pv, int ply, const EngineMove* move, const PvRecord* child, int stage) {
  // ExtendPv writes slot ply + 1, hence ply - 1 here to put the move in slot ply.
  ExtendPv(pv, ply - 1, PackMove(move), child);
  pv->stage = stage;
}

int ThreatStillMates(EngineState& state, EnginePosition* position, const MateThreat& threat, EngineMove* mate) {
  // A zero first key word means that no threat is recorded.
  if (threat.key[0] == 0) return 0;
  const int32_t limit = ProbeLimitBeforeDeadline(state, RootProbeLimit(state));
  if (limit < 0) return 0;
  return ConfirmMateThreat(state, threat, position, mate, limit) == 0 ? 1 : 0;
}

int GenerateNodeEvasions(EngineState& state, const EnginePosition* position, const EngineMove* last,
                         EngineMove* buffer, int capacity) {
  int count = 0;
  GenerateSearchEvasions(state, position, last, &count, buffer, capacity);
  if (count == 0 && state.ThreatKey != 0) {
    const uint32_t key = state.ThreatKey;
    // The filter is off only for the second call; the key is put back because the pending threat
    // still holds for the caller.
    state.ThreatKey = 0;
    GenerateSearchEvasions(state, position, last, &count, buffer, capacity);
    state.ThreatKey = key;
  }
  return count;
}
