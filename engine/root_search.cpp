/*
 * Builds the root move list of a think, removes moves that short mate searches refute, and gives
 * the remaining moves a static score; the later functions test the opponent's answers to a root
 * move. All of it works on one shared EnginePosition by making a move, looking, and undoing it
 * with the same arguments before leaving. The filters unlink records inside the caller's buffer
 * and lower *count with them, so a consumed list has to be generated again. Probe limits derive
 * from state.ThinkBudget, and a TsumeProbe result of 0 is read as a mate for the side to move.
 * Mates found after a reply go into the position hash.
 */
#include "engine/root_search.h"

#include <array>

#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/evaluation.h"
#include "engine/exchange.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/move_list.h"
#include "engine/positional.h"
#include "engine/evasion_captures.h"
#include "engine/tactical_tests.h"
#include "engine/tsume_probe.h"

namespace {

bool IsPawnDrop(const EngineMove* m) { return m->from_x == MOVE_DROP && EngineBaseKind(m->my_koma) == EKOMA_FU; }

}  // namespace

int SideToMoveInCheck(const EnginePosition* p) { return KingAttacked(p, p->teban) ? 1 : 0; }

int IsPawnDropMate(EngineState& state, EnginePosition* p, const EngineMove* move) {
  // Both conditions are tested before the board is touched, so other moves cost no make and undo.
  // HasEvasion is then asked about the opponent, who is to move after the drop.
  if (!IsPawnDrop(move) || MoveGivesCheck(p, move) == 0) return 0;
  DoMove(state, p, move, 0);
  const int mate = HasEvasion(p) == 0 ? 1 : 0;
  UndoMove(state, p, move, 0);
  return mate;
}

// Makes a pass so that the opponent is to move and probes for a mate. The probe's own code is
// handed back, so 0 means a threat and any other value means none was found.
int ThreatAfterPass(EngineState& state, EnginePosition* p) {
  const EngineMove pass = PassMove();
  // One load serves both uses in the limit, so a store by another thread cannot mix two budgets. A
  // budget of 2000 gives 100; from 3000 on the limit stays at 150.
  const int32_t budget = state.ThinkBudget.load();
  DoMove(state, p, &pass, 1);
  state.MateProbeKind.store(1);
  EngineMove out{};
  const int r = TsumeProbe(state, p, &out, budget > 3000 ? 150 : budget / 20);
  UndoMove(state, p, &pass, 1);
  return r;
}

EngineMove* RemoveMatedEvasions(EngineState& state, EnginePosition* p, EngineMove* head, int* count) {
  const int32_t budget = state.ThinkBudget.load();
  for (EngineMove* m = head; m != nullptr;) {
    // The successor is read first because the record may be unlinked below.
    EngineMove* next = m->next;
    // The share is worked out again for each evasion from the moves still listed: a budget of 3000
    // with 5 evasions gives 30, and after one removal 37. The test of *count also prevents a
    // division by zero.
    const int limit = budget > 0 && *count > 0 ? budget / 20 / *count : 0;
    DoMove(state, p, m, 0);
    EngineMove out{};
    const bool mated = TsumeProbe(state, p, &out, limit) == 0;
    UndoMove(state, p, m, 0);
    if (mated) {
      head = UnlinkMove(m, head);
      --*count;
    }
    m = next;
  }
  return head;
}

