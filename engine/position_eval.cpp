// The positional evaluation: line and structure terms added lazily to the
// material value. Every look walks the 11 x 11 board and stops at the first
// cell that is not empty, which may be a wall; attack records are read only
// on board squares.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/board_geometry.h"
#include "engine/exchange.h"
#include "engine/move_list.h"
#include "engine/positional.h"
#include "engine/strategy.h"
#include "engine/value_tables.h"

namespace {

// Owner bits are left out, so a comparison has to add EngineSideBit of the side meant.
constexpr int kDragon = EKOMA_HI | EKOMA_NARI;

// Neither the empty marker nor the wall marker is below PIECE_ID_COUNT, so this one test must pass
// before an id may index koma.
bool IsPiece(int id) { return id < PIECE_ID_COUNT; }
bool PieceOf(const EnginePosition* p, int side, int file, int rank) {
  const int id = CellOrWall(p, file, rank);
  return IsPiece(id) && IsOwnedBy(p->koma[id].code, side);
}
// The whole code must match, promotion included: asking for EKOMA_HI does not find a dragon.
bool Holds(const EnginePosition* p, int file, int rank, int kind, int side) {
  return CellCode(p, file, rank) == (kind | EngineSideBit(side));
}
const AttackRecord& At(const EnginePosition* p, int file, int rank) { return p->attack[SquareIndex(file, rank)]; }

// Board square of fr seen from side.
void SeenFrom(int side, int fr, int* file, int* rank) {
  *file = side == 0 ? fr / 10 : 10 - fr / 10;
  *rank = side == 0 ? fr % 10 : 10 - fr % 10;
}

// file and rank mean something only where on is true, so the terms test on before they measure a
// distance to that king.
struct Kings {
  bool on[2];
  int file[2];
  int rank[2];
};

Kings FindBothKings(const EnginePosition* p) {
  Kings k{};
  for (int s = 0; s < 2; ++s) k.on[s] = KingSquare(p, s, &k.file[s], &k.rank[s]);
  return k;
}

// 1 when side has an unpromoted pawn on the file behind the given rank.
bool PawnBehind(const EnginePosition* p, int side, int file, int rank) {
  // A rank of 0 stands for no pawn on the file. Relative ranks grow toward the side's own camp, so
  // behind means the larger number: with a piece on relative rank 4, a pawn on 7 is behind it.
  const int pr = p->fuRank[side][file];
  return pr != 0 && RelativeRank(side, pr) > RelativeRank(side, rank);
}

// ---------------------------------------------------------------------------
// Rooks

void RookTerms(const EngineState& st, const EnginePosition* p, int phase, const Kings& kings, int32_t total[2]) {
  // These three outlive one pass of the loop, because one rook may supply the attack value and the
  // other the link, in either order. A link needs both rooks to have the same owner, so last_side
  // is then the right side to credit.
  bool connected = false;
  int32_t last_z = 0;
  int last_side = 0;
  for (int id = 2; id <= 3; ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsOnBoard(k)) continue;
    const int s = EngineOwnerSide(k.code), o = s ^ 1;
    const int rel = RelativeRank(s, k.rank);
    // A dragon, or a rook within the three far ranks, is judged along its rank; other rooks are
    // judged forward along the file further down.
    if ((k.code & EKOMA_NARI) != 0 || rel <= 3) {
      // Along the rank toward the enemy king's file.
      if (!kings.on[o] || k.file == kings.file[o]) continue;
      // The king's file was ruled out above, so the step has a real direction. The walk does not
      // stop at the king's file; the first piece or the wall ends it.
      const int step = kings.file[o] > k.file ? 1 : -1;
      int f = k.file + step;
      while (p->ban[f][k.rank] == PIECE_ID_EMPTY) f += step;
      const int hit = p->ban[f][k.rank];
      if (!IsPiece(hit)) continue;
      const EnginePieceCode code = p->koma[hit].code;
      if (IsOwnedBy(code, s)) {
        if (EngineBaseKind(code) == EKOMA_HI) connected = true;
        continue;
      }
      // Distances over 5 earn nothing, which also keeps the index into RookDistanceFactor at 5 or
      // below.
      const int d = Chebyshev(f, k.rank, kings.file[o], kings.rank[o]);
      if (d > 5) continue;
      const AttackRecord& a = At(p, f, k.rank);
      // Equal attack counts give 1, one more attacker than defenders gives 0, and two or more
      // extra defenders give 3.
      const int b = std::clamp(a.total[o] - a.total[s] + 1, 0, 3);
      const auto z = static_cast<int32_t>(RookAttackValue[EngineBaseKind(code)] * RookDefenceFactor[b] *
                                          RookDistanceFactor[d]);
      total[s] += z;
      last_z = z;
      last_side = s;
      continue;
    }

    // Forward along the file.
    const int fw = ForwardRankStep(s);
    int r = k.rank + fw;
    while (p->ban[k.file][r] == PIECE_ID_EMPTY) r += fw;
    const int hit = p->ban[k.file][r];
    const bool edge = !IsPiece(hit);
    // With the rook on relative rank 8 and the first piece on 7, l is 7 and n is 1. With an open
    // file l is 0 and n is 8.
    const int l = RelativeRank(s, r);  // the wall row reads 0
    const int n = rel - l;
    const int* senkei = st.EvalSenkei;
    // The side's rook is still in its camp and, under these formation numbers, the other rook may
    // be an enemy dragon in that same camp. That costs 90, and 100 more when no own piece directly
    // covers the rook.
    if (phase == 0 && rel >= 7 && (senkei[s] == 3 || senkei[s] == 4 || senkei[o] == 5 || senkei[o] == 7)) {
      // The two rook ids are 2 and 3, so 5 - id names the other one.
      const KomaRecord& other = p->koma[5 - id];
      if (IsOnBoard(other) && other.code == (kDragon | EngineSideBit(o)) && RelativeRank(s, other.rank) >= 7) {
        total[s] -= 90;
        if (At(p, k.file, k.rank).direct[s] == 0) total[s] -= 100;
      }
    }
    // Reach is looked up by the rank where the walk ended, span by the number of ranks it took.
    // Both apply whatever ended the walk.
    total[s] += RookReach[phase][l] + RookSpan[phase][n];
    if (edge || !IsOwnedBy(p->koma[hit].code, s)) {
      if (!edge) total[s] += RookTarget[phase][EngineKind(p->koma[hit].code)];
    } else if (phase == 0) {
      const int kind = EngineKind(p->koma[hit].code);
      // In the opening an own unpromoted bishop or silver does not close the file. The walk goes
      // on to the next cell that is not empty, and the difference added here swaps the first reach
      // value for the second, while the span stays as it was.
      if (kind == EKOMA_KA || kind == EKOMA_GI) {
        int r2 = r + fw;
        while (p->ban[k.file][r2] == PIECE_ID_EMPTY) r2 += fw;
        total[s] += RookReach[0][RelativeRank(s, r2)] - RookReach[0][l];
      }
    }
    // Mobility counts empty squares sideways and backward, not forward. A rook here stands on
    // relative rank 4 or further back, so the most it can have is 8 sideways plus 5 behind, 13,
    // the last index used.
    int m = 0;
    for (int step : {-1, 1}) {
      for (int f = k.file + step; p->ban[f][k.rank] == PIECE_ID_EMPTY; f += step) ++m;
    }
    for (int rr = k.rank - fw; p->ban[k.file][rr] == PIECE_ID_EMPTY; rr -= fw) ++m;
    total[s] += RookMobility[phase][std::min(m, 13)];
    if (PawnBehind(p, s, k.file, k.rank)) total[s] -= RookPawnBehind[phase];
  }
  // When one rook's first piece along the rank is its partner, the partner's attack value counts a
  // second time. If no attack was scored, last_z is 0 and nothing changes.
  if (connected) total[last_side] += last_z;
}

