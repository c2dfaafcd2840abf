// The horizon node: the clock test, evasions in check, a mate in one, the
// stand pat with the positional term added at most once, captures and
// threat answers a few plies beyond the nominal depth, and the capture-gain
// cut beyond them.
#include <algorithm>

#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/evaluation.h"
#include "engine/evasion_captures.h"
#include "engine/exchange.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/positional.h"
#include "engine/search.h"
#include "engine/search_child.h"
#include "engine/search_horizon.h"
#include "engine/search_node_common.h"
#include "engine/search_tables.h"
#include "engine/tactical_tests.h"

namespace {

// A parent negates what its child returns, so this value arrives as SCORE_NONE, which SearchList
// tests for and hands on as kAborted again. The stop thus climbs the path without being taken for
// a score.
constexpr int32_t kAborted = -SCORE_NONE;

// One object serves one visit to a node. Run settles what can be decided without moves and hands
// the rest to SearchList, which narrows alpha_ and updates best_, stand_pat_ and recapture_mode_
// as it goes. ply_ is fixed at construction because NodePly in the shared state is raised during
// each child search.
class HorizonNode {
 public:
  HorizonNode(EngineState& state, SearchFrame* frame, SearchContext* context, int adjustment, int extension,
              int32_t alpha, int32_t beta, PvRecord* pv, int pattern, int* kind, MateThreat threats[2])
      : s_(state),
        f_(frame),
        ctx_(context),
        p_(context->position),
        adjustment_(adjustment),
        extension_(extension),
        alpha_(alpha),
        beta_(beta),
        pv_(pv),
        pattern_(pattern),
        kind_(kind),
        threats_(threats),
        ply_(state.NodePly),
        t_(context->position->teban),
        margins_(MarginsOf(state)) {}

  int32_t Run();

 private:
  int32_t Positional() { return EvaluatePosition(s_, p_, hint_); }
  void AddPositional() { AddPositionalTerm(s_, ctx_, hint_); }
  int32_t SearchList(ScoreNode* head);
  bool Futile(EngineMove* m, int* pattern, uint32_t* key);

  EngineState& s_;
  SearchFrame* f_;
  SearchContext* ctx_;
  EnginePosition* p_;
  int adjustment_;
  int extension_;
  int32_t alpha_;
  int32_t beta_;
  PvRecord* pv_;
  int pattern_;
  int* kind_;
  MateThreat* threats_;
  const int ply_;
  const int t_;
  const SearchMargins margins_;

  bool in_check_ = false;
  bool stand_pat_ = false;
  int hint_ = 0;
  int limit_ = 0;
  // 0 lets all moves through, 1 only captures that land away from the last move's square, 2 any
  // capture.
  int recapture_mode_ = 0;
  // Doubles as the mark that no move has given a value yet.
  int32_t best_ = -SCORE_MATE;

