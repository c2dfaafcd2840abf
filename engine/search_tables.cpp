#include "engine/search_tables.h"

#include <algorithm>

#include "engine/engine_state.h"
#include "engine/move_list.h"
#include "engine/repetition_tables.h"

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

const int16_t ReductionThresholds[REDUCTION_ROWS][REDUCTION_STEPS] = {
    {10, 600, 600, 600}, {10, 600, 600, 600}, {15, 600, 600, 600}, {4, 25, 600, 600},
    {4, 16, 32, 600},    {6, 16, 32, 600},    {8, 16, 32, 593},    {8, 16, 32, 593},
    {8, 16, 32, 593},    {8, 16, 32, 593},    {8, 16, 32, 593},    {8, 16, 32, 593},
    {8, 16, 32, 593},    {8, 16, 32, 593},    {8, 16, 32, 593},    {8, 16, 32, 593},
};

void ReduceLateMoves(ScoreNode* list, int ply, int depth_limit, int /*stage*/, int best_capture_value) {
  const int r = std::clamp(depth_limit - ply, 0, REDUCTION_ROWS - 1);
  const int16_t* row = ReductionThresholds[r];
  int step = 0;  // index of the current threshold; stays on the last one
  bool past_last = false;
  int k = 0;
  int i = 0;
  for (ScoreNode* n = list; n != nullptr; n = n->next, ++i) {
    while (!past_last && i >= row[step]) {
      ++k;
      if (step == REDUCTION_STEPS - 1)
        past_last = true;
      else
        ++step;
    }
    n->depth_adjust -= k;
    if (best_capture_value > 100 && n->score < 500 && row[step] < 600) n->depth_adjust -= 1;
  }
}

int SideInCheck(const EnginePosition* position, int side) {
  int kf = 0;
  int kr = 0;
  if (!KingSquare(position, side, &kf, &kr)) return 0;
  return position->attack[SquareIndex(kf, kr)].direct[1 - side] > 0 ? 1 : 0;
}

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
  const int d = ply - o;
  if (d <= 2) return 0;
  if (e->value_b == 0) {
    if (d % 2 == 0) return 0;
    return PassAmong(ply_moves, o + 1, ply) ? 4 : 1;
  }
  if (d % 2 == 1) return 1;
  if (PassAmong(ply_moves, o + 1, ply)) return 1;
  if (PassAmong(ply_moves, o + 2, ply)) return 3;
  if (SideInCheck(position, position->teban)) {
    // The side now to move made the moves o + 1, o + 3, ...; the first of
    // them left the repeated position, so only the later ones count.
    return MadeOutOfCheck(ply_moves, o + 3, ply) ? 2 : 1;
  }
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
int Forward(const EngineMove& m) { return EngineOwnerSide(m.my_koma) == 0 ? -1 : 1; }
// The pawn of the move stands, after it, one step short of the square.
bool PawnAttacks(const EngineMove& m, int file, int rank) {
  return EngineKind(m.my_koma) == EKOMA_FU && m.to_x == file && m.to_y + Forward(m) == rank;
}
int Sign(int v) { return (v > 0) - (v < 0); }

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
