// Replaying a stored proof on another board: the confirmation walk, the proof
// shared between drop interpositions on one square, and the engine's check
// of a mate found earlier.
#include <algorithm>

#include "engine/checks.h"
#include "engine/make_move.h"
#include "engine/move_list.h"
#include "engine/tsume_probe.h"
#include "mate/tsume.h"

// Returns 1 at the first hit among the first count keys of that side's history. The arguments to
// HandSuperior change places between the sides: the earlier key comes first for the attacker, the
// played key for the defender. A count of 0 compares nothing and returns 0, which
// ShareInterpositionProof relies on when it clears defender_count.
int TsumeSolver::IsRepeatedOnPath(int side, const TsumeKey& played, int count) const {
  if (side == AttackerSide) {
    for (int i = 0; i < count; ++i) {
      if (HandSuperior(attacker_history_[i], played) != 0) return 1;
    }
  } else {
    for (int i = 0; i < count; ++i) {
      if (HandSuperior(played, defender_history_[i]) != 0) return 1;
    }
  }
  return 0;
}

// Expects the drop to be on the board already. The order array receives offsets from top, not
// absolute indices, while total is the number of moves generated, not the number returned. Callers
// continue the stack at top + total so that deeper nodes cannot overwrite the moves that order
// refers to. With 12 moves of which the third and eighth land on the square, order holds 2 and 7,
// the result is 2 and total is 12.
int TsumeSolver::CollectChecksOnSquare(const EnginePosition* p, int top, const EngineMove* drop, int* order,
                                       int* total) {
  int count = 0;
  GenerateAttackerMoves(p, &count, &moves_[top]);
  *total = count;
  int n = 0;
  for (int j = 0; j < count; ++j) {
    const EngineMove& m = moves_[top + j];
    if (m.to_x == drop->to_x && m.to_y == drop->to_y) order[n++] = j;
  }
  return n;
}

// The captured piece goes back to the defender's hand: only the two hand
// counts and the per-side counts of pieces in hand change, since the hand id
// stacks are shared by both sides.
void TsumeSolver::MakeCaptureReturnPiece(EnginePosition* p, const EngineMove* capture, const EngineMove* drop) {
  // The capture comes first, so that the attacker holds the piece before the counts hand it over.
  DoMove(engine_, p, capture, 0);
  const int kind = EngineBaseKind(drop->my_koma);
  --p->mochigoma[AttackerSide][kind];
  ++p->mochigoma[DefenderSide][kind];
  // Pawns do not enter this count; the unmake has to keep the same condition or the totals drift.
  if (kind != EKOMA_FU) {
    --p->mochiCount[AttackerSide];
    ++p->mochiCount[DefenderSide];
  }
}

// Mirrors the make in reverse order: UndoMove must find the hands exactly as DoMove left them, so
// the counts go back first.
void TsumeSolver::UnmakeCaptureReturnPiece(EnginePosition* p, const EngineMove* capture, const EngineMove* drop) {
  const int kind = EngineBaseKind(drop->my_koma);
  ++p->mochigoma[AttackerSide][kind];
  --p->mochigoma[DefenderSide][kind];
  if (kind != EKOMA_FU) {
    ++p->mochiCount[AttackerSide];
    --p->mochiCount[DefenderSide];
  }
  UndoMove(engine_, p, capture, 0);
}