  const EngineMove* Last() const { return PlyRecord(s_, ply_ - 1); }
};

// Frontier-style futility of a move that gives no check: true when it is
// not searched (best may take its value). *pattern is the move's exchange
// pattern and *key the threat key it carries to the child.
bool HorizonNode::Futile(EngineMove* m, int* pattern, uint32_t* key) {
  // The path record is filled before the pattern test, which is given only the state. SearchList
  // later adds the spare byte and flags to this same record.
  EngineMove& record = s_.PlyMoves[ply_];
  record = *m;
  record.prev = nullptr;
  record.next = nullptr;
  record.spare = 0;
  *pattern = ply_ > 4 ? ExchangeLinePattern(s_) : 0;
  *key = 0;
  if (!IsPassMove(m) && MoveGivesCheck(p_, m) != 0) return false;
  if (*pattern == 1) return true;
  const EngineMove* prev = Last();
  // The previous move's spare byte is the flag SearchList stored for it: 1 accepts any answer,
  // another nonzero value only the matching FromCode. A nonzero key exempts the move from the
  // margin test below.
  if (prev->spare == 1 || (prev->spare != 0 && prev->spare == FromCode(m))) *key = EncodeMoveKey(prev, m);
  if (*key != 0) return false;
  int32_t e = EvaluateMoveDeltaHorizon(s_, p_, m, -ctx_->base_value);
  if (s_.GamePhase != 0) e += KingGuardTerm(t_, ctx_->kakoi);
  // e is seen from the opponent, so -e is the mover's estimate and the move is kept if -e plus the
  // margin reaches alpha. With alpha 100 and a margin of 300, e = 150 is searched (150 >= 100),
  // while e = 250 is dropped (50 < 100).
  if (alpha_ <= margins_.m3 - e) return false;
  if (best_ == -SCORE_MATE) best_ = -e;
  return true;
}

int32_t HorizonNode::SearchList(ScoreNode* head) {
  const EngineMove* last = Last();
  const int child_adjustment = adjustment_ + (in_check_ ? 1 : 0);
  for (ScoreNode* n = head; n != nullptr; n = n->next) {
    EngineMove* m = n->move;
    if (recapture_mode_ == 1 && (!CapturesPiece(m) || SameDestination(m, last))) continue;
    if (recapture_mode_ == 2 && !CapturesPiece(m)) continue;
    int pattern = 0;
    uint32_t key = 0;
    if (Futile(m, &pattern, &key)) continue;

    // Both tests need the position before the move, so they must precede DoMove. From there on,
    // every way out of the loop body has to undo the move first.
    const int flag_byte = AnswerFlagByte(s_, p_, m);
    const int gives_check = MoveGivesCheck(p_, m);
    DoMove(s_, p_, m, 1);
    if (SideInCheck(p_, t_)) {
      UndoMove(s_, p_, m, 1);
      continue;
    }
    PositionKey child_key{};
    UpdateKeyForMove(s_, p_, &ctx_->key, m, &child_key);
    const PositionHashEntry* entry = FindPositionHash(s_, &child_key, ply_ + 1, m->from_x);
    if (ply_ >= 3 && ply_ <= 9) {
      const int repetition = IsRepetitionOnPath(s_, p_, &child_key, ply_, s_.PlyMoves, in_check_);
      const RepetitionAction action = ClassifyRepetition(repetition);
      if (action == RepetitionAction::kWin) {
        UndoMove(s_, p_, m, 1);
        SetPvMove(pv_, ply_ - 1, PackMove(m));
        *kind_ = 2;
        return SCORE_MATE;
      }
      if (action == RepetitionAction::kSkip) {
        UndoMove(s_, p_, m, 1);
        continue;
      }
      if (action == RepetitionAction::kScore) {
        UndoMove(s_, p_, m, 1);
        const int32_t v = RepetitionValue(s_, t_);
        if (v > best_) {
          best_ = v;
          SetPvMove(pv_, ply_ - 1, PackMove(m));
          if (v >= beta_) return v;
        }
        alpha_ = std::max(alpha_, v);
        continue;
      }
    }
    EngineMove& record = s_.PlyMoves[ply_];
    record.spare = static_cast<uint8_t>(flag_byte);
    SetPlyFlags(record, (in_check_ ? PLY_FLAG_IN_CHECK : 0) | (IsQuietDragonMove(m) ? PLY_FLAG_QUIET_DRAGON : 0) |
                            (n->type << PLY_FLAG_TYPE_SHIFT));
    // A checking move is left out because the opponent must answer the check before carrying out
    // any threat.
    if (NoEntryOrSeed(entry) && !gives_check) {
      EngineMove mate{};
      if (ThreatStillMates(s_, p_, threats_[t_], &mate) != 0) {
        StoreMatedChild(s_, child_key, ply_, m, &mate);
        UndoMove(s_, p_, m, 1);
        continue;
      }
    }
    SearchContext child{};
    MakeChildContext(s_, *ctx_, m, child_key, ply_ + 1, &child);
    UpdateCaptureTally(s_, ply_, m);
    MateThreat child_threats[2];
    MakeChildThreats(s_, child, gives_check, ply_, threats_, child_threats);
    PvRecord child_pv{};
    StartChildPv(&child_pv, ply_);
    // ThreatKey and NodePly are shared by the whole search. They are restored, and the move
    // undone, before the abort test, so a stopped search also unwinds to a consistent state.
    const uint32_t threat_key = s_.ThreatKey;
    s_.ThreatKey = key;
    s_.NodePly = ply_ + 1;
    int child_kind = 0;
    int32_t v = -SearchHorizon(s_, &child, n, child_adjustment, extension_, -beta_, -alpha_, &child_pv, pattern,
                               &child_kind, child_threats);
    s_.NodePly = ply_;
    s_.ThreatKey = threat_key;
    UndoMove(s_, p_, m, 1);
    if (v == SCORE_NONE) return kAborted;

    bool beats = false;
    if (stand_pat_) {
      // The value and its flag are copied back afterwards, so a positional term added during this
      // comparison is not added again for the next move.
      HorizonValue hv{ctx_->value, ctx_->positional_added};
      int beat = 0;
      v = StandPatAgainstMove(&hv, v, margins_.m3, &beat, [this] { return Positional(); });
      ctx_->value = hv.value;
      ctx_->positional_added = hv.positional_added;
      beats = beat != 0;
      if (beats) stand_pat_ = false;
    }
    if (v > best_) {
      // A move may raise best_ yet stay below standing pat; the variation and kind are then left
      // alone.
      if (beats || v > ctx_->value) {
        *kind_ = 2;
        TakeChildPv(pv_, ply_, m, &child_pv, STAGE_HORIZON);
      }
      if (v >= beta_) return v;
      best_ = v;
      alpha_ = std::max(alpha_, v);
    }
    // The child's kind narrows the remaining evasions. If capturing on the last move's square led
    // to a child of kind 0 or 1, only captures elsewhere are still tried; if another evasion led
    // to kind 1, only captures are.
    if (in_check_) {
      if (child_kind == 0 && SameDestination(m, last)) {
        recapture_mode_ = 1;
      } else if (child_kind == 1) {
        recapture_mode_ = SameDestination(m, last) ? 1 : 2;
      }
    }
  }
  // Every move illegal or skipped: a side that may stand pat is not lost.
  if (stand_pat_ && best_ == -SCORE_MATE) return ctx_->value;
  return best_;
}

int32_t HorizonNode::Run() {
  in_check_ = SideInCheck(p_, t_) != 0;
  limit_ = EffectiveAdjustment(adjustment_, extension_) + s_.IterationDepth;
  *kind_ = 0;
  EngineMove* buffer = f_->moves;
  int count = 0;
  if (in_check_) {
    count = GenerateNodeEvasions(s_, p_, Last(), buffer, MAX_ENGINE_MOVES);
    // Mate by a dropped pawn is illegal, so the side without evasions wins in that case.
    if (count == 0) return IsPawnDropMove(Last()) ? SCORE_MATE : -SCORE_MATE;
  } else {
    // The mate is the node's variation: a caller that passed learns the
    // threat from it, and the value comes from a move.
    EngineMove mate{};
    if (HasMateInOne(s_, p_, &mate) != 0) {
      SetPvMove(pv_, ply_ - 1, PackMove(&mate));
      *kind_ = 2;
      return SCORE_MATE;
    }
    // Must be set before the first positional evaluation, since both helpers pass it on.
    hint_ = s_.GamePhase == 0 && ply_ > 4 ? RushPattern(s_, t_) : 0;
    const bool threat = s_.ThreatKey != 0;
    if (!threat) {
      // The term is worth computing only when it could lift the value to beta: with beta 500 and a
      // margin of 300, a value of 250 gets it and 150 does not.
      if (pattern_ == 0 && beta_ - margins_.m3 <= ctx_->value) AddPositional();
      if (ctx_->value >= beta_) return ctx_->value;
    } else {
      const EngineMove* own = PlyRecord(s_, ply_ - 2);
      if (IsBoardMoveOf(own)) AddInterpositionSquares(s_, p_, own->from_x, own->from_y);
    }
    const int phase = std::clamp(s_.GamePhase, 0, 2);
    // With a limit of 6 and 4 extra plies, plies up to 10 generate moves and ply 11 takes the
    // capture-gain cut.
    if (ply_ <= HorizonExtraPlies[phase] + limit_) {
      count = threat ? GenerateThreatCaptures(s_, p_, ply_ - limit_, buffer, MAX_ENGINE_MOVES)
                     : GenerateHorizonMoves(s_, p_, Last(), ply_ - limit_, buffer, MAX_ENGINE_MOVES);
      *kind_ = 1;
      if (count == 0) {
        // A side that must answer a threat or exchange pattern may not stand pat, so having no
        // move counts as lost.
        if (threat || pattern_ != 0) return -SCORE_MATE;
        const int32_t v = ctx_->value;
        if (alpha_ - margins_.m3 < v && v < beta_ + margins_.m3) AddPositional();
        return ctx_->value;
      }
      stand_pat_ = !threat && pattern_ == 0;
    } else {
      // Beyond the extra plies no move is made; the best capture gain stands in for a search.
      const int gain = threat ? BestCaptureGainInList(s_, p_) : BestCaptureGain(s_, p_);
      const HorizonValue hv{ctx_->value, ctx_->positional_added};
      return CaptureGainCut(hv, threat ? 1 : 0, pattern_, gain, alpha_, beta_, margins_.m3, kind_,
                            [this] { return Positional(); });
    }
  }
  ScoreNode* head = MakeScoreList(f_->nodes, buffer, count, in_check_ ? STAGE_CAPTURES : STAGE_HORIZON);
  if (count >= 2) {
    ScoreMovesStatic(s_, p_, head);
    head = SortScoreList(head);
  }
  return SearchList(head);
}

}  // namespace

int32_t SearchHorizon(EngineState& state, SearchContext* context, const ScoreNode* node, int adjustment, int extension,
                      int32_t alpha, int32_t beta, PvRecord* pv, int pattern, int* kind, MateThreat threats[2]) {
  (void)node;
  *kind = 0;
  HorizonClockTest(state);
  ++state.NodeCount;
  if (state.AbortSearch != 0) return kAborted;
  // The path's records end here: the static value stands.
  if (state.NodePly >= SEARCH_PLY_CAP) return context->value;
  // The frame holds this node's move buffer and score nodes, so the lease must outlive Run and all
  // its child searches. When none can be had, the static value is returned.
  SearchFrameLease lease(state.SearchFrames);
  if (lease.get() == nullptr) return context->value;
  HorizonNode n(state, lease.get(), context, adjustment, extension, alpha, beta, pv, pattern, kind, threats);
  return n.Run();
}
