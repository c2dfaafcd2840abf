#include "engine/tactical_tests.h"

#include <cstdlib>

#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/move_list.h"

const uint8_t KingCoverMasks[10][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                                       {146, 0, 74, 0, 41, 0, 164, 0},         // rook
                                       {0, 32, 0, 128, 0, 2, 0, 8},            // bishop
                                       {130, 5, 11, 20, 124, 80, 177, 65},     // gold and the promoted minor pieces
                                       {68, 0, 19, 20, 68, 80, 145, 0},        // silver
                                       {0, 0, 0, 0, 0, 0, 0, 0},               // knight
                                       {0, 0, 0, 0, 1, 0, 0, 0},               // lance
                                       {0, 0, 0, 0, 0, 0, 0, 0},               // pawn
                                       {214, 141, 91, 54, 109, 216, 181, 99},  // dragon
                                       {198, 37, 27, 148, 108, 82, 177, 73}};  // horse

int KingCoverClass(int kind) {
  switch (kind) {
    case EKOMA_HI:
      return 1;
    case EKOMA_KA:
      return 2;
    case EKOMA_KI:
    case EKOMA_GI | EKOMA_NARI:
    case EKOMA_KE | EKOMA_NARI:
    case EKOMA_KY | EKOMA_NARI:
    case EKOMA_FU | EKOMA_NARI:
      return 3;
    case EKOMA_GI:
      return 4;
    case EKOMA_KY:
      return 6;
    case EKOMA_FU:
      return 7;
    case EKOMA_HI | EKOMA_NARI:
      return 8;
    case EKOMA_KA | EKOMA_NARI:
      return 9;
    default:
      return 0;
  }
}