// ---------------------------------------------------------------------------
// Bishops

void BishopTerms(const EnginePosition* p, int phase, int32_t total[2]) {
  for (int id = 4; id <= 5; ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsOnBoard(k)) continue;
    const int s = EngineOwnerSide(k.code);
    const int fw = ForwardRankStep(s);
    // The two forward diagonals are valued separately and the better one counts, so a blocked
    // diagonal costs nothing while the other is good. Promoted bishops are valued the same way.
    int best = INT_MIN;
    for (int df : {-1, 1}) {
      // The rank of the last board square seen; the bishop's own when none
      // lies beyond.
      int lr = k.rank;
      int f = k.file + df, r = k.rank + fw;
      while (p->ban[f][r] == PIECE_ID_EMPTY) {
        lr = r;
        f += df;
        r += fw;
      }
      const int hit = p->ban[f][r];
      const bool edge = !IsPiece(hit);
      // At the wall the last board square seen is used instead of the wall cell, which keeps the
      // index within 0 to 8. A piece on relative rank 7 gives index 6.
      const int l = RelativeRank(s, edge ? lr : r) - 1;
      int value = BishopReach[phase][l];
      if (!edge) {
        const EnginePieceCode code = p->koma[hit].code;
        // A pawn of either side is looked through: an enemy piece next on the diagonal adds its
        // target value times the x-ray factor. The sum is cut back to a whole number.
        if (EngineKind(code) == EKOMA_FU) {
          int f2 = f + df, r2 = r + fw;
          while (p->ban[f2][r2] == PIECE_ID_EMPTY) {
            f2 += df;
            r2 += fw;
          }
          // Past the edge the last board square is empty and adds nothing.
          const int beyond = p->ban[f2][r2];
          if (IsPiece(beyond) && !IsOwnedBy(p->koma[beyond].code, s)) {
            value = static_cast<int>(BishopTarget[phase][EngineKind(p->koma[beyond].code)] * BishopXrayFactor[phase] +
                                     value);
          }
        }
        // This comes on top of any x-ray value, so an enemy pawn with an enemy piece behind it
        // earns both.
        if (!IsOwnedBy(code, s)) value += BishopTarget[phase][EngineKind(code)];
      }
      best = std::max(best, value);
    }
    // An own pawn behind the bishop on its file costs 8 once, after the better diagonal is chosen,
    // and not in the endgame.
    if (phase != 2 && PawnBehind(p, s, k.file, k.rank)) best -= 8;
    total[s] += best;
  }
}

// ---------------------------------------------------------------------------
// Pawns