// Returns 0 once the mate is confirmed on p, otherwise 1. The stored key names the position the
// proof belongs to and played the one on the board; both advance by the same moves. Proofs are
// looked up under stored and results written under played. Board, keys and the state's top, counts
// and path are back at their entry values on return.
int TsumeSolver::ConfirmProof(EnginePosition* p, TsumeSearchState& state, int outer_top, TsumeKey* stored,
                              TsumeKey* played, EngineMove* out) {
  // Running out of stack, history or time gives the same 1 as a refuted proof, so 1 does not mean
  // that there is no mate.
  if (state.top >= TSUME_STACK_LIMIT || state.attacker_count >= TSUME_HISTORY ||
      state.defender_count >= TSUME_HISTORY) {
    return 1;
  }
  if (TimeUp()) return 1;
  const int top = state.top;
  const TsumePathLink* const path = state.path;
  const TsumeKey s0 = *stored, p0 = *played;

  if (AttackerToMove(p)) {
    if (IsRepeatedOnPath(AttackerSide, *played, state.attacker_count)) return 1;
    EngineMove* m = &moves_[top];
    // The move is looked up under the stored key but has to fit p, whose hands may differ from
    // those of the proven position.
    if (FindValidTsumeBestMove(p, *stored, m) == 0) return 1;
    attacker_history_[state.attacker_count] = *played;
    DoMove(engine_, p, m, 0);
    // A move taken over from the other position must still give check here and must not leave the
    // attacker's own king attacked.
    if (!KingAttacked(p, DefenderSide) || KingAttacked(p, AttackerSide)) {
      UndoMove(engine_, p, m, 0);
      return 1;
    }
    UpdateTsumeHashKey(stored, m);
    UpdateTsumeHashKey(played, m);
    state.top = top + 1;
    state.attacker_count += 1;
    // The link lives in this stack frame, so state.path has to be reset before returning or it
    // would dangle.
    const TsumePathLink link{m, path};
    state.path = &link;
    const int below = ConfirmProof(p, state, outer_top, stored, played, out);
    state.top = top;
    state.attacker_count -= 1;
    state.path = path;
    *stored = s0;
    *played = p0;
    UndoMove(engine_, p, m, 0);
    if (below != 0) return 1;
    // Written only after everything below has been confirmed, so an abandoned walk leaves no entry
    // for this node.
    StoreTsumeHash(*played, 0, TSUME_INF, m, 0);
    // Each level below starts at a higher top, so only the outermost attacker node can fill out.
    if (top == outer_top && out != nullptr) *out = *m;
    return 0;
  }

  int n = 0;
  GenerateEvasions(p, &n, &moves_[top]);
  if (n == 0) {
    // Having no evasion is mate, except after a pawn drop, which shogi forbids as the mating move.
    // This is why the walk carries the path of moves.
    if (path != nullptr && path->move->from_x == MOVE_DROP && EngineBaseKind(path->move->my_koma) == EKOMA_FU) {
      return 1;
    }
    StoreTsumeHash(*played, 0, TSUME_INF, nullptr, 0);
    return 0;
  }
  // Per square: 0 untested, 1 every drop there is answered by one capture, 2 that shortcut failed
  // and each drop needs its own proof.
  uint8_t status[81] = {};
  for (int j = 0; j < n; ++j) {
    EngineMove* m = &moves_[top + j];
    const TsumePathLink link{m, path};
    if (m->from_x != MOVE_DROP) {
      UpdateTsumeHashKey(stored, m);
      UpdateTsumeHashKey(played, m);
      int pn, dn, terminal, mark;
      LookupTsumeHash(*stored, &pn, &dn, &terminal, &mark);
      // One evasion without a stored proof is enough to fail the node, so this is tested before
      // the board is touched.
      if (pn != 0) {
        *stored = s0;
        *played = p0;
        return 1;
      }
      state.top = top + n;
      DoMove(engine_, p, m, 0);
      state.path = &link;
      const int below = ConfirmProof(p, state, outer_top, stored, played, out);
      state.path = path;
      state.top = top;
      UndoMove(engine_, p, m, 0);
      *stored = s0;
      *played = p0;
      if (below != 0) return 1;
      continue;
    }
    const int sq = SquareIndex(m->to_x, m->to_y);
    // After the capture with the piece handed back, board and hands are the same whatever kind was
    // dropped. If a pawn dropped on a square was answered this way, a lance dropped there needs no
    // walk.
    if (status[sq] == 1) continue;
    state.top = top + n;
    UpdateTsumeHashKey(stored, m);
    UpdateTsumeHashKey(played, m);
    DoMove(engine_, p, m, 0);
    if (status[sq] == 0) {
      // These are the keys after the drop; every capture attempt starts from copies of them.
      const TsumeKey s1 = *stored, p1 = *played;
      int total = 0;
      int* order = &order_[state.top];
      const int captures = CollectChecksOnSquare(p, state.top, m, order, &total);
      const int collected_top = state.top;
      for (int c = 0; c < captures && status[sq] == 0; ++c) {
        EngineMove* cap = &moves_[collected_top + order[c]];
        TsumeKey s2 = s1, p2 = p1;
        // The keys leave the captured piece out of the attacker's hand, which has to match the
        // hands MakeCaptureReturnPiece sets up on the board.
        KeyAfterCaptureNoHand(&s2, cap);
        KeyAfterCaptureNoHand(&p2, cap);
        int pn, dn, terminal, mark;
        LookupTsumeHash(s2, &pn, &dn, &terminal, &mark);
        // An unproven capture does not fail the node; the next one is tried, and after the last
        // the drop is still walked normally.
        if (pn != 0) continue;
        state.top = collected_top + total;
        MakeCaptureReturnPiece(p, cap, m);
        const TsumePathLink cap_link{cap, &link};
        state.path = &cap_link;
        // Positions after such a capture are the only ones this walk adds to the defender's
        // history. A repeated one is skipped without failing the node.
        if (!IsRepeatedOnPath(DefenderSide, p2, state.defender_count)) {
          defender_history_[state.defender_count++] = p2;
          if (ConfirmProof(p, state, outer_top, &s2, &p2, out) == 0) status[sq] = 1;
          state.defender_count -= 1;
        }
        state.path = path;
        state.top = collected_top;
        UnmakeCaptureReturnPiece(p, cap, m);
      }
      *stored = s1;
      *played = p1;
      if (status[sq] == 1) {
        *stored = s0;
        *played = p0;
        state.top = top;
        UndoMove(engine_, p, m, 0);
        continue;
      }
      status[sq] = 2;
    }
    int pn, dn, terminal, mark;
    // The ordinary route for a drop: the attacker keeps what he captures, and the stored position
    // after this very drop must be proven.
    LookupTsumeHash(*stored, &pn, &dn, &terminal, &mark);
    if (pn != 0) {
      state.top = top;
      UndoMove(engine_, p, m, 0);
      *stored = s0;
      *played = p0;
      return 1;
    }
    state.path = &link;
    const int below = ConfirmProof(p, state, outer_top, stored, played, out);
    state.path = path;
    state.top = top;
    UndoMove(engine_, p, m, 0);
    *stored = s0;
    *played = p0;
    if (below != 0) return 1;
  }
  StoreTsumeHash(*played, 0, TSUME_INF, &moves_[top], 0);
  return 0;
}

