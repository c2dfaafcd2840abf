// The proof-number search: attacker (OR) nodes play checks, defender (AND)
// nodes every evasion; numbers live in the solver's table.
#include <algorithm>
#include <cstdlib>

#include "engine/checks.h"
#include "engine/make_move.h"
#include "engine/move_list.h"
#include "engine/tactical_tests.h"
#include "mate/back_and_forth.h"
#include "mate/tsume.h"

namespace {

// Sum of proof numbers with the solver's saturation: 32764 at most, or 32767
// when the node's other number (its minimum) is 0.
int SatAdd(int sum, int v, int other_min) {
  const int s = sum + v;
  if (s >= TSUME_INF && other_min == 0) return TSUME_INF;
  // An undecided node stops at TSUME_SUM_MAX, so a large sum cannot be taken for a proof or a
  // disproof: 32000 + 1000 gives 32764 while other_min is 1.
  return s >= TSUME_SUM_MAX ? TSUME_SUM_MAX : s;
}

// Movement masks by kind (owner bits off), for the back-and-forth prune.
int MovementMask(int kind) {
  // The masks serve as sets and nothing more: rule C of IsBackAndForthCheck asks whether a drop's
  // mask has a bit that the lost piece's mask lacks. A king gets 0, so no drop passes as weaker
  // than it.
  switch (kind) {
    case EKOMA_HI: return 0x43;
    case EKOMA_KA: return 0x20;
    case EKOMA_KI: return 0x11;
    case EKOMA_GI: return 0x09;
    case EKOMA_KE: return 0x04;
    case EKOMA_KY: return 0x03;
    case EKOMA_FU: return 0x01;
    case EKOMA_HI | EKOMA_NARI: return 0x5b;
    case EKOMA_KA | EKOMA_NARI: return 0x39;
    case EKOMA_GI | EKOMA_NARI:
    case EKOMA_KE | EKOMA_NARI:
    case EKOMA_KY | EKOMA_NARI:
    case EKOMA_FU | EKOMA_NARI:
      return 0x11;
    default:
      return 0;
  }
}

// Shift of a kind's field in a packed hand-layout counter.
int FieldShift(int kind) {
  // Kinds run from rook (1) to pawn (7), with the pawn's field lowest. Shifts and masks must agree
  // with TsumeHandUnit, by which EvasionInitialNumber steps its counters: after two golds, (c >>
  // 14) & 7 is 2.
  static constexpr int kShift[8] = {0, 19, 17, 14, 11, 8, 5, 0};
  return kShift[kind];
}
uint32_t FieldMask(int kind) {
  static constexpr uint32_t kMask[8] = {0, 3, 3, 7, 7, 7, 7, 31};
  return kMask[kind];
}

bool SameSquare(int f1, int r1, int f2, int r2) { return f1 == f2 && r1 == r2; }

// An attacker node's child enters its numbers: a rook, bishop or lance drop
// away from the king counts once per kind (its largest dn), every other child
// adds its dn; the smallest pn is kept.
void AddOrChild(const EngineMove* m, const TsumeChild& c, int far[3], int* min_pn, int* dn_sum) {
  // DropDistanceClass gives more than 1 for rook, bishop and lance drops alone, so the third slot
  // is the lance's. Far rook drops with dn 2, 3 and 1 add 3 to the sum, not 6; the callers add the
  // slots after their loop.
  const int kind = EngineBaseKind(m->my_koma);
  if (m->from_x == MOVE_DROP && c.x > 1) {
    int& f = far[kind == EKOMA_HI ? 0 : kind == EKOMA_KA ? 1 : 2];
    f = std::max(f, c.dn);
  } else {
    *dn_sum = SatAdd(*dn_sum, c.dn, *min_pn);
  }
  *min_pn = std::min(*min_pn, c.pn);
}

}  // namespace

bool TsumeSolver::TimeUp() {
  ++visits_;
  // The clock is read on one call in 16, which makes the stop a little late but the check cheap.
  if (visits_ % 16 != 0) return false;
  // Unsigned subtraction stays right when the tick counter wraps. The limit is counted in units of
  // ten ticks.
  const uint32_t elapsed = (Tick() - start_tick_) / 10u;
  if (elapsed > TsumeTimeLimit.load(std::memory_order_relaxed)) {
    // Taking the visit back puts the next call on the same multiple of 16, so it reads the clock
    // again and reports true as well. The unwinding recursion relies on this, since the nodes ask
    // TimeUp themselves after a child returns.
    --visits_;
    return true;
  }
  return false;
}

void TsumeSolver::StartClock() {
  visits_ = 0;
  // With query_clock_ set the time runs from the query's own start, so several searches in one
  // query share a single limit.
  start_tick_ = query_clock_ ? query_start_tick_ : Tick();
}

