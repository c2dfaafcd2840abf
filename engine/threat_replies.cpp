/*
 * Generates moves that take a threatened piece out of danger or make room and support around it,
 * for the side to move. Escapes are chosen by piece kind from the attack counts; other builders
 * move a bishop to its other diagonal, put a rook or bishop on an attacking line, or clear own
 * pieces out of another piece's way. All of them append through a StageWriter and stop early when
 * it is full, so the number written can be smaller than the number found. The last entry point
 * scans the side's pieces, sends the endangered ones through the same escape code, and at greater
 * depth adds moves around a pressed king.
 */
#include "engine/threat_replies.h"

#include <algorithm>
#include <cstdlib>

#include "engine/board_geometry.h"
#include "engine/engine_state.h"
#include "engine/exchange.h"
#include "engine/move_generation.h"
#include "engine/move_list.h"
#include "engine/stage_moves.h"

namespace {

// (file step, step toward the enemy camp).
struct ForwardStep {
  int8_t file_step;
  int8_t forward;
};
// The forward part is multiplied by ForwardRankStep before use, so one table serves both sides.
// The order is the order in which moves are written.
constexpr ForwardStep kSilverSteps[5] = {{0, 1}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
constexpr ForwardStep kGoldSteps[6] = {{0, 1}, {1, 1}, {1, 0}, {0, -1}, {-1, 0}, {-1, 1}};
constexpr ForwardStep kKnightSteps[2] = {{-1, 2}, {1, 2}};

// A target a move may take: on the board, not the side's own piece, not a
// king.
bool IsOpenTarget(const EnginePosition* p, int s, int f, int r) {
  if (!IsBoardSquare(f, r)) return false;
  const EnginePieceCode code = CellCode(p, f, r);
  return !IsOwnedBy(code, s) && EngineKind(code) != EKOMA_OU;
}

bool IsGoldLike(int kind) {
  return kind == EKOMA_KI || kind == (EKOMA_GI | EKOMA_NARI) || kind == (EKOMA_KE | EKOMA_NARI) ||
         kind == (EKOMA_KY | EKOMA_NARI) || kind == (EKOMA_FU | EKOMA_NARI);
}

// ---------------------------------------------------------------------------
// Escapes

class Escape {
 public:
  Escape(const EnginePosition* p, int f, int r, int depth, bool first_only, int ef, int er, StageWriter* out)
      : p_(p), s_(p->teban), o_(p->teban ^ 1), f_(f), r_(r), depth_(depth), first_only_(first_only), ef_(ef),
        er_(er), out_(out) {}

  void Run() {
    const int id = p_->ban[f_][r_];
    id_ = id;
    const EnginePieceCode code = p_->koma[id].code;
    const int kind = EngineKind(code);
    switch (kind) {
      case EKOMA_HI:
      case EKOMA_HI | EKOMA_NARI: Rook(kind); break;
      case EKOMA_KA:
      case EKOMA_KA | EKOMA_NARI: Bishop(kind); break;
      case EKOMA_KE: Knight(); break;
      case EKOMA_KY: Lance(); break;
      case EKOMA_FU: Pawn(); break;
      case EKOMA_GI: Silver(); break;
      default:
        if (IsGoldLike(kind) || kind == EKOMA_OU) GoldSteps(kind == EKOMA_OU);
        break;
    }
  }

 private:
  enum Axis { kNone, kRank, kFile };

  // Board files start at 1, so an excluded file of 0 switches the exclusion off.
  bool Excluded(int f, int r) const { return ef_ != 0 && f == ef_ && r == er_; }
  bool Unattacked(int f, int r) const { return DirectCount(p_, o_, f, r) == 0; }
  bool Write(int f, int r, int nari) { return out_->Board(id_, f, r, nari); }

  // Finds the line on which a rook, dragon or lance hits the piece, because fleeing along it stays
  // in the line of fire. A plain rook not on the same rank must be on the same file: one at (2, 8)
  // against (2, 4) gives kFile. A dragon attacking by a diagonal step fits neither test, so the
  // search goes on to the next attacker.
  Axis AttackAxis() const {
    const AttackRecord& rec = p_->attack[SquareIndex(f_, r_)];
    for (int i = 0; i < rec.direct[o_]; ++i) {
      const KomaRecord& a = p_->koma[rec.ids[o_][i]];
      const int kind = EngineKind(a.code);
      if (kind == EKOMA_HI) return a.rank == r_ ? kRank : kFile;
      if (kind == EKOMA_KY) return kFile;
      if (kind == (EKOMA_HI | EKOMA_NARI)) {
        if (a.rank == r_) return kRank;
        if (a.file == f_) return kFile;
      }
    }
    return kNone;
  }

  // The first piece met walking from (f, r) toward the side's own camp.
  EnginePieceCode FirstBehind(int f, int r) const {
    const int back = -ForwardRankStep(s_);
    for (int y = r + back; IsBoardSquare(f, y); y += back) {
      if (p_->ban[f][y] != PIECE_ID_EMPTY) return CellCode(p_, f, y);
    }
    return KomaNASHI;
  }

  void Rook(int kind) {
    const bool plain = kind == EKOMA_HI;
    const Axis axis = AttackAxis();
    // Sideways moves keep the rank and a backward move cannot enter the zone from outside, so the
    // starting rank alone decides promotion for (a) and (b).
    const int nari_here = plain && InZone(s_, r_) ? 1 : 0;
    // One square without a direct attack is enough here and ends the method. When neither (a) nor
    // (b) finds one, the full scan below still runs.
    if (first_only_) {
      // (a) Along the rank, left first, onto the first quiet square.
      if (axis != kRank) {
        for (int step : {-1, 1}) {
          for (int x = f_ + step; IsEmptySquare(p_, x, r_); x += step) {
            if (Excluded(x, r_) || !Unattacked(x, r_)) continue;
            // Outside the zone a plain rook is not put on a file where the first piece behind it
            // would be its own pawn, which would cut off its retreat.
            if (plain && !InZone(s_, r_) && IsPlain(FirstBehind(x, r_), s_, EKOMA_FU)) continue;
            Write(x, r_, nari_here);
            return;
          }
        }
      }
      // (b) Backward: from the far end of the file toward the rook.
      if (axis != kFile) {
        const int back = -ForwardRankStep(s_);
        int end = r_ + back;
        while (IsEmptySquare(p_, f_, end)) end += back;
        // end is the first square behind that is not empty. With back = 1, the rook on rank 4 and
        // end = 8, the order is 7, 6, 5. If the square directly behind is occupied, y starts at r_
        // and the loop does nothing.
        for (int y = end - back; y != r_; y -= back) {
          if (Excluded(f_, y) || !Unattacked(f_, y)) continue;
          Write(f_, y, nari_here);
          return;
        }
      }
    }
    for (int d = 0; d < 4 && !out_->full(); ++d) {
      const bool along_rank = d == 0 || d == 2;
      // Directions 0 and 2 run along the rank, the other two along the file; the pair on the
      // attacker's line is left out.
      if ((axis == kRank && along_rank) || (axis == kFile && !along_rank)) continue;
      const int fs = RayDirections[d][0], rs = RayDirections[d][1];
      for (int x = f_ + fs, y = r_ + rs; IsEmptySquare(p_, x, y); x += fs, y += rs) {
        if (Excluded(x, y) || !IsSafeSquare(p_, s_, x, y, 14)) continue;
        Write(x, y, plain && (InZone(s_, r_) || InZone(s_, y)) ? 1 : 0);
        // Squares that pass IsSafeSquare while under direct attack are written on the way. The
        // first unattacked one ends just this ray, so several directions can still contribute with
        // first_only set.
        if (first_only_ && Unattacked(x, y)) break;
      }
    }
    if (plain) return;
    static constexpr int8_t kDiagonal[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (const auto& st : kDiagonal) {
      const int x = f_ + st[0], y = r_ + st[1];
      // The rays above cover empty squares, whereas these extra one-step moves of the dragon may
      // also capture.
      if (!IsOpenTarget(p_, s_, x, y) || Excluded(x, y) || !IsSafeSquare(p_, s_, x, y, 14)) continue;
      Write(x, y, 0);
      if (first_only_ && Unattacked(x, y)) return;
    }
  }

  void Bishop(int kind) {
    const bool plain = kind == EKOMA_KA;
    const EnginePieceCode code = p_->koma[id_].code;
    for (int d = 4; d < 8 && !out_->full(); ++d) {
      const int fs = RayDirections[d][0], rs = RayDirections[d][1];
      for (int x = f_ + fs, y = r_ + rs; IsEmptySquare(p_, x, y); x += fs, y += rs) {
        if (Excluded(x, y) || !IsSafeSquare(p_, s_, x, y, 14)) continue;
        // Both ranks are passed because a move that leaves the promotion zone may promote as well
        // as one that enters it.
        Write(x, y, plain && CanPromoteMove(code, s_, r_, y) ? 1 : 0);
        if (first_only_ && Unattacked(x, y)) break;
      }
    }
    if (plain) return;
    static constexpr int8_t kOrthogonal[4][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
    for (const auto& st : kOrthogonal) {
      const int x = f_ + st[0], y = r_ + st[1];
      if (!IsOpenTarget(p_, s_, x, y) || Excluded(x, y) || !IsSafeSquare(p_, s_, x, y, 14)) continue;
      Write(x, y, 0);
      if (first_only_ && Unattacked(x, y)) return;
    }
  }

  void Knight() {
    const int fwd = ForwardRankStep(s_);
    for (const ForwardStep& st : kKnightSteps) {
      const int x = f_ + st.file_step, y = r_ + st.forward * fwd;
      if (!IsOpenTarget(p_, s_, x, y)) continue;
      // The knight's own attack is one of those counted, so a total of two means another piece
      // stands behind the jump. A square without a direct enemy attack needs no such support.
      if (TotalCount(p_, s_, x, y) < 2 && !Unattacked(x, y)) continue;
      // Only the promoting jump reaches the last two ranks, all in the zone.
      Write(x, y, InZone(s_, y) ? 1 : 0);
      if (first_only_ && Unattacked(x, y)) return;
    }
  }

  void Lance() {
    const int fwd = ForwardRankStep(s_);
    for (int i = 1, y = r_ + fwd; i <= 2 && IsBoardSquare(f_, y); ++i, y += fwd) {
      const EnginePieceCode code = CellCode(p_, f_, y);
      if (IsOwnedBy(code, s_) || EngineKind(code) == EKOMA_OU) return;
      const bool occupied = code != KomaNASHI;
      // At depth 3 or less, a step to an empty square outside the zone is skipped when the lance
      // is its sole direct guard. A count of 1 drops the square; a count of 2, say with a gold
      // beside it, keeps it.
      const bool considered = depth_ > 3 || InZone(s_, y) || occupied || DirectCount(p_, s_, f_, y) != 1;
      if (considered && (TotalCount(p_, s_, f_, y) >= 2 || Unattacked(f_, y))) Write(f_, y, InZone(s_, y) ? 1 : 0);
      if (occupied) return;
    }
  }

  void Pawn() {
    const int y = r_ + ForwardRankStep(s_);
    // Just the quiet push is an escape here: a capture or a step into the zone is left out.
    if (!IsEmptySquare(p_, f_, y) || InZone(s_, y)) return;
    if (!Unattacked(f_, y) && TotalCount(p_, s_, f_, y) <= 1) return;
    Write(f_, y, 0);
  }

  void Silver() {
    const EnginePieceCode code = p_->koma[id_].code;
    const int fwd = ForwardRankStep(s_);
    for (const ForwardStep& st : kSilverSteps) {
      const int x = f_ + st.file_step, y = r_ + st.forward * fwd;
      if (!IsOpenTarget(p_, s_, x, y) || Excluded(x, y) || !IsSafeSquare(p_, s_, x, y, 22)) continue;
      Write(x, y, CanPromoteMove(code, s_, r_, y) ? 1 : 0);
      if (first_only_ && Unattacked(x, y)) return;
    }
  }

  void GoldSteps(bool king) {
    const int fwd = ForwardRankStep(s_);
    const int side1 = r_ < 5 ? 1 : -1;  // board file step of the first sideways step
    // Straight back comes first, then sideways, then forward. With first_only the first unattacked
    // square ends the search, so this order decides which retreat is preferred.
    const int steps[6][2] = {{0, -fwd}, {side1, 0}, {-side1, 0}, {0, fwd}, {side1, fwd}, {-side1, fwd}};
    for (const auto& st : steps) {
      const int x = f_ + st[0], y = r_ + st[1];
      if (!IsOpenTarget(p_, s_, x, y) || Excluded(x, y) || !IsSafeSquare(p_, s_, x, y, 22)) continue;
      // A king never steps where the opponent takes it.
      if (king && !Unattacked(x, y)) continue;
      Write(x, y, 0);
      if (first_only_ && Unattacked(x, y)) return;
    }
  }

  const EnginePosition* p_;
  int s_, o_;
  int f_, r_;
  int depth_;
  bool first_only_;
  int ef_, er_;
  StageWriter* out_;
  int id_ = 0;
};

// An empty square or a piece of the other side yields nothing. The writer may already hold moves
// from earlier calls, so the difference in its count is returned.
int EscapeInto(const EnginePosition* p, int f, int r, int depth, bool first_only, int ef, int er, StageWriter* out) {
  if (!IsBoardSquare(f, r) || !IsPieceOf(CellCode(p, f, r), p->teban)) return 0;
  const int before = out->count();
  Escape(p, f, r, depth, first_only, ef, er, out).Run();
  return out->count() - before;
}

// ---------------------------------------------------------------------------
// Building blocks

void BishopLine(const EnginePosition* p, int f, int r, int tf, int tr, bool first_only, StageWriter* out) {
  const int s = p->teban, o = s ^ 1;
  if (!IsBoardSquare(f, r)) return;
  const int id = p->ban[f][r];
  const EnginePieceCode code = CellCode(p, f, r);
  if (!IsPieceOf(code, s) || EngineBaseKind(code) != EKOMA_KA) return;
  const int dx = tf - f, dy = tr - r;
  // The threat must lie on a true diagonal through the bishop; otherwise there is no perpendicular
  // diagonal to use.
  if (dx == 0 || std::abs(dx) != std::abs(dy)) return;
  // The other diagonal: the step perpendicular to the line, forward first.
  const int fwd = ForwardRankStep(s);
  const int lf = Sign(dx), lr = Sign(dy);
  // With fwd = -1 and the line (1, -1), d1f is -1 and the step (-1, -1) is perpendicular, since 1
  // * -1 + -1 * -1 = 0. With the line (1, 1) it is (1, -1).
  const int d1f = lr == fwd ? -lf : lf;  // (d1f, fwd) is perpendicular to (lf, lr)
  const int dirs[2][2] = {{d1f, fwd}, {-d1f, -fwd}};
  for (int k = 0; k < 2; ++k) {
    const int fs = dirs[k][0], rs = dirs[k][1];
    for (int x = f + fs, y = r + rs; IsEmptySquare(p, x, y); x += fs, y += rs) {
      if (DirectCount(p, o, x, y) != 0 && TotalCount(p, s, x, y) < 2) continue;
      // An enemy pawn one step ahead attacks this square. It is refused even when guarded, because
      // a bishop would be given for a pawn.
      if (IsPlain(CellCode(p, x, y + fwd), o, EKOMA_FU)) continue;
      if (!out->Board(id, x, y, CanPromoteMove(code, s, r, y) ? 1 : 0)) return;
      // An unattacked square on the forward ray ends the whole search, so the backward ray is
      // tried only if the forward one had none. Attacked but supported squares met before it stay
      // written.
      if (first_only && DirectCount(p, o, x, y) == 0) {
        if (k == 0) return;
        break;
      }
    }
  }
}

// Looks at each own line attacker of Q and at the empty squares ahead of it. A rook or bishop that
// can reach such a square from another direction joins the line with the first attacker behind it.
void LineReinforcements(const EnginePosition* p, int qf, int qr, StageWriter* out) {
  if (!IsBoardSquare(qf, qr)) return;
  const int s = p->teban;
  const AttackRecord& rec = p->attack[SquareIndex(qf, qr)];
  for (int i = 0; i < rec.direct[s] && !out->full(); ++i) {
    const KomaRecord& a = p->koma[rec.ids[s][i]];
    const int kind = EngineKind(a.code);
    if (kind == EKOMA_KE || kind == EKOMA_OU) continue;
    const int dx = qf - a.file, dy = qr - a.rank;
    if (dx != 0 && dy != 0 && std::abs(dx) != std::abs(dy)) continue;
    const int fs = Sign(dx), rs = Sign(dy);
    const bool orthogonal = fs == 0 || rs == 0;
    for (int x = a.file + fs, y = a.rank + rs; IsEmptySquare(p, x, y) && !out->full(); x += fs, y += rs) {
      const AttackRecord& at_x = p->attack[SquareIndex(x, y)];
      for (int j = 0; j < at_x.direct[s]; ++j) {
        const int rid = at_x.ids[s][j];
        const KomaRecord& rk = p->koma[rid];
        const int base = EngineBaseKind(rk.code);
        // A rank or file needs a rook and a diagonal needs a bishop, promoted or not, for the
        // newcomer to work along the line.
        if (base != (orthogonal ? EKOMA_HI : EKOMA_KA)) continue;
        const int ux = Sign(x - rk.file), uy = Sign(y - rk.rank);
        // A piece moving along this same line is already on it and adds nothing. With fs = 0 and
        // rs = -1, a rook coming from (5, 5) to (2, 5) has the step (-1, 0) and is accepted.
        if ((ux == fs && uy == rs) || (ux == -fs && uy == -rs)) continue;
        out->Board(rid, x, y, CanPromoteMove(rk.code, s, rk.rank, y) ? 1 : 0);
      }
    }
  }
}

// Collects the squares where the piece on V could go next and moves the side's own pieces off
// them. For a line piece that is the first piece met on each ray; for a stepping piece it is each
// step's target. A pawn, lance or king on V collects no squares.
void ClearingMoves(const EnginePosition* p, int vf, int vr, StageWriter* out) {
  if (!IsBoardSquare(vf, vr)) return;
  const int s = p->teban;
  const EnginePieceCode code = CellCode(p, vf, vr);
  if (code == KomaNASHI) return;
  const int kind = EngineKind(code);
  const int fwd = ForwardRankStep(s);
  int squares[8][2];
  int n = 0;
  auto first_on_line = [&](int d) {
    const int fs = RayDirections[d][0], rs = RayDirections[d][1];
    int x = vf + fs, y = vr + rs;
    while (IsEmptySquare(p, x, y)) {
      x += fs;
      y += rs;
    }
    if (IsBoardSquare(x, y)) {
      squares[n][0] = x;
      squares[n][1] = y;
      ++n;
    }
  };
  auto steps = [&](const ForwardStep* list, int count) {
    for (int i = 0; i < count; ++i) {
      squares[n][0] = vf + list[i].file_step;
      squares[n][1] = vr + list[i].forward * fwd;
      ++n;
    }
  };
  if (kind == EKOMA_HI || kind == (EKOMA_HI | EKOMA_NARI)) {
    for (int d = 0; d < 4; ++d) first_on_line(d);
  } else if (kind == EKOMA_KA || kind == (EKOMA_KA | EKOMA_NARI)) {
    for (int d = 4; d < 8; ++d) first_on_line(d);
  } else if (IsGoldLike(kind)) {
    steps(kGoldSteps, 6);
  } else if (kind == EKOMA_GI) {
    steps(kSilverSteps, 5);
  } else if (kind == EKOMA_KE) {
    steps(kKnightSteps, 2);
  }
  for (int i = 0; i < n && !out->full(); ++i) {
    const int x = squares[i][0], y = squares[i][1];
    // Step targets were collected without a board test, so it has to come before the cell is read.
    // Enemy pieces are left alone, as they do not block a capture.
    if (!IsBoardSquare(x, y) || !IsPieceOf(CellCode(p, x, y), s)) continue;
    EngineMove moves[64];
    const int m = GeneratePieceMoves(p, x, y, moves, 64);
    for (int j = 0; j < m; ++j) {
      if (!out->Append(moves[j])) return;
    }
  }
}

}  // namespace

int GenerateEscapeMoves(const EnginePosition* p, int file, int rank, int remaining_depth, int first_only,
                        int excluded_file, int excluded_rank, EngineMove* buffer, int capacity) {
  StageWriter out(p, buffer, capacity);
  return EscapeInto(p, file, rank, remaining_depth, first_only != 0, excluded_file, excluded_rank, &out);
}

int GenerateBishopLineMoves(const EnginePosition* p, int file, int rank, int threat_file, int threat_rank,
                            int first_only, EngineMove* buffer, int capacity) {
  StageWriter out(p, buffer, capacity);
  BishopLine(p, file, rank, threat_file, threat_rank, first_only != 0, &out);
  return out.count();
}

int GenerateLineReinforcements(const EnginePosition* p, int file, int rank, EngineMove* buffer, int capacity) {
  StageWriter out(p, buffer, capacity);
  LineReinforcements(p, file, rank, &out);
  return out.count();
}

int GenerateClearingMoves(const EnginePosition* p, int file, int rank, EngineMove* buffer, int capacity) {
  StageWriter out(p, buffer, capacity);
  ClearingMoves(p, file, rank, &out);
  return out.count();
}

int GenerateThreatenedPieceMoves(const EngineState& state, const EnginePosition* p, int remaining_depth,
                                 int excluded_file, int excluded_rank, EngineMove* buffer, int capacity) {
  const int s = p->teban, o = s ^ 1;
  StageWriter out(p, buffer, capacity);
  auto attacked_now = [&](const KomaRecord& k) {
    return DirectCount(p, o, k.file, k.rank) > 0 && IsNewlyAttacked(state, s, k.file, k.rank) != 0;
  };
  // Plays out the exchange on the piece's square from the opponent's view, starting with its
  // cheapest attacker. Callers test attacked_now first, so that an attacker exists. The gain
  // output is not used.
  auto loses = [&](const KomaRecord& k) {
    int gain;
    const int v = ExchangeValue(state, p, o, EngineKind(k.code), k.file, k.rank,
                                CheapestAttacker(p, o, k.file, k.rank), &gain);
    return v >= 100;
  };
  auto escape = [&](const KomaRecord& k) {
    EscapeInto(p, k.file, k.rank, remaining_depth, true, excluded_file, excluded_rank, &out);
  };
  for (int id = 2; id <= 21 && !out.full(); ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsBoardSquare(k.file, k.rank) || !IsOwnedBy(k.code, s) || !attacked_now(k)) continue;
    if (id >= 4) {
      if (loses(k)) escape(k);
      continue;
    }
    // Ids 2 and 3 skip the exchange test. They flee unless the cheapest attacker is itself a rook
    // or dragon, which a plain rook can meet with a trade; a dragon flees in either case.
    const int cheapest = CheapestAttacker(p, o, k.file, k.rank);
    if (EngineKind(k.code) == (EKOMA_HI | EKOMA_NARI) || EngineBaseKind(p->koma[cheapest].code) != EKOMA_HI) {
      escape(k);
    }
  }
  const TokinList& tokins = p->tokinList[s];
  for (int i = 0; i < tokins.count && i < 36 && !out.full(); ++i) {
    const KomaRecord& k = p->koma[tokins.ids[i]];
    if (IsBoardSquare(k.file, k.rank) && attacked_now(k) && loses(k)) escape(k);
  }
  if (remaining_depth <= 2) return out.count();

  int kf, kr;
  if (!KingSquare(p, s, &kf, &kr)) return out.count();
  bool pressed = false;
  for (int d = 0; d < 8 && !pressed; ++d) {
    const int x = kf + RayDirections[d][0], y = kr + RayDirections[d][1];
    // One empty neighbour square where the opponent's attackers at least equal the side's is
    // enough: two against two counts as pressed, one against two does not.
    pressed = IsEmptySquare(p, x, y) && TotalCount(p, o, x, y) >= TotalCount(p, s, x, y);
  }
  if (!pressed) return out.count();
  const int fwd = ForwardRankStep(s);
  for (int d = 0; d < 8 && !out.full(); ++d) {
    const int x = kf + RayDirections[d][0], y = kr + RayDirections[d][1];
    if (!IsBoardSquare(x, y)) continue;
    const EnginePieceCode code = CellCode(p, x, y);
    // From file 3 this steps to file 4, and from file 7 to file 6. The silver and knight beside
    // the king thus advance toward the middle and free a square for it.
    const int toward_centre = x < 5 ? 1 : -1;
    if (IsPlain(code, s, EKOMA_GI)) {
      if (IsEmptySquare(p, x + toward_centre, y + fwd)) out.Board(p->ban[x][y], x + toward_centre, y + fwd, 0);
    } else if (IsPlain(code, s, EKOMA_KE)) {
      const int ty = y + 2 * fwd;
      if (IsEmptySquare(p, x + toward_centre, ty)) out.Board(p->ban[x][y], x + toward_centre, ty, InZone(s, ty) ? 1 : 0);
    } else if (code == KomaNASHI && DirectCount(p, o, x, y) == 0) {
      // The side index doubles as the id of its king, so this is a king step. The test above keeps
      // it to empty squares without a direct enemy attack.
      out.Board(s, x, y, 0);
    }
  }
  return out.count();
}
