// The main alpha-beta node: entry (threat key, lazy flag, extension, depth
// limit), the stages of StageTable each by a small function, the interior
// and frontier loops over a stage's list, and the end store with killers.
#include <algorithm>

#include "engine/checks.h"
#include "engine/defence_moves.h"
#include "engine/engine_state.h"
#include "engine/evaluation.h"
#include "engine/evasion_captures.h"
#include "engine/exchange.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/move_list.h"
#include "engine/pattern_moves.h"
#include "engine/positional.h"
#include "engine/root_search.h"
#include "engine/search.h"
#include "engine/search_child.h"
#include "engine/search_node_common.h"
#include "engine/search_tables.h"
#include "engine/stage_moves.h"
#include "engine/tactical_moves.h"
#include "engine/tactical_tests.h"
#include "engine/tesuji.h"
#include "engine/threat_replies.h"
#include "engine/tsume_probe.h"

namespace {

// A child's abort reaches its parent negated, as SCORE_NONE; both loops test for that and return
// this value again, so an abort climbs the whole path. ProbeForBestMove calls without negation and
// tests for this value directly.
constexpr int32_t kAborted = -SCORE_NONE;

// Why a list was cut: 1 stops stage 3, any other nonzero value stops
// stages 7 and 8.
enum StopReason { kNoStop = 0, kPassAnswer = 1, kThreatenedDone = 2, kFutile = 4, kCutTest = 5, kQuietChild = 6 };

// What a stage or a list tells the node.
struct Outcome {
  bool done = false;  // the node returns value
  int32_t value = 0;
};
Outcome Return(int32_t v) { return Outcome{true, v}; }

// A stage's list: its nodes, the stage code that the variation, the hash
// kind byte, the reductions and the cut rules see, and whether its moves
// carry the one-move-list mark.
struct StageList {
  ScoreNode* head = nullptr;
  int count = 0;
  int stage = 0;
  bool one_move = false;
};

// One visit to one node, built and run once by SearchNode. Bounds, best value, stop reason, threat
// line and tried moves carry over from stage to stage, so what an early stage finds decides which
// later stages run and what they search.
class MainNode {
 public:
  MainNode(EngineState& state, SearchFrame* frame, SearchContext* context, const ScoreNode* node, int adjustment,
           int extension, int32_t alpha, int32_t beta, PvRecord* pv, KillerList* killers, int probe,
           MateThreat threats[2])
      : s_(state),
        f_(frame),
        ctx_(context),
        p_(context->position),
        node_(node),
        adjustment_(adjustment),
        extension_(extension),
        alpha_(alpha),
        beta_(beta),
        pv_(pv),
        killers_(killers),
        probe_(probe != 0),
        threats_(threats),
        ply_(state.NodePly),
        t_(context->position->teban),
        margins_(MarginsOf(state)) {}

  int32_t Run();

 private:
  // Entry
  void SetThreatKey();
  void SetLazyFlag();
  void SetKnightFlag();

  // Stages
  Outcome RunStage(int code, bool more_follow);
  Outcome StageNullMove(bool more_follow);
  Outcome StandPat();
  Outcome StageHash(bool more_follow);
  Outcome StageCaptures(bool more_follow);
  Outcome StageThreatened(bool more_follow);
  Outcome StageKillers(bool more_follow);
  Outcome StageTactical(bool more_follow);
  Outcome StageGenerated(int code, int count, bool more_follow);
  Outcome ProbeForBestMove(bool more_follow);

  // Lists
  StageList OrderList(EngineMove* moves, int count, int type, int stage);
  void ScoreSortReduce(StageList* list);
  void BonusForShortList(StageList* list);
  Outcome SearchList(StageList list, bool more_follow);
  Outcome InteriorLoop(StageList& list);
  Outcome FrontierLoop(StageList& list);
  void AppendTried(const StageList& list);
  void AppendTried(PackedMove m);
  bool CutTest(const SearchContext& child, int32_t v);
  void AfterInteriorMove(StageList& list, ScoreNode* n, const PvRecord& child_pv, bool* cut);

  // Children
  struct Made {
    PositionKey key;
    PositionHashEntry* entry;
    int gives_check;
    int dragon_mark;
  };
  bool MakeAndTest(ScoreNode* n, int stage, Made* made, Outcome* out, bool record_on_zero);
  bool ThreatProbes(ScoreNode* n, const Made& made, bool with_probes);
  bool TallyProbe(ScoreNode* n, const Made& made, const SearchContext& child);
  int32_t ChildAlpha(const EngineMove* m) const;
  void SetPlyRecord(const EngineMove* m, int flag_byte, int flags);
  void Unmake(const EngineMove* m) { UndoMove(s_, p_, m, 1); }
  bool Settle(int32_t v, ScoreNode* n, const PvRecord& child_pv, int stage, bool store_cut, Outcome* out);

  EngineState& s_;
  SearchFrame* f_;
  SearchContext* ctx_;
  EnginePosition* p_;
  const ScoreNode* node_;
  int adjustment_;
  int extension_;
  int32_t alpha_;
  int32_t beta_;
  PvRecord* pv_;
  // The parent hands the same list to each of its children, so a move stored by one node is
  // offered to its siblings. May be null.
  KillerList* killers_;
  bool probe_;
  MateThreat* threats_;
  // Copied from NodePly when the node is built, so the caller must have set NodePly to this node's
  // ply before the call.
  const int ply_;
  const int t_;
  const SearchMargins margins_;

  bool in_check_ = false;
  // The start value also means that nothing has scored yet; Run and the frontier's static test
  // both compare against it.
  int32_t best_ = -SCORE_MATE;
  // Stays -1 unless SetLazyFlag finds alpha well above the static value. With 0 or 1 the null
  // move, the killers and the threat replies are skipped, and the tactical generator gets one ply
  // less.
  int lazy_ = -1;
  bool knight_ = false;
  int stop_ = kNoStop;
  ThreatLine threat_line_{0, {PACKED_MOVE_NONE, PACKED_MOVE_NONE, PACKED_MOVE_NONE}};
  KillerList child_killers_{};
  int tried_count_ = 0;
  bool hash_found_ = false;
  // Frontier filter for the rest of the node: 0 searches everything, 1 only captures away from the
  // last move's destination, 2 only captures.
  int recapture_mode_ = 0;
  // The square where a recapture was looked for, handed to the threatened-piece generator; 0 when
  // there was none.
  int recapture_file_ = 0;
  int recapture_rank_ = 0;
  int best_capture_ = 0;
  int limit_ = 0;      // depth limit L
  int remaining_ = 0;  // L - ply
  bool probe_done_ = false;
  bool considered_ = false;  // a legal move other than the null move was made
  bool pass_mated_ = false;  // the opponent mates after the null move
  bool own_eval_known_ = false;
  int32_t own_eval_ = 0;

