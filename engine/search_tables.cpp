/*
 * Supplies fixed tuning tables to the search and classifies moves by what has happened on the
 * current path. Late-move reduction works on a scored list alone. The repetition test combines the
 * path table with move records passed in by the caller, while the pattern and answer tests count
 * back from state.NodePly through state.PlyMoves. NodePly and the records of the earlier plies,
 * including their flag words, must therefore be current before those tests run. The answer test
 * also relies on the position's attack records matching the board before the move.
 */
#include "engine/search_tables.h"

#include <algorithm>
#include <cstdlib>

#include "engine/board_geometry.h"
#include "engine/engine_state.h"
#include "engine/exchange.h"
#include "engine/move_list.h"
#include "engine/repetition_tables.h"

// Row 0 goes straight from the hash and null moves to the tactical stages; rows 1 to 9 are
// identical and try captures, threatened pieces and killers before the null move. STAGE_NOTHING
// ends each row, and STAGE_HORIZON appears in none.
const int8_t StageTable[STAGE_ROWS][STAGE_COLUMNS] = {
    {1, 0, 5, 6, 9, 12, 12, 12, 12, 12, 12}, {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 12}, {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 12},
    {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 12},      {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 12}, {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 12},
    {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 12},      {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 12}, {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 12},
    {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 12},
};

const int32_t HorizonMargin[3] = {50, 100, 150};
const int32_t LazyLowThreshold[3] = {400, 400, 600};
const int32_t LazyHighThreshold[3] = {700, 600, 800};
const int32_t EvaluationMargin[3] = {1000, 300, 650};
const int32_t PassStandPatBonus[3] = {0, 30, 140};
const int32_t HorizonExtraPlies[3] = {2, 2, 1};

// A list holds at most 594 nodes, so its highest index is 593: a threshold of 600 is out of reach,
// and 593 touches just the last node of a full list.
const int16_t ReductionThresholds[REDUCTION_ROWS][REDUCTION_STEPS] = {
    {10, 600, 600, 600}, {10, 600, 600, 600}, {15, 600, 600, 600}, {4, 25, 600, 600},
    {4, 16, 32, 600},    {6, 16, 32, 600},    {8, 16, 32, 593},    {8, 16, 32, 593},
    {8, 16, 32, 593},    {8, 16, 32, 593},    {8, 16, 32, 593},    {8, 16, 32, 593},
    {8, 16, 32, 593},    {8, 16, 32, 593},    {8, 16, 32, 593},    {8, 16, 32, 593},
};

void ReduceLateMoves(ScoreNode* list, int ply, int depth_limit, int /*stage*/, int best_capture_value) {
  // Depths beyond the table share its last row, and a ply at or past the limit uses row 0.
  const int r = std::clamp(depth_limit - ply, 0, REDUCTION_ROWS - 1);
  const int16_t* row = ReductionThresholds[r];
  int step = 0;  // index of the current threshold; stays on the last one
  bool past_last = false;
  int k = 0;
  int i = 0;
  for (ScoreNode* n = list; n != nullptr; n = n->next, ++i) {
    // The count k carries over from node to node. With 4 plies remaining the row is 4, 16, 32,
    // 600: indexes 0 to 3 lose nothing, 4 to 15 one ply, 16 to 31 two, and 32 onward three.
    while (!past_last && i >= row[step]) {
      ++k;
      if (step == REDUCTION_STEPS - 1)
        past_last = true;
      else
        ++step;
    }
    n->depth_adjust -= k;
    // This applies even to nodes before the first threshold. A row whose current threshold is 600
    // is exempt, so with 4 plies remaining it stops at index 32, while the deeper rows, which end
    // in 593, keep it.
    if (best_capture_value > 100 && n->score < 500 && row[step] < 600) n->depth_adjust -= 1;
  }
}

int SideInCheck(const EnginePosition* position, int side) { return KingAttacked(position, side) ? 1 : 0; }

namespace {

bool IsPass(const EngineMove& m) { return m.from_x == MOVE_PASS; }

// A pass among the moves first, first + 2, ... below end.
bool PassAmong(const EngineMove* moves, int first, int end) {
  for (int j = std::max(first, 0); j < end && j < SEARCH_PLY_LIMIT; j += 2)
    if (IsPass(moves[j])) return true;
  return false;
}

// A move among first, first + 2, ... below end made while not in check.
bool MadeOutOfCheck(const EngineMove* moves, int first, int end) {
  for (int j = std::max(first, 0); j < end && j < SEARCH_PLY_LIMIT; j += 2)
    if (!PlyMadeInCheck(moves[j])) return true;
  return false;
}

}  // namespace