// Tries two plies for each quiet move: the move itself, then the opponent's checks until one
// leaves the mover without an evasion. Moves that give check stay in the list untested.
EngineMove* RemoveMovesAllowingMateInOne(EngineState& state, EnginePosition* p, EngineMove* head, int* count) {
  std::array<EngineMove, MAX_ENGINE_MOVES> checks;
  for (EngineMove* m = head; m != nullptr;) {
    EngineMove* next = m->next;
    if (MoveGivesCheck(p, m) != 0) {
      m = next;
      continue;
    }
    DoMove(state, p, m, 0);
    int n = 0;
    GenerateChecks(state, p, &n, checks.data(), MAX_ENGINE_MOVES);
    bool mated = false;
    for (int i = 0; i < n && !mated; ++i) {
      const EngineMove* c = &checks[static_cast<size_t>(i)];
      // The generated checks are tested for legality here, before they are made. Pawn drops are
      // passed over because mating with one is forbidden.
      if (IsPawnDrop(c) || IsMoveLegal(p, c) == 0) continue;
      DoMove(state, p, c, 0);
      mated = HasEvasion(p) == 0;
      UndoMove(state, p, c, 0);
    }
    UndoMove(state, p, m, 0);
    if (mated) {
      head = UnlinkMove(m, head);
      --*count;
    }
    m = next;
  }
  return *count > 0 ? head : nullptr;
}

// Out of check, the list passes through the reference filter and the pruning legality filter, with
// looser passes if nothing remains. In check, evasions are probed for mates and then, if all fail,
// tested against a mate in one.
EngineMove* GenerateRootMoves(EngineState& state, EnginePosition* p, int* count, EngineMove* buffer,
                              const EngineMove* last, const EngineMove* before, int max_depth) {
  state.PassMate = 0;
  state.AllLose = 0;
  *count = 0;
  if (SideToMoveInCheck(p) == 0) {
    EngineMove* head = GenerateAllMoves(p, count, buffer, MAX_ENGINE_MOVES);
    // A single generated move needs no threat probe or pruning, just the legality filter, which
    // may still reduce the count to 0.
    if (*count == 1) return FilterLegalMoves(state, p, head, count, -1);
    if (*count == 0) return nullptr;
    // The pass probe spends time from the budget, so it is left out when max_depth is below 3.
    state.PassMate = max_depth >= 3 && ThreatAfterPass(state, p) == 0 ? 1 : 0;
    const bool reference = last != nullptr && before != nullptr;
    if (reference) head = FilterMovesAgainstReference(head, count, last, before);
    head = FilterLegalMoves(state, p, head, count, 0);
    if (*count > 0) return head;
    // The pruning took every move: keep the legal ones rather than resign.
    head = GenerateAllMoves(p, count, buffer, MAX_ENGINE_MOVES);
    // The first fallback keeps the reference filter but drops the pruning (-1 instead of 0). If
    // that is empty too, the list is generated once more and filtered for legality alone. Each
    // regeneration is needed because the filters unlinked the earlier records.
    if (reference) {
      head = FilterMovesAgainstReference(head, count, last, before);
      head = FilterLegalMoves(state, p, head, count, -1);
      if (*count > 0) return head;
      head = GenerateAllMoves(p, count, buffer, MAX_ENGINE_MOVES);
    }
    return FilterLegalMoves(state, p, head, count, -1);
  }
  EngineMove* head = GenerateSearchEvasions(state, p, nullptr, count, buffer, MAX_ENGINE_MOVES);
  // With one evasion there is nothing to choose, so it is returned unprobed and AllLose stays 0
  // even if it loses.
  if (*count < 2) return head;
  head = RemoveMatedEvasions(state, p, head, count);
  if (*count > 0) return head;
  // Reached when there were at least two evasions and the probe found a mate after each. The flag
  // stays set whichever list is returned below.
  state.AllLose = 1;
  head = GenerateSearchEvasions(state, p, nullptr, count, buffer, MAX_ENGINE_MOVES);
  EngineMove* kept = RemoveMovesAllowingMateInOne(state, p, head, count);
  if (kept != nullptr) return kept;
  // Every evasion allows a mate in one: any of them is still a legal move.
  return GenerateSearchEvasions(state, p, nullptr, count, buffer, MAX_ENGINE_MOVES);
}