void PawnTerms(const EnginePosition* p, int phase, int32_t total[2]) {
  for (int s = 0; s < 2; ++s) {
    const int fw = ForwardRankStep(s);
    // The edge files 1 and 9 are left out.
    for (int f = 2; f <= 8; ++f) {
      const int r = p->fuRank[s][f];
      if (r == 0) continue;
      // A pawn of either side two squares ahead blocks as much as a piece directly in front. An
      // unpromoted pawn stands no further forward than relative rank 2, so the second look reaches
      // the wall row at worst.
      const bool blocked = !IsEmptySquare(p, f, r + fw) || EngineKind(CellCode(p, f, r + 2 * fw)) == EKOMA_FU;
      const bool covered = At(p, f, r).total[s] > 0;
      int value = PawnAdvance[phase][blocked ? 1 : 0][covered ? 1 : 0][RelativeRank(s, r) - 1];
      // In the opening an advance worth 20 or more keeps its full value only with an own
      // unpromoted gold, silver or knight directly behind the pawn. Otherwise it is halved,
      // rounding down: 25 becomes 12.
      if (phase == 0 && value >= 20) {
        const EnginePieceCode behind = CellCode(p, f, r - fw);
        const bool backed = behind == (EKOMA_KI | EngineSideBit(s)) || behind == (EKOMA_GI | EngineSideBit(s)) ||
                            behind == (EKOMA_KE | EngineSideBit(s));
        if (!backed) value /= 2;
      }
      total[s] += value;
    }
  }
}

// ---------------------------------------------------------------------------
// Silvers

int SilverClass(int f, int kf, int rf) {
  // Class 0 is a silver on the far side of the king from the rook, 2 one level with the rook or
  // beyond it, 1 one between. With the king on file 6 and the rook on 2, a silver on 7 gives 0, on
  // 4 gives 1 and on 2 or 1 gives 2. A rook on the king's file gives 2.
  if ((kf - f) * (rf - kf) > 0) return 0;
  if ((f - rf) * (rf - kf) >= 0) return 2;
  return 1;
}

// The silver value of side at (file, rank), less the pawn penalty when the
// side's pawn stands behind the square.
int32_t SilverValue(const EngineState& st, const EnginePosition* p, int s, int file, int rank) {
  int32_t v = st.SilverSquareValue[s][SquareIndex(file, rank)];
  if (PawnBehind(p, s, file, rank)) v -= st.SilverPawnPenalty[s][RelativeRank(s, rank)];
  return v;
}

// Promoted silvers and silvers in hand are not counted.
int SilverCount(const EnginePosition* p, int s) {
  int n = 0;
  for (int id = FirstPieceId[EKOMA_GI]; id < FirstPieceId[EKOMA_GI] + PieceIdCount[EKOMA_GI]; ++id) {
    if (IsOnBoard(p->koma[id]) && p->koma[id].code == (EKOMA_GI | EngineSideBit(s))) ++n;
  }
  return n;
}

// At most one silver per side is scored, the one PrincipalSilver picks. With two or more silvers
// its square value counts in both phases; a lone silver counts in the opening and adds nothing in
// the middle game.
void SilverTerms(const EngineState& st, const EnginePosition* p, int phase, int hint, int32_t total[2]) {
  for (int s = 0; s < 2; ++s) {
    const int id = PrincipalSilver(p, s);
    if (id < 0) continue;
    const int o = s ^ 1, fw = ForwardRankStep(s);
    const int f = p->koma[id].file, r = p->koma[id].rank;
    const int32_t here = SilverValue(st, p, s, f, r);
    const int count = SilverCount(p, s);
    if (count >= 2) {
      int32_t value = here;
      int before = 0;
      // A silver hint packs the square as file * 16 + rank, so file 2, rank 5 is 37. The rest asks
      // whether the opponent can really drop a pawn in front: none of its pawns on the file, one
      // in hand, the square empty, and a drop value above -20.
      if (hint >= 1 && hint < EVAL_HINT_KNIGHT && hint == f * 16 + r && p->fuRank[o][f] == 0 &&
          p->mochigoma[o][EKOMA_FU] > 0 && IsEmptySquare(p, f, r + fw) &&
          DropValue(st, p, o, EKOMA_FU, f, r + fw, &before) > -20) {
        // The pawn drop in front would drive the silver off: its best
        // retreat among the diagonal squares it may go to.
        bool any = false;
        int32_t best = INT32_MIN;
        for (int df : {-1, 1}) {
          for (int dr : {-1, 1}) {
            const int x = f + df, y = r + dr;
            const int there = p->ban[x][y];
            // Walls and own pieces are no retreat. Enemy pieces are, and their kind goes into the
            // exchange value as the capture.
            if (there != PIECE_ID_EMPTY && (!IsPiece(there) || IsOwnedBy(p->koma[there].code, s))) continue;
            const int kind = there == PIECE_ID_EMPTY ? 0 : EngineKind(p->koma[there].code);
            int gain = 0;
            const int32_t v = ExchangeValueMaterial(p, s, kind, x, y, id, &gain) + SilverValue(st, p, s, x, y);
            best = any ? std::max(best, v) : v;
            any = true;
          }
        }
        // The threat can lower the value but never raise it. With no retreat square at all the
        // value stays as it was.
        if (any) value = std::min(value, best);
      }
      total[s] += value;
    } else if (count == 1 && phase == 0) {
      // King ids equal the side number. The king is known to be on the board, since
      // PrincipalSilver answers -1 without one.
      const int kf = p->koma[s].file;
      int32_t u = 0;
      if (kf != 5) {
        // The files are mirrored so that the table needs only a king on the low files: with the
        // king on 7, a silver on 6 is read as file 4. d counts ranks beyond the fifth, so side 0
        // on rank 7 gives -2 and column 2. With the king on file 5, u stays 0 and acts as a floor.
        const int big_f = kf <= 4 ? f : 10 - f;
        const int d = (r - 5) * fw;
        u = LoneSilverTable[big_f - 1][d + 4];
      }
      total[s] += std::max(u, here);
    }
  }
}