int IsRepetitionOnPath(EngineState& state, const EnginePosition* position, const PositionKey* key, int ply,
                       const EngineMove* ply_moves, int in_check_before) {
  const SearchPathEntry* e = FindPathEntry(state, key);
  if (e == nullptr) return 0;
  const int o = e->value_a;
  // The entry was recorded at depth o, before the move of ply o + 1 was made, so d moves have been
  // played since then, counting the current one.
  const int d = ply - o;
  if (d <= 2) return 0;
  // A zero second value marks a position one move away from the node at depth o. Reaching it again
  // with the same side to move takes an odd d, so d = 3 means three moves were spent where one
  // would do.
  if (e->value_b == 0) {
    if (d % 2 == 0) return 0;
    return PassAmong(ply_moves, o + 1, ply) ? 4 : 1;
  }
  if (d % 2 == 1) return 1;
  // With d even, o + 1, o + 3, ... are the opponent's moves and o + 2, o + 4, ... the mover's own.
  // A pass by the opponent makes the move one to skip; a pass by the mover counts as a win.
  if (PassAmong(ply_moves, o + 1, ply)) return 1;
  if (PassAmong(ply_moves, o + 2, ply)) return 3;
  if (SideInCheck(position, position->teban)) {
    // The side now to move made the moves o + 1, o + 3, ...; the first of
    // them left the repeated position, so only the later ones count.
    return MadeOutOfCheck(ply_moves, o + 3, ply) ? 2 : 1;
  }
  // The mover has just left a check. If each of its earlier moves in the cycle was also made in
  // check, the opponent has been checking perpetually; one move made out of check turns it into a
  // plain repetition.
  if (!in_check_before) return 2;
  return MadeOutOfCheck(ply_moves, o + 2, ply) ? 2 : 3;
}

namespace {

bool IsBoardMove(const EngineMove& m) { return m.from_x > 0; }
bool IsDrop(const EngineMove& m) { return m.from_x == MOVE_DROP; }
bool SameTarget(const EngineMove& a, const EngineMove& b) {
  return !IsPass(a) && !IsPass(b) && a.to_x == b.to_x && a.to_y == b.to_y;
}
bool IsPawnMove(const EngineMove& m) { return IsBoardMove(m) && EngineKind(m.my_koma) == EKOMA_FU; }
bool Captures(const EngineMove& m) { return !IsPass(m) && m.his_koma != KomaNASHI; }
// The pawn of the move stands, after it, one step short of the square.
bool PawnAttacks(const EngineMove& m, int file, int rank) {
  const int forward = ForwardRankStep(EngineOwnerSide(m.my_koma));
  return EngineKind(m.my_koma) == EKOMA_FU && m.to_x == file && m.to_y + forward == rank;
}

// Plies outside the records give null, so near the root the patterns that need older moves simply
// fail to match.
const EngineMove* Record(const EngineState& state, int ply) {
  if (ply < 0 || ply >= SEARCH_PLY_LIMIT) return nullptr;
  return &state.PlyMoves[ply];
}

}  // namespace