// Here key is the position before move, so stored starts one move further on, while played is
// taken from p itself. Returns 0 when the mate holds, with the mating move in out.
int TsumeSolver::ConfirmMateMove(const TsumeKey& key, const EngineMove* move, EnginePosition* p, EngineMove* out,
                                 uint32_t limit) {
  SetTsumeTimeLimit(limit);
  StartClock();
  SetAttacker(p->teban);
  if (!HasTable()) return 1;
  TsumeKey stored = key;
  UpdateTsumeHashKey(&stored, move);
  TsumeSearchState state;
  TsumeKey played;
  TsumeHashKey(p, &played);
  state.key = &played;
  // A nonzero result means the table already has a move for this position, so no walk is needed.
  if (FindTsumeBestMove(p, played, out) != 0) return 0;
  return ConfirmProof(p, state, 0, &stored, &played, out);
}

// Called with drop X on the board and state.key naming that position. It first settles X, then
// tries to carry its proof over to the node's other drops on the same square by setting pn to 0 in
// their children_ records. The result for X itself is returned in state.
void TsumeSolver::ShareInterpositionProof(EnginePosition* p, TsumeSearchState& state, int node_top, int index,
                                          int node_count) {
  const EngineMove* x = &moves_[node_top + index];
  TsumeKey* const x_key = state.key;
  const int top = state.top;
  int* order = &order_[top];
  int total = 0;
  const int captures = CollectChecksOnSquare(p, top, x, order, &total);
  for (int c = 0; c < captures; ++c) {
    const int j = order[c];
    TsumeChild& rec = children_[top + j];
    rec.key = *x_key;
    KeyAfterCaptureNoHand(&rec.key, &moves_[top + j]);
    int pn, dn, terminal, mark;
    LookupTsumeHash(rec.key, &pn, &dn, &terminal, &mark);
    // Winning without keeping the captured piece proves X as well, since the attacker only gains
    // by holding it.
    if (pn == 0) {
      StoreTsumeHash(*x_key, 0, TSUME_INF, &moves_[top + j], 0);
      state.pn = 0;
      state.dn = TSUME_INF;
      state.mark = 0;
      return;
    }
    rec.pn = pn;
    rec.dn = dn;
  }
  // The search starts above the collected checks, because their moves and children_ records are
  // needed again below.
  state.top = top + total;
  TsumeNode(p, state);
  state.top = top;
  if (state.pn != 0) return;
  const int x_dn = state.dn;

  // Every other drop of the node onto X's square, nearest before X first,
  // then those after it.
  int others[MAX_ENGINE_MOVES];
  int other_count = 0;
  for (int j = index - 1; j >= 0; --j) {
    const EngineMove& y = moves_[node_top + j];
    if (y.from_x == MOVE_DROP && y.to_x == x->to_x && y.to_y == x->to_y) others[other_count++] = j;
  }
  for (int j = index + 1; j < node_count; ++j) {
    const EngineMove& y = moves_[node_top + j];
    if (y.from_x == MOVE_DROP && y.to_x == x->to_x && y.to_y == x->to_y) others[other_count++] = j;
  }

  const TsumePathLink* const path = state.path;
  const int defenders = state.defender_count;
  for (int c = 0; c < captures; ++c) {
    const int j = order[c];
    EngineMove* cap = &moves_[top + j];
    TsumeChild& rec = children_[top + j];
    if (rec.pn == TSUME_INF) continue;
    // The proof of X assumes the piece stays in the attacker's hand, so stored follows the plain
    // capture while played and the board give it back.
    TsumeKey stored = *x_key;
    UpdateTsumeHashKey(&stored, cap);
    TsumeKey played = rec.key;
    MakeCaptureReturnPiece(p, cap, x);
    state.top = top + total;
    const TsumePathLink link{cap, path};
    state.path = &link;
    // With the count at 0 the walk compares only against captures of its own, not those of the
    // surrounding search; the old count is restored afterwards.
    state.defender_count = 0;
    const int confirmed = ConfirmProof(p, state, state.top, &stored, &played, nullptr);
    state.path = path;
    state.top = top;
    state.defender_count = defenders;
    UnmakeCaptureReturnPiece(p, cap, x);
    // X keeps the proof TsumeNode left in state; only the sharing is cut short.
    if (TimeUp()) return;
    if (confirmed == 0) {
      StoreTsumeHash(rec.key, 0, TSUME_INF, cap, 0);
      // One confirmed capture covers every other drop on the square, for the reason given in
      // ConfirmProof.
      for (int k = 0; k < other_count; ++k) {
        TsumeChild& y = children_[node_top + others[k]];
        y.pn = 0;
        y.dn = TSUME_INF;
      }
      state.pn = 0;
      state.dn = TSUME_INF;
      state.mark = 0;
      return;
    }
  }

  for (int k = 0; k < other_count; ++k) {
    const int j = others[k];
    TsumeChild& y = children_[node_top + j];
    if (y.pn == 0) continue;
    EngineMove* ym = &moves_[node_top + j];
    // Here X is swapped for the other drop on the board while stored stays at the position after
    // X, so X's proof is replayed against Y. X is put back afterwards because the caller expects
    // it there.
    UndoMove(engine_, p, x, 0);
    DoMove(engine_, p, ym, 0);
    TsumeKey stored = *x_key;
    TsumeKey played = y.key;
    // The head of the path is X's own link, so Y is chained to the one before it.
    const TsumePathLink link{ym, path ? path->prev : nullptr};
    state.path = &link;
    state.defender_count = 0;
    const int confirmed = ConfirmProof(p, state, state.top, &stored, &played, nullptr);
    state.path = path;
    state.defender_count = defenders;
    UndoMove(engine_, p, ym, 0);
    DoMove(engine_, p, x, 0);
    if (confirmed == 0) {
      y.pn = 0;
      y.dn = TSUME_INF;
    }
  }
  state.pn = 0;
  state.dn = x_dn;
  state.mark = 0;
}