// ---------------------------------------------------------------------------
// Knights

void KnightTerms(const EnginePosition* p, int phase, int32_t total[2]) {
  for (int id = FirstPieceId[EKOMA_KE]; id < FirstPieceId[EKOMA_KE] + PieceIdCount[EKOMA_KE]; ++id) {
    const KomaRecord& k = p->koma[id];
    // A promoted knight moves as a gold: the jump's pawn support means
    // nothing to it.
    if (!IsOnBoard(k) || EngineKind(k.code) != EKOMA_KE) continue;
    const int s = EngineOwnerSide(k.code), o = s ^ 1, fw = ForwardRankStep(s);
    // Only knights on the fifth rank, which is the same rank for both sides, or on the side's
    // relative seventh rank are judged.
    if (k.rank != 5 && RelativeRank(s, k.rank) != 7) continue;
    for (int df : {-1, 1}) {
      const int f = k.file + df;
      if (f < 1 || f > 9) continue;
      const int pr = p->fuRank[s][f];
      // u places the own pawn on the neighbouring file relative to the knight. For side 0 with the
      // knight on rank 5, a pawn on rank 3 gives 1, on 4 gives 2, on 5 gives 3, on 6 or further
      // back gives 4; no pawn gives 0.
      const int u = pr == 0 ? 0 : std::clamp((k.rank - pr) * fw + 3, 0, 4);
      total[s] += KnightPawnSupport[phase][u];
      // With u at 1 the pawn stands exactly two ranks ahead, on a square the knight jumps to. An
      // enemy pawn face to face with it adds 7.
      if (u == 1 && p->fuRank[o][f] == pr + fw) total[s] += 7;
    }
    // An enemy pawn directly in front of the knight can take it.
    if (phase == 0 && k.rank == 5 && Holds(p, k.file, k.rank + fw, EKOMA_FU, o)) total[s] -= 100;
  }
}

// ---------------------------------------------------------------------------
// Golds

// Along the rank from the gold by step: the adjacent square is empty and
// further on an empty square that side does not cover comes before any
// piece, or the first piece is an enemy rook or dragon.
bool OpenAlongRank(const EnginePosition* p, int s, int f, int r, int step) {
  if (p->ban[f + step][r] != PIECE_ID_EMPTY) return false;
  // The loop needs no bound: the wall is neither empty nor a piece and ends it with false.
  for (int x = f + 2 * step;; x += step) {
    const int id = p->ban[x][r];
    if (id == PIECE_ID_EMPTY) {
      if (At(p, x, r).direct[s] == 0) return true;
      continue;
    }
    if (!IsPiece(id)) return false;
    const EnginePieceCode code = p->koma[id].code;
    return IsOwnedBy(code, s ^ 1) && EngineBaseKind(code) == EKOMA_HI;
  }
}

// The shapes in which a gold in its own camp stands exposed.
bool GoldExposed(const EnginePosition* p, int s, int f, int r) {
  const int rel = RelativeRank(s, r), fw = ForwardRankStep(s), o = s ^ 1;
  // The side's own camp is relative ranks 7 to 9. On rank 9 only the look along the rank applies.
  if (rel < 7) return false;
  if (OpenAlongRank(p, s, f, r, 1) || OpenAlongRank(p, s, f, r, -1)) return true;
  // The gold on the third rank of its camp has two squares behind it. The near one must be empty,
  // and the far one must hold an enemy rook or be empty without own cover.
  if (rel == 7 && IsEmptySquare(p, f, r - fw)) {
    const int r2 = r - 2 * fw;
    if (Holds(p, f, r2, EKOMA_HI, o)) return true;
    if (IsEmptySquare(p, f, r2) && At(p, f, r2).direct[s] == 0) return true;
  }
  if (rel == 8) {
    for (int df : {-1, 1}) {
      const int x = f + df, y = r - fw;
      const int id = p->ban[x][y];
      // Both squares diagonally behind must be on the board, free of enemy pieces and without
      // direct own cover. A gold on an edge file therefore never passes this test.
      if (!IsBoardSquare(x, y) || (IsPiece(id) && IsOwnedBy(p->koma[id].code, o))) return false;
      if (At(p, x, y).direct[s] > 0) return false;
    }
    return true;
  }
  return false;
}

// The own-king part of a piece's king-distance value by the working tables.
int OwnPart(const KingDistanceWorking& w, int s, int cls, int f, int r, int kf, int kr) {
  // The own-king value is scaled by one minus the product of three weights, then cut to a whole
  // number. Row 8 is the king's own rank: for side 0 with the king on rank 9 and the piece on rank
  // 7, the row is 8 - 2 = 6.
  const int df = std::abs(f - kf), dr = std::abs(r - kr);
  const double weight = w.KingFileWeight[cls][KingFileClass[kf][f]] * KingDistanceWeight[dr] * KingDistanceWeight[df];
  return static_cast<int>((1.0 - weight) * w.OwnKingValue[s][cls][8 + (kr - r) * ForwardRankStep(s)][df]);
}
// No weight is applied here. Row 8 is the enemy king's rank, and a piece that has not yet reached
// that rank reads a higher row when seen as ahead by a positive step, as the sign of
// ForwardRankStep decides.
int EnemyPart(const KingDistanceWorking& w, int s, int cls, int f, int r, int ef, int er) {
  return w.EnemyKingValue[s][cls][8 + (r - er) * ForwardRankStep(s)][std::abs(f - ef)];
}