int ExchangeLinePattern(const EngineState& state) {
  const int ply = state.NodePly;
  const EngineMove* m0 = Record(state, ply);
  const EngineMove* m1 = Record(state, ply - 1);
  const EngineMove* m2 = Record(state, ply - 2);
  const EngineMove* m3 = Record(state, ply - 3);
  if (m0 == nullptr || m1 == nullptr) return 0;
  // The order of the tests decides when several patterns fit. This one is a pawn move, a pawn
  // capture and a recapture on one square, followed by a pass.
  if (m2 != nullptr && m3 != nullptr && IsPass(*m0) && SameTarget(*m1, *m2) && SameTarget(*m2, *m3) &&
      IsPawnMove(*m2) && IsPawnMove(*m3) && m1->nari == 0)
    return 2;
  if (IsBoardMove(*m1) && !Captures(*m1) && m1->nari == 0 && PlyNodeType(*m1) == NODE_TYPE_ROOT) {
    const int kind = EngineKind(m1->my_koma);
    if (kind == EKOMA_KE) return 4;
    if (kind == EKOMA_KA || kind == (EKOMA_KA | EKOMA_NARI)) return 5;
  }
  if (m2 == nullptr || m3 == nullptr) return 0;
  if (IsDrop(*m0) && !IsPass(*m1) && PawnAttacks(*m0, m1->to_x, m1->to_y) && SameTarget(*m1, *m2) &&
      SameTarget(*m2, *m3) && IsPawnMove(*m2) && IsPawnMove(*m3) && m1->nari == 0)
    return 3;
  if (SameTarget(*m2, *m1) && SameTarget(*m1, *m0) && IsPawnMove(*m2) && IsPawnMove(*m1) && m0->nari == 0) return 1;
  // Two pawn moves and a piece meet on one square, then a pawn attacks that piece. The reply
  // matches when an unpromoted rook, bishop or lance keeps the direction of the move two plies
  // earlier, or another piece exactly reverses it.
  const EngineMove* m4 = Record(state, ply - 4);
  if (ply > 4 && m4 != nullptr && IsPawnMove(*m4) && IsPawnMove(*m3) && SameTarget(*m4, *m3) &&
      SameTarget(*m3, *m2) && IsBoardMove(*m2) && m2->nari == 0 && IsPawnMove(*m1) &&
      PawnAttacks(*m1, m2->to_x, m2->to_y) && IsBoardMove(*m0)) {
    const int dx0 = Sign(m0->to_x - m0->from_x);
    const int dy0 = Sign(m0->to_y - m0->from_y);
    const int dx2 = Sign(m2->to_x - m2->from_x);
    const int dy2 = Sign(m2->to_y - m2->from_y);
    const int kind = EngineKind(m0->my_koma);
    const bool slider = kind == EKOMA_HI || kind == EKOMA_KA || kind == EKOMA_KY;
    if (slider ? (dx0 == dx2 && dy0 == dy2) : (dx0 == -dx2 && dy0 == -dy2)) return 1;
  }
  return 0;
}

int RushPattern(const EngineState& state, int side) {
  const int ply = state.NodePly;
  const EngineMove* at = Record(state, ply);
  if (at == nullptr) return 0;
  const bool pass = IsPass(*at);
  const EngineMove* a = pass ? Record(state, ply - 1) : at;
  const EngineMove* b = pass ? Record(state, ply - 2) : Record(state, ply - 1);
  // A pass shifts the moves back by one ply and so swaps whose silver is meant. For side 0 the
  // silver must go from rank 5 to rank 4 after a pass, and to rank 6 otherwise.
  const int silver_rank = pass ? 2 * side + 4 : 2 * (1 - side) + 4;
  if (a == nullptr || b == nullptr) return 0;
  auto takes_little = [](const EngineMove& m) {
    return m.his_koma == KomaNASHI || EngineKind(m.his_koma) == EKOMA_FU;
  };
  if (IsBoardMove(*a) && EngineKind(a->my_koma) == EKOMA_GI && a->from_y == 5 && a->to_y == silver_rank &&
      takes_little(*a))
    return a->to_y + 16 * a->to_x;
  if (!IsPass(*a) && !Captures(*a) && a->nari == 0 && IsBoardMove(*b) && EngineKind(b->my_koma) == EKOMA_KE &&
      b->to_y == 5 && takes_little(*b))
    return b->to_x + 256;
  return 0;
}