// ---------------------------------------------------------------------------
// Entry points of the engine

int TsumeSolver::SearchTsume(EnginePosition* p, EngineMove* move, uint32_t limit) {
  SetTsumeTimeLimit(limit);
  if (AttacksEnemyKing(p)) return TSUME_ILLEGAL;
  if (!HasTable()) return TSUME_NOMEMORY;
  return TsumeSearchRoot(p, move);
}

// Returns 0 with a move when the table already shows a mate, and 1 when a search is needed. No
// search is run here.
int TsumeSolver::TsumeSearchNeeded(EnginePosition* p, EngineMove* move) {
  SetAttacker(p->teban);
  if (!HasTable()) return 1;
  TsumeKey key;
  TsumeHashKey(p, &key);
  EngineMove found{};
  if (FindTsumeBestMove(p, key, &found) != 0) {
    // A pawn drop found in the table is played out first: if it leaves no evasion it would be an
    // illegal mate, and 1 is returned.
    if (found.from_x == MOVE_DROP && EngineBaseKind(found.my_koma) == EKOMA_FU) {
      if (DecodeValidTsumeMove(p, &found, EncodeTsumeMove(&found)) == 0) return 1;
      DoMove(engine_, p, &found, 0);
      const int evasion = HasEvasion(p);
      UndoMove(engine_, p, &found, 0);
      if (evasion == 0) return 1;
    }
    *move = found;
    return 0;
  }
  int count = 0;
  GenerateAttackerMoves(p, &count, &moves_[0]);
  for (int j = 0; j < count; ++j) {
    const EngineMove& m = moves_[j];
    // The second chance covers only captures by pieces on the board whose resulting position is
    // already proven.
    if (m.from_x <= 0 || m.his_koma == KomaNASHI) continue;
    TsumeKey next = key;
    UpdateTsumeHashKey(&next, &m);
    int pn, dn, terminal, mark;
    LookupTsumeHash(next, &pn, &dn, &terminal, &mark);
    if (pn == 0) {
      *move = m;
      return 0;
    }
  }
  return 1;
}

// The engine's mate probe reaches the solver of its state; without one there
// is no table to search.
int TsumeSolver::ConfirmMateThreat(const MateThreat& threat, EnginePosition* position, EngineMove* out,
                                   uint32_t limit) {
  if (threat.key[0] == 0) return 1;
  const TsumeKey key{{threat.key[0], threat.key[1], threat.key[2]}};
  return ConfirmMateMove(key, &threat.move, position, out, limit);
}

void TsumeSolver::MateThreatKey(const EnginePosition* position, int attacker, uint32_t key[3]) {
  // The attacker set here stays in force after the call.
  SetAttacker(attacker);
  TsumeKey k{};
  TsumeHashKey(position, &k);
  key[0] = k.w[0];
  key[1] = k.w[1];
  key[2] = k.w[2];
}