void GoldTerms(const EngineState& st, const EnginePosition* p, int phase, const Kings& kings, int32_t total[2]) {
  for (int id = FirstPieceId[EKOMA_KI]; id < FirstPieceId[EKOMA_KI] + PieceIdCount[EKOMA_KI]; ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsOnBoard(k)) continue;
    const int s = EngineOwnerSide(k.code), o = s ^ 1;
    // Both distances are needed, so both kings must be on the board. A gold with direct own cover
    // keeps its value.
    if (!kings.on[s] || !kings.on[o] || At(p, k.file, k.rank).direct[s] > 0) continue;
    const int own = OwnPart(st.KingDistanceTables, s, 0, k.file, k.rank, kings.file[s], kings.rank[s]);
    const int enemy = EnemyPart(st.KingDistanceTables, s, 0, k.file, k.rank, kings.file[o], kings.rank[o]);
    if (own <= enemy || !GoldExposed(p, s, k.file, k.rank)) continue;
    // Without an enemy rook in hand the scale is averaged with 1, which halves the reduction: 0.6
    // becomes 0.8.
    const double scale =
        p->mochigoma[o][EKOMA_HI] > 0 ? ExposedGoldScale[phase] : (ExposedGoldScale[phase] + 1.0) * 0.5;
    // The difference replaces the own-king part by its scaled value, but not below the enemy-king
    // part. With own 400, enemy 300 and scale 0.7, the scaled 280 is raised to 300 and the gold
    // loses 100.
    total[s] += static_cast<int32_t>(std::max(scale * own, static_cast<double>(enemy))) - own;
  }
}

// ---------------------------------------------------------------------------
// Tokins near the enemy king

void TokinTerms(const EnginePosition* p, const Kings& kings, int32_t total[2]) {
  for (int s = 0; s < 2; ++s) {
    const int o = s ^ 1, fw = ForwardRankStep(s);
    if (!kings.on[o]) continue;
    // An enemy king, rook, bishop, gold or silver.
    auto major = [&](int f, int r) {
      // This relies on the id order: kings, rooks, bishops, golds and silvers have lower ids than
      // the first knight.
      const int id = CellOrWall(p, f, r);
      return id < FirstPieceId[EKOMA_KE] && IsOwnedBy(p->koma[id].code, o);
    };
    // No own piece and more own x-rays than the enemy's; never a wall.
    auto held = [&](int f, int r) {
      if (!IsBoardSquare(f, r) || PieceOf(p, s, f, r)) return false;
      const AttackRecord& a = At(p, f, r);
      return a.total[s] > a.total[o];
    };
    const TokinList& list = p->tokinList[s];
    for (int i = 0; i < list.count && i < 36; ++i) {
      const KomaRecord& k = p->koma[list.ids[i]];
      // On the king's own file there is no side to turn to, so g would have no meaning.
      if (!IsOnBoard(k) || k.file == kings.file[o]) continue;
      const int f = k.file, r = k.rank;
      const int g = kings.file[o] > f ? 1 : -1;
      const int b = r - fw;  // the rank behind
      // The tokin earns its bonus when such a piece stands directly behind it or beside it toward
      // the king, or one step further on through a square that held accepts. held is tested first,
      // so a square off the board ends that branch. Several targets still give 150 once.
      const bool hit = major(f, b) || (held(f, b) && (major(f, b - fw) || major(f + g, b))) || major(f + g, r) ||
                       (held(f + g, r) && (major(f + g, b) || major(f + 2 * g, r)));
      if (hit) total[s] += 150;
    }
  }
}

// ---------------------------------------------------------------------------
// King shelter and king patterns

void ShelterTerms(const EnginePosition* p, int phase, const Kings& kings, int32_t extra[2]) {
  for (int s = 0; s < 2; ++s) {
    if (!kings.on[s]) continue;
    const int o = s ^ 1, fw = ForwardRankStep(s);
    // The opponent's hand without rooks and bishops, that is, its small pieces ready to drop.
    const int hs = p->mochiCount[o] - p->mochigoma[o][EKOMA_HI] - p->mochigoma[o][EKOMA_KA];
    for (int df = -1; df <= 1; ++df) {
      for (int row = 0; row < 3; ++row) {  // behind, level, ahead
        if (df == 0 && row == 1) continue;
        const int x = kings.file[s] + df, y = kings.rank[s] + (row - 1) * fw;
        if (!IsBoardSquare(x, y)) continue;
        const int id = p->ban[x][y];
        if (IsPiece(id) && IsOwnedBy(p->koma[id].code, o)) continue;
        const AttackRecord& a = At(p, x, y);
        const int own = a.total[s], en = a.total[o];
        if (id == PIECE_ID_EMPTY) {
          int balance;
          // The king itself reaches each of these squares, so own - 1 counts the other defenders.
          // Own 2 against 1 is a tie and gives 2 or 1, depending on whether the enemy has small
          // pieces in hand; own 3 against 1 gives 3; own 2 against 0 costs nothing.
          if (own - 1 < en) {
            balance = 0;
          } else if (own - 1 == en) {
            balance = hs == 0 ? 2 : 1;
          } else if (en > 0) {
            balance = 3;
          } else {
            continue;
          }
          // phase - 1 is a valid index because this runs only in the middle game and endgame.
          extra[s] -= KingShelterSquareWeight[phase - 1][df + 1][row] * ShelterBalanceWeight[balance];
        } else if (en > 0) {
          // An own piece beside the king that the enemy attacks costs a share of its value, with
          // the divisor chosen by whether its other defenders outnumber the attackers.
          extra[s] -= PieceValue[EngineKind(p->koma[id].code)] / ShelterPieceDivisor[phase - 1][own - 1 > en ? 1 : 0];
        }
      }
    }
  }
}