namespace {

// 1 when the attacker's line through the target goes on to one of t's
// pieces, or leaves the board at an edge cell on t's side.
bool LineEndsOnMoverSide(const EnginePosition* p, int t, int af, int ar, int file, int rank) {
  // The attacker must stand on a different square from the target; with both steps zero the walk
  // would never advance.
  const int df = Sign(file - af);
  const int dr = Sign(rank - ar);
  int f = file;
  int r = rank;
  for (;;) {
    const int nf = f + df;
    const int nr = r + dr;
    if (!IsBoardSquare(nf, nr)) return t == 0 ? r >= 7 : r <= 3;
    const int id = p->ban[nf][nr];
    if (id < PIECE_ID_COUNT) return IsOwnedBy(p->koma[id].code, t) && EngineOwnerSide(p->koma[id].code) == t;
    f = nf;
    r = nr;
  }
}

int PawnAnswer(EngineState& state, const EnginePosition* p, const EngineMove* m, int t) {
  const int o = 1 - t;
  const int fwd = t == 0 ? -1 : 1;
  const int file = m->to_x;
  const int rank = m->to_y;
  const AttackRecord& rec = p->attack[SquareIndex(file, rank)];
  const bool board = IsBoardMove(*m);
  // A pawn on the board already attacks the square it moves to, so that one attack is discounted
  // when looking for other support.
  const int own = board ? 1 : 0;
  if (rec.total[t] <= own) {
    if (!board && state.NodePly <= 2 && p->mochigoma[o][EKOMA_FU] > 0 && IsBoardSquare(file, rank - fwd)) {
      const int behind = p->ban[file][rank - fwd];
      if (behind < PIECE_ID_COUNT && p->koma[behind].code == (EKOMA_KE | EngineSideBit(t))) return 0;
    }
    return 1;
  }
  if (board && state.NodePly == 1 && m->nari == 0) {
    // Looks back along the file from the pawn's old square; the first piece met decides, and just
    // an unpromoted rook of the mover gives 0.
    for (int r = m->from_y - fwd; IsBoardSquare(file, r); r -= fwd) {
      const int id = p->ban[file][r];
      if (id >= PIECE_ID_COUNT) continue;
      if (p->koma[id].code == (EKOMA_HI | EngineSideBit(t))) return 0;
      break;
    }
    int kf = 0;
    int kr = 0;
    if (KingSquare(p, o, &kf, &kr) && std::abs(file - kf) <= 1 && std::abs(m->from_y - kr) <= 4 &&
        IsBoardSquare(file, rank + fwd)) {
      const int id = p->ban[file][rank + fwd];
      if (id < PIECE_ID_COUNT && EngineKind(p->koma[id].code) == EKOMA_FU) return 0;
    }
  }
  if (rec.direct[o] == 0) return 1;
  int counted = 0;
  int last = 1;
  for (int i = 0; i < rec.direct[o]; ++i) {
    const int id = rec.ids[o][i];
    const KomaRecord& a = p->koma[id];
    const int kind = EngineKind(a.code);
    const bool on_line = a.file == file || a.rank == rank;
    bool counts = false;
    if (kind == EKOMA_HI && m->to_y == 5 && a.file == file && a.rank == (t == 0 ? 6 : 4)) {
      counts = true;
    } else if (kind == EKOMA_KA || kind == EKOMA_KY || kind == EKOMA_HI ||
               (kind == (EKOMA_HI | EKOMA_NARI) && on_line) || (kind == (EKOMA_KA | EKOMA_NARI) && !on_line)) {
      counts = LineEndsOnMoverSide(p, t, a.file, a.rank, file, rank);
    }
    if (counts) {
      ++counted;
      last = 10 * a.file + a.rank;
    }
  }
  // No counted attacker leaves the initial 1, a single one gives its square (file 2, rank 8 is
  // 28), and two or more give 0.
  return counted < 2 ? last : 0;
}

}  // namespace

int IsAnswerToLastMove(EngineState& state, const EnginePosition* position, const EngineMove* m) {
  const int t = position->teban;
  const int o = 1 - t;
  const EngineMove* last = Record(state, state.NodePly - 1);
  if (last != nullptr && !IsPass(*last) && m->to_x == last->to_x && m->to_y == last->to_y && !IsPawnMove(*last))
    return 0;
  const bool pawn = EngineKind(m->my_koma) == EKOMA_FU;
  if (IsBoardMove(*m) && !pawn && position->attack[SquareIndex(m->from_x, m->from_y)].direct[o] > 0) {
    // From ply 2 on, a quiet retreat from attack is settled here without an exchange. So is a
    // capture by a piece that arrived quietly on its previous move. Other cases go on to ask
    // whether the opponent would gain more than 200 by taking the piece where it stands.
    if (state.NodePly >= 2) {
      if (!Captures(*m)) return 1;
      const EngineMove* own = Record(state, state.NodePly - 2);
      if (own != nullptr && !IsPass(*own) && !Captures(*own) && own->to_x == m->from_x && own->to_y == m->from_y)
        return 1;
    }
    const AttackRecord& rec = position->attack[SquareIndex(m->from_x, m->from_y)];
    int first_gain = 0;
    if (ExchangeValue(state, position, o, EngineKind(m->my_koma), m->from_x, m->from_y, rec.ids[o][0],
                      &first_gain) > 200)
      return 0;
  }
  if (!pawn) return 1;
  return PawnAnswer(state, position, m, t);
}
