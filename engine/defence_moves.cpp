#include "engine/defence_moves.h"

#include <algorithm>
#include <cstdlib>

#include "engine/board_geometry.h"
#include "engine/engine_state.h"
#include "engine/exchange.h"
#include "engine/line_geometry.h"
#include "engine/move_list.h"
#include "engine/stage_moves.h"

namespace {

// Board steps (file, rank) of the king in the order it tries them.
constexpr int kKingSteps[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// Squares from which a hand gold or silver attacks the target: (file step,
// rank step toward the opponent), files on the board.
constexpr int kGoldDropSquares[6][2] = {{0, -1}, {-1, -1}, {-1, 0}, {0, 1}, {1, 0}, {1, -1}};
constexpr int kSilverDropSquares[5][2] = {{0, -1}, {-1, -1}, {-1, 1}, {1, 1}, {1, -1}};

// True when a piece of the kind (code without owner bits) of side attacks
// (to_file, to_rank) from (file, rank) by a single step.
bool StepAttacks(int kind, int side, int file, int rank, int to_file, int to_rank) {
  const int fs = to_file - file, rs = to_rank - rank;
  const PieceMoveRow& row = PieceMoveTable[kind & 0x1F];
  for (int i = 0; i < row.count; ++i) {
    const PieceMove& m = row.moves[i];
    if (m.file_step == fs && (side == 0 ? -m.forward : m.forward) == rs) return true;
  }
  return false;
}

// True when every cell strictly between the two squares (on one line) is
// empty.
bool LineClear(const EnginePosition* p, int f0, int r0, int f1, int r1) {
  const int fs = Sign(f1 - f0), rs = Sign(r1 - r0);
  for (int f = f0 + fs, r = r0 + rs; f != f1 || r != r1; f += fs, r += rs) {
    if (!IsBoardSquare(f, r) || p->ban[f][r] != PIECE_ID_EMPTY) return false;
  }
  return true;
}

bool OnOneDiagonal(int f0, int r0, int f1, int r1) {
  return (f0 != f1 || r0 != r1) && std::abs(f0 - f1) == std::abs(r0 - r1);
}

// The exception of the pawn drop on the side's relative (8,8).
bool PawnDropExcepted(const EnginePosition* p, int s, int file, int rank, int depth) {
  if (RelativeFile(s, file) != 8 || RelativeRank(s, rank) != 8) return false;
  const int o = s ^ 1;
  if (p->mochigoma[o][EKOMA_KA] > 0 && TotalCount(p, s, file, rank) <= 1 && depth <= 2) return true;
  return IsPlain(CellCode(p, RelativeFile(s, 9), RelativeRank(s, 9)), s, EKOMA_KA) && depth <= 5;
}

class DefenceGenerator {
 public:
  DefenceGenerator(const EngineState& state, const EnginePosition* p, int file, int rank, int depth, bool first_only,
                   EngineMove* buffer, int capacity)
      : state_(state), p_(p), s_(p->teban), o_(p->teban ^ 1), fwd_(ForwardRankStep(p->teban)), qf_(file),
        qr_(rank), depth_(depth), first_only_(first_only), out_(p, buffer, capacity) {}

  int Run() {
    if (!IsBoardSquare(qf_, qr_)) return 0;
    BoardMoves();
    RankFiveSupport();
    Drops();
    Unmask();
    return out_.count();
  }

 private:
  // The board move of the piece id; never onto a side's own piece or a king.
  // Returns true when it was written.
  bool Move(int id, int to_file, int to_rank, int nari) {
    const EnginePieceCode there = CellCode(p_, to_file, to_rank);
    if (!IsBoardSquare(to_file, to_rank) || IsOwnedBy(there, s_) || EngineBaseKind(there) == EKOMA_OU) return false;
    return out_.Board(id, to_file, to_rank, nari);
  }

  // A board move of steps 2 to 6: in first-only mode a move onto a square
  // that the opponent does not attack directly ends the board moves.
  bool MoveEnds(int id, int to_file, int to_rank, int nari) {
    if (!Move(id, to_file, to_rank, nari)) return false;
    return first_only_ && DirectCount(p_, o_, to_file, to_rank) == 0;
  }

  bool Drop(int kind, int to_file, int to_rank) {
    if (!IsEmptySquare(p_, to_file, to_rank)) return false;
    if (!out_.Drop(kind, to_file, to_rank)) return false;
    dropped_ = true;
    return true;
  }

  bool DropsDone() const { return (first_only_ && dropped_) || out_.full(); }

  void BoardMoves() {
    if (PawnPush()) return;
    if (GoldsAndSilvers()) return;
    if (Rooks()) return;
    if (Bishops()) return;
    if (Knights()) return;
    King();
  }

  // Step 1; true when first-only mode ends the board moves.
  bool PawnPush() {
    const int bf = qf_, br = qr_ - fwd_;
    if (!IsEmptySquare(p_, bf, br) || InZone(s_, br)) return false;
    const int pr = br - fwd_;
    if (!IsBoardSquare(bf, pr) || !IsPlain(CellCode(p_, bf, pr), s_, EKOMA_FU)) return false;
    return MoveEnds(p_->ban[bf][pr], bf, br, 0);
  }

  // Step 2.
  bool GoldsAndSilvers() {
    for (int f = qf_ - 2; f <= qf_ + 2; ++f) {
      for (int r = qr_ - 2; r <= qr_ + 2; ++r) {
        if (!IsBoardSquare(f, r) || (f == qf_ && r == qr_)) continue;
        const EnginePieceCode code = p_->koma[p_->ban[f][r]].code;
        if (!IsPieceOf(code, s_)) continue;
        const int kind = EngineKind(code);
        const int base = EngineBaseKind(code);
        const bool promoted = (code & EKOMA_NARI) != 0;
        const int id = p_->ban[f][r];
        if (base == EKOMA_GI && !promoted) {
          // Promoting steps after which the promoted silver attacks the square.
          for (int pass = 0; pass < 2; ++pass) {
            const PieceMoveRow& row = PieceMoveTable[EKOMA_GI];
            for (int i = 0; i < row.count; ++i) {
              const int tf = f + row.moves[i].file_step;
              const int tr = r + (s_ == 0 ? -row.moves[i].forward : row.moves[i].forward);
              if (!IsBoardSquare(tf, tr)) continue;
              if (pass == 0) {
                if (!CanPromoteMove(code, s_, r, tr)) continue;
                if (!StepAttacks(EKOMA_GI | EKOMA_NARI, s_, tf, tr, qf_, qr_)) continue;
              } else if (!StepAttacks(EKOMA_GI, s_, tf, tr, qf_, qr_)) {
                continue;
              }
              if (IsOwnedBy(CellCode(p_, tf, tr), s_) || !IsSafeSquare(p_, s_, tf, tr, 22)) continue;
              if (MoveEnds(id, tf, tr, pass == 0 ? 1 : 0)) return true;
            }
          }
        } else if (base == EKOMA_KI || (promoted && (base == EKOMA_GI || base == EKOMA_KE || base == EKOMA_KY ||
                                                      base == EKOMA_FU))) {
          const PieceMoveRow& row = PieceMoveTable[kind];
          for (int i = 0; i < row.count; ++i) {
            const int tf = f + row.moves[i].file_step;
            const int tr = r + (s_ == 0 ? -row.moves[i].forward : row.moves[i].forward);
            if (!IsBoardSquare(tf, tr) || !StepAttacks(kind, s_, tf, tr, qf_, qr_)) continue;
            if (IsOwnedBy(CellCode(p_, tf, tr), s_) || !IsSafeSquare(p_, s_, tf, tr, 22)) continue;
            if (MoveEnds(id, tf, tr, 0)) return true;
          }
        }
      }
    }
    return false;
  }

  // Step 3.
  bool Rooks() {
    for (int id = FirstPieceId[EKOMA_HI]; id < FirstPieceId[EKOMA_HI] + PieceIdCount[EKOMA_HI]; ++id) {
      const KomaRecord& k = p_->koma[id];
      if (!IsBoardSquare(k.file, k.rank) || !IsPieceOf(k.code, s_)) continue;
      if (k.file == qf_ || k.rank == qr_) continue;
      const int corners[2][2] = {{qf_, k.rank}, {k.file, qr_}};
      for (const auto& c : corners) {
        if (!IsEmptySquare(p_, c[0], c[1])) continue;
        if (!LineClear(p_, k.file, k.rank, c[0], c[1]) || !IsSafeSquare(p_, s_, c[0], c[1], 14)) continue;
        if (!LineClear(p_, c[0], c[1], qf_, qr_)) continue;
        if (MoveEnds(id, c[0], c[1], CanPromoteMove(k.code, s_, k.rank, c[1]) ? 1 : 0)) return true;
      }
    }
    return false;
  }

  // Step 4.
  bool Bishops() {
    for (int id = FirstPieceId[EKOMA_KA]; id < FirstPieceId[EKOMA_KA] + PieceIdCount[EKOMA_KA]; ++id) {
      const KomaRecord& k = p_->koma[id];
      if (!IsBoardSquare(k.file, k.rank) || !IsPieceOf(k.code, s_)) continue;
      const bool same_colour = ((k.file + k.rank) & 1) == ((qf_ + qr_) & 1);
      if (same_colour && OnOneDiagonal(k.file, k.rank, qf_, qr_)) {
        if (OpenDiagonal(k)) return true;
      } else if (same_colour) {
        BoardSquare cross[2];
        const int n = DiagonalCrossingSquares(k.file, k.rank, qf_, qr_, cross);
        for (int i = 0; i < n; ++i) {
          const int xf = cross[i].file, xr = cross[i].rank;
          if (!LineClear(p_, k.file, k.rank, xf, xr) || !LineClear(p_, xf, xr, qf_, qr_)) continue;
          if (!IsSafeSquare(p_, s_, xf, xr, 14)) continue;
          if (MoveEnds(id, xf, xr, CanPromoteMove(k.code, s_, k.rank, xr) ? 1 : 0)) return true;
        }
      } else if (EngineKind(k.code) == (EKOMA_KA | EKOMA_NARI)) {
        if (HorseBeside(id, k)) return true;
      }
    }
    return false;
  }

  // Step 4, a bishop on a diagonal through the square: the own pawn that
  // blocks it steps forward.
  bool OpenDiagonal(const KomaRecord& k) {
    const int fs = Sign(qf_ - k.file), rs = Sign(qr_ - k.rank);
    int f = k.file + fs, r = k.rank + rs;
    while ((f != qf_ || r != qr_) && p_->ban[f][r] == PIECE_ID_EMPTY) {
      f += fs;
      r += rs;
    }
    if (f == qf_ && r == qr_) return false;
    if (!IsPlain(p_->koma[p_->ban[f][r]].code, s_, EKOMA_FU)) return false;
    const int ar = r + fwd_;
    if (!IsEmptySquare(p_, f, ar) || InZone(s_, ar)) return false;
    if (!LineClear(p_, f, r, qf_, qr_)) return false;
    return MoveEnds(p_->ban[f][r], f, ar, 0);
  }

  // Step 4, a horse on the other colour on a diagonal next to one of the
  // square's diagonals.
  bool HorseBeside(int id, const KomaRecord& k) {
    const int df = k.file - qf_, dr = k.rank - qr_;
    if (std::abs(df) + std::abs(dr) == 1) return false;
    // The horse's diagonal parallel to one of the square's: file + rank (or
    // file - rank) one off the square's.
    int sf = 0, sr = 0;  // the orthogonal step from the square onto the horse's diagonal
    if (std::abs(df + dr) == 1) {
      sf = df + dr;  // file + rank one off: neighbours (qf + d, qr) and (qf, qr + d)
      sr = df + dr;
      const BoardSquare near[2] = {{qf_ + sf, qr_}, {qf_, qr_ + sr}};
      if (NearSquares(id, k, near)) return true;
      // Orthogonal horse steps landing on the square's file + rank diagonal.
      const BoardSquare steps[2] = {{k.file - sf, k.rank}, {k.file, k.rank - sr}};
      return HorseSteps(id, steps);
    }
    if (std::abs(df - dr) == 1) {
      const int d = df - dr;  // file - rank one off: neighbours (qf + d, qr) and (qf, qr - d)
      const BoardSquare near[2] = {{qf_ + d, qr_}, {qf_, qr_ - d}};
      if (NearSquares(id, k, near)) return true;
      const BoardSquare steps[2] = {{k.file - d, k.rank}, {k.file, k.rank + d}};
      return HorseSteps(id, steps);
    }
    return false;
  }

  bool NearSquares(int id, const KomaRecord& k, const BoardSquare near[2]) {
    for (int i = 0; i < 2; ++i) {
      const int tf = near[i].file, tr = near[i].rank;
      if (!IsBoardSquare(tf, tr) || !OnOneDiagonal(k.file, k.rank, tf, tr)) continue;
      if (!LineClear(p_, k.file, k.rank, tf, tr) || !IsSafeSquare(p_, s_, tf, tr, 14)) continue;
      if (MoveEnds(id, tf, tr, 0)) return true;
    }
    return false;
  }

  bool HorseSteps(int id, const BoardSquare steps[2]) {
    for (int i = 0; i < 2; ++i) {
      const int tf = steps[i].file, tr = steps[i].rank;
      if (!IsEmptySquare(p_, tf, tr) || (tf == qf_ && tr == qr_)) continue;
      if (!OnOneDiagonal(tf, tr, qf_, qr_) || !LineClear(p_, tf, tr, qf_, qr_)) continue;
      if (!IsSafeSquare(p_, s_, tf, tr, 14)) continue;
      if (MoveEnds(id, tf, tr, 0)) return true;
    }
    return false;
  }

  // Step 5.
  bool Knights() {
    const int r4 = qr_ - 4 * fwd_, r2 = qr_ - 2 * fwd_;
    if (r4 < 1 || r4 > 9) return false;
    // (source file, target file) pairs; sources past the board are skipped.
    const int jumps[4][2] = {{qf_ - 2, qf_ - 1}, {qf_ + 2, qf_ + 1}, {qf_, qf_ - 1}, {qf_, qf_ + 1}};
    for (const auto& j : jumps) {
      if (!IsBoardSquare(j[0], r4) || !IsBoardSquare(j[1], r2)) continue;
      if (!IsPlain(CellCode(p_, j[0], r4), s_, EKOMA_KE)) continue;
      if (!IsEmptySquare(p_, j[1], r2) || IsPlain(CellCode(p_, j[1], r2 + fwd_), o_, EKOMA_FU)) continue;
      if (TotalCount(p_, s_, j[1], r2) < 2 && DirectCount(p_, o_, j[1], r2) > 0) continue;
      if (MoveEnds(p_->ban[j[0]][r4], j[1], r2, 0)) return true;
    }
    return false;
  }

  // Step 6.
  void King() {
    int kf, kr;
    if (!KingSquare(p_, s_, &kf, &kr)) return;
    const int dist = Chebyshev(kf, kr, qf_, qr_);
    if (dist > 2 || dist == 1) return;
    for (const auto& st : kKingSteps) {
      const int tf = kf + st[0], tr = kr + st[1];
      if (!IsEmptySquare(p_, tf, tr)) continue;
      if (Chebyshev(tf, tr, qf_, qr_) != 1) continue;
      if (TotalCount(p_, o_, tf, tr) != 0) continue;
      if (!Move(s_, tf, tr, 0)) continue;
      if (first_only_) return;
    }
  }

  // Step 7.
  void RankFiveSupport() {
    if (state_.GamePhase != 0 && state_.GamePhase != 1) return;
    if (qr_ != 5) return;
    const int rf = RelativeFile(s_, qf_);
    const EnginePieceCode on_q = CellCode(p_, qf_, qr_);
    const bool pawn_here = IsPlain(on_q, s_, EKOMA_FU);
    const bool pawn_behind = on_q == KomaNASHI && IsPlain(RelativeCode(p_, s_, rf, 6), s_, EKOMA_FU);
    if (!pawn_here && !pawn_behind) return;
    if (!IsPlain(RelativeCode(p_, s_, rf, 4), o_, EKOMA_FU)) return;
    EnginePieceCode first = KomaNASHI;
    for (int rr = 3; rr >= 1 && first == KomaNASHI; --rr) first = RelativeCode(p_, s_, rf, rr);
    if (!IsPlain(first, o_, EKOMA_HI)) return;
    for (int df = 1; df >= -1; --df) {
      const int tf = RelativeFile(s_, rf + df), tr = RelativeRank(s_, 7);
      if (!IsEmptySquare(p_, tf, tr)) continue;
      const AttackRecord& rec = p_->attack[SquareIndex(tf, tr)];
      for (int i = 0; i < rec.direct[s_]; ++i) {
        const int id = rec.ids[s_][i];
        const EnginePieceCode code = p_->koma[id].code;
        if (IsPlain(code, s_, EKOMA_KI) || IsPlain(code, s_, EKOMA_GI)) Move(id, tf, tr, 0);
      }
    }
  }

  // Step 8.
  void Drops() {
    const int bf = qf_, br = qr_ - fwd_;
    const bool below_on_board = IsBoardSquare(bf, br);
    // 8.1 pawn
    if (below_on_board && p_->mochigoma[s_][EKOMA_FU] > 0 && IsEmptySquare(p_, bf, br) && p_->fuRank[s_][qf_] == 0 &&
        !PawnDropExcepted(p_, s_, bf, br, depth_)) {
      Drop(EKOMA_FU, bf, br);
    }
    if (DropsDone()) return;
    // 8.2 lances
    if (below_on_board && p_->mochigoma[s_][EKOMA_KY] > 0 && IsEmptySquare(p_, bf, br)) {
      const bool no_pawn_drop = p_->mochigoma[s_][EKOMA_FU] == 0 || p_->fuRank[s_][qf_] != 0;
      for (int xr = br; IsEmptySquare(p_, bf, xr); xr -= fwd_) {
        if (xr == br && !no_pawn_drop) continue;
        const int nr = xr - fwd_;
        // Past the last rank lies the wall, which counts as occupied.
        const bool blocked = !IsBoardSquare(bf, nr) || p_->ban[bf][nr] != PIECE_ID_EMPTY || TotalCount(p_, o_, bf, nr) > 0;
        if (!blocked) continue;
        if (DirectCount(p_, s_, bf, xr) == 0 && DirectCount(p_, o_, bf, xr) > 0) continue;
        Drop(EKOMA_KY, bf, xr);
        if (DropsDone()) return;
      }
    }
    // 8.3 knights
    const int r2 = qr_ - 2 * fwd_;
    if (p_->mochigoma[s_][EKOMA_KE] > 0 && r2 >= 1 && r2 <= 9) {
      for (int tf : {qf_ - 1, qf_ + 1}) {
        if (!IsEmptySquare(p_, tf, r2) || IsPlain(CellCode(p_, tf, r2 + fwd_), o_, EKOMA_FU)) continue;
        if (DirectCount(p_, s_, tf, r2) == 0 && DirectCount(p_, o_, tf, r2) > 0) continue;
        Drop(EKOMA_KE, tf, r2);
        if (DropsDone()) return;
      }
    }
    // 8.4 golds, then silvers
    for (int kind : {static_cast<int>(EKOMA_KI), static_cast<int>(EKOMA_GI)}) {
      if (p_->mochigoma[s_][kind] == 0) continue;
      const int n = kind == EKOMA_KI ? 6 : 5;
      for (int i = 0; i < n; ++i) {
        const int* sq = kind == EKOMA_KI ? kGoldDropSquares[i] : kSilverDropSquares[i];
        const int tf = qf_ + sq[0], tr = qr_ + sq[1] * fwd_;
        if (!IsEmptySquare(p_, tf, tr)) continue;
        if (DirectCount(p_, o_, tf, tr) > 0 &&
            !(CheapestAttacker(p_, o_, tf, tr) < 22 && TotalCount(p_, s_, tf, tr) > 0)) {
          continue;
        }
        Drop(kind, tf, tr);
        if (DropsDone()) return;
      }
    }
    // 8.5 bishop
    if (p_->mochigoma[s_][EKOMA_KA] > 0 && BishopDropAllowed()) {
      for (int dir = 4; dir <= 7; ++dir) {
        if (LineDrop(EKOMA_KA, dir, true)) {
          if (DropsDone()) return;
        }
      }
    }
    // 8.6 rook
    if (p_->mochigoma[s_][EKOMA_HI] > 0 && p_->mochigoma[s_][EKOMA_KI] == 0 && p_->mochigoma[s_][EKOMA_GI] == 0) {
      for (int dir = 0; dir <= 3; ++dir) {
        if (LineDrop(EKOMA_HI, dir, false)) break;
      }
    }
  }

  bool BishopDropAllowed() const {
    const EnginePieceCode on_q = CellCode(p_, qf_, qr_);
    const bool pawn_on_q = EngineKind(on_q) == EKOMA_FU && on_q != KomaNASHI;
    if (pawn_on_q && depth_ < 5) return false;
    if (pawn_on_q && DirectCount(p_, o_, qf_, qr_) > 0) {
      const int id = CheapestAttacker(p_, o_, qf_, qr_);
      const KomaRecord& a = p_->koma[id];
      if (EngineKind(a.code) == (EKOMA_HI | EKOMA_NARI)) return false;
      const int rr = RelativeRank(s_, a.rank);
      if (EngineKind(a.code) == EKOMA_HI && rr >= 7 && rr <= 9) return false;
    }
    return true;
  }

  // The drop of 8.5 or 8.6 along one direction from the square: walking
  // back from the line's far end (the first piece or the edge), the first
  // square the opponent does not attack at all. True when it was written.
  bool LineDrop(int kind, int dir, bool bishop) {
    const int fs = RayDirections[dir][0], rs = RayDirections[dir][1];
    int f = qf_, r = qr_;
    while (IsEmptySquare(p_, f + fs, r + rs)) {
      f += fs;
      r += rs;
    }
    // (f, r) is the last empty square of the walk (the square itself when
    // the next cell is occupied or the edge); walk back toward the square.
    for (; f != qf_ || r != qr_; f -= fs, r -= rs) {
      if (bishop && depth_ <= 2 && RelativeRank(s_, r) == 8 &&
          (RelativeFile(s_, f) == 1 || RelativeFile(s_, f) == 9)) {
        continue;
      }
      if (TotalCount(p_, o_, f, r) != 0) continue;
      return Drop(kind, f, r);
    }
    return false;
  }

  // Step 9.
  void Unmask() {
    if (out_.full()) return;
    int f = qf_, r = qr_ - fwd_;
    while (IsEmptySquare(p_, f, r)) r -= fwd_;
    if (!IsBoardSquare(f, r)) return;
    const int bishop = p_->ban[f][r];
    if (!IsPlain(p_->koma[bishop].code, s_, EKOMA_KA)) return;
    int r2 = r - fwd_;
    while (IsEmptySquare(p_, f, r2)) r2 -= fwd_;
    if (!IsBoardSquare(f, r2)) return;
    const EnginePieceCode behind = p_->koma[p_->ban[f][r2]].code;
    if (!IsPlain(behind, s_, EKOMA_HI) && !IsPlain(behind, s_, EKOMA_KY)) return;
    const int rf = RelativeFile(s_, f);
    for (int df : {1, -1}) {
      const int tf = RelativeFile(s_, rf + df), tr = r - fwd_;
      if (!IsEmptySquare(p_, tf, tr)) continue;
      Move(bishop, tf, tr, InZone(s_, r) ? 1 : 0);
    }
  }

  const EngineState& state_;
  const EnginePosition* p_;
  const int s_, o_, fwd_;
  const int qf_, qr_;
  const int depth_;
  const bool first_only_;
  StageWriter out_;
  bool dropped_ = false;
};

// K1 and K2 of the king-threat replies: the cheapest kind in hand, and with
// a pawn as K1 the most valuable other kind; 0 for none.
void HandKinds(const EnginePosition* p, int s, int* k1, int* k2) {
  static constexpr int kCheapFirst[7] = {EKOMA_FU, EKOMA_KY, EKOMA_KE, EKOMA_GI, EKOMA_KI, EKOMA_KA, EKOMA_HI};
  *k1 = 0;
  *k2 = 0;
  for (int kind : kCheapFirst) {
    if (p->mochigoma[s][kind] > 0) {
      *k1 = kind;
      break;
    }
  }
  if (*k1 != EKOMA_FU) return;
  for (int i = 6; i >= 1; --i) {
    if (p->mochigoma[s][kCheapFirst[i]] > 0) {
      *k2 = kCheapFirst[i];
      return;
    }
  }
}

bool IsLineAttacker(EnginePieceCode code) {
  const int kind = EngineKind(code);
  return kind == EKOMA_HI || kind == EKOMA_KA || kind == EKOMA_KY || kind == (EKOMA_HI | EKOMA_NARI) ||
         kind == (EKOMA_KA | EKOMA_NARI);
}

// The square takes part in the king-threat replies (its owner and kind).
bool IsReplySquare(const EnginePosition* p, int s, int file, int rank) {
  const EnginePieceCode code = p->koma[p->ban[file][rank]].code;
  if (code == KomaNASHI) return RelativeRank(s, rank) >= 7;
  if (!IsPieceOf(code, s)) return false;
  const int base = EngineBaseKind(code);
  if (base == EKOMA_KE || base == EKOMA_KY || base == EKOMA_FU || base == EKOMA_OU) return true;
  return !IsPlain(CellCode(p, file, rank + ForwardRankStep(s)), s ^ 1, EKOMA_FU);
}

}  // namespace

int GenerateDefenceMoves(const EngineState& state, const EnginePosition* position, int file, int rank,
                         int remaining_depth, int first_only, EngineMove* buffer, int capacity) {
  DefenceGenerator gen(state, position, file, rank, remaining_depth, first_only != 0, buffer, capacity);
  return gen.Run();
}

int GenerateKingThreatReplies(EngineState& state, const EnginePosition* position, int* count_out,
                              int remaining_depth, EngineMove* buffer, int capacity) {
  const EnginePosition* p = position;
  const int s = p->teban, o = s ^ 1;
  if (buffer == nullptr || capacity < 0) capacity = 0;
  int k1, k2;
  HandKinds(p, s, &k1, &k2);
  int n = 0;
  for (int xf = 1; xf <= 9; ++xf) {
    for (int xr = 1; xr <= 9; ++xr) {
      if (!IsReplySquare(p, s, xf, xr)) continue;
      const AttackRecord& rec = p->attack[SquareIndex(xf, xr)];
      if (rec.total[o] == 0 || !IsNewlyAttacked(state, s, xf, xr)) continue;
      // An x-ray attacker cannot open the exchange.
      if (rec.direct[o] == 0) continue;
      int first_gain = 0;
      const EnginePieceCode on_x = p->koma[p->ban[xf][xr]].code;
      const int k0 = on_x == KomaNASHI ? 0 : EngineKind(on_x);
      const int v = ExchangeValue(state, p, o, k0, xf, xr, rec.ids[o][0], &first_gain);
      if (v < 100) continue;
      n += GenerateDefenceMoves(state, p, xf, xr, remaining_depth, 1, buffer + n, capacity - n);
      StageWriter out(p, buffer + n, capacity - n);
      for (int i = 0; i < rec.total[o]; ++i) {
        const KomaRecord& a = p->koma[rec.ids[o][i]];
        if (!IsLineAttacker(a.code)) continue;
        const int df = xf - a.file, dr = xr - a.rank;
        if (df != 0 && dr != 0 && std::abs(df) != std::abs(dr)) continue;
        const int fs = Sign(df), rs = Sign(dr);
        for (int yf = a.file + fs, yr = a.rank + rs; yf != xf || yr != xr; yf += fs, yr += rs) {
          if (p->ban[yf][yr] != PIECE_ID_EMPTY || DirectCount(p, s, yf, yr) == 0) continue;
          int kind = k1;
          if (kind == EKOMA_FU && p->fuRank[s][yf] != 0) kind = k2;
          if (kind != 0 && !IsDeadEnd(kind, s, yr) && !PawnDropExcepted(p, s, yf, yr, remaining_depth)) {
            out.Drop(kind, yf, yr);
          }
          if (TotalCount(p, s, yf, yr) >= 2) {
            const int id = CheapestAttacker(p, s, yf, yr);
            const KomaRecord& d = p->koma[id];
            out.Board(id, yf, yr, CanPromoteMove(d.code, s, d.rank, yr) ? 1 : 0);
          }
        }
      }
      n += out.count();
    }
  }
  if (count_out != nullptr) *count_out = n;
  return RemoveDuplicatesKeepOrder(state.StageDuplicates, buffer, n);
}