// A king on `king` (seen from its side) with a minor piece on a (and on b
// when b is not 0) pays the penalty.
struct KingPattern {
  // Squares are written file * 10 + rank from the king's side: 29 is file 2, rank 9.
  int8_t king;
  int8_t a;
  int8_t b;
  int16_t penalty;
};

// Entries come in mirrored pairs with equal penalties, such as 29 with 18 and 89 with 98, so a
// change to one needs the same change to its partner. Matches add up: a king on 39 with minors on
// 28 and 17 pays 360.
constexpr KingPattern kKingPatterns[] = {
    // On the back rank.
    {29, 17, 0, -150}, {29, 18, 0, -240},
    {39, 28, 0, -240}, {39, 17, 0, -120}, {39, 18, 0, -180},
    {49, 28, 0, -180}, {49, 38, 39, -210},
    {69, 88, 0, -180}, {69, 78, 79, -210},
    {79, 88, 0, -240}, {79, 97, 0, -120}, {79, 98, 0, -180},
    {89, 97, 0, -150}, {89, 98, 0, -240},
    // One rank up.
    {28, 17, 0, -135}, {28, 18, 0, -225},
    {38, 28, 0, -210}, {38, 17, 0, -105}, {38, 18, 0, -150},
    {48, 28, 0, -165}, {48, 38, 39, -180},
    {68, 88, 0, -165}, {68, 78, 79, -180},
    {78, 88, 0, -210}, {78, 97, 0, -105}, {78, 98, 0, -150},
    {88, 97, 0, -135}, {88, 98, 0, -225},
};

// A king on the edge file at rank 7 whose two squares are each held by an
// own piece or covered by the enemy.
constexpr KingPattern kEdgeKingPatterns[] = {{17, 26, 16, -300}, {97, 86, 96, -300}};

// Exact codes are compared, so promoted silvers, knights and lances do not count.
bool Minor(const EnginePosition* p, int s, int fr) {
  const EnginePieceCode c = CodeSeenFrom(p, s, fr);
  const EnginePieceCode bit = EngineSideBit(s);
  return c == (EKOMA_KI | bit) || c == (EKOMA_GI | bit) || c == (EKOMA_KE | bit) || c == (EKOMA_KY | bit);
}

bool ShutIn(const EnginePosition* p, int s, int fr) {
  int f, r;
  SeenFrom(s, fr, &f, &r);
  return PieceOf(p, s, f, r) || At(p, f, r).direct[s ^ 1] > 0;
}

void KingPatternTerms(const EnginePosition* p, const Kings& kings, int32_t extra[2]) {
  for (int s = 0; s < 2; ++s) {
    if (!kings.on[s]) continue;
    // The king's square is turned to its own side's view to match the tables: side 1 with its king
    // on file 7, rank 1 reads 39.
    const int kf = s == 0 ? kings.file[s] : 10 - kings.file[s];
    const int kr = RelativeRank(s, kings.rank[s]);
    const int king = kf * 10 + kr;
    for (const KingPattern& e : kEdgeKingPatterns) {
      if (e.king == king && ShutIn(p, s, e.a) && ShutIn(p, s, e.b)) extra[s] += e.penalty;
    }
    for (const KingPattern& e : kKingPatterns) {
      if (e.king == king && Minor(p, s, e.a) && (e.b == 0 || Minor(p, s, e.b))) extra[s] += e.penalty;
    }
  }
}

void FlankKingTerms(const EnginePosition* p, const Kings& kings, int32_t extra[2]) {
  for (int s = 0; s < 2; ++s) {
    if (!kings.on[s]) continue;
    const int kf = kings.file[s];
    if (kf >= 4 && kf <= 6) continue;
    // The square diagonally behind the king, toward the centre. For a king on its back rank it
    // lies off the board and nothing is charged.
    const int x = kf <= 3 ? kf + 1 : kf - 1, y = kings.rank[s] - ForwardRankStep(s);
    // The king covers this square itself, so a direct count of 1 means no other own piece does.
    if (IsBoardSquare(x, y) && p->ban[x][y] == PIECE_ID_EMPTY && At(p, x, y).direct[s] == 1) extra[s] -= 50;
  }
}

// ---------------------------------------------------------------------------
// Opening terms