bool TsumeSolver::IsAttackerPawnDrop(const EngineMove* m) const {
  // Shogi forbids mate by a dropped pawn, so the nodes treat such a mate as a failed move. The
  // root has no last move, hence the null test.
  return m != nullptr && m->from_x == MOVE_DROP && EngineBaseKind(m->my_koma) == EKOMA_FU &&
         EngineOwnerSide(m->my_koma) == AttackerSide;
}

EngineMove* TsumeSolver::GenerateAttackerMoves(const EnginePosition* p, int* count, EngineMove* buffer) {
  // When the side to move is itself in check, its move has to parry that check and give one at the
  // same time, so another generator is used.
  if (KingAttacked(p, p->teban)) return GenerateCheckingEvasions(p, count, buffer);
  return GenerateChecks(engine_, p, count, buffer);
}

// ---------------------------------------------------------------------------
// Move classes

bool TsumeSolver::IsDeferred(const EngineMove* m) const {
  // Leaving a rook, bishop or pawn unpromoted helps when the weaker piece avoids a pawn-drop mate,
  // so these moves are held back until such a mate is seen. EngineKind keeps the promotion bit,
  // which leaves promoted pieces out.
  if (m->from_x <= 0 || m->nari) return false;
  const int kind = EngineKind(m->my_koma);
  const int a = AttackerSide;
  if (kind == EKOMA_HI || kind == EKOMA_KA || kind == EKOMA_FU) {
    return InZone(a, m->from_y) || InZone(a, m->to_y);
  }
  // From the third rank an unpromoted lance reaches further ahead than a promoted one, so there it
  // is not held back. On the second it attacks one square, which the promoted piece covers too.
  if (kind == EKOMA_KY) return m->to_y == (a == 0 ? 2 : 8);
  return false;
}

bool TsumeSolver::HasDeferredNonPromotion(int top, int count) const {
  // Tells AttackerNode whether a pass with the held-back moves would bring in any new child.
  for (int j = 0; j < count; ++j) {
    if (IsDeferred(&moves_[top + j])) return true;
  }
  return false;
}

int TsumeSolver::DropDistanceClass(const EnginePosition* p, const EngineMove* m) const {
  // The result is the last tie-break in InsertOrChild: captures at -1 come first, then 0, then
  // long-range drops by distance, so a rook dropped three squares from the king gets 3.
  if (m->from_x > 0) return m->his_koma != KomaNASHI ? -1 : 0;
  const int kind = EngineBaseKind(m->my_koma);
  if (kind != EKOMA_HI && kind != EKOMA_KA && kind != EKOMA_KY) return 0;
  int kf, kr;
  if (!KingSquare(p, DefenderSide, &kf, &kr)) return 0;
  return Chebyshev(m->to_x, m->to_y, kf, kr);
}

int TsumeSolver::EvasionInitialNumber(const EnginePosition* p, const EngineMove* m, uint32_t* counters) const {
  const int d = DefenderSide, a = AttackerSide;
  int kf = 0, kr = 0;
  const bool king = KingSquare(p, d, &kf, &kr);
  const AttackRecord& at = p->attack[SquareIndex(m->to_x, m->to_y)];
  if (m->from_x == MOVE_DROP) {
    const bool adjacent = king && Chebyshev(m->to_x, m->to_y, kf, kr) == 1;
    // Compares both sides' attacks on the square before the drop. With one attack each, a drop
    // next to the king gives 0 but one two squares away gives 2. For adjacent drops this 0 also
    // decides in ExpandAndNode which group the pn joins.
    if (at.direct[d] > at.direct[a] || (at.direct[d] == at.direct[a] && adjacent)) return 0;
    return king ? Chebyshev(m->to_x, m->to_y, kf, kr) : 0;
  }
  const int kind = EngineKind(m->my_koma);
  if (!m->nari && (kind & EKOMA_NARI) == 0 && kind != EKOMA_KI && kind != EKOMA_OU &&
      (InZone(d, m->from_y) || InZone(d, m->to_y))) {
    // Passing up a promotion gives 1, which InsertAndChild sorts behind evasions at 0 or below.
    return 1;
  }
  const bool by_king = kind == EKOMA_OU;
  const auto same_kind_count = [&]() {
    const int base = EngineBaseKind(m->my_koma);
    uint32_t& c = counters[SquareIndex(m->to_x, m->to_y)];
    // Pieces of one base kind going to the same square are numbered in generation order: the first
    // gets 0, the second 1. So one of several similar moves is tried early and the others later.
    const int earlier = static_cast<int>((c >> FieldShift(base)) & FieldMask(base));
    c += TsumeHandUnit[base];
    return earlier;
  };
  if (m->his_koma != KomaNASHI) {
    if (by_king || at.direct[a] <= 1) return -2;
    return same_kind_count();
  }
  if (by_king || at.direct[a] <= 1) return 0;
  return same_kind_count();
}