void ScoreRootMoves(EngineState& state, EnginePosition* p, ScoreNode* head) {
  // The value before the move, from the mover's view. Values after a move are from the opponent's
  // view and are negated before base is subtracted: base 30 and -50 after the move give 50 - 30 =
  // 20.
  const int base = EvaluatePosition(state, p, 0) + EvaluateStatic(state, p);
  const int s = p->teban;
  const int o = s ^ 1;
  for (ScoreNode* n = head; n != nullptr; n = n->next) {
    const EngineMove* m = n->move;
    if (m->from_x == MOVE_PASS) {
      n->score = 0;
      continue;
    }
    const bool check = MoveGivesCheck(p, m) != 0;
    DoMove(state, p, m, 0);
    const int tx = m->to_x, ty = m->to_y;
    // A reference into the live attack table, so it describes the position after the move and must
    // not be read once the move is undone.
    const AttackRecord& at = p->attack[SquareIndex(tx, ty)];
    bool scored = false;
    // The mover's king is still attacked, so the move is illegal; it keeps a flat low score
    // instead of being removed from the list.
    if (KingAttacked(p, s)) {
      n->score = -10000;
      scored = true;
    } else if (m->his_koma == KomaNASHI && at.direct[o] != 0) {
      int first = 0;
      const int x = state.GamePhase == 0
                        ? ExchangeValueMaterial(p, o, EngineKind(p->koma[p->ban[tx][ty]].code), tx, ty, at.ids[o][0],
                                                &first)
                        : ExchangeValueModel(state, p, o, EngineKind(p->koma[p->ban[tx][ty]].code), tx, ty,
                                             at.ids[o][0], &first);
      // x is what the opponent gains by taking the piece just placed. A board move needs x above
      // 20 to be marked down, a drop only above -10: at x = 5 a drop scores -3005, while a board
      // move goes on to the full evaluation.
      if (x > 20 || (x > -10 && m->from_x == MOVE_DROP)) {
        n->score = -3000 - x;
        scored = true;
      }
    }
    if (!scored) {
      if (check && HasEvasion(p) == 0) {
        // The return and the continue below bypass the undo at the end of the loop, so the move is
        // taken back here.
        UndoMove(state, p, m, 0);
        if (IsPawnDrop(m)) {
          // Mate by a pawn drop loses the game.
          n->score = -SCORE_MATE;
          continue;
        }
        n->score = SCORE_MATE;
        for (ScoreNode* later = n->next; later != nullptr; later = later->next) later->score = 0;
        return;
      }
      int v = -EvaluateStatic(state, p);
      if (!check) v -= EvaluatePosition(state, p, 0);
      // The opponent is to move, so its best capture is subtracted, but a negative gain does not
      // raise the score.
      const int gain = BestCaptureGain(state, p);
      // The piece kind is read from the board after the move, so a promotion is valued as the
      // promoted piece on its new square. The value on the old square is taken off for board
      // moves; a drop has none.
      v = v - base + FormationValue(state, s, EngineKind(p->koma[p->ban[tx][ty]].code), tx, ty);
      if (m->from_x >= 1) v -= FormationValue(state, s, EngineKind(m->my_koma), m->from_x, m->from_y);
      n->score = v - (gain > 0 ? gain : 0);
    }
    UndoMove(state, p, m, 0);
  }
}

// The division gives 9 for a budget of 2999 and 0 below 300, and ProbeAndRecord skips the probe at
// 0.
int32_t RootProbeLimit(const EngineState& state) {
  const int32_t budget = state.ThinkBudget.load();
  return budget > 3000 ? 10 : budget / 300;
}

