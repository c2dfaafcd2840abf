/*
 * Judges shogi moves mostly from attack counts and bit masks, and makes moves on the board only
 * when HasMateInOne must prove a mate. For that proof, generated checks are thinned by the
 * king-neighbour rules, then tried and undone one by one. The threat half packs an opponent
 * capture into a 32-bit key, while AddInterpositionSquares builds a square list for the current
 * SearchPly. MoveAnswersThreat and MoveCreatesThreat unpack the state's ThreatKey and read the
 * list of that same ply, so key and list must both be in place before candidates are tested.
 */
#include "engine/tactical_tests.h"

#include <cstdlib>

#include "engine/board_geometry.h"
#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/move_list.h"

// Lines run on through the king, since it cannot retreat along the line of a check. Rook entry 0
// is 146 = 2 + 16 + 128, bits 1, 4 and 7: a rook on neighbour 0 takes the two squares beside it
// and neighbour 4 on the far side of the king. A lance on neighbour 4 takes just neighbour 0,
// hence the single 1 in its row.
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

// The unpromoted knight and the king fall to class 0. Its row is all zero, like the knight's own
// row 5, because a knight next to the king takes none of its neighbours.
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

// Indexed by kind, with promoted kinds 16 higher. A lance (3) is contained in a rook (67) because
// 3 & 67 = 3; a silver (9) is not contained in a gold (17) because 9 & 17 = 1.
const uint8_t PieceMoveMask[32] = {0, 67, 32, 17, 9,  4,  3,  1,  0, 0, 0, 0, 0, 0, 0, 0,  // 0..15
                                   0, 91, 57, 0,  17, 17, 17, 17, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

// The order must match the bit numbers of KingCoverMasks. The second number is multiplied by the
// attacker's forward step before use, so one table serves both sides.
constexpr int8_t kNeighbour[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

bool Adjacent(int f, int r, int kf, int kr) {
  return std::abs(f - kf) <= 1 && std::abs(r - kr) <= 1 && (f != kf || r != kr);
}

// The kind after a move onto (tf, tr) from (ff, fr), promoted when it may
// promote there.
int KindAfterMoveTo(EnginePieceCode code, int side, int fr, int tr) {
  const int kind = EngineKind(code);
  // Gold and king have no promoted form. Either end of the move inside the zone is enough, so a
  // piece leaving the zone counts as promoted too.
  if ((kind & EKOMA_NARI) == 0 && kind != EKOMA_KI && kind != EKOMA_OU && (InZone(side, fr) || InZone(side, tr))) {
    return kind | EKOMA_NARI;
  }
  return kind;
}

// Collects the king neighbours that are already unavailable in an 8-bit set, then looks for a drop
// or a move onto a neighbour whose cover mask fills the rest. With busy at 109 (bits 0, 2, 3, 5
// and 6), a rook on neighbour 0 adds 146 and reaches 255, so a mate is possible.
int Pretest(const EnginePosition* p, bool with_xray) {
  const int s = p->teban, o = s ^ 1;
  int kf, kr;
  if (!KingSquare(p, o, &kf, &kr)) return 0;
  const int fw = ForwardRankStep(s);
  auto count = [&](const AttackRecord& rec) { return with_xray ? rec.total[s] : rec.direct[s]; };
  int busy = 0;
  for (int i = 0; i < 8; ++i) {
    const int f = kf + kNeighbour[i][0], r = kr + kNeighbour[i][1] * fw;
    const EnginePieceCode code = CodeAt(p, f, r);
    // The wall carries both owner bits, so a neighbour off the board counts as busy through the
    // first test. The board test then keeps the attack table from being indexed off the board.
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
    // The checker needs support, or the king simply takes it. The king is itself one of the
    // attackers of its neighbours, so a count above 1 for its side means another piece can take
    // back.
    if ((code != KomaNASHI && IsOwnedBy(code, s)) || count(rec) < 1 || rec.direct[o] > 1) continue;
    if (code == KomaNASHI) {
      if (with_xray) {
        for (int kind : kDropsWithXray) {
          // Bit i is in busy already, because the square was required to be attacked. The pawn is
          // missing from both lists, since a pawn drop may not give mate.
          if (p->mochigoma[s][kind] != 0 && (busy | KingCoverMasks[KingCoverClass(kind)][i]) == 255) return 1;
        }
      } else {
        for (int kind : kDropsDirect) {
          if (p->mochigoma[s][kind] != 0 && (busy | KingCoverMasks[KingCoverClass(kind)][i]) == 255) return 1;
        }
      }
    }
    // One attacker makes the move and another has to support it, hence two. In the x-ray form the
    // second may be a slider lined up behind the mover, although only direct attackers are tried
    // as movers.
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
  // Reached only for squares on the board, as the wall has returned above; moving this line up
  // would index the attack table off the board.
  return p->attack[SquareIndex(f, r)].direct[s] > 0;
}

// True when every king neighbour off the line through the king toward
// (tf, tr) is taken (the two neighbours on the line are skipped).
bool OffLineNeighboursTaken(const EnginePosition* p, int s, int kf, int kr, int tf, int tr) {
  // The two signs select one of nine table entries: a checker on a higher file and the same rank
  // gives 4 + 3 + 0 = 7. Flipping bit 1 of a direction yields its opposite, so RayDirections must
  // keep opposite directions two apart within each group of four.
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
  // The mover is counted among the attackers of its destination, so a total of 1 means that
  // nothing supports it, not even a slider behind it, and the king takes it. A dropped piece is
  // not counted yet, which is why the drop test below compares with 0.
  if (m->from_x != MOVE_DROP) return adjacent && rec.total[s] == 1;
  if (adjacent && rec.direct[s] == 0) return true;
  switch (EngineBaseKind(m->my_koma)) {
    case EKOMA_HI:
      // A supported rook next to the king also takes the two squares beside itself, so free
      // neighbours off the line prove nothing and the check is kept. A bishop or lance covers just
      // its line even when adjacent and needs no such exception.
      if (std::abs(m->to_x - kf) == 1 || std::abs(m->to_y - kr) == 1) return false;
      return !OffLineNeighboursTaken(p, s, kf, kr, m->to_x, m->to_y);
    case EKOMA_KA:
    case EKOMA_KY:
      return !OffLineNeighboursTaken(p, s, kf, kr, m->to_x, m->to_y);
    case EKOMA_KE:
      // A knight's check has no line through the king, so no neighbour may be left out of the
      // test.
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
    // Read before the move may be unlinked, so the walk does not depend on the links of a removed
    // entry.
    next = m->next;
    if (m->from_x != MOVE_PASS && FilteredOut(p, m, kf, kr)) {
      head = UnlinkMove(m, head);
      --*count;
    }
  }
  return head;
}

// Applies the rules of FilteredOut to a single move, with a different support test for board
// moves. The result reads opposite to the name: 1 rules the mate out.
int CheckMayMate(const EnginePosition* p, const EngineMove* m) {
  const int s = p->teban;
  int kf, kr;
  if (m->from_x == MOVE_PASS || !KingSquare(p, s ^ 1, &kf, &kr)) return 0;
  const bool adjacent = Adjacent(m->to_x, m->to_y, kf, kr);
  const AttackRecord& to = p->attack[SquareIndex(m->to_x, m->to_y)];
  if (m->from_x != MOVE_DROP) {
    // Direct attackers alone are counted here, so a slider behind the mover would be overlooked.
    // The source square must therefore be unattacked by the mover's side: a piece bearing on it
    // might support the destination once the mover has left.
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

int HasMateInOne(EngineState& state, EnginePosition* p, EngineMove* mate) {
  // The pretest is not consulted: it counts a pinned defender of the
  // checker's square as able to recapture, and would miss such mates.
  EngineMove buffer[600];
  int n = 0;
  EngineMove* head = GenerateChecks(state, p, &n, buffer, 600);
  if (head == nullptr) return 0;
  // Checks leave out pins but not the mover's own check: in check, only the
  // checks that also answer it count.
  if (KingAttacked(p, p->teban)) head = FilterLegalMoves(state, p, head, &n, -1);
  // Has to run before the loop, while the checks are still unmade, because the filter reads the
  // attack records and the side to move of the current position. It may empty the list, and then
  // the loop does not run.
  head = FilterMovesNearKing(p, head, &n);
  for (EngineMove* m = head; m != nullptr; m = m->next) {
    if (m->from_x == MOVE_DROP && EngineBaseKind(m->my_koma) == EKOMA_FU) continue;
    DoMove(state, p, m, 0);
    const int escapes = HasEvasion(p);
    // Undone before the result is looked at, so the position is restored on the early return as
    // well.
    UndoMove(state, p, m, 0);
    if (escapes == 0) {
      if (mate != nullptr) {
        *mate = *m;
        // The copied links point into the local buffer, which is gone once the function returns.
        mate->prev = nullptr;
        mate->next = nullptr;
      }
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Reference filter

namespace {

bool IsPassOrNull(const EngineMove* m) { return m == nullptr || m->from_x == MOVE_PASS; }
bool IsDropMove(const EngineMove* m) { return m->from_x == MOVE_DROP; }
// The source test comes first, so drops and passes are never captures, whatever his_koma holds.
bool IsCapture(const EngineMove* m) { return m->from_x > 0 && m->his_koma != KomaNASHI; }
int KindAfter(const EngineMove* m) { return EngineKind(m->my_koma) | (m->nari != 0 ? EKOMA_NARI : 0); }

bool GoldLike(int kind) {
  // The range test relies on the promoted silver, knight, lance and pawn having consecutive codes.
  return kind == EKOMA_KI || (kind >= (EKOMA_GI | EKOMA_NARI) && kind <= (EKOMA_FU | EKOMA_NARI));
}

// A board move whose piece could step straight back.
bool Reversible(const EngineMove* m) {
  if (m->from_x <= 0) return false;
  const int kind = KindAfter(m);
  // A gold steps straight in all four directions but diagonally only forward, so a diagonal step
  // cannot be taken back. The silver below is the reverse: its diagonal steps can be retraced and
  // its straight step cannot. Knights, lances and unpromoted pawns end up false.
  if (GoldLike(kind)) return m->from_x == m->to_x || m->from_y == m->to_y;
  if (kind == EKOMA_GI) return m->from_x != m->to_x;
  return kind == EKOMA_HI || kind == EKOMA_KA || kind == EKOMA_OU || kind == (EKOMA_HI | EKOMA_NARI) ||
         kind == (EKOMA_KA | EKOMA_NARI);
}

// Each of the four patterns requires r1 to be reversible, so the opponent could step back as well
// and the earlier position, or one much like it, could come about again.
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
    // A lance dropped where a rook had stood is taken out (3 & 67 = 3), while a silver dropped
    // where a gold had stood stays (9 & 17 = 1). The kind after promotion is used for r2, as that
    // is the piece that was lost.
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

// Four bits per coordinate are enough for 1 to 9. A capture from (2, 8) to (2, 3) gives 0x3282,
// read from the low digit as source file, source rank, destination file, destination rank.
uint32_t CaptureKey(const EngineMove* p) {
  return static_cast<uint32_t>(p->from_x & 0xF) | static_cast<uint32_t>(p->from_y & 0xF) << 4 |
         static_cast<uint32_t>(p->to_x & 0xF) << 8 | static_cast<uint32_t>(p->to_y & 0xF) << 12;
}

// The key of p against m, and whether m's source squares are to be added.
uint32_t KeyOf(const EngineMove* m, const EngineMove* p, bool* add_squares) {
  *add_squares = false;
  if (IsPassOrNull(m) || IsPassOrNull(p) || p->to_x != m->to_x || p->to_y != m->to_y) return 0;
  const uint32_t key = CaptureKey(p);
  // A dropped piece left no square behind it, so no line was opened and no squares are requested.
  if (IsDropMove(m)) return key;
  const int mover = EngineBaseKind(m->my_koma);
  if (m->his_koma == KomaNASHI) {
    *add_squares = true;
    const bool pawn = EngineKind(m->my_koma) == EKOMA_FU;
    // A pawn that moved to file 7 adds 0x07000000. A promoted pawn does not count, because the
    // kind is compared with its promotion bit.
    return key + (pawn ? static_cast<uint32_t>(m->to_x) << 24 : 0u);
  }
  const int captured = EngineBaseKind(m->his_koma);
  // A piece other than a pawn that took a pawn skips the comparison and keeps the plain square
  // key. Otherwise the mover must have the lower number: a rook (1) taking a gold (3) adds 3 <<
  // 16, while a silver (4) taking a gold gives no key.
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
  // The piece that m3 placed must be the one that p moves, and p must land where m4 went;
  // otherwise the two opponent moves do not form one plan.
  if (p->from_x != m3->to_x || p->from_y != m3->to_y || p->to_x != m4->to_x || p->to_y != m4->to_y) return 0;
  return EncodeMoveKey(m4, p);
}

void AddInterpositionSquares(EngineState& state, const EnginePosition* p, int file, int rank) {
  const int ply = state.SearchPly;
  if (!IsBoardSquare(file, rank) || ply < 1 || ply > PLY_ATTACK_LOG_PLIES) return;
  const int s = p->teban;
  // The entries come from one row with a fixed slot per square, and the list merely links them.
  // The row is indexed from 0 and the list from 1, which is why ply 0 is refused above.
  PlyAttackLogEntry* row = state.PlyAttackLog[ply - 1];
  PlyAttackLogEntry*& head = state.ThreatSquareList[ply];
  auto listed = [&](const PlyAttackLogEntry* e) {
    int guard = 0;
    // The limit of 81, one step per board square, ends the walk even if the links should form a
    // loop.
    for (const PlyAttackLogEntry* x = head; x != nullptr && guard < 81; x = x->older, ++guard) {
      if (x == e) return true;
    }
    return false;
  };
  auto append = [&](PlyAttackLogEntry* e) {
    PlyAttackLogEntry* last = head;
    int guard = 0;
    while (last != nullptr && last->older != nullptr && guard++ < 81) last = last->older;
    // The entry's old links are overwritten, so it must not be in the list already: appending the
    // last entry again would link it to itself. The caller checks listed first.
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
    // A dragon counts only along a file or rank and a horse only along a diagonal, since their
    // other moves are single steps with nothing beyond them.
    const bool line = kind == EKOMA_HI || kind == EKOMA_KA || kind == EKOMA_KY ||
                      (kind == (EKOMA_HI | EKOMA_NARI) && straight) || (kind == (EKOMA_KA | EKOMA_NARI) && !straight);
    if (!line) continue;
    const int fs = (file > a.file) - (file < a.file), rs = (rank > a.rank) - (rank < a.rank);
    // Starts on the given square itself and moves away from the slider. With a rook on (2, 8), the
    // square (2, 6) and an enemy piece on (2, 3), the squares (2, 6), (2, 5), (2, 4) and (2, 3)
    // are listed; an own piece on (2, 3) would be left out.
    for (int f = file, r = rank; IsBoardSquare(f, r); f += fs, r += rs) {
      const EnginePieceCode code = CodeAt(p, f, r);
      if (code != KomaNASHI && IsOwnedBy(code, s)) break;
      PlyAttackLogEntry* e = &row[SquareIndex(f, r)];
      if (!listed(e)) append(e);
      if (code != KomaNASHI) break;
    }
  }
}

// ---------------------------------------------------------------------------
// Threat answers

namespace {

struct ThreatView {
  const EngineState& state;
  const EnginePosition* p;
  int s, o;
  int sx, sy;  // the threat source
  int kx, ky;  // the threat destination
  uint32_t key;

  ThreatView(const EngineState& st, const EnginePosition* pos)
      : state(st), p(pos), s(pos->teban), o(pos->teban ^ 1), key(st.ThreatKey) {
    // Unpacks the four coordinates in the order in which CaptureKey packed them.
    sx = key & 0xF;
    sy = (key >> 4) & 0xF;
    kx = (key >> 8) & 0xF;
    ky = (key >> 12) & 0xF;
  }

  int Fw() const { return s == 0 ? -1 : 1; }

  bool Listed(int f, int r) const {
    // The list is looked up by the current SearchPly, so the answer holds only at the ply where
    // the squares were added.
    const int ply = state.SearchPly;
    if (ply < 1 || ply > PLY_ATTACK_LOG_PLIES || !IsBoardSquare(f, r)) return false;
    int guard = 0;
    for (const PlyAttackLogEntry* e = state.ThreatSquareList[ply]; e != nullptr && guard < 81; e = e->older, ++guard) {
      if (e->file == f && e->rank == r) return true;
    }
    return false;
  }

  template <class Fn>
  void ForEachListed(Fn&& fn) const {
    const int ply = state.SearchPly;
    if (ply < 1 || ply > PLY_ATTACK_LOG_PLIES) return;
    int guard = 0;
    for (const PlyAttackLogEntry* e = state.ThreatSquareList[ply]; e != nullptr && guard < 81; e = e->older, ++guard) {
      fn(e->file, e->rank);
    }
  }

  EnginePieceCode At(int f, int r) const { return CodeAt(p, f, r); }
  bool Own(int f, int r) const {
    const EnginePieceCode c = At(f, r);
    return c != KomaNASHI && IsOwnedBy(c, s) && c != EKOMA_WALL;
  }
  bool Enemy(int f, int r) const {
    const EnginePieceCode c = At(f, r);
    // The wall has to be excluded by name because its owner bits match either side.
    return c != KomaNASHI && c != EKOMA_WALL && IsOwnedBy(c, o);
  }
  bool PawnGuard(int f, int r) const {
    // An opponent's pawn one step ahead, seen from the side to move, attacks this square. For side
    // 0 the square (5, 5) is guarded by a pawn on (5, 4).
    const int rr = r + Fw();
    return IsBoardSquare(f, rr) && At(f, rr) == (EKOMA_FU | EngineSideBit(o));
  }
  bool IsSource(int f, int r) const { return f == sx && r == sy && f != 1 && f != 9 && r != 1 && r != 9; }
};

// Calls hit(f, r, orthogonal) for each square that a piece of the kind on
// (tf, tr) covers, with the geometry of the threat tests; a square for
// which skip(f, r) holds is passed over (a ray goes on past it). Returns
// true at once when hit does; ray squares that are the threat source give
// true too.
template <class Hit, class Skip>
bool Covers(const ThreatView& v, int kind, int tf, int tr, Hit&& hit, Skip&& skip) {
  const int fw = v.Fw();
  auto step = [&](int df, int dforward, bool orthogonal) {
    const int f = tf + df, r = tr + dforward * fw;
    if (!IsBoardSquare(f, r) || skip(f, r)) return false;
    return hit(f, r, orthogonal);
  };
  auto ray = [&](int df, int dr, bool orthogonal) {
    for (int f = tf + df, r = tr + dr; IsBoardSquare(f, r); f += df, r += dr) {
      // Skipping comes before the stop at a piece, so even an occupied skipped square does not end
      // the ray.
      if (skip(f, r)) continue;
      if (v.IsSource(f, r)) return true;
      if (hit(f, r, orthogonal)) return true;
      // Tested after hit, so the first piece met is covered and the squares behind it are not.
      if (v.At(f, r) != KomaNASHI) break;
    }
    return false;
  };
  static constexpr int8_t kGold[6][2] = {{0, 1}, {1, 1}, {-1, 1}, {1, 0}, {-1, 0}, {0, -1}};
  static constexpr int8_t kSilver[5][2] = {{0, 1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  const bool gold_like = kind == EKOMA_KI || (kind >= (EKOMA_GI | EKOMA_NARI) && kind <= (EKOMA_FU | EKOMA_NARI));
  if (gold_like) {
    for (const auto& d : kGold) {
      if (step(d[0], d[1], false)) return true;
    }
    return false;
  }
  switch (kind) {
    case EKOMA_GI:
      for (const auto& d : kSilver) {
        if (step(d[0], d[1], false)) return true;
      }
      return false;
    case EKOMA_KE:
      return step(1, 2, false) || step(-1, 2, false);
    case EKOMA_FU:
      return step(0, 1, false);
    case EKOMA_KY:
      for (int r = tr + fw; IsBoardSquare(tf, r); r += fw) {
        if (hit(tf, r, false)) return true;
        if (v.At(tf, r) != KomaNASHI) break;
      }
      return false;
    case EKOMA_HI | EKOMA_NARI:
      for (int i = 4; i < 8; ++i) {
        // step multiplies by the forward step again, so the two factors cancel and the table
        // direction is used as it stands. These single steps count as diagonal; the rook rays
        // follow through the fallthrough.
        if (step(RayDirections[i][0], RayDirections[i][1] * fw, false)) return true;
      }
      [[fallthrough]];
    case EKOMA_HI:
      for (int i = 0; i < 4; ++i) {
        if (ray(RayDirections[i][0], RayDirections[i][1], true)) return true;
      }
      return false;
    case EKOMA_KA | EKOMA_NARI:
      for (int i = 0; i < 4; ++i) {
        if (step(RayDirections[i][0], RayDirections[i][1] * fw, true)) return true;
      }
      [[fallthrough]];
    case EKOMA_KA:
      for (int i = 4; i < 8; ++i) {
        if (ray(RayDirections[i][0], RayDirections[i][1], false)) return true;
      }
      return false;
    default:
      return false;
  }
}

bool IsRookFile(const EnginePosition* p, int file) {
  // Looks at the rooks of both sides, promoted or not. The board test leaves out those that are
  // not on the board.
  for (int id = FirstPieceId[EKOMA_HI]; id < FirstPieceId[EKOMA_HI] + PieceIdCount[EKOMA_HI]; ++id) {
    if (IsBoardSquare(p->koma[id].file, p->koma[id].rank) && p->koma[id].file == file) return true;
  }
  return false;
}

// True when no piece stands strictly between (xf, r) and (tf, r).
bool ClearAlongRank(const EnginePosition* p, int xf, int tf, int r) {
  // The same file has nothing in between and counts as clear, provided that the square is on the
  // board. In the other cases both end squares are ignored.
  if (xf == tf || !IsBoardSquare(xf, r)) return IsBoardSquare(xf, r);
  const int d = (tf > xf) - (tf < xf);
  for (int f = xf + d; f != tf; f += d) {
    if (p->ban[f][r] != PIECE_ID_EMPTY) return false;
  }
  return true;
}

// The code of the first piece behind (f, r) along the file in s's backward
// direction, KomaNASHI when none.
EnginePieceCode FirstBehind(const ThreatView& v, int f, int r) {
  for (int y = r - v.Fw(); IsBoardSquare(f, y); y -= v.Fw()) {
    if (v.p->ban[f][y] != PIECE_ID_EMPTY) return v.At(f, y);
  }
  return KomaNASHI;
}

// The owner is not looked at, so a pawn of either side satisfies the callers.
bool IsUnpromotedPawn(EnginePieceCode c) { return EngineKind(c) == EKOMA_FU; }

}  // namespace

int MoveAnswersThreat(const EngineState& state, const EnginePosition* p, const EngineMove* last, int moving_id,
                      int promote, int is_drop, int tx, int ty, int depth_value) {
  const ThreatView v(state, p);
  if (v.key == 0 || !IsBoardSquare(tx, ty) || moving_id < 0 || moving_id >= PIECE_ID_COUNT) return 0;
  const bool deep = depth_value > 3;
  const KomaRecord& mover = p->koma[moving_id];
  const int kind_before = EngineKind(mover.code);
  const int kind = promote != 0 ? kind_before | EKOMA_NARI : kind_before;
  const int fw = v.Fw();
  const int fx = tx, fy = ty + fw;  // F
  // 1. Drops of the named pawn or kind, or onto the source before a minor piece.
  if (is_drop != 0) {
    const int base = kind_before & 0x0F;
    // A key without a pawn file or captured kind holds 0 in that field. Files start at 1 and the
    // kinds in hand are not 0, so an empty field cannot match.
    if (base == EKOMA_FU && static_cast<uint32_t>(tx) == (v.key >> 24)) return 1;
    if (static_cast<uint32_t>(base) == ((v.key >> 16) & 0xFF)) return 1;
    const int dk = EngineKind(v.At(v.kx, v.ky));
    if (tx == v.sx && ty == v.sy && (dk == EKOMA_KE || dk == EKOMA_KY || dk == EKOMA_FU)) return 1;
  }
  // 2. Onto a listed square, or a listed square holds a king, rook or bishop.
  if (v.Listed(tx, ty)) return 1;
  bool major = false;
  v.ForEachListed([&](int f, int r) {
    const int id = p->ban[f][r];
    major = major || (id < 6 && IsOwnedBy(p->koma[id].code, v.s));
  });
  // One such piece of the side to move on the list makes the answer 1 for any candidate that gets
  // this far, wherever it goes.
  if (major) return 1;
  // 3. A pawn promoting on the square of a bishop that took a piece.
  // The record before the opponent's last move: its neighbour in PlyMoves.
  const long at = last != nullptr ? last - state.PlyMoves : -1;
  // When last is the record at NodePly - 1, both forms give NodePly - 2. The fallback serves a
  // null pointer and a record that has no predecessor.
  const int before_ply = at >= 1 && at < SEARCH_PLY_LIMIT ? static_cast<int>(at) - 1 : state.NodePly - 2;
  if (is_drop == 0 && kind_before == EKOMA_FU && promote != 0 && before_ply >= 0 && before_ply < SEARCH_PLY_LIMIT) {
    const EngineMove& b = state.PlyMoves[before_ply];
    // The pawn must land on the square the bishop left, not where it captured. A bishop that took
    // a pawn, promoted or not, does not qualify.
    if (b.from_x > 0 && tx == b.from_x && ty == b.from_y && EngineKind(b.my_koma) == EKOMA_KA &&
        b.his_koma != KomaNASHI && EngineBaseKind(b.his_koma) != EKOMA_FU) {
      return 1;
    }
  }
  // 4. Coverage of listed squares.
  auto skip = [&](int f, int r) {
    if (is_drop != 0) return false;
    const AttackRecord& rec = p->attack[SquareIndex(f, r)];
    // A square the moving piece attacks already is passed over, so that only cover gained by the
    // move counts. A dropped piece attacked nothing before, hence the early return.
    for (int i = 0; i < rec.direct[v.s]; ++i) {
      if (rec.ids[v.s][i] == moving_id) return true;
    }
    return false;
  };
  auto hit = [&](int f, int r, bool orthogonal) {
    if (!v.Listed(f, r)) return false;
    if (v.Enemy(f, r)) return true;
    if (v.At(f, r) != KomaNASHI) return false;
    if (kind == EKOMA_FU && !deep) return false;
    // Above depth value 3, an empty listed square counts along a file or rank even when a pawn
    // guards it, and on other moves only when unguarded. At 3 or below, just the unguarded file or
    // rank squares remain. An enemy piece on a listed square has already counted at any depth.
    if (orthogonal) return deep || !v.PawnGuard(f, r);
    return deep && !v.PawnGuard(f, r);
  };
  if (Covers(v, kind, tx, ty, hit, skip)) return 1;
  // 5. Pawn and rook patterns.
  const EnginePieceCode rook = static_cast<EnginePieceCode>(EKOMA_HI | EngineSideBit(v.s));
  const bool pawn_push =
      kind_before == EKOMA_FU && IsBoardSquare(fx, fy) && IsUnpromotedPawn(v.At(fx, fy)) && IsRookFile(p, tx);
  const AttackRecord& at_t = p->attack[SquareIndex(tx, ty)];
  // A moving pawn still stands on its old square, so the search for the rook begins behind that.
  // For (2, 5) to (2, 4), starting from rank 4 would meet the pawn itself and never reach the
  // rook.
  const int behind_rank = is_drop != 0 ? ty : mover.rank;
  if (ty == v.ky) {
    // The moving pawn is among the attackers of its destination and drops out on landing, so its
    // side needs one more than the opponent. A dropped pawn is not counted yet, and equal numbers
    // suffice.
    const bool counts_ok = is_drop != 0 ? at_t.total[v.s] >= at_t.total[v.o] : at_t.total[v.o] < at_t.total[v.s];
    if (pawn_push && counts_ok && ClearAlongRank(p, v.kx, tx, ty) && FirstBehind(v, tx, behind_rank) == rook) {
      return 1;
    }
    // Nothing here depends on the kind of the moving piece: any candidate landing on the rank of
    // the threatened pawn passes if the way between them is clear and the pawn has its own
    // unpromoted rook behind it.
    if (IsUnpromotedPawn(v.At(v.kx, v.ky))) {
      const AttackRecord& at_d = p->attack[SquareIndex(v.kx, v.ky)];
      if (at_d.total[v.o] < at_d.total[v.s] && IsRookFile(p, v.kx) && ClearAlongRank(p, v.kx, tx, ty) &&
          FirstBehind(v, v.kx, v.ky) == rook) {
        return 1;
      }
    }
    return 0;
  }
  if (!pawn_push || fy != v.ky || EngineKind(v.At(v.kx, v.ky)) != EKOMA_KY || p->fuRank[v.s][v.kx] != 0) return 0;
  const int pawns = p->mochigoma[v.s][EKOMA_FU];
  // One pawn must still be in hand after the candidate. A drop spends one itself and so needs two,
  // while a pawn move needs one.
  const bool hand_ok =
      is_drop != 0 ? pawns >= 2 && at_t.total[v.s] >= at_t.total[v.o] : pawns >= 1 && at_t.total[v.o] < at_t.total[v.s];
  if (hand_ok && ClearAlongRank(p, v.kx, tx, ty) && FirstBehind(v, tx, behind_rank) == rook) return 1;
  return 0;
}

int MoveCreatesThreat(const EngineState& state, const EnginePosition* p, int moving_code, int promote, int is_drop,
                      int tx, int ty) {
  const ThreatView v(state, p);
  if (v.key == 0 || !IsBoardSquare(tx, ty)) return 0;
  const int kind_before = EngineKind(static_cast<EnginePieceCode>(moving_code));
  if (is_drop != 0) {
    const int base = kind_before & 0x0F;
    if (base == EKOMA_FU && static_cast<uint32_t>(tx) == (v.key >> 24)) return 1;
    if (static_cast<uint32_t>(base) == ((v.key >> 16) & 0xFF)) return 1;
  }
  if (v.Listed(tx, ty)) return 1;
  const int kind = promote != 0 ? kind_before | EKOMA_NARI : kind_before;
  // Narrower than the cover test of MoveAnswersThreat: an empty listed square does not count, and
  // depth plays no part. Nothing is skipped either, so squares the piece attacked before the move
  // count as well.
  auto hit = [&](int f, int r, bool) { return v.Listed(f, r) && v.Enemy(f, r); };
  auto skip = [](int, int) { return false; };
  return Covers(v, kind, tx, ty, hit, skip) ? 1 : 0;
}