bool RookThreat(const EnginePosition* p, int s) {
  // Either an enemy rook in hand or an enemy rook or dragon inside the side's camp is enough.
  const int o = s ^ 1;
  if (p->mochigoma[o][EKOMA_HI] > 0) return true;
  for (int id = 2; id <= 3; ++id) {
    const KomaRecord& k = p->koma[id];
    if (IsOnBoard(k) && IsOwnedBy(k.code, o) && RelativeRank(s, k.rank) >= 7) return true;
  }
  return false;
}

void KnightHint(const EngineState& st, const EnginePosition* p, int hint, int32_t total[2]) {
  // A knight hint carries just the file; the rank is always 5, and the owner is read from the
  // board.
  const int f = hint - EVAL_HINT_KNIGHT;
  if (f < 1 || f > 9) return;
  const int id = p->ban[f][5];
  if (!IsPiece(id) || EngineKind(p->koma[id].code) != EKOMA_KE) return;
  const int b = EngineOwnerSide(p->koma[id].code), o = b ^ 1, fw = ForwardRankStep(b);
  const int ahead = 5 + fw;
  int before = 0;
  // The charge needs a pawn drop in front that the opponent can make: square empty, no pawn of its
  // own on the file, one in hand, and a drop value above -50.
  if (p->ban[f][ahead] != PIECE_ID_EMPTY || p->fuRank[o][f] != 0 || p->mochigoma[o][EKOMA_FU] == 0 ||
      DropValue(st, p, o, EKOMA_FU, f, ahead, &before) <= -50) {
    return;
  }
  // The knight cannot hold the square with a pawn of its own.
  if (p->fuRank[b][f] == 0 && p->mochigoma[b][EKOMA_FU] > 0 && DropValue(st, p, b, EKOMA_FU, f, ahead, &before) >= -20) {
    return;
  }
  // Nor jump away without loss.
  for (int df : {-1, 1}) {
    // The jump lands on rank 3 or 7, so only the file can run into the wall.
    const int x = f + df, y = 5 + 2 * fw;
    const int there = p->ban[x][y];
    if (!IsPiece(there) && there != PIECE_ID_EMPTY) continue;  // the wall
    if (IsPiece(there) && IsOwnedBy(p->koma[there].code, b)) continue;
    const int kind = there == PIECE_ID_EMPTY ? 0 : EngineKind(p->koma[there].code);
    int gain = 0;
    // One jump that loses less than 100 is escape enough and cancels the charge.
    if (ExchangeValueMaterial(p, b, kind, x, y, id, &gain) > -100) return;
  }
  total[b] -= 100;
}

}  // namespace

int PrincipalSilver(const EnginePosition* p, int side) {
  int kf, kr;
  // The mask rejects any side other than 0 and 1. Without the king there is no distance to rank
  // the silvers by.
  if ((side & ~1) != 0 || !KingSquare(p, side, &kf, &kr)) return -1;
  const EnginePieceCode bit = EngineSideBit(side);
  // 0 means no unpromoted rook on the board. Every silver then gets class 0 and the distance
  // decides.
  int rf = 0;
  for (int id = 2; id <= 3; ++id) {
    if (IsOnBoard(p->koma[id]) && p->koma[id].code == (EKOMA_HI | bit)) rf = p->koma[id].file;
  }
  int best = -1, best_class = 0, best_distance = 0, best_rel = 0;
  for (int id = FirstPieceId[EKOMA_GI]; id < FirstPieceId[EKOMA_GI] + PieceIdCount[EKOMA_GI]; ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsOnBoard(k) || k.code != (EKOMA_GI | bit)) continue;
    const int cls = rf == 0 ? 0 : SilverClass(k.file, kf, rf);
    const int distance = std::abs(k.file - kf) + std::abs(k.rank - kr);
    const int rel = RelativeRank(side, k.rank);
    // Higher class wins, then greater distance from the king, then the rank further back. The
    // comparisons are strict, so a full tie keeps the lower id.
    const bool better = best < 0 || cls > best_class ||
                        (cls == best_class && (distance > best_distance ||
                                               (distance == best_distance && rel > best_rel)));
    if (!better) continue;
    best = id;
    best_class = cls;
    best_distance = distance;
    best_rel = rel;
  }
  return best;
}