const uint8_t PieceMoveMask[32] = {0, 67, 32, 17, 9,  4,  3,  1,  0, 0, 0, 0, 0, 0, 0, 0,  // 0..15
                                   0, 91, 57, 0,  17, 17, 17, 17, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

constexpr int8_t kNeighbour[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

int Forward(int side) { return side == 0 ? -1 : 1; }

EnginePieceCode CodeAt(const EnginePosition* p, int f, int r) { return p->koma[p->ban[f][r]].code; }

bool Adjacent(int f, int r, int kf, int kr) {
  return std::abs(f - kf) <= 1 && std::abs(r - kr) <= 1 && (f != kf || r != kr);
}

// The kind after a move onto (tf, tr) from (ff, fr), promoted when it may
// promote there.
int KindAfterMoveTo(EnginePieceCode code, int side, int fr, int tr) {
  const int kind = EngineKind(code);
  if ((kind & EKOMA_NARI) == 0 && kind != EKOMA_KI && kind != EKOMA_OU && (InZone(side, fr) || InZone(side, tr))) {
    return kind | EKOMA_NARI;
  }
  return kind;
}

int Pretest(const EnginePosition* p, bool with_xray) {
  const int s = p->teban, o = s ^ 1;
  int kf, kr;
  if (!KingSquare(p, o, &kf, &kr)) return 0;
  const int fw = Forward(s);
  auto count = [&](const AttackRecord& rec) { return with_xray ? rec.total[s] : rec.direct[s]; };
  int busy = 0;
  for (int i = 0; i < 8; ++i) {
    const int f = kf + kNeighbour[i][0], r = kr + kNeighbour[i][1] * fw;
    const EnginePieceCode code = CodeAt(p, f, r);
    if ((code != KomaNASHI && IsOwnedBy(code, o)) || (IsBoardSquare(f, r) && count(p->attack[SquareIndex(f, r)]) > 0)) {
      busy |= 1 << i;
    }
  }
  static constexpr int kDropsWithXray[] = {EKOMA_KI, EKOMA_HI, EKOMA_KA, EKOMA_GI, EKOMA_KY};
  static constexpr int kDropsDirect[] = {EKOMA_HI, EKOMA_KA, EKOMA_KI, EKOMA_GI, EKOMA_KE, EKOMA_KY};
  for (int i = 0; i < 8; ++i) {
    const int f = kf + kNeighbour[i][0], r = kr + kNeighbour[i][1] * fw;
    if (!IsBoardSquare(f, r)) continue;
    const EnginePieceCode code = CodeAt(p, f, r);
    const AttackRecord& rec = p->attack[SquareIndex(f, r)];
    if ((code != KomaNASHI && IsOwnedBy(code, s)) || count(rec) < 1 || rec.direct[o] > 1) continue;
    if (code == KomaNASHI) {
      if (with_xray) {
        for (int kind : kDropsWithXray) {
          if (p->mochigoma[s][kind] != 0 && (busy | KingCoverMasks[KingCoverClass(kind)][i]) == 255) return 1;
        }
      } else {
        for (int kind : kDropsDirect) {
          if (p->mochigoma[s][kind] != 0 && (busy | KingCoverMasks[KingCoverClass(kind)][i]) == 255) return 1;
        }
      }
    }
    if (count(rec) >= 2) {
      for (int j = 0; j < rec.direct[s]; ++j) {
        const KomaRecord& a = p->koma[rec.ids[s][j]];
        const int kind = KindAfterMoveTo(a.code, s, a.rank, r);
        if ((busy | KingCoverMasks[KingCoverClass(kind)][i]) == 255) return 1;
      }
    }
  }
  return 0;
}

// True when the king's neighbour is taken: o's piece or the wall, or a
// square that s attacks directly.
bool NeighbourTaken(const EnginePosition* p, int s, int f, int r) {
  const EnginePieceCode code = CodeAt(p, f, r);
  if (code != KomaNASHI && IsOwnedBy(code, s ^ 1)) return true;  // the wall carries both owner bits
  return p->attack[SquareIndex(f, r)].direct[s] > 0;
}

// True when every king neighbour off the line through the king toward
// (tf, tr) is taken (the two neighbours on the line are skipped).
bool OffLineNeighboursTaken(const EnginePosition* p, int s, int kf, int kr, int tf, int tr) {
  const int d = StepDirection[4 + 3 * ((tf > kf) - (tf < kf)) + ((tr > kr) - (tr < kr))];
  for (int e = 0; e < 8; ++e) {
    if (e == d || e == (d ^ 2)) continue;
    if (!NeighbourTaken(p, s, kf + RayDirections[e][0], kr + RayDirections[e][1])) return false;
  }
  return true;
}

bool AllNeighboursTaken(const EnginePosition* p, int s, int kf, int kr) {
  for (int e = 0; e < 8; ++e) {
    if (!NeighbourTaken(p, s, kf + RayDirections[e][0], kr + RayDirections[e][1])) return false;
  }
  return true;
}

// True when the check certainly cannot mate, by the rules of the list filter.
bool FilteredOut(const EnginePosition* p, const EngineMove* m, int kf, int kr) {
  const int s = p->teban;
  const AttackRecord& rec = p->attack[SquareIndex(m->to_x, m->to_y)];
  const bool adjacent = Adjacent(m->to_x, m->to_y, kf, kr);
  if (m->from_x != MOVE_DROP) return adjacent && rec.total[s] == 1;
  if (adjacent && rec.direct[s] == 0) return true;
  switch (EngineBaseKind(m->my_koma)) {
    case EKOMA_HI:
      if (std::abs(m->to_x - kf) == 1 || std::abs(m->to_y - kr) == 1) return false;
      return !OffLineNeighboursTaken(p, s, kf, kr, m->to_x, m->to_y);
    case EKOMA_KA:
    case EKOMA_KY:
      return !OffLineNeighboursTaken(p, s, kf, kr, m->to_x, m->to_y);
    case EKOMA_KE:
      return !AllNeighboursTaken(p, s, kf, kr);
    default:
      return false;
  }
}

}  // namespace

int MateInOnePretest(const EnginePosition* p) { return Pretest(p, true); }

int MayMateInOne(const EnginePosition* p) { return Pretest(p, false); }

EngineMove* FilterMovesNearKing(const EnginePosition* p, EngineMove* head, int* count) {
  int kf, kr;
  if (!KingSquare(p, p->teban ^ 1, &kf, &kr)) return head;
  EngineMove* next = nullptr;
  for (EngineMove* m = head; m != nullptr; m = next) {
    next = m->next;
    if (m->from_x != MOVE_PASS && FilteredOut(p, m, kf, kr)) {
      head = UnlinkMove(m, head);
      --*count;
    }
  }
  return head;
}

int CheckMayMate(const EnginePosition* p, const EngineMove* m) {
  const int s = p->teban;
  int kf, kr;
  if (m->from_x == MOVE_PASS || !KingSquare(p, s ^ 1, &kf, &kr)) return 0;
  const bool adjacent = Adjacent(m->to_x, m->to_y, kf, kr);
  const AttackRecord& to = p->attack[SquareIndex(m->to_x, m->to_y)];
  if (m->from_x != MOVE_DROP) {
    return adjacent && to.direct[s] == 1 && p->attack[SquareIndex(m->from_x, m->from_y)].direct[s] == 0 ? 1 : 0;
  }
  if (adjacent && to.direct[s] == 0) return 1;
  switch (EngineBaseKind(m->my_koma)) {
    case EKOMA_HI:
      if (std::abs(m->to_x - kf) == 1 || std::abs(m->to_y - kr) == 1) return 0;
      return OffLineNeighboursTaken(p, s, kf, kr, m->to_x, m->to_y) ? 0 : 1;
    case EKOMA_KA:
    case EKOMA_KY:
      return OffLineNeighboursTaken(p, s, kf, kr, m->to_x, m->to_y) ? 0 : 1;
    case EKOMA_KE:
      return AllNeighboursTaken(p, s, kf, kr) ? 0 : 1;
    default:
      return 0;
  }
}

int HasMateInOne(EngineState& state, EnginePosition* p) {
  // The pretest is not consulted: it counts a pinned defender of the
  // checker's square as able to recapture, and would miss such mates.
  EngineMove buffer[600];
  int n = 0;
  EngineMove* head = GenerateChecks(state, p, &n, buffer, 600);
  if (head == nullptr) return 0;
  // Checks leave out pins but not the mover's own check: in check, only the
  // checks that also answer it count.
  int own_f, own_r;
  if (KingSquare(p, p->teban, &own_f, &own_r) && p->attack[SquareIndex(own_f, own_r)].direct[p->teban ^ 1] > 0) {
    head = FilterLegalMoves(state, p, head, &n, -1);
  }
  head = FilterMovesNearKing(p, head, &n);
  for (EngineMove* m = head; m != nullptr; m = m->next) {
    if (m->from_x == MOVE_DROP && EngineBaseKind(m->my_koma) == EKOMA_FU) continue;
    DoMove(state, p, m, 0);
    const int escapes = HasEvasion(p);
    UndoMove(state, p, m, 0);
    if (escapes == 0) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Reference filter

namespace {

bool IsPassOrNull(const EngineMove* m) { return m == nullptr || m->from_x == MOVE_PASS; }
bool IsDropMove(const EngineMove* m) { return m->from_x == MOVE_DROP; }
bool IsCapture(const EngineMove* m) { return m->from_x > 0 && m->his_koma != KomaNASHI; }
int KindAfter(const EngineMove* m) { return EngineKind(m->my_koma) | (m->nari != 0 ? EKOMA_NARI : 0); }

bool GoldLike(int kind) {
  return kind == EKOMA_KI || (kind >= (EKOMA_GI | EKOMA_NARI) && kind <= (EKOMA_FU | EKOMA_NARI));
}

// A board move whose piece could step straight back.
bool Reversible(const EngineMove* m) {
  if (m->from_x <= 0) return false;
  const int kind = KindAfter(m);
  if (GoldLike(kind)) return m->from_x == m->to_x || m->from_y == m->to_y;
  if (kind == EKOMA_GI) return m->from_x != m->to_x;
  return kind == EKOMA_HI || kind == EKOMA_KA || kind == EKOMA_OU || kind == (EKOMA_HI | EKOMA_NARI) ||
         kind == (EKOMA_KA | EKOMA_NARI);
}

bool Undoes(const EngineMove* m, const EngineMove* r1, const EngineMove* r2) {
  // A: the piece r2 dropped goes to the square r1 left.
  if (IsDropMove(r2) && r1->from_x > 0 && !IsCapture(r1) && Reversible(r1) && m->from_x > 0 && m->from_x == r2->to_x &&
      m->from_y == r2->to_y && m->to_x == r1->from_x && m->to_y == r1->from_y) {
    return true;
  }
  // B: r1 took the dropped piece; m drops onto r1's source.
  if (IsDropMove(r2) && r1->from_x > 0 && r1->to_x == r2->to_x && r1->to_y == r2->to_y && Reversible(r1) &&
      IsDropMove(m) && m->to_x == r1->from_x && m->to_y == r1->from_y) {
    return true;
  }
  // C: r1 took r2's piece; m drops a piece no stronger onto r2's source.
  if (IsDropMove(m) && r2->from_x > 0 && !IsCapture(r2) && m->to_x == r2->from_x && m->to_y == r2->from_y &&
      r1->from_x > 0 && Reversible(r1) && r1->to_x == r2->to_x && r1->to_y == r2->to_y) {
    const int mm = PieceMoveMask[EngineKind(m->my_koma)], rm = PieceMoveMask[KindAfter(r2)];
    if ((mm & rm) == mm) return true;
  }
  // D: r2's piece goes straight back after a reversible r1.
  return m->from_x > 0 && r2->from_x > 0 && m->from_x == r2->to_x && m->from_y == r2->to_y && m->to_x == r2->from_x &&
         m->to_y == r2->from_y && !IsCapture(r2) && !IsCapture(m) && !IsCapture(r1) && r2->nari == 0 && m->nari == 0 &&
         r1->nari == 0 && Reversible(r1);
}

}  // namespace

EngineMove* FilterMovesAgainstReference(EngineMove* head, int* count, const EngineMove* r1, const EngineMove* r2) {
  if (IsPassOrNull(r1) || IsPassOrNull(r2)) return head;
  EngineMove* next = nullptr;
  for (EngineMove* m = head; m != nullptr; m = next) {
    next = m->next;
    if (m->from_x == MOVE_PASS || !Undoes(m, r1, r2)) continue;
    head = UnlinkMove(m, head);
    --*count;
  }
  return head;
}

// ---------------------------------------------------------------------------
// Threat keys

namespace {

uint32_t CaptureKey(const EngineMove* p) {
  return static_cast<uint32_t>(p->from_x & 0xF) | static_cast<uint32_t>(p->from_y & 0xF) << 4 |
         static_cast<uint32_t>(p->to_x & 0xF) << 8 | static_cast<uint32_t>(p->to_y & 0xF) << 12;
}

// The key of p against m, and whether m's source squares are to be added.
uint32_t KeyOf(const EngineMove* m, const EngineMove* p, bool* add_squares) {
  *add_squares = false;
  if (IsPassOrNull(m) || IsPassOrNull(p) || p->to_x != m->to_x || p->to_y != m->to_y) return 0;
  const uint32_t key = CaptureKey(p);
  if (IsDropMove(m)) return key;
  const int mover = EngineBaseKind(m->my_koma);
  if (m->his_koma == KomaNASHI) {
    *add_squares = true;
    const bool pawn = EngineKind(m->my_koma) == EKOMA_FU;
    return key + (pawn ? static_cast<uint32_t>(m->to_x) << 24 : 0u);
  }
  const int captured = EngineBaseKind(m->his_koma);
  if (mover == EKOMA_FU || captured != EKOMA_FU) {
    // Kind numbers run from rook 1 to pawn 7: a capture by a piece worth no
    // more than its prey is no threat.
    if (mover >= captured) return 0;
    *add_squares = true;
    return key + (captured != EKOMA_FU ? static_cast<uint32_t>(captured) << 16 : 0u);
  }
  *add_squares = true;
  return key;
}

}  // namespace

uint32_t EncodeMoveKey(const EngineMove* m, const EngineMove* p) {
  bool add;
  return KeyOf(m, p, &add);
}

uint32_t EncodeThreatMove(EngineState& state, const EnginePosition* position, const EngineMove* m,
                          const EngineMove* p) {
  bool add;
  const uint32_t key = KeyOf(m, p, &add);
  if (key != 0 && add) AddInterpositionSquares(state, position, m->from_x, m->from_y);
  return key;
}

uint32_t EncodeRecaptureKey(const EngineMove* m4, const EngineMove* m3, const EngineMove* p) {
  if (IsPassOrNull(m4) || IsPassOrNull(m3) || IsPassOrNull(p)) return 0;
  if (IsCapture(m3) || (IsDropMove(m3) && EngineKind(m4->my_koma) == EKOMA_FU && m4->from_x > 0)) return 0;
  if (p->from_x != m3->to_x || p->from_y != m3->to_y || p->to_x != m4->to_x || p->to_y != m4->to_y) return 0;
  return EncodeMoveKey(m4, p);
}

void AddInterpositionSquares(EngineState& state, const EnginePosition* p, int file, int rank) {
  const int ply = state.SearchPly;
  if (!IsBoardSquare(file, rank) || ply < 1 || ply > PLY_ATTACK_LOG_PLIES) return;
  const int s = p->teban;
  PlyAttackLogEntry* row = state.PlyAttackLog[ply - 1];
  PlyAttackLogEntry*& head = state.ThreatSquareList[ply];
  auto listed = [&](const PlyAttackLogEntry* e) {
    int guard = 0;
    for (const PlyAttackLogEntry* x = head; x != nullptr && guard < 81; x = x->older, ++guard) {
      if (x == e) return true;
    }
    return false;
  };
  auto append = [&](PlyAttackLogEntry* e) {
    PlyAttackLogEntry* last = head;
    int guard = 0;
    while (last != nullptr && last->older != nullptr && guard++ < 81) last = last->older;
    e->older = nullptr;
    e->newer = last;
    if (last == nullptr) {
      head = e;
    } else {
      last->older = e;
    }
  };
  const AttackRecord& rec = p->attack[SquareIndex(file, rank)];
  for (int i = 0; i < rec.direct[s]; ++i) {
    const KomaRecord& a = p->koma[rec.ids[s][i]];
    const int kind = EngineKind(a.code);
    const bool straight = a.file == file || a.rank == rank;
    const bool line = kind == EKOMA_HI || kind == EKOMA_KA || kind == EKOMA_KY ||
                      (kind == (EKOMA_HI | EKOMA_NARI) && straight) || (kind == (EKOMA_KA | EKOMA_NARI) && !straight);
    if (!line) continue;
    const int fs = (file > a.file) - (file < a.file), rs = (rank > a.rank) - (rank < a.rank);
    for (int f = file, r = rank; IsBoardSquare(f, r); f += fs, r += rs) {
      const EnginePieceCode code = CodeAt(p, f, r);
      if (code != KomaNASHI && IsOwnedBy(code, s)) break;
      PlyAttackLogEntry* e = &row[SquareIndex(f, r)];
      if (!listed(e)) append(e);
      if (code != KomaNASHI) break;
    }
  }
}