  const EngineMove* Last() const { return node_->move; }
  const EngineMove* OwnPrevious() const { return PlyRecord(s_, ply_ - 2); }
  EngineMove* Buffer() { return f_->moves; }
};

// ---------------------------------------------------------------------------
// Entry

void MainNode::SetThreatKey() {
  // A probe visits the very node that started it, so the key that node has already set stays
  // valid.
  if (probe_) return;
  if (in_check_ && ply_ <= 3) {
    s_.ThreatKey = 0;
    return;
  }
  const EngineMove* own = OwnPrevious();
  const EngineMove* last = PlyRecord(s_, ply_ - 1);
  uint32_t key = 0;
  const int flag = own->spare;
  // The spare byte was written by SetPlyRecord when our previous move was made. The value 1
  // accepts whatever the opponent answered; another nonzero value accepts only an answer whose
  // from code equals it.
  if (flag != 0 && (flag == 1 || flag == FromCode(last))) key = EncodeThreatMove(s_, p_, own, last);
  // If our previous move was a pass, the line may continue from the move before it, so the key is
  // built from the records four and three plies back and the last move.
  if (key == 0 && IsPassMove(own) && ply_ > 4 && PlyRecord(s_, ply_ - 4)->spare != 0)
    key = EncodeRecaptureKey(PlyRecord(s_, ply_ - 4), PlyRecord(s_, ply_ - 3), last);
  s_.ThreatKey = key;
}

// Compares alpha with the static value. With m3 100, lo 200, hi 500 and alpha 0, a value of -700
// gives g = 600 and flag 1 at once; -350 gives 250, so flag 0, raised to 1 if the gap after the
// positional term exceeds 500; -150 gives 50, and only the value with the term decides. A node
// reached by a capture-stage move never gets 1.
void MainNode::SetLazyFlag() {
  if (in_check_ || s_.GamePhase == 0) return;
  const int32_t m3 = margins_.m3, lo = margins_.lo, hi = margins_.hi;
  const bool capture_row = node_->type == STAGE_CAPTURES;
  const int32_t g = alpha_ - m3 - ctx_->value;
  if (g > hi) {
    lazy_ = capture_row ? 0 : 1;
  } else if (g > lo) {
    lazy_ = 0;
    if (!capture_row) {
      AddPositionalTerm(s_, ctx_, 0);
      if (alpha_ - ctx_->value > hi) lazy_ = 1;
    }
  } else if (alpha_ + m3 - ctx_->value > lo) {
    AddPositionalTerm(s_, ctx_, 0);
    const int32_t g2 = alpha_ - ctx_->value;
    if (g2 > lo) lazy_ = 0;
    if (!capture_row && g2 > hi) lazy_ = 1;
  }
}

// True when our previous move was a quiet, unpromoted knight move from the board searched as a
// tactical move. With three plies or fewer remaining, the null move and the threat replies are
// then left out.
void MainNode::SetKnightFlag() {
  const EngineMove* own = OwnPrevious();
  knight_ = IsBoardMoveOf(own) && !CapturesPiece(own) && EngineKind(own->my_koma) == EKOMA_KE && own->nari == 0 &&
            PlyNodeType(*own) == STAGE_TACTICAL;
}

int32_t MainNode::Run() {
  // Must come first: the threat key and the lazy flag both depend on it.
  in_check_ = SideInCheck(p_, t_) != 0;
  SetThreatKey();
  SetLazyFlag();
  SetKnightFlag();
  // A probe is passed an extension that already contains this amount; adding it again would deepen
  // the probe.
  if (!probe_ && ctx_->hash_entry != nullptr) extension_ += ctx_->hash_entry->sequence;
  // With an iteration depth of 6 and an effective adjustment of 1 the limit is 7, which leaves 4
  // plies at ply 3.
  limit_ = EffectiveAdjustment(adjustment_, extension_) + s_.IterationDepth;
  remaining_ = limit_ - ply_;

  const int row = std::clamp(node_->type, 0, STAGE_ROWS - 1);
  for (int col = 0; col < STAGE_COLUMNS - 1; ++col) {
    const int code = StageTable[row][col];
    // Looks ahead for a later stage. Without one, SearchList need not note its moves as tried,
    // because nothing would read them.
    bool more_follow = false;
    for (int k = col + 1; k < STAGE_COLUMNS; ++k) more_follow = more_follow || StageTable[row][k] != STAGE_NOTHING;
    const Outcome out = RunStage(code, more_follow);
    if (out.done) return out.value;
  }

  // No list offered a legal move (a pending threat that no generator
  // answers, or stages that the lazy flag turned off): nothing shows that
  // the side to move is mated, and its static value stands. A mate threat
  // (the null move is mated) that no generated move parries still loses.
  if (!considered_ && !pass_mated_ && !in_check_ && best_ == -SCORE_MATE) best_ = ctx_->value;

  // Reached only when no stage ended the node; interior cutoffs have stored their move in Settle.
  // The stage is saved with the move, and StageHash later searches the move under that stage.
  if (PvHasMoveAt(pv_, ply_)) {
    const PackedMove best_move = PvMoveAt(pv_, ply_);
    StorePositionHash(s_, &ctx_->key, ply_, Last()->from_x, 0, 0, best_move, static_cast<uint8_t>(pv_->stage));
    // Only tactical moves and threat replies become killers. A full list keeps what it has, and a
    // known move is not added twice.
    if (killers_ != nullptr && (pv_->stage == STAGE_TACTICAL || pv_->stage == STAGE_THREAT_REPLIES) &&
        killers_->count < KILLER_MOVES) {
      bool known = false;
      for (int i = 0; i < killers_->count; ++i) known = known || killers_->moves[i] == best_move;
      if (!known) killers_->moves[killers_->count++] = best_move;
    }
  }
  return best_;
}

// ---------------------------------------------------------------------------
// Stages

Outcome MainNode::RunStage(int code, bool more_follow) {
  // An empty Outcome means that the node goes on with the next column. The stages share one move
  // buffer, so a generator overwrites the previous stage's moves; what must outlive a stage is
  // kept packed in the variation or the tried list.
  switch (code) {
    case STAGE_NULL_MOVE:
      return StageNullMove(more_follow);
    case STAGE_HASH:
      return StageHash(more_follow);
    case STAGE_CAPTURES:
      return StageCaptures(more_follow);
    case STAGE_THREATENED:
      return StageThreatened(more_follow);
    case STAGE_KILLERS:
      return StageKillers(more_follow);
    case STAGE_TACTICAL:
      return StageTactical(more_follow);
    case STAGE_ATTACKING:
      if (in_check_ || remaining_ <= 1) return {};
      return StageGenerated(code, GenerateAttackingMoves(s_, p_, Last(), remaining_, Buffer(), MAX_ENGINE_MOVES),
                            more_follow);
    case STAGE_KING_THREATS: {
      // Any stop reason turns this stage off, whereas StageThreatened gives way only to
      // kPassAnswer.
      if (in_check_ || s_.ThreatKey != 0 || stop_ != kNoStop) return {};
      int written = 0;
      const int n = GenerateKingThreatReplies(s_, p_, &written, remaining_, Buffer(), MAX_ENGINE_MOVES);
      return StageGenerated(code, n, more_follow);
    }
    case STAGE_THREAT_REPLIES:
      if (in_check_ || s_.ThreatKey != 0 || lazy_ != -1 || stop_ != kNoStop || (knight_ && remaining_ <= 3)) return {};
      return StageGenerated(
          code, GenerateThreatReplies(s_, p_, &threat_line_, ply_, limit_, Buffer(), MAX_ENGINE_MOVES), more_follow);
    case STAGE_PAWN_TACTICS:
      if (in_check_ || ply_ >= 5) return {};
      return StageGenerated(
          code, GeneratePawnTacticMoves(s_, p_, OwnPrevious(), Last(), ply_, Buffer(), MAX_ENGINE_MOVES), more_follow);
    default:
      return {};
  }
}

// Takes the static value, with the positional term added, as the result of not moving. It stands
// in for a search when a second pass in a row would follow.
Outcome MainNode::StandPat() {
  const int hint = s_.GamePhase == 0 && ply_ > 5 ? RushPattern(s_, t_) : 0;
  AddPositionalTerm(s_, ctx_, hint);
  int32_t v = ctx_->value;
  // At ply 3 the side to move is the one that made the quiet major-piece move at ply 1 and saw it
  // answered by a pass, so that move earns a bonus by game phase.
  if (ply_ == 3 && IsPassMove(Last()) && IsQuietMajorMove(PlyRecord(s_, 1)))
    v += PassStandPatBonus[std::clamp(s_.GamePhase, 0, 2)];
  if (v > best_) {
    // The empty move is recorded as this node's answer. The parent reads it in AfterInteriorMove
    // as a pass reply, and the stage tells it that standing pat was best.
    SetPvMove(pv_, ply_ - 1, PACKED_MOVE_NONE);
    pv_->stage = STAGE_NULL_MOVE;
    best_ = v;
    if (v >= beta_) {
      StorePositionHash(s_, &ctx_->key, ply_, MOVE_PASS, 0, 0, PACKED_MOVE_NONE, 0);
      return Return(v);
    }
  }
  return {};
}

Outcome MainNode::StageNullMove(bool more_follow) {
  if (probe_ || in_check_ || s_.ThreatKey != 0 || lazy_ != -1 || (knight_ && remaining_ <= 3)) return {};
  // A pass taken from the hash entry was searched first and sits in slot 0, so it is not searched
  // again.
  if (tried_count_ > 0 && f_->tried[0] == PACKED_MOVE_NONE) return {};
  // The move that led here was itself a null move; a second one would only hand the turn back, so
  // the static value is used.
  if (node_->type == STAGE_NULL_MOVE) return StandPat();
  EngineMove* pass = Buffer();
  *pass = PassMoveWithEmptyIds();
  StageList list = OrderList(pass, 1, STAGE_NULL_MOVE, STAGE_NULL_MOVE);
  list.one_move = true;
  return SearchList(list, more_follow);
}

Outcome MainNode::StageHash(bool more_follow) {
  const PositionHashEntry* e = ctx_->hash_entry;
  if (probe_ || e == nullptr || e->move == 0) return {};
  EngineMove* m = Buffer();
  // The stored move is unpacked and checked against the current position; one that does not fit is
  // dropped and the node goes on as if there were no hash move.
  if (UnpackMove(p_, e->move, m) != 0 || IsMoveValid(p_, m) == 0) return {};
  hash_found_ = true;
  if (IsPassMove(m) && IsPassMove(Last())) {
    // Noted as tried so that StageNullMove does not stand pat a second time.
    AppendTried(PACKED_MOVE_NONE);
    return StandPat();
  }
  // The move is searched under the stage that once found it, so the same cut rules and depth
  // changes apply.
  const int stage = e->kind;
  StageList list = OrderList(m, 1, stage, stage);
  list.one_move = true;
  if (list.head == nullptr) return {};
  // StageCaptures may find nothing more on this square, so the recapture square is already
  // recorded here for StageThreatened.
  if (stage == STAGE_CAPTURES && !in_check_ && SameDestination(m, Last())) {
    recapture_file_ = m->to_x;
    recapture_rank_ = m->to_y;
  }
  // Only the upper half of the tree gets the extra ply: with a limit of 8, plies up to 4.
  if (ply_ <= limit_ / 2 && (stage == STAGE_CAPTURES || stage == STAGE_THREATENED)) list.head->depth_adjust += 1;
  return SearchList(list, more_follow);
}

// Does two jobs: in check it searches the full set of evasions, otherwise only recaptures on the
// square the opponent just moved to.
Outcome MainNode::StageCaptures(bool more_follow) {
  if (probe_) return {};
  StageList list;
  if (in_check_) {
    const int count = GenerateNodeEvasions(s_, p_, Last(), Buffer(), MAX_ENGINE_MOVES);
    // No evasion means mate, a loss for the side to move. Mate by a dropped pawn is illegal in
    // shogi, so after a pawn drop the score goes to the mated side.
    if (count == 0) return Return(IsPawnDropMove(Last()) ? SCORE_MATE : -SCORE_MATE);
    list = OrderList(Buffer(), count, STAGE_CAPTURES, STAGE_CAPTURES);
    // Evasions exist but none is left to search, for instance when the hash move was the only one,
    // so the best value so far is final.
    if (list.head == nullptr) return Return(best_);
    if (list.count >= 2) {
      ScoreMovesStatic(s_, p_, list.head);
      list.head = SortScoreList(list.head);
      // A rook that took a pawn coming toward us: the pawn that attacks it
      // from the square in front of us goes first.
      const EngineMove* last = Last();
      const int kind = EngineKind(last->my_koma);
      // Side 0 faces rising ranks. If the rook came from rank 3 to rank 5, the pawn move looked
      // for goes to rank 6, from where it attacks the rook.
      const int toward = t_ == 0 ? 1 : -1;
      if (IsBoardMoveOf(last) && (kind == EKOMA_HI || kind == (EKOMA_HI | EKOMA_NARI)) &&
          EngineKind(last->his_koma) == EKOMA_FU && (last->to_y - last->from_y) * toward > 0) {
        for (ScoreNode* n = list.head; n != nullptr; n = n->next) {
          const EngineMove* m = n->move;
          if (EngineBaseKind(m->my_koma) == EKOMA_FU && (m->my_koma & EKOMA_NARI) == 0 && m->nari == 0 &&
              m->to_x == last->to_x && m->to_y == last->to_y + toward) {
            if (n != list.head) {
              // Unlinking can change the head, so its result is taken before the node is linked in
              // front.
              list.head = UnlinkScoreNode(n, list.head);
              n->prev = nullptr;
              n->next = list.head;
              list.head->prev = n;
              list.head = n;
            }
            break;
          }
        }
      }
      // Runs after the pawn has been moved forward, so that reductions follow the final order.
      ReduceLateMoves(list.head, ply_, limit_, STAGE_CAPTURES, best_capture_);
    }
  } else {
    const EngineMove* last = Last();
    // A pass has no destination square, and without a direct attacker of ours there is nothing to
    // recapture with.
    if (IsPassMove(last) || p_->attack[SquareIndex(last->to_x, last->to_y)].direct[t_] == 0) return {};
    // The call also fills best_capture_, which the late-move reductions of this and later lists
    // receive.
    const int count = GenerateCapturesTo(s_, p_, last->to_x, last->to_y, Buffer(), MAX_ENGINE_MOVES, &best_capture_);
    recapture_file_ = last->to_x;
    recapture_rank_ = last->to_y;
    list = OrderList(Buffer(), count, STAGE_CAPTURES, STAGE_CAPTURES);
  }
  BonusForShortList(&list);
  return SearchList(list, more_follow);
}

Outcome MainNode::StageThreatened(bool more_follow) {
  if (probe_ || in_check_ || s_.ThreatKey != 0 || stop_ == kPassAnswer) return {};
  int count = GenerateThreatenedPieceMoves(s_, p_, remaining_, recapture_file_, recapture_rank_, Buffer(),
                                           MAX_ENGINE_MOVES);
  int stage = STAGE_THREATENED;
  if (count == 0) {
    const EngineMove* own = OwnPrevious();
    // With no threatened piece to move, one pawn push tied to our previous move is tried instead,
    // unless a hash move was found or that move was a pass. Its list carries the tactical stage,
    // so the cut rules that test for a threatened list leave it alone.
    if (hash_found_ || IsPassMove(own) || MakePawnPushMove(p_, own, Buffer()) == 0) return {};
    count = 1;
    stage = STAGE_TACTICAL;
  }
  StageList list = OrderList(Buffer(), count, STAGE_THREATENED, stage);
  ScoreSortReduce(&list);
  BonusForShortList(&list);
  return SearchList(list, more_follow);
}

Outcome MainNode::StageKillers(bool more_follow) {
  if (probe_ || in_check_ || s_.ThreatKey != 0 || lazy_ != -1 || killers_ == nullptr) return {};
  int count = 0;
  for (int i = 0; i < killers_->count && i < KILLER_MOVES; ++i) {
    // The slot advances only after a killer has passed the tests, so a rejected one is overwritten
    // by the next.
    EngineMove* m = &Buffer()[count];
    if (UnpackMove(p_, killers_->moves[i], m) == 0 && !IsPassMove(m) && IsMoveValid(p_, m) != 0) ++count;
  }
  StageList list = OrderList(Buffer(), count, STAGE_KILLERS, STAGE_KILLERS);
  ScoreSortReduce(&list);
  return SearchList(list, more_follow);
}

// Searches this same node two plies shallower to find a first move when the hash table offers
// none. Only the move and its stage are used; the value is discarded.
Outcome MainNode::ProbeForBestMove(bool more_follow) {
  probe_done_ = true;
  PvRecord probe_pv{};
  // The probe works at this node's own ply, so its variation starts where this node's does and not
  // one ply deeper.
  StartChildPv(&probe_pv, ply_ - 1);
  const uint32_t threat_key = s_.ThreatKey;
  // Lowering the iteration depth lowers the probe's limit by two, for example from 9 to 7. It is
  // restored before the abort test, so an abort cannot leave it changed.
  s_.IterationDepth -= 2;
  const int32_t v = SearchNode(s_, ctx_, node_, adjustment_, extension_, alpha_, beta_, &probe_pv, killers_, 1,
                               threats_);
  s_.IterationDepth += 2;
  s_.ThreatKey = threat_key;
  // Same node and same side to move, so the value comes back without negation.
  if (v == kAborted) return Return(kAborted);
  if (!PvHasMoveAt(&probe_pv, ply_)) return {};
  EngineMove* m = Buffer();
  if (UnpackMove(p_, PvMoveAt(&probe_pv, ply_), m) != 0 || IsPassMove(m) || IsMoveValid(p_, m) == 0) return {};
  StageList list = OrderList(m, 1, probe_pv.stage, probe_pv.stage);
  list.one_move = true;
  return SearchList(list, more_follow);
}

Outcome MainNode::StageTactical(bool more_follow) {
  if (in_check_) return {};
  // Probes may nest, since probe_done_ belongs to one visit, but each is two plies shorter: 9
  // remaining plies lead to 7, 5 and 3, where it ends.
  if (!hash_found_ && !probe_done_ && remaining_ > 4) {
    // Passes true because the tactical list is still to come and must know the probed move as
    // tried.
    const Outcome out = ProbeForBestMove(true);
    if (out.done) return out;
  }
  const int depth = remaining_ - (lazy_ >= 0 && remaining_ >= 1 ? 1 : 0);
  const int count = GenerateTacticalMoves(s_, p_, PlyRecord(s_, ply_ - 1), Last(), depth, Buffer(), MAX_ENGINE_MOVES);
  return StageGenerated(STAGE_TACTICAL, count, more_follow);
}

Outcome MainNode::StageGenerated(int code, int count, bool more_follow) {
  StageList list = OrderList(Buffer(), count, code, code);
  ScoreSortReduce(&list);
  return SearchList(list, more_follow);
}

// ---------------------------------------------------------------------------
// Lists

StageList MainNode::OrderList(EngineMove* moves, int count, int type, int stage) {
  StageList list;
  list.stage = stage;
  // An empty list has a null head, which SearchList passes over.
  if (count <= 0) return list;
  // The tried moves go along, and the number returned can be smaller than the number generated;
  // later steps must use list.count.
  list.count = OrderMoves(s_, f_->nodes, moves, count, type, f_->tried, tried_count_, PlyRecord(s_, ply_ - 1),
                          PlyRecord(s_, ply_ - 2));
  list.head = list.count > 0 ? &f_->nodes[0] : nullptr;
  return list;
}

void MainNode::ScoreSortReduce(StageList* list) {
  if (list->count < 2) return;
  ScoreMovesStatic(s_, p_, list->head);
  list->head = SortScoreList(list->head);
  ReduceLateMoves(list->head, ply_, limit_, list->stage, best_capture_);
}

void MainNode::BonusForShortList(StageList* list) {
  // Lists of one or two moves in the upper half of the tree are searched one ply deeper. With a
  // limit of 9 that means plies up to 4.
  if (ply_ > limit_ / 2 || list->count >= 3) return;
  for (ScoreNode* n = list->head; n != nullptr; n = n->next) n->depth_adjust += 1;
}

void MainNode::AppendTried(PackedMove m) {
  // A move that finds the list full is not noted, so a later stage can search it again; nothing is
  // written past the end.
  if (tried_count_ < SEARCH_TRIED_MOVES) f_->tried[tried_count_++] = m;
}

void MainNode::AppendTried(const StageList& list) {
  // Takes the whole list, including moves marked done and those behind a cut, so later stages
  // treat them as dealt with too.
  for (const ScoreNode* n = list.head; n != nullptr; n = n->next) AppendTried(PackMove(n->move));
}

Outcome MainNode::SearchList(StageList list, bool more_follow) {
  if (list.head == nullptr) return {};
  // With a limit of 7, ply 6 runs the interior loop and its children at ply 7 the frontier loop,
  // whose own children go to SearchHorizon.
  const Outcome out = ply_ < limit_ ? InteriorLoop(list) : FrontierLoop(list);
  if (!out.done && more_follow) AppendTried(list);
  return out;
}

void MainNode::SetPlyRecord(const EngineMove* m, int flag_byte, int flags) {
  EngineMove& r = s_.PlyMoves[ply_];
  // The record is a copy outside any move list, so its links are cleared. The flag byte goes into
  // spare, where SetThreatKey reads it two plies further down.
  r = *m;
  r.prev = nullptr;
  r.next = nullptr;
  r.spare = static_cast<uint8_t>(flag_byte);
  SetPlyFlags(r, flags);
}

int32_t MainNode::ChildAlpha(const EngineMove* m) const {
  // Lowers the bound by 200 for a null move in phase 0, which widens the child's window: alpha 50
  // becomes -150, so the child gets beta 150 instead of -50. Mate bounds are left exact.
  if (s_.GamePhase == 0 && IsPassMove(m) && stop_ == kNoStop && alpha_ != -SCORE_MATE && alpha_ != SCORE_MATE)
    return alpha_ - 200;
  return alpha_;
}

// Makes the move and applies the tests that skip it or settle it without a
// search. False when the move is not searched: the move is taken back then,
// and *out says whether the node returns.
bool MainNode::MakeAndTest(ScoreNode* n, int stage, Made* made, Outcome* out, bool record_on_zero) {
  EngineMove* m = n->move;
  // Must be asked before the move is made, because it is judged on the position the move starts
  // from.
  made->gives_check = MoveGivesCheck(p_, m);
  DoMove(s_, p_, m, 1);
  UpdateKeyForMove(s_, p_, &ctx_->key, m, &made->key);
  // The move leaves our own king in check and is illegal. considered_ is not set, so Run can tell
  // that no legal move was found.
  if (SideInCheck(p_, t_)) {
    Unmake(m);
    return false;
  }
  if (!IsPassMove(m)) considered_ = true;
  made->entry = FindPositionHash(s_, &made->key, ply_ + 1, m->from_x);
  // The child is already known to lose to a mate, so the move needs no search. After a null move
  // the stored mating move becomes the threat that later stages answer.
  if (made->entry != nullptr && made->entry->value == HASH_VALUE_MATED) {
    if (IsPassMove(m)) {
      threat_line_ = ThreatLine{1, {made->entry->move, PACKED_MOVE_NONE, PACKED_MOVE_NONE}};
      pass_mated_ = true;
    }
    Unmake(m);
    return false;
  }
  int repetition = 0;
  if (ply_ >= 3 && ply_ <= 11) repetition = IsRepetitionOnPath(s_, p_, &made->key, ply_, s_.PlyMoves, in_check_);
  // Plies 1 and 2 record whatever the repetition test gave; plies 3 to 5 only for interior nodes
  // and only without a repetition.
  if (ply_ < 3 || (record_on_zero && repetition == 0 && ply_ < 6)) RecordSliderPositions(s_, p_, &made->key, ply_);
  switch (ClassifyRepetition(repetition)) {
    case RepetitionAction::kSearch:
      // The one exit that leaves the move on the board; the caller must take it back.
      return true;
    case RepetitionAction::kSkip:
      break;
    case RepetitionAction::kScore: {
      // The repetition has a fixed value, which updates best value, variation and alpha just as a
      // searched move would.
      const int32_t v = RepetitionValue(s_, t_);
      if (v > best_) {
        best_ = v;
        SetPvMove(pv_, ply_ - 1, PackMove(m));
        pv_->stage = stage;
        if (v >= beta_) *out = Return(v);
      }
      alpha_ = std::max(alpha_, v);
      break;
    }
    case RepetitionAction::kWin:
      SetPvMove(pv_, ply_ - 1, PackMove(m));
      *out = Return(SCORE_MATE);
      break;
  }
  Unmake(m);
  return false;
}

// The mate-threat tests of a made move (no entry or a seed). True when the
// move loses to a mate: the child is marked and the move taken back.
bool MainNode::ThreatProbes(ScoreNode* n, const Made& made, bool with_probes) {
  EngineMove* m = n->move;
  // An entry that holds more than a seed makes these probes unnecessary.
  if (!NoEntryOrSeed(made.entry)) return false;
  EngineMove mate{};
  bool mated = false;
  const int32_t l1 = RootProbeLimit(s_);
  // A mate already known against this side is replayed first, as that is cheaper than a fresh
  // probe. Moves that give check are exempt, since the opponent must answer them first.
  if (!made.gives_check && threats_[t_].key[0] != 0) {
    mated = ThreatStillMates(s_, p_, threats_[t_], &mate) != 0;
    if (!mated && with_probes && ply_ == 2) {
      s_.MateProbeKind.store(2);
      // A result of 0 from TsumeProbe means that a mate was found. At ply 2 the probe gets twice
      // the root limit.
      mated = 2 * l1 >= 1 && TsumeProbe(s_, p_, &mate, 2 * l1) == 0;
    }
  }
  if (!mated && with_probes && ply_ == 3 && s_.PassMate != 0 && in_check_ &&
      (CapturesPiece(m) || (IsBoardMoveOf(m) && EngineBaseKind(m->my_koma) == EKOMA_OU))) {
    s_.MateProbeKind.store(1);
    mated = l1 > 0 && TsumeProbe(s_, p_, &mate, l1) == 0;
  }
  if (!mated) return false;
  // Storing the child as mated lets MakeAndTest reject it without a probe when the position comes
  // up again.
  StoreMatedChild(s_, made.key, ply_, m, &mate);
  if (IsPassMove(m)) {
    threat_line_ = ThreatLine{1, {PackMove(&mate), PACKED_MOVE_NONE, PACKED_MOVE_NONE}};
    pass_mated_ = true;
  }
  Unmake(m);
  return true;
}

// A capture after the opponent's own capturing run: probe whether the
// opponent mates in return. True when it does (the move is taken back).
bool MainNode::TallyProbe(ScoreNode* n, const Made& made, const SearchContext& child) {
  EngineMove* m = n->move;
  const EngineMove* last = PlyRecord(s_, ply_ - 1);
  if ((PlyFlags(*last) & PLY_FLAG_ONE_MOVE_LIST) == 0) return false;
  if (!(NoEntryOrSeed(made.entry) || made.entry->value == 0) || ply_ >= 6 || made.gives_check) return false;
  int32_t& tally = CaptureTallyOf(s_, ply_ - 1);
  if (tally <= 1 || !CapturesPiece(m)) return false;
  const int taken = EngineKind(m->his_koma);
  if (taken == EKOMA_FU || taken == EKOMA_KY || taken == EKOMA_KE) return false;
  // The child's value is seen from the opponent, so the sign is turned. A capture that does not
  // even statically beat alpha is left to the normal search.
  const int32_t static_value = -child.value;
  if (static_value <= alpha_) return false;
  const int o = t_ ^ 1;
  const AttackRecord& at = p_->attack[SquareIndex(m->to_x, m->to_y)];
  int recapture = 0;
  if (at.direct[o] > 0) {
    int first = 0;
    recapture = ExchangeValue(s_, p_, o, EngineKind(CellCode(p_, m->to_x, m->to_y)), m->to_x, m->to_y, at.ids[o][0],
                              &first);
  }
  // Takes off what the opponent wins back on the square. With a static value of 900, alpha 500 and
  // a recapture worth 600, 300 is left and no probe is spent.
  if (static_value - std::max(recapture, 0) <= alpha_) return false;
  // Cleared before the probe, so the remaining captures of this node do not each start another one
  // while the tally stays low.
  tally = 0;
  s_.MateProbeKind.store(1);
  const int32_t budget = s_.ThinkBudget.load();
  // A budget below 2500 gives limit 0 and no probe, 4000 gives 1, and from 5000 on it is 2.
  const int limit = budget > 5000 ? 2 : budget / 2500;
  EngineMove mate{};
  if (limit <= 0 || TsumeProbe(s_, p_, &mate, limit) != 0) return false;
  StoreMatedChild(s_, made.key, ply_, m, &mate);
  Unmake(m);
  return true;
}

// The searched move's value against the node's: true when the node returns
// (*out set).
bool MainNode::Settle(int32_t v, ScoreNode* n, const PvRecord& child_pv, int stage, bool store_cut, Outcome* out) {
  // Compares with best_ and not with alpha, so the variation and best value are also kept for a
  // node whose moves all stay below alpha.
  if (v <= best_) return false;
  TakeChildPv(pv_, ply_, n->move, &child_pv, stage);
  best_ = v;
  if (v >= beta_) {
    pv_->exact = 0;
    // Interior nodes store the cutting move here; the frontier loop passes false and leaves the
    // table alone.
    if (store_cut)
      StorePositionHash(s_, &ctx_->key, ply_, Last()->from_x, 0, 0, PackMove(n->move), static_cast<uint8_t>(stage));
    *out = Return(v);
    return true;
  }
  return false;
}

// The cut test of a list: the move's static value s (the child's value seen
// from here) against the new alpha v plus the horizon margin.
bool MainNode::CutTest(const SearchContext& child, int32_t v) {
  // With h 50, m3 100 and v 200 the target is 250. A static value of 400 clears it even less the
  // margin, so there is no cut; 100 misses it even with the margin, so the list is cut; 200 lies
  // between and needs the fuller evaluation.
  int32_t s = -child.value;
  const int32_t target = v + margins_.h;
  if (s - margins_.m3 > target) return false;
  if (s + margins_.m3 < target) return true;
  if (!in_check_) {
    if (!own_eval_known_) {
      // Callers have already taken the move back, so this evaluates the node's own position, and
      // one result serves all later tests.
      own_eval_ = EvaluatePosition(s_, p_, 0);
      own_eval_known_ = true;
    }
    s += own_eval_;
  }
  return s < target;
}

void MainNode::AfterInteriorMove(StageList& list, ScoreNode* n, const PvRecord& child_pv, bool* cut) {
  const EngineMove* m = n->move;
  const bool has_reply = PvHasMoveAt(&child_pv, ply_ + 1);
  const PackedMove reply = PvMoveAt(&child_pv, ply_ + 1);
  const bool reply_pass = has_reply && reply == PACKED_MOVE_NONE;
  if (IsPassMove(m)) {
    // The opponent's best line after our pass is what threatens us; it is kept for
    // GenerateThreatReplies.
    threat_line_.count = 0;
    for (int k = 0; k < THREAT_LINE_MOVES && PvHasMoveAt(&child_pv, ply_ + 1 + k); ++k)
      threat_line_.moves[threat_line_.count++] = PvMoveAt(&child_pv, ply_ + 1 + k);
    return;
  }
  const int stage = list.stage;
  // The remaining threatened-piece moves are dropped once this one is answered by standing pat
  // (after phase 0), by a threat reply below ply 2, or by no move at all.
  if (stage == STAGE_THREATENED &&
      ((s_.GamePhase > 0 && child_pv.stage == STAGE_NULL_MOVE) ||
       (child_pv.stage == STAGE_THREAT_REPLIES && ply_ > 2) || !has_reply)) {
    stop_ = kThreatenedDone;
    *cut = true;
  }
  // The opponent has nothing better than a pass, so the threat is gone. The reason also turns off
  // the threatened, king-threat and threat-reply stages still to come.
  if (IsBoardMoveOf(m) && EngineKind(m->his_koma) != EKOMA_FU && reply_pass) {
    stop_ = kPassAnswer;
    if (stage == STAGE_THREATENED || stage == STAGE_KING_THREATS || stage == STAGE_THREAT_REPLIES) *cut = true;
  }
  const bool answered_on_square =
      has_reply && !reply_pass && PackedToFile(reply) == m->to_x && PackedToRank(reply) == m->to_y;
  // The dropped pawn was simply taken, so drops of other pieces on the same square are skipped.
  if (answered_on_square && IsPawnDropMove(m) && p_->mochiCount[t_] > 0) {
    for (ScoreNode* later = n->next; later != nullptr; later = later->next)
      if (later->move->from_x == MOVE_DROP && later->move->to_x == m->to_x && later->move->to_y == m->to_y)
        later->done = 1;
  }
  const int base = EngineBaseKind(m->my_koma);
  const int rel_to = RelativeRank(t_, m->to_y);
  // The unpromoted twin exists only where the piece could still move on: a knight from relative
  // rank 3, a lance from rank 2, a silver anywhere.
  const bool twin_allowed = base == EKOMA_GI || (base == EKOMA_KE && rel_to >= 3) || (base == EKOMA_KY && rel_to >= 2);
  if (answered_on_square && IsBoardMoveOf(m) && m->nari != 0 && twin_allowed) {
    bool found = false;
    for (ScoreNode* later = n->next; later != nullptr && !found; later = later->next) {
      const EngineMove* x = later->move;
      if (x->from_x == m->from_x && x->from_y == m->from_y && x->to_x == m->to_x && x->to_y == m->to_y &&
          x->nari == 0) {
        later->done = 1;
        found = true;
      }
    }
    // The twin is not in the rest of this list, so it is noted as tried in case a later stage
    // generates it.
    if (!found) {
      EngineMove twin = *m;
      twin.nari = 0;
      AppendTried(PackMove(&twin));
    }
  }
  // Taking the piece that just moved left the opponent without a useful answer, so evasions that
  // capture nothing are skipped.
  if (in_check_ && reply_pass && CapturesPiece(m) && SameDestination(m, Last())) {
    for (ScoreNode* later = n->next; later != nullptr; later = later->next)
      if (!CapturesPiece(later->move)) later->done = 1;
  }
}

Outcome MainNode::InteriorLoop(StageList& list) {
  for (ScoreNode* n = list.head; n != nullptr; n = n->next) {
    if (n->done) continue;
    EngineMove* m = n->move;
    const int flag_byte = AnswerFlagByte(s_, p_, m);
    const int o = t_ ^ 1;
    const bool dragon_mark =
        IsQuietDragonMove(m) && p_->attack[SquareIndex(m->from_x, m->from_y)].direct[o] == 0;
    // A second quiet dragon move in a row from a square that was not under attack only shuffles
    // the piece and is not searched.
    if (dragon_mark && ply_ > 2 && (PlyFlags(*OwnPrevious()) & PLY_FLAG_QUIET_DRAGON) != 0) continue;

    Made made{};
    Outcome out;
    if (!MakeAndTest(n, list.stage, &made, &out, true)) {
      if (out.done) return out;
      continue;
    }
    const int flags = (in_check_ ? PLY_FLAG_IN_CHECK : 0) | (dragon_mark ? PLY_FLAG_QUIET_DRAGON : 0) |
                      (list.one_move ? PLY_FLAG_ONE_MOVE_LIST : 0) | (n->type << PLY_FLAG_TYPE_SHIFT);
    SetPlyRecord(m, flag_byte, flags);
    // The move has already been taken back when this returns true, so continuing must not undo it
    // again.
    if (ThreatProbes(n, made, true)) continue;
    if (remaining_ > 1 && s_.GamePhase < 2 && NoEntryOrSeed(made.entry)) {
      SeedTesujiMoves(s_, p_, &made.key, ply_ + 1);
    }
    SearchContext child{};
    MakeChildContext(s_, *ctx_, m, made.key, ply_ + 1, &child);
    if (TallyProbe(n, made, child)) continue;
    UpdateCaptureTally(s_, ply_, m);
    const int32_t child_alpha = ChildAlpha(m);

    MateThreat child_threats[2];
    MakeChildThreats(s_, child, made.gives_check, ply_, threats_, child_threats);
    const uint32_t threat_key = s_.ThreatKey;
    PvRecord child_pv{};
    StartChildPv(&child_pv, ply_);
    s_.NodePly = ply_ + 1;
    const int a = n->depth_adjust + adjustment_;
    // Compares effective depths, not raw adjustments, so a reduction that makes no difference to
    // the depth does not cause a second search.
    const bool reduced = EffectiveAdjustment(a, extension_) < EffectiveAdjustment(adjustment_, extension_);
    int32_t v;
    if (reduced) {
      // The reduced search uses a null window around alpha, enough to show whether the move can
      // raise it.
      v = -SearchNode(s_, &child, n, a, extension_, -(alpha_ + 1), -child_alpha, &child_pv, &child_killers_, 0,
                      child_threats);
      // The reduced search beat alpha, so the move is searched again at full depth and with the
      // full window. The key and variation are reset because the first search changed them; an
      // abort is not searched again.
      if (v > alpha_ && v != SCORE_NONE) {
        s_.ThreatKey = threat_key;
        StartChildPv(&child_pv, ply_);
        v = -SearchNode(s_, &child, n, adjustment_, extension_, -beta_, -child_alpha, &child_pv, &child_killers_, 0,
                        child_threats);
      }
    } else {
      v = -SearchNode(s_, &child, n, a, extension_, -beta_, -child_alpha, &child_pv, &child_killers_, 0,
                      child_threats);
    }
    // State and board are put back before any return, the abort included, because callers rely on
    // finding them as they were.
    s_.NodePly = ply_;
    s_.ThreatKey = threat_key;
    Unmake(m);
    if (v == SCORE_NONE) return Return(kAborted);
    if (IsPassMove(m) && v == -SCORE_MATE) pass_mated_ = true;

    if (Settle(v, n, child_pv, list.stage, true, &out)) return out;
    bool cut = false;
    if (v > alpha_) {
      alpha_ = v;
      if ((list.stage == STAGE_THREATENED || list.stage == STAGE_KING_THREATS) && remaining_ < 3 &&
          CutTest(child, v)) {
        stop_ = kCutTest;
        cut = true;
      }
    }
    AfterInteriorMove(list, n, child_pv, &cut);
    if (cut) break;
  }
  return {};
}

Outcome MainNode::FrontierLoop(StageList& list) {
  const EngineMove* last = Last();
  for (ScoreNode* n = list.head; n != nullptr; n = n->next) {
    if (n->done) continue;
    EngineMove* m = n->move;
    const int o = t_ ^ 1;
    if (recapture_mode_ == 1 && (!CapturesPiece(m) || SameDestination(m, last))) continue;
    if (recapture_mode_ == 2 && !CapturesPiece(m)) continue;
    const bool quiet_dragon = IsQuietDragonMove(m);
    const bool dragon_mark = quiet_dragon && p_->attack[SquareIndex(m->from_x, m->from_y)].direct[o] == 0;
    if (dragon_mark && ply_ > 2 && (PlyFlags(*OwnPrevious()) & PLY_FLAG_QUIET_DRAGON) != 0) continue;

    // A first record, so that ExchangeLinePattern sees the path including this move; the full
    // flags follow once the move has been made.
    SetPlyRecord(m, 0, n->type << PLY_FLAG_TYPE_SHIFT);
    const int pattern = ply_ > 4 ? ExchangeLinePattern(s_) : 0;
    uint32_t key = 0;
    if (IsPassMove(m) || MoveGivesCheck(p_, m) == 0) {
      if (pattern == 1) continue;
      const EngineMove* prev = PlyRecord(s_, ply_ - 1);
      // The move fits the opponent's previous one as an answer. A nonzero key exempts it from the
      // static test below and is handed to the child as its threat key.
      if (prev->spare == 1 || (prev->spare != 0 && prev->spare == FromCode(m))) key = EncodeMoveKey(prev, m);
      if (key == 0) {
        // The king-guard term with the sums before the move: the move is
        // not made for a test that most moves fail.
        int32_t e = EvaluateMoveDeltaHorizon(s_, p_, m, -ctx_->base_value);
        if (s_.GamePhase != 0) e += KingGuardTerm(t_, ctx_->kakoi);
        // The value e is seen from the opponent. With m3 100 and e 300 the move stands at -200 for
        // us, and even with the margin it stays below an alpha of 0, so it is skipped unmade.
        if (alpha_ > margins_.m3 - e) {
          // Gives the node a real static value, so a node whose moves are all skipped here does
          // not look mated.
          if (best_ == -SCORE_MATE) best_ = -e;
          if (list.stage == STAGE_THREATENED) {
            if (in_check_ && SameDestination(m, last)) {
              // In check, a futile capture of the piece that just moved does not end the list;
              // other captures may still be tried.
              recapture_mode_ = 1;
            } else {
              stop_ = kFutile;
              break;
            }
          }
          continue;
        }
      }
    }

    const int flag_byte = AnswerFlagByte(s_, p_, m);
    Made made{};
    Outcome out;
    if (!MakeAndTest(n, list.stage, &made, &out, false)) {
      if (out.done) return out;
      continue;
    }
    const int flags = (in_check_ ? PLY_FLAG_IN_CHECK : 0) | PLY_FLAG_ONE_MOVE_LIST |
                      (quiet_dragon ? PLY_FLAG_QUIET_DRAGON : 0) | (n->type << PLY_FLAG_TYPE_SHIFT);
    SetPlyRecord(m, flag_byte, flags);
    if (ThreatProbes(n, made, false)) continue;
    SearchContext child{};
    MakeChildContext(s_, *ctx_, m, made.key, ply_ + 1, &child);
    UpdateCaptureTally(s_, ply_, m);
    const int32_t child_alpha = ChildAlpha(m);
    MateThreat child_threats[2];
    MakeChildThreats(s_, child, made.gives_check, ply_, threats_, child_threats);
    const uint32_t threat_key = s_.ThreatKey;
    PvRecord child_pv{};
    StartChildPv(&child_pv, ply_);
    s_.ThreatKey = key;
    s_.NodePly = ply_ + 1;
    int kind = 0;
    // Unlike the interior loop there is one search with the full window and no second try; kind
    // comes back to steer the rest of the list.
    const int32_t v = -SearchHorizon(s_, &child, n, n->depth_adjust + adjustment_, extension_, -beta_, -child_alpha,
                                     &child_pv, pattern, &kind, child_threats);
    s_.NodePly = ply_;
    s_.ThreatKey = threat_key;
    Unmake(m);
    if (v == SCORE_NONE) return Return(kAborted);
    if (IsPassMove(m) && v == -SCORE_MATE) pass_mated_ = true;

    if (Settle(v, n, child_pv, list.stage, false, &out)) return out;
    bool cut = false;
    if (v > alpha_) {
      alpha_ = v;
      // Tests the type of the node and not the stage of the list, so a substituted pawn push still
      // counts as a threatened-piece move here.
      const bool cut_row = n->type == STAGE_THREATENED || n->type == STAGE_KING_THREATS ||
                           (n->type == STAGE_THREAT_REPLIES && IsBoardMoveOf(m));
      if (cut_row && CutTest(child, v)) {
        stop_ = kCutTest;
        cut = true;
      }
    }
    if (IsPassMove(m)) {
      const bool has_reply = PvHasMoveAt(&child_pv, ply_ + 1);
      threat_line_ = ThreatLine{has_reply ? 1 : 0, {PvMoveAt(&child_pv, ply_ + 1), PACKED_MOVE_NONE, PACKED_MOVE_NONE}};
    } else if (!in_check_) {
      // Out of check, a child kind below 2 ends a quiet list, and the stop reason also keeps the
      // king-threat and threat-reply stages from running.
      const bool quiet_row = list.stage == STAGE_THREATENED || list.stage == STAGE_KING_THREATS ||
                             (list.stage == STAGE_THREAT_REPLIES && IsBoardMoveOf(m));
      if (quiet_row && kind < 2) {
        stop_ = kQuietChild;
        cut = true;
      }
    } else if (kind == 0 && SameDestination(m, last)) {
      // In check, the kind of the child after capturing the piece that just moved decides which
      // evasions are still worth searching.
      recapture_mode_ = 1;
    } else if (kind == 1) {
      recapture_mode_ = SameDestination(m, last) ? 1 : 2;
    }
    if (cut) break;
  }
  return {};
}

}  // namespace

int32_t SearchNode(EngineState& state, SearchContext* context, const ScoreNode* node, int adjustment, int extension,
                   int32_t alpha, int32_t beta, PvRecord* pv, KillerList* killers, int probe, MateThreat threats[2]) {
  ++state.NodeCount;
  // Each node returns at once while an abort is pending; its callers undo their moves on the way
  // up.
  if (state.AbortSearch != 0) return kAborted;
  // The path's records end here: the static value stands.
  if (state.NodePly >= SEARCH_PLY_CAP) return context->value;
  SearchFrameLease lease(state.SearchFrames);
  // The lease holds the move, node and tried buffers for this visit and must outlive the MainNode
  // that points into them. When none is free, the static value is returned.
  if (lease.get() == nullptr) return context->value;
  MainNode n(state, lease.get(), context, node, adjustment, extension, alpha, beta, pv, killers, probe, threats);
  return n.Run();
}