// Adds up what the side's pieces lose by standing badly; each term is a deduction or capped at 0,
// so the result is never positive. EvaluatePosition uses it in the opening for a side that
// RookThreat finds under threat.
int EvaluateSideTerms(const EnginePosition* p, int s) {
  if ((s & ~1) != 0) return 0;
  const int o = s ^ 1;
  const Kings kings = FindBothKings(p);
  int32_t sum = 0;
  for (int id = 2; id <= 3; ++id) {
    const KomaRecord& k = p->koma[id];
    if (IsOnBoard(k) && IsOwnedBy(k.code, s) && RelativeRank(s, k.rank) >= 7) sum -= 300;
  }
  for (int id = 4; id <= 5; ++id) {
    const KomaRecord& k = p->koma[id];
    if (IsOnBoard(k) && IsOwnedBy(k.code, s) && RelativeRank(s, k.rank) > 3 && At(p, k.file, k.rank).direct[o] == 0) {
      sum -= 100;
    }
  }
  // The terms below measure distances to the side's own king.
  if (!kings.on[s]) return sum;
  const int kf = kings.file[s], kr = kings.rank[s], fw = ForwardRankStep(s);
  // The constant endgame rows, without the file weight.
  auto own_part = [&](int cls, int f, int r) { return OwnKingValueTable[1][cls][8 + (kr - r) * fw][std::abs(f - kf)]; };
  // Reads the enemy king's square, so callers must first check that this king is on the board.
  auto enemy_part = [&](int cls, int f, int r) {
    return EnemyKingValueTable[1][cls][8 + (r - kings.rank[o]) * fw][std::abs(f - kings.file[o])];
  };
  // The value of a gold or silver by its king distances and its cover.
  auto guard_value = [&](int cls, int f, int r, int piece_value, bool gold) {
    // The larger king part decides. Take piece value 600 and a smaller enemy part: own 470 with
    // cover is within 150 and counts as 600, own 400 with cover stays 400, and an uncovered silver
    // at 400 drops to 360. An uncovered gold drops only when GoldExposed agrees.
    const int own = own_part(cls, f, r), enemy = enemy_part(cls, f, r);
    if (own < enemy) return enemy;
    if (At(p, f, r).direct[s] > 0) return own + 150 >= piece_value ? piece_value : own;
    if (!gold || GoldExposed(p, s, f, r)) return static_cast<int>(own * 0.9);
    return own;
  };
  // Ids below 6 are kings, rooks and bishops, dealt with above or not valued here.
  for (int id = 6; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsOnBoard(k) || !IsOwnedBy(k.code, s)) continue;
    const int kind = EngineKind(k.code);
    const int32_t pv = PieceValue[kind];
    switch (kind) {
      case EKOMA_KI:
        if (kings.on[o]) sum += std::min(0, guard_value(0, k.file, k.rank, pv, true) - pv);
        break;
      case EKOMA_GI: {
        const int rel = RelativeRank(s, k.rank);
        const int rf = s == 0 ? k.file : 10 - k.file;
        // A silver on its home square with an own gold beside it or directly above the square is
        // spared the deduction. For a silver on 39 the gold squares are 49 and 38.
        if (rel == 9 && (rf == 3 || rf == 7)) {
          const int gold_beside = rf == 3 ? 49 : 69, gold_above = rf == 3 ? 38 : 78;
          const EnginePieceCode gold = EKOMA_KI | EngineSideBit(s);
          if (CodeSeenFrom(p, s, gold_beside) == gold || CodeSeenFrom(p, s, gold_above) == gold) break;
        }
        if (kings.on[o]) sum += std::min(0, guard_value(1, k.file, k.rank, pv, false) - pv);
        break;
      }
      case EKOMA_KE:
        if (RelativeRank(s, k.rank) == 9 && std::abs(k.file - kf) > 4) sum -= 250;
        break;
      case EKOMA_KY:
        if (std::abs(k.file - kf) > 5) sum -= 250;
        break;
      case EKOMA_GI | EKOMA_NARI:
      case EKOMA_KE | EKOMA_NARI:
      case EKOMA_KY | EKOMA_NARI:
      case EKOMA_FU | EKOMA_NARI:
        // Promoted small pieces use the gold tables, class 0, and take the better of the two king
        // parts, with no look at cover.
        if (kings.on[o]) sum += std::min(0, std::max(own_part(0, k.file, k.rank), enemy_part(0, k.file, k.rank)) - pv);
        break;
      default: break;
    }
  }
  return sum;
}

int EvaluatePosition(const EngineState& st, const EnginePosition* p, EvaluationHint hint) {
  // A phase outside 0 to 2 is treated as the opening, so the table indexes below stay valid.
  const int phase = st.GamePhase >= 0 && st.GamePhase <= 2 ? st.GamePhase : 0;
  const Kings kings = FindBothKings(p);
  const int t = p->teban & 1, o = t ^ 1;
  int32_t total[2] = {0, 0};
  int32_t extra[2] = {0, 0};
  RookTerms(st, p, phase, kings, total);
  BishopTerms(p, phase, total);
  if (phase != 2) {
    PawnTerms(p, phase, total);
    SilverTerms(st, p, phase, hint, total);
    KnightTerms(p, phase, total);
  }
  if (phase != 0) {
    GoldTerms(st, p, phase, kings, total);
    TokinTerms(p, kings, total);
    ShelterTerms(p, phase, kings, extra);
    if (phase == 2) KingPatternTerms(p, kings, extra);
    FlankKingTerms(p, kings, extra);
  } else {
    for (int s = 0; s < 2; ++s) total[s] += PawnsInHandValue[std::min<int>(p->mochigoma[s][EKOMA_FU], 18)];
    for (int s = 0; s < 2; ++s) {
      if (RookThreat(p, s)) total[s] += EvaluateSideTerms(p, s);
    }
    if (hint >= EVAL_HINT_KNIGHT) KnightHint(st, p, hint, total);
    int f, r;
    // Square 33 from the mover's view is file 3, rank 3 for side 0 and file 7, rank 7 for side 1.
    // An unpromoted enemy rook there, with a bishop in the mover's hand and no direct cover by the
    // mover, is worth 100.
    SeenFrom(t, 33, &f, &r);
    if (p->mochigoma[t][EKOMA_KA] > 0 && Holds(p, f, r, EKOMA_HI, o) && At(p, f, r).direct[t] == 0) total[t] += 100;
  }
  // The result is from the side to move's view: its terms less the opponent's.
  return total[t] + extra[t] - total[o] - extra[o];
}