namespace {

// A drop is stored with file 0 and the piece kind in the place of the origin rank, which is how
// DecodeThreatMove tells it from a board move.
int32_t ThreatCode(const EngineMove* reply) {
  if (reply->from_x == MOVE_PASS) return HASH_VALUE_THREAT_PASS;
  if (reply->from_x == MOVE_DROP) return EncodeHashThreat(0, EngineBaseKind(reply->my_koma), reply->to_x, reply->to_y);
  return EncodeHashThreat(reply->from_x, reply->from_y, reply->to_x, reply->to_y);
}

// With the reply made: probes for the mover's mate and records it. 1 when
// it mates.
int ProbeAndRecord(EngineState& state, EnginePosition* p, SearchContext* child, const EngineMove* move,
                   const EngineMove* reply) {
  state.MateProbeKind.store(1);
  const int32_t limit = RootProbeLimit(state);
  if (limit <= 0) return 0;
  EngineMove mate{};
  if (TsumeProbe(state, p, &mate, limit) != 0) return 0;
  PositionKey after{};
  UpdateKeyForMove(state, p, &child->key, reply, &after);
  // Two entries are written: the position after the reply is marked mated with the mating move,
  // and the child position gets the reply as its threat code.
  StorePositionHash(state, &after, state.NodePly + 2, reply->from_x, HASH_VALUE_MATED, 0, PackMove(&mate),
                    HASH_KIND_MATE);
  PositionHashEntry* e =
      StorePositionHash(state, &child->key, state.NodePly + 1, move->from_x, ThreatCode(reply), 0, 0, 0);
  // The child then points to the entry with the threat, which MakeChildThreats reads. If nothing
  // could be stored, it keeps its former entry.
  if (e != nullptr) child->hash_entry = e;
  return 1;
}

}  // namespace

int RecordMateThreat(EngineState& state, EnginePosition* p, SearchContext* child, const EngineMove* move,
                     const EngineMove* reply) {
  // Read before the reply is made, because afterwards the other side is to move.
  const int replier = p->teban;
  DoMove(state, p, reply, 1);
  int result = 0;
  if (!KingAttacked(p, replier)) result = ProbeAndRecord(state, p, child, move, reply);
  UndoMove(state, p, reply, 1);
  return result;
}

// Walks through the opponent's direct attackers of the square until a capture is legal, and lets
// that one capture decide. Illegal captures, such as those by a pinned piece, are skipped.
int MovedPieceIsSafe(EngineState& state, EnginePosition* p, SearchContext* child, const EngineMove* move) {
  const int o = p->teban;
  const int tx = move->to_x, ty = move->to_y;
  // A copy, because the captures made and undone in the loop update the attack table.
  const AttackRecord at = p->attack[SquareIndex(tx, ty)];
  for (int i = 0; i < at.direct[o]; ++i) {
    const int id = at.ids[o][i];
    const KomaRecord& piece = p->koma[id];
    EngineMove capture{};
    capture.from_x = piece.file;
    capture.from_y = piece.rank;
    capture.to_x = static_cast<int8_t>(tx);
    capture.to_y = static_cast<int8_t>(ty);
    capture.my_number = static_cast<uint8_t>(id);
    capture.his_number = p->ban[tx][ty];
    capture.my_koma = piece.code;
    capture.his_koma = p->koma[p->ban[tx][ty]].code;
    const int base = EngineBaseKind(piece.code);
    const bool promotable = (piece.code & EKOMA_NARI) == 0 && base != EKOMA_KI && base != EKOMA_OU;
    // A capture that may promote always does so here, whether the zone is entered, left or crossed
    // within.
    capture.nari = promotable && (InZone(o, piece.rank) || InZone(o, ty)) ? 1 : 0;
    DoMove(state, p, &capture, 1);
    if (KingAttacked(p, o)) {
      UndoMove(state, p, &capture, 1);
      continue;
    }
    const int mates = ProbeAndRecord(state, p, child, move, &capture);
    UndoMove(state, p, &capture, 1);
    if (mates != 0) return 0;
    int first = 0;
    const int k0 = EngineKind(p->koma[p->ban[tx][ty]].code);
    const int x = state.GamePhase != 0 ? ExchangeValueModel(state, p, o, k0, tx, ty, id, &first)
                                       : ExchangeValueMaterial(p, o, k0, tx, ty, id, &first);
    // An even exchange (x = 0) answers 0; the capturer must lose material for a 1.
    return x < 0 ? 1 : 0;
  }
  return 1;
}