bool TsumeSolver::BackAndForth(const TsumeSearchState& state, const EngineMove* m) const {
  // The pattern needs two earlier moves: the defender's last one and the attacker's check before
  // it.
  if (state.ply < 2 || state.path == nullptr || state.path->prev == nullptr) return false;
  const EngineMove* d = state.path->move;
  const EngineMove* pm = state.path->prev->move;
  if (EngineOwnerSide(pm->my_koma) != AttackerSide) return false;
  return IsBackAndForthCheck(pm, d, m);
}

bool IsBackAndForthCheck(const EngineMove* pm, const EngineMove* d, const EngineMove* m) {
  // A drop or a pass has no square to go back to.
  if (d->from_x <= 0) return false;
  const int dk = EngineKind(d->my_koma);
  bool reversible = false;
  switch (dk) {
    case EKOMA_KI:
    case EKOMA_GI | EKOMA_NARI:
    case EKOMA_KE | EKOMA_NARI:
    case EKOMA_KY | EKOMA_NARI:
    case EKOMA_FU | EKOMA_NARI:
      // A gold can go straight back or sideways but not diagonally backward, so a step 5e-5d can
      // be undone and 5e-4d cannot. For a silver it is the other way round.
      reversible = d->to_x == d->from_x || d->to_y == d->from_y;
      break;
    case EKOMA_GI:
      reversible = d->to_x != d->from_x;
      break;
    case EKOMA_HI:
    case EKOMA_KA:
    case EKOMA_OU:
    case EKOMA_HI | EKOMA_NARI:
    case EKOMA_KA | EKOMA_NARI:
      reversible = true;
      break;
    default:
      break;
  }
  if (!reversible) return false;
  const bool p_drop = pm->from_x == MOVE_DROP;
  const bool m_drop = m->from_x == MOVE_DROP;
  // A: the dropped piece goes to where the defender's piece came from.
  if (p_drop && !m_drop && SameSquare(m->from_x, m->from_y, pm->to_x, pm->to_y) &&
      SameSquare(m->to_x, m->to_y, d->from_x, d->from_y) && d->his_koma == KomaNASHI) {
    return true;
  }
  // B: the defender took the dropped piece; the drop goes where it came from.
  if (p_drop && m_drop && SameSquare(d->to_x, d->to_y, pm->to_x, pm->to_y) &&
      SameSquare(m->to_x, m->to_y, d->from_x, d->from_y)) {
    return true;
  }
  // C: a weaker drop where the attacker's piece stood before it was taken.
  if (!p_drop && m_drop && SameSquare(m->to_x, m->to_y, pm->from_x, pm->from_y) && pm->his_koma == KomaNASHI &&
      SameSquare(d->to_x, d->to_y, pm->to_x, pm->to_y)) {
    const int mm = MovementMask(EngineBaseKind(m->my_koma));
    const int pmask = MovementMask(EngineKind(pm->my_koma));
    // Weaker means no bit beyond the lost piece's own: a pawn (0x01) passes after a gold (0x11),
    // but a silver (0x09) does not, because of its bit 0x08.
    if ((mm & ~pmask) == 0) return true;
  }
  // D: the attacker's piece steps straight back.
  if (!p_drop && !m_drop && SameSquare(m->from_x, m->from_y, pm->to_x, pm->to_y) &&
      SameSquare(m->to_x, m->to_y, pm->from_x, pm->from_y) && pm->his_koma == KomaNASHI && !pm->nari &&
      d->his_koma == KomaNASHI && !d->nari && m->his_koma == KomaNASHI && !m->nari) {
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Ordering

void TsumeSolver::InsertOrChild(int top, int* ordered, int slot) const {
  const TsumeChild& c = children_[top + slot];
  // True when c goes ahead of e: smaller pn, then smaller dn, then smaller x. On a full tie the
  // newcomer goes first, so equal children end up in reverse slot order.
  const auto not_before = [&](const TsumeChild& e) {
    if (c.pn != e.pn) return c.pn < e.pn;
    if (c.dn != e.dn) return c.dn < e.dn;
    return c.x <= e.x;
  };
  int at = 0;
  while (at < *ordered && !not_before(children_[top + order_[top + at]])) ++at;
  for (int k = *ordered; k > at; --k) order_[top + k] = order_[top + k - 1];
  order_[top + at] = slot;
  ++*ordered;
}

void TsumeSolver::InsertAndChild(int top, int* ordered, int slot) {
  TsumeChild& c = children_[top + slot];
  int at = 0;
  // A refuting evasion goes to the very front, where DefenderNode picks it up as order_[top].
  if (c.dn == 0) {
    c.x = 0;
  } else {
    // Children with x at 0 or below form the first group, sorted by small dn, then small pn. In
    // the second group x leads, so nearer drops come first, and ties go to the larger dn and pn.
    const auto goes_before = [&](const TsumeChild& e) {
      if (e.dn == 0) return false;
      const bool cl = c.x <= 0, el = e.x <= 0;
      if (cl != el) return cl;
      if (cl) {
        if (c.dn != e.dn) return c.dn < e.dn;
        if (c.pn != e.pn) return c.pn < e.pn;
        return c.x <= e.x;
      }
      if (c.x != e.x) return c.x < e.x;
      if (c.dn != e.dn) return c.dn > e.dn;
      return c.pn >= e.pn;
    };
    while (at < *ordered && !goes_before(children_[top + order_[top + at]])) ++at;
  }
  for (int k = *ordered; k > at; --k) order_[top + k] = order_[top + k - 1];
  order_[top + at] = slot;
  ++*ordered;
}

// ---------------------------------------------------------------------------
// Attacker nodes

int TsumeSolver::ExpandOrNode(EnginePosition* p, TsumeSearchState& state, int count, int* mode, int th, int* min_pn,
                              int* dn_sum) {
  const int top = state.top;
  const bool may_mate = MayMateInOne(p) != 0;
  int far[3] = {0, 0, 0};  // rook, bishop, lance drops away from the king
  int running = 0;
  *min_pn = TSUME_INF;
  *dn_sum = 0;
  int& node_mark = state.mark;
  for (int j = 0; j < count; ++j) {
    EngineMove* m = &moves_[top + j];
    TsumeChild& c = children_[top + j];
    c.x = DropDistanceClass(p, m);
    // The pn and dn of a slot passed over here keep whatever an earlier node left in them, so
    // later loops over the children must apply the same test.
    if (*mode == 0 && IsDeferred(m)) continue;
    if (BackAndForth(state, m)) {
      // Such a check is written off as disproven without being played or looked up.
      c.pn = TSUME_INF;
      c.dn = 0;
      continue;
    }
    c.key = *state.key;
    UpdateTsumeHashKey(&c.key, m);
    int pn = 1, dn = 1, terminal = 0, cmark = 0;
    const int g = LookupTsumeHash(c.key, &pn, &dn, &terminal, &cmark);
    c.pn = pn;
    c.dn = dn;
    bool proves = false;
    if ((g == 3 || g == 4) && pn == 0) {
      // terminal says that the stored proof is a mate on the board. The entry describes the
      // position however it was reached, so a pawn drop leading there is turned into a loss here,
      // and the mark records that it happened.
      if (terminal && IsAttackerPawnDrop(m)) {
        node_mark = 1;
        c.pn = TSUME_INF;
        c.dn = 0;
      } else {
        proves = true;
      }
    } else if (g == 4 && dn == 0) {
      c.pn = TSUME_INF;
      c.dn = 0;
    } else if ((g == 0 || g == 4) && may_mate && CheckMayMate(p, m) == 0) {
      // Tries the check for an immediate mate, which saves a visit to the child. A position with
      // an entry of its own (g 3) is not tried again.
      DoMove(engine_, p, m, 0);
      const int evasion = HasEvasion(p);
      UndoMove(engine_, p, m, 0);
      if (evasion == 0) {
        // The null move gives code 0, by which LookupTsumeHash knows a mate on the board. A
        // pawn-drop mate is stored the same way, as another move may reach this position legally.
        StoreTsumeHash(c.key, 0, TSUME_INF, nullptr, 0);
        if (IsAttackerPawnDrop(m)) {
          node_mark = 1;
          c.pn = TSUME_INF;
          c.dn = 0;
        } else {
          c.pn = 0;
          c.dn = TSUME_INF;
          proves = true;
        }
      }
    }
    if (proves) {
      node_mark = 0;
      *min_pn = 0;
      *dn_sum = TSUME_INF;
      order_[top] = j;
      return 1;
    }
    running |= cmark;
    // A pawn-drop mate turned up here or below a child. An unpromoted piece may leave the king an
    // escape that makes the drop legal, so the caller must expand again with the held-back moves,
    // and the sums so far are dropped.
    if (*mode == 0 && (running != 0 || node_mark != 0)) {
      *mode = 1;
      return 0;
    }
    AddOrChild(m, c, far, min_pn, dn_sum);
  }
  for (int f : far) *dn_sum = SatAdd(*dn_sum, f, *min_pn);
  int ordered = 0;
  // Children at or past the threshold are not worth a search now, but the smallest pn is let in
  // whatever th is. With th 4 and min_pn 2, children up to pn 3 are listed.
  const int bound = std::max(th - 1, *min_pn);
  for (int j = 0; j < count; ++j) {
    if (*mode == 0 && IsDeferred(&moves_[top + j])) continue;
    if (children_[top + j].pn <= bound) InsertOrChild(top, &ordered, j);
  }
  return ordered;
}

void TsumeSolver::UpdateOrNumbers(int top, int count, int mode, int* min_pn, int* dn_sum) const {
  int far[3] = {0, 0, 0};
  *min_pn = TSUME_INF;
  *dn_sum = 0;
  // Runs over the whole child range and not over order_, since a child left out for its high pn
  // still adds its dn.
  for (int j = 0; j < count; ++j) {
    const EngineMove* m = &moves_[top + j];
    if (mode == 0 && IsDeferred(m)) continue;
    const TsumeChild& c = children_[top + j];
    AddOrChild(m, c, far, min_pn, dn_sum);
  }
  for (int f : far) *dn_sum = SatAdd(*dn_sum, f, *min_pn);
}

void TsumeSolver::AttackerNode(EnginePosition* p, TsumeSearchState& state, int th, int count, int mark) {
  const int top = state.top;
  TsumeKey* const node_key = state.key;
  // A mark already known for this position opens the node with the held-back moves included.
  int mode = mark;
  for (;;) {
    state.mark = mark;
    int min_pn = TSUME_INF, dn_sum = 0;
    int ordered;
    for (;;) {
      const int before = mode;
      ordered = ExpandOrNode(p, state, count, &mode, th, &min_pn, &dn_sum);
      // Repeats when a pass switched mode from 0 to 1 without a proof; the next pass starts with
      // mode set and so ends the loop.
      if (!(before == 0 && mode != 0 && !(min_pn == 0 && ordered == 1))) break;
    }
    mark = state.mark;
    if (min_pn == 0) {
      StoreTsumeHash(*node_key, 0, TSUME_INF, &moves_[top + order_[top]], 0);
      state.pn = 0;
      state.dn = TSUME_INF;
      state.mark = 0;
      return;
    }
    // No check tried has a dn above 0, so the attacker has nothing here. Moves held back can stay
    // out, as no pawn-drop mate was met.
    if (dn_sum == 0) {
      StoreTsumeHash(*node_key, TSUME_INF, 0, nullptr, mark);
      state.pn = TSUME_INF;
      state.dn = 0;
      state.mark = mark;
      return;
    }
    if (min_pn >= th) {
      StoreTsumeHash(*node_key, min_pn, dn_sum, nullptr, mark);
      state.pn = min_pn;
      state.dn = dn_sum;
      state.mark = mark;
      return;
    }

    // Each way out of the search below takes this entry off again, the timeout included.
    attacker_history_[state.attacker_count++] = *node_key;
    const TsumePathLink* const path = state.path;
    int acc = mark;
    for (int k = 0; k < ordered; ++k) {
      const int j = order_[top + k];
      EngineMove* m = &moves_[top + j];
      TsumeChild& c = children_[top + j];
      DoMove(engine_, p, m, 0);
      // The link lives in this frame, so state.path must be put back to path before the function
      // returns.
      const TsumePathLink link{m, path};
      state.path = &link;
      state.key = &c.key;
      state.ply += 1;
      // The child's moves go above this node's on the stack, so m, c and order_ stay valid through
      // the recursion.
      state.top = top + count;
      // The same child is searched again, each time at one more than it returned, until it is
      // decided or reaches th: with c.pn 2 and th 5 it may get 3, 4 and 5. The table carries the
      // work from round to round.
      int thr = c.pn + 1;
      for (;;) {
        state.pn = thr;
        state.dn = c.dn;
        state.mark = 0;
        TsumeNode(p, state);
        // After a timeout the child's numbers are no result, so they are neither read nor stored.
        // Board and state are put back, and the caller learns of it from its own TimeUp.
        if (TimeUp()) {
          state.ply -= 1;
          state.top = top;
          state.path = path;
          state.key = node_key;
          state.attacker_count -= 1;
          UndoMove(engine_, p, m, 0);
          return;
        }
        acc |= state.mark;
        c.pn = state.pn;
        c.dn = state.dn;
        if (c.pn == 0 || c.dn == 0 || c.pn >= th) break;
        thr = c.pn + 1;
      }
      state.ply -= 1;
      state.top = top;
      UndoMove(engine_, p, m, 0);
      if (c.pn == 0) {
        state.key = node_key;
        state.path = path;
        state.attacker_count -= 1;
        StoreTsumeHash(*node_key, 0, TSUME_INF, m, 0);
        state.pn = 0;
        state.dn = c.dn;
        state.mark = 0;
        return;
      }
    }
    state.key = node_key;
    state.path = path;
    state.attacker_count -= 1;
    // The search ran without the held-back moves and met a pawn-drop mate below. The node starts
    // over with them included; mode is then nonzero, so this happens once at most.
    if (mode == 0 && acc != 0 && HasDeferredNonPromotion(top, count)) {
      mark = acc;
      mode = acc;
      continue;
    }
    UpdateOrNumbers(top, count, mode, &min_pn, &dn_sum);
    StoreTsumeHash(*node_key, min_pn, dn_sum, nullptr, acc);
    int pn, dn, terminal, unused;
    // Read back instead of returned as computed: the table keeps the larger of old and new numbers
    // and may hold a decision made with another hand.
    LookupTsumeHash(*node_key, &pn, &dn, &terminal, &unused);
    state.pn = pn;
    state.dn = dn;
    state.mark = acc;
    return;
  }
}

// ---------------------------------------------------------------------------
// Defender nodes

int TsumeSolver::ExpandAndNode(EnginePosition* p, TsumeSearchState& state, int count, int* min_dn, int* pn_sum,
                               int* far_max, int* mark) {
  const int top = state.top;
  uint32_t counters[81] = {};
  int board_sum = 0, adjacent_max = 0;
  *min_dn = TSUME_INF;
  *far_max = 0;
  int kf = 0, kr = 0;
  const bool king = KingSquare(p, DefenderSide, &kf, &kr);
  for (int j = 0; j < count; ++j) {
    const EngineMove* m = &moves_[top + j];
    TsumeChild& c = children_[top + j];
    c.key = *state.key;
    UpdateTsumeHashKey(&c.key, m);
    c.pn = 1;
    c.dn = 1;
    c.x = EvasionInitialNumber(p, m, counters);
    int g = 0;
    // The attacker is back on the root's board with no more in hand than at the start, so the line
    // went in a circle and counts as refuted.
    if (HandSuperior(root_key_, c.key) != 0) {
      c.pn = TSUME_INF;
      c.dn = 0;
    } else {
      int terminal, emark;
      g = LookupTsumeHash(c.key, &c.pn, &c.dn, &terminal, &emark);
      if (g == 4) {
        if (c.pn == 0) c.dn = TSUME_INF;
        if (c.dn == 0) c.pn = TSUME_INF;
      }
      *mark |= emark;
    }
    if (g == 3 && c.pn == 0) continue;
    *min_dn = std::min(*min_dn, c.dn);
    // Board evasions add up, while drops enter by the largest pn of their group. Board moves at 2
    // and 1, far drops at 3 and 1, and an adjacent drop with x 0 at 4 give 2 + 1 + 3 = 6; the 4
    // counts once the rest is 0.
    if (m->from_x == MOVE_DROP) {
      const bool adjacent = king && Chebyshev(m->to_x, m->to_y, kf, kr) == 1;
      if (!adjacent || c.x != 0) {
        *far_max = std::max(*far_max, c.pn);
      } else {
        adjacent_max = std::max(adjacent_max, c.pn);
      }
    } else {
      board_sum = SatAdd(board_sum, c.pn, *min_dn);
    }
  }
  *pn_sum = SatAdd(board_sum, *far_max, *min_dn);
  if (*pn_sum == 0) *pn_sum = adjacent_max;
  int ordered = 0;
  for (int j = 0; j < count; ++j) {
    if (children_[top + j].pn != 0) InsertAndChild(top, &ordered, j);
  }
  return ordered;
}

void TsumeSolver::UpdateAndNumbers(const EnginePosition* p, int top, int ordered, int* min_dn, int* pn_sum) const {
  int kf = 0, kr = 0;
  const bool king = KingSquare(p, DefenderSide, &kf, &kr);
  // Children missing from order_ had pn 0 at expansion and would add nothing, so the ordered ones
  // are enough.
  int board_sum = 0, far_max = 0, adjacent_max = 0;
  *min_dn = TSUME_INF;
  for (int k = 0; k < ordered; ++k) {
    const int j = order_[top + k];
    const EngineMove* m = &moves_[top + j];
    const TsumeChild& c = children_[top + j];
    *min_dn = std::min(*min_dn, c.dn);
    if (m->from_x == MOVE_DROP) {
      const bool adjacent = king && Chebyshev(m->to_x, m->to_y, kf, kr) == 1;
      if (!adjacent || c.x != 0) {
        far_max = std::max(far_max, c.pn);
      } else {
        adjacent_max = std::max(adjacent_max, c.pn);
      }
    } else {
      board_sum = SatAdd(board_sum, c.pn, *min_dn);
    }
  }
  *pn_sum = SatAdd(board_sum, far_max, *min_dn);
  if (*pn_sum == 0) *pn_sum = adjacent_max;
}

void TsumeSolver::DefenderNode(EnginePosition* p, TsumeSearchState& state, int th, int count, int mark) {
  const int top = state.top;
  TsumeKey* const node_key = state.key;
  int min_dn, pn_sum, far_max;
  const int ordered = ExpandAndNode(p, state, count, &min_dn, &pn_sum, &far_max, &mark);
  if (min_dn == 0) {
    StoreTsumeHash(*node_key, TSUME_INF, 0, &moves_[top + order_[top]], mark);
    state.pn = TSUME_INF;
    state.dn = 0;
    state.mark = mark;
    return;
  }
  if (pn_sum == 0) {
    // The first evasion is stored to keep the code from being 0. A proof with code 0 reads as mate
    // on the board, and a pawn drop leading here would then be refused.
    StoreTsumeHash(*node_key, 0, TSUME_INF, &moves_[top], 0);
    state.pn = 0;
    state.dn = TSUME_INF;
    state.mark = 0;
    return;
  }
  if (pn_sum >= th) {
    StoreTsumeHash(*node_key, pn_sum, min_dn, nullptr, mark);
    state.pn = pn_sum;
    state.dn = min_dn;
    state.mark = mark;
    return;
  }

  int kf = 0, kr = 0;
  const bool king = KingSquare(p, DefenderSide, &kf, &kr);
  const TsumePathLink* const path = state.path;
  // slack plus the current child's pn is how far that child may rise before the sum reaches th.
  // With th 10 and board children at 3 and 2, slack starts at 5: the first may go to 8 and, once
  // it is proven, the second to 5 + 3 + 2 = 10.
  int slack = th - pn_sum;
  bool far_added = false;
  for (int k = 0; k < ordered; ++k) {
    const int j = order_[top + k];
    EngineMove* m = &moves_[top + j];
    TsumeChild& c = children_[top + j];
    if (c.pn == 0) continue;
    if (m->from_x == MOVE_DROP) {
      const bool adjacent = king && Chebyshev(m->to_x, m->to_y, kf, kr) == 1;
      // The far drops are in the sum once, through far_max, so that share is given back once for
      // the whole group.
      if ((!adjacent || c.x != 0) && !far_added) {
        slack += far_max;
        far_added = true;
      }
    } else {
      slack += c.pn;
    }
    DoMove(engine_, p, m, 0);
    const TsumePathLink link{m, path};
    state.path = &link;
    int thr = c.pn + 1;
    while (thr <= slack) {
      state.ply += 1;
      state.top = top + count;
      state.mark = 0;
      state.key = &c.key;
      state.pn = thr;
      state.dn = c.dn;
      if (m->from_x == MOVE_DROP) {
        ShareInterpositionProof(p, state, top, j, count);
      } else {
        TsumeNode(p, state);
      }
      const bool up = TimeUp();
      state.ply -= 1;
      state.top = top;
      state.key = node_key;
      if (up) {
        state.path = path;
        UndoMove(engine_, p, m, 0);
        return;
      }
      mark |= state.mark;
      c.pn = state.pn;
      c.dn = state.dn;
      if (c.pn == 0 || c.dn == 0) break;
      thr = c.pn + 1;
    }
    UndoMove(engine_, p, m, 0);
    state.path = path;
    min_dn = std::min(min_dn, c.dn);
    if (c.dn == 0) {
      StoreTsumeHash(*node_key, TSUME_INF, 0, m, mark);
      state.pn = c.pn;
      state.dn = 0;
      state.mark = mark;
      return;
    }
    // Every evasion must be proven for a mate, so one that stays open within its allowance ends
    // the visit and the rest wait for a larger threshold.
    if (c.pn != 0) break;
  }
  state.key = node_key;
  UpdateAndNumbers(p, top, ordered, &min_dn, &pn_sum);
  if (pn_sum == 0) {
    StoreTsumeHash(*node_key, 0, TSUME_INF, &moves_[top], 0);
    mark = 0;
  } else {
    StoreTsumeHash(*node_key, pn_sum, min_dn, nullptr, mark);
  }
  int pn, dn, terminal, unused;
  LookupTsumeHash(*node_key, &pn, &dn, &terminal, &unused);
  state.pn = pn;
  state.dn = dn;
  state.mark = mark;
}

// ---------------------------------------------------------------------------
// Nodes and the root

void TsumeSolver::TsumeNode(EnginePosition* p, TsumeSearchState& state) {
  // state.pn carries the threshold in and the proof number out.
  const int th = state.pn;
  // Leaving state.pn at the threshold looks to the caller like a child that reached it, so a line
  // too long for the buffers stays open, neither proven nor refuted.
  if (state.attacker_count >= TSUME_HISTORY || state.ply >= TSUME_MAX_PLY || state.top >= TSUME_STACK_LIMIT) return;
  if (TimeUp()) return;
  int pn, dn, terminal, mark;
  LookupTsumeHash(*state.key, &pn, &dn, &terminal, &mark);
  mark |= state.mark;
  const EngineMove* last = state.path != nullptr ? state.path->move : nullptr;
  if (pn == 0) {
    if (IsAttackerPawnDrop(last) && terminal) {
      state.pn = TSUME_INF;
      state.dn = 0;
      state.mark = 1;
    } else {
      state.pn = pn;
      state.dn = dn;
      state.mark = mark;
    }
    return;
  }
  if (dn == 0 || pn >= th) {
    state.pn = pn;
    state.dn = dn;
    state.mark = mark;
    return;
  }
  const bool attacker = AttackerToMove(p);
  int count = 0;
  if (attacker) {
    GenerateAttackerMoves(p, &count, &moves_[state.top]);
  } else {
    GenerateEvasions(p, &count, &moves_[state.top]);
  }
  if (count == 0) {
    if (attacker) {
      StoreTsumeHash(*state.key, TSUME_INF, 0, nullptr, 0);
      state.pn = TSUME_INF;
      state.dn = 0;
      state.mark = 0;
    } else if (IsAttackerPawnDrop(last)) {
      // The entry says mate, as the position is one, but the parent is told that its pawn drop
      // failed. The lookup branch above gives the same answer on later visits.
      StoreTsumeHash(*state.key, 0, TSUME_INF, nullptr, 1);
      state.pn = TSUME_INF;
      state.dn = 0;
      state.mark = 1;
    } else {
      StoreTsumeHash(*state.key, 0, TSUME_INF, nullptr, 0);
      state.pn = 0;
      state.dn = TSUME_INF;
      state.mark = 0;
    }
    return;
  }
  // Stored before the search so that a line looping back to this position finds a pn of at least
  // th and turns back if its own threshold is no higher. The dn grows by one with each such visit.
  StoreTsumeHash(*state.key, th, dn == TSUME_INF || dn == TSUME_SUM_MAX ? dn : dn + 1, nullptr, mark);
  if (attacker) {
    AttackerNode(p, state, th, count, mark);
  } else {
    DefenderNode(p, state, th, count, mark);
  }
}

void TsumeSolver::RootLoop(EnginePosition* p, TsumeSearchState& state, int* result) {
  // Each round asks for one more than the last answer: a root that returned pn 5 is searched again
  // at 6, with the table keeping what was found.
  int th = 2;
  while (th > 0 && th < TSUME_SUM_MAX) {
    state.pn = th;
    state.dn = 1;
    state.mark = 0;
    TsumeNode(p, state);
    // Asked before state.pn is read, since a search cut short leaves no valid number there.
    if (TimeUp()) {
      *result = TSUME_TIMEOUT;
      return;
    }
    if (state.pn == 0) {
      *result = TSUME_SOLVED;
      return;
    }
    if (state.pn >= TSUME_INF) {
      *result = TSUME_NOMATE;
      return;
    }
    th = state.pn + 1;
  }
  *result = TSUME_LIMIT;
}

int TsumeSolver::TsumeSearchRoot(EnginePosition* p, EngineMove* move) {
  // The key holds the attacker's side and hand, so the attacker must be set before it is computed.
  SetAttacker(p->teban);
  TsumeHashKey(p, &root_key_);
  TsumeKey key = root_key_;
  TsumeSearchState state;
  state.key = &key;
  StartClock();
  int result;
  RootLoop(p, state, &result);
  if (result == TSUME_SOLVED || result == TSUME_NOMATE) FindTsumeBestMove(p, root_key_, move);
  return result;
}

int TsumeSolver::ResolveTsumeNode(EnginePosition* p, TsumeSearchState& state) {
  // The copy brings back the caller's path, ply and history count at the end. state.top is left
  // alone, so the moves of the nodes above are not overwritten, and StartClock is not called, so
  // time already used still counts.
  const TsumeSearchState saved = state;
  TsumeKey key;
  TsumeHashKey(p, &key);
  root_key_ = key;
  state.ply = 0;
  state.path = nullptr;
  state.attacker_count = 0;
  state.key = &key;
  int result;
  RootLoop(p, state, &result);
  state = saved;
  return result;
}
