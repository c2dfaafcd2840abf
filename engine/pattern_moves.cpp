/*
 * Proposes candidate moves from fixed shapes on the board: steps toward an advanced enemy rook,
 * discovered attacks by a rook, bishop or lance, and a catalogue of pawn and opening rules. Each
 * entry function at the end builds one PatternWriter over the caller's buffer, runs its rules in a
 * set order and returns the number written. The rules find squares and pieces; the writer has the
 * last word and refuses impossible targets. The position is never changed, so attack counts
 * describe the board before the candidate is played. The opening rules work in squares seen from
 * the mover's side and convert them just before use.
 */
#include "engine/pattern_moves.h"

#include <cstdlib>
#include <initializer_list>

#include "engine/board_geometry.h"
#include "engine/engine_state.h"
#include "engine/evaluation.h"
#include "engine/move_list.h"
#include "engine/stage_moves.h"

namespace {

// Null for a piece in hand, so the loops over a kind's ids can skip it before they use its square.
const KomaRecord* OnBoardRecord(const EnginePosition* p, int id) {
  const KomaRecord& k = p->koma[id];
  return IsBoardSquare(k.file, k.rank) ? &k : nullptr;
}

// Writes board moves and drops for the side to move; a move onto one of the
// side's own pieces, onto a king or off the board is never written. With a
// filter set, a candidate is written only when it answers the pending
// threat or the target square of its line stands on the threat list.
class PatternWriter {
 public:
  // The last move and the depth serve the threat filter alone; a writer whose SetTarget is never
  // called does not read them.
  PatternWriter(const EngineState& state, const EnginePosition* p, const EngineMove* last, int depth,
                EngineMove* buffer, int capacity)
      : state_(state), p_(p), last_(last), depth_(depth), out_(p, buffer, capacity) {}

  int count() const { return out_.count(); }
  bool full() const { return out_.full(); }

  // The widened threat filter of the discovered attacks, keyed to the
  // unmasked target's square; off by default.
  void SetTarget(int file, int rank) {
    // Without a pending threat the filter stays off even though a target is named, and the
    // candidates of the line are limited by the board rules alone.
    filter_ = state_.ThreatKey != 0;
    target_file_ = file;
    target_rank_ = rank;
  }
  void ClearTarget() { filter_ = false; }

  // Answers false for a refused candidate, so a rule can try its next choice. The order of the
  // tests matters: the destination must be on the board before it indexes ban, and the piece must
  // stand on the board, which refuses an id that is in hand.
  bool Move(int id, int to_file, int to_rank, int nari) {
    if (!IsBoardSquare(to_file, to_rank)) return false;
    const EnginePieceCode there = p_->koma[p_->ban[to_file][to_rank]].code;
    if (IsOwnedBy(there, p_->teban) || EngineBaseKind(there) == EKOMA_OU) return false;
    const KomaRecord& k = p_->koma[id];
    if (!IsBoardSquare(k.file, k.rank) || (k.file == to_file && k.rank == to_rank)) return false;
    // A target square on the threat list lets every move of the line through; otherwise the
    // candidate itself has to pass the threat test.
    if (filter_ && !IsThreatSquare(state_, target_file_, target_rank_) &&
        !PassesThreatFilter(state_, p_, last_, id, nari, 0, to_file, to_rank, depth_)) {
      return false;
    }
    return out_.Board(id, to_file, to_rank, nari);
  }

  // Tests the square alone. Whether the side holds the piece and whether its pawn already stands
  // on the file are for the caller to test first, as both pawn-drop rules do. The threat filter is
  // not applied to drops.
  bool Drop(int kind, int to_file, int to_rank) {
    if (!IsEmptySquare(p_, to_file, to_rank) || IsDeadEnd(kind, p_->teban, to_rank)) return false;
    return out_.Drop(kind, to_file, to_rank);
  }

 private:
  const EngineState& state_;
  const EnginePosition* p_;
  const EngineMove* last_;
  const int depth_;
  StageWriter out_;
  bool filter_ = false;
  int target_file_ = 0, target_rank_ = 0;
};

// ---------------------------------------------------------------------------
// The advanced-rook rule

void AdvancedRook(const EnginePosition* p, PatternWriter& out) {
  // Looks for an enemy rook or dragon on the mover's relative rank 4, files 2 to 8, with a piece
  // of its own side on rank 3 blocking its way home. It then writes steps to relative rank 6 by
  // pieces that can go on to attack the rook from rank 5. Just the first such enemy rook in id
  // order is examined.
  const int s = p->teban, o = s ^ 1;
  const KomaRecord* rook = nullptr;
  for (int id = FirstPieceId[EKOMA_HI]; id < FirstPieceId[EKOMA_HI] + PieceIdCount[EKOMA_HI]; ++id) {
    const KomaRecord* k = OnBoardRecord(p, id);
    if (k != nullptr && IsPieceOf(k->code, o)) {
      rook = k;
      break;
    }
  }
  if (rook == nullptr || EngineBaseKind(rook->code) != EKOMA_HI) return;
  const int F = RelativeFile(s, rook->file);
  if (RelativeRank(s, rook->rank) != 4 || F < 2 || F > 8) return;
  if (!IsPieceOf(RelativeCode(p, s, F, 3), o)) return;
  // Only kings, rooks and bishops (ids 0..5) of the opponent cover the square.
  auto only_majors = [&](int rf, int rr) {
    const AttackRecord& rec = p->attack[SquareIndex(RelativeFile(s, rf), RelativeRank(s, rr))];
    for (int i = 0; i < rec.direct[o]; ++i) {
      if (rec.ids[o][i] > 5) return false;
    }
    return true;
  };
  // Marks by relative file; F - 2 .. F + 2 may reach 0 and 10, which are
  // never visited below.
  bool marked[11] = {};
  // A square on rank 5 beside or in front of the rook that only majors cover is a good square to
  // reach, and it can be reached from the three files around it on rank 6. With F = 2, files 1 to
  // 3 are tested and marks fall on 0 to 4; F stops at 8, so the highest mark is 10 and eleven
  // entries are enough.
  for (int g = F - 1; g <= F + 1; ++g) {
    if (only_majors(g, 5)) marked[g - 1] = marked[g] = marked[g + 1] = true;
  }
  for (int g = F - 2; g <= F + 2; ++g) {
    if (g < 1 || g > 9 || !marked[g]) continue;
    const int tf = RelativeFile(s, g), tr = RelativeRank(s, 6);
    // The waiting square on rank 6 has to pass the same test as the square on rank 5: empty, and
    // not covered by any lesser enemy piece.
    if (p->ban[tf][tr] != PIECE_ID_EMPTY || !only_majors(g, 6)) continue;
    const AttackRecord& rec = p->attack[SquareIndex(tf, tr)];
    for (int i = 0; i < rec.direct[s]; ++i) {
      const int id = rec.ids[s][i];
      // The move comes from the square's own attack record, so the piece is known to reach it;
      // only ids 6 to 13 are used, and none of these steps promotes.
      if (id >= 6 && id <= 13) out.Move(id, tf, tr, 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Discovered attacks

// The first non-empty cell from (file, rank) along the step: its id, with
// the square in *f, *r (a wall id at the edge).
int FirstPiece(const EnginePosition* p, int file, int rank, int fs, int rs, int* f, int* r) {
  // The walk starts one step away, so the starting cell is never returned. It ends on a piece or
  // off the board, never on an empty cell, so callers can use id >= PIECE_ID_EMPTY as the test for
  // the edge.
  int ff = file + fs, rr = rank + rs;
  while (IsBoardSquare(ff, rr) && p->ban[ff][rr] == PIECE_ID_EMPTY) {
    ff += fs;
    rr += rs;
  }
  *f = ff;
  *r = rr;
  return IsBoardSquare(ff, rr) ? p->ban[ff][rr] : PIECE_ID_WALL;
}

// As FirstPiece, with the cell (skip_f, skip_r) taken as empty (the square a
// moving piece leaves).
int FirstPieceSkipping(const EnginePosition* p, int file, int rank, int fs, int rs, int skip_f, int skip_r) {
  // The candidate has not been played, so the moving piece still stands on its old square. Without
  // the skip, a line that runs back across that square would stop at the mover itself and miss the
  // piece behind it.
  int ff = file + fs, rr = rank + rs;
  while (IsBoardSquare(ff, rr) && (p->ban[ff][rr] == PIECE_ID_EMPTY || (ff == skip_f && rr == skip_r))) {
    ff += fs;
    rr += rs;
  }
  return IsBoardSquare(ff, rr) ? p->ban[ff][rr] : PIECE_ID_WALL;
}

// Here the king counts as a major, and so do a promoted rook and bishop, because the promotion bit
// is dropped before the comparison.
bool IsMajor(EnginePieceCode code) {
  const int base = EngineBaseKind(code);
  return base == EKOMA_HI || base == EKOMA_KA || base == EKOMA_OU;
}

// Compares with the promotion bit kept and the owner ignored: a dragon does not match EKOMA_HI.
// The empty code never matches.
bool CodeIs(EnginePieceCode code, int kind) { return code != KomaNASHI && EngineKind(code) == kind; }

// Finds lines where the side's slider, one of its own pieces and then an enemy piece stand in a
// row, and moves the middle piece away so that the slider attacks the last one. The three public
// methods each start from one kind of slider and decide whether the target is worth it; the
// private methods write the blocker's moves. The filter target is set to the unmasked square just
// before those moves and cleared after them.
class DiscoveredAttacks {
 public:
  DiscoveredAttacks(const EngineState& state, const EnginePosition* p, PatternWriter& out)
      : state_(state), p_(p), s_(p->teban), o_(p->teban ^ 1), fwd_(ForwardRankStep(p->teban)), out_(out) {}

  // Only two kinds of blocker are moved off a rook line: a bishop or horse, and an unpromoted
  // lance standing sideways from the rook. Any other blocker writes nothing here.
  void RookLines() {
    for (int id = FirstPieceId[EKOMA_HI]; id < FirstPieceId[EKOMA_HI] + PieceIdCount[EKOMA_HI]; ++id) {
      const KomaRecord* rook = OnBoardRecord(p_, id);
      if (rook == nullptr || !IsPieceOf(rook->code, s_)) continue;
      for (int dir = 0; dir <= 3; ++dir) {
        const int fs = RayDirections[dir][0], rs = RayDirections[dir][1];
        int bf, br, tf, tr;
        const int b = FirstPiece(p_, rook->file, rook->rank, fs, rs, &bf, &br);
        // The first piece must be the side's own and the next one beyond it the enemy's; an edge
        // or the wrong owner at either place ends this direction.
        if (b >= PIECE_ID_EMPTY || !IsPieceOf(p_->koma[b].code, s_)) continue;
        const int t = FirstPiece(p_, bf, br, fs, rs, &tf, &tr);
        if (t >= PIECE_ID_EMPTY || !IsPieceOf(p_->koma[t].code, o_)) continue;
        const EnginePieceCode bc = p_->koma[b].code, tc = p_->koma[t].code;
        out_.SetTarget(tf, tr);
        if (EngineBaseKind(bc) == EKOMA_KA) {
          const int tk = EngineKind(tc);
          // A king is always worth unmasking. A rook, bishop, gold, silver or one of their
          // promoted forms counts only when its side does not cover it at all, x-rays included;
          // knights, lances, pawns and their promoted forms never count for a bishop blocker.
          const bool worth = tk == EKOMA_OU ||
                             ((tk == EKOMA_HI || tk == EKOMA_KA || tk == EKOMA_KI || tk == EKOMA_GI ||
                               tk == (EKOMA_HI | EKOMA_NARI) || tk == (EKOMA_KA | EKOMA_NARI) ||
                               tk == (EKOMA_GI | EKOMA_NARI)) &&
                              TotalCount(p_, o_, tf, tr) == 0);
          if (worth) BishopOffRookLine(b, bf, br);
        } else if (CodeIs(bc, EKOMA_KY) && (dir == 0 || dir == 2)) {
          if (!CodeIs(tc, EKOMA_FU) && !CodeIs(tc, EKOMA_FU | EKOMA_NARI)) LanceCapture(b, bf, br);
        }
        out_.ClearTarget();
      }
    }
  }

  // Any kind of enemy piece can be the target here, judged by the balance of attackers, and the
  // blocker's moves are left to OffBishopLine.
  void BishopLines() {
    for (int id = FirstPieceId[EKOMA_KA]; id < FirstPieceId[EKOMA_KA] + PieceIdCount[EKOMA_KA]; ++id) {
      const KomaRecord* bishop = OnBoardRecord(p_, id);
      if (bishop == nullptr || !IsPieceOf(bishop->code, s_)) continue;
      for (int dir = 4; dir <= 7; ++dir) {
        const int fs = RayDirections[dir][0], rs = RayDirections[dir][1];
        int bf, br, tf, tr;
        const int b = FirstPiece(p_, bishop->file, bishop->rank, fs, rs, &bf, &br);
        if (b >= PIECE_ID_EMPTY || !IsPieceOf(p_->koma[b].code, s_)) continue;
        const int t = FirstPiece(p_, bf, br, fs, rs, &tf, &tr);
        if (t >= PIECE_ID_EMPTY || !IsPieceOf(p_->koma[t].code, o_)) continue;
        const EnginePieceCode tc = p_->koma[t].code;
        // A target is weak when its side covers it no more often than the mover does, x-rays
        // included: 2 against 2 is weak, 2 against 1 is not.
        const bool weak = TotalCount(p_, o_, tf, tr) <= TotalCount(p_, s_, tf, tr);
        bool worth;
        if (IsMajor(tc)) {
          worth = true;
        } else if (CodeIs(tc, EKOMA_FU)) {
          // An enemy pawn is worth the line only inside the mover's promotion zone, even when it
          // is weak.
          worth = weak && InZone(s_, tr);
        } else {
          worth = weak;
        }
        if (!worth) continue;
        out_.SetTarget(tf, tr);
        OffBishopLine(b, bf, br, dir);
        out_.ClearTarget();
      }
    }
  }

  void LanceFiles() {
    for (int id = FirstPieceId[EKOMA_KY]; id < FirstPieceId[EKOMA_KY] + PieceIdCount[EKOMA_KY]; ++id) {
      const KomaRecord* lance = OnBoardRecord(p_, id);
      if (lance == nullptr || !CodeIs(lance->code, EKOMA_KY) || !IsPieceOf(lance->code, s_)) continue;
      int bf, br, tf, tr;
      const int b = FirstPiece(p_, lance->file, lance->rank, 0, fwd_, &bf, &br);
      // A pawn as blocker is passed over because its one step stays on the file and would leave
      // the lance shut in.
      if (b >= PIECE_ID_EMPTY || !IsPieceOf(p_->koma[b].code, s_) || CodeIs(p_->koma[b].code, EKOMA_FU)) continue;
      const int t = FirstPiece(p_, bf, br, 0, fwd_, &tf, &tr);
      if (t >= PIECE_ID_EMPTY || !IsPieceOf(p_->koma[t].code, o_)) continue;
      const EnginePieceCode tc = p_->koma[t].code;
      if (CodeIs(tc, EKOMA_KY)) continue;
      // A pawn target has to be weak and, in phase 2, the lance itself must already stand in the
      // promotion zone. Other targets need no such balance; an enemy lance was ruled out just
      // before.
      if (CodeIs(tc, EKOMA_FU) && !(TotalCount(p_, o_, tf, tr) <= TotalCount(p_, s_, tf, tr) &&
                                    (state_.GamePhase != 2 || InZone(s_, lance->rank)))) {
        continue;
      }
      out_.SetTarget(tf, tr);
      OffLanceFile(b, bf, br);
      out_.ClearTarget();
    }
  }

 private:
  // A step of the piece (board steps); nari as given.
  void Step(int id, int f, int r, int fs, int rs, int nari) { out_.Move(id, f + fs, r + rs, nari); }

  // The opponent piece first met from (file, rank) along the step is worth
  // attacking by a bishop (the square left is taken as empty).
  bool BishopTargetAt(int file, int rank, int fs, int rs, int from_f, int from_r) const {
    // An unpromoted rook or a king is worth attacking even when covered. Other pieces must have no
    // cover at all, and an unpromoted pawn is never worth it.
    const int t = FirstPieceSkipping(p_, file, rank, fs, rs, from_f, from_r);
    if (t >= PIECE_ID_EMPTY) return false;
    const KomaRecord& k = p_->koma[t];
    if (!IsPieceOf(k.code, o_)) return false;
    if (CodeIs(k.code, EKOMA_HI) || EngineBaseKind(k.code) == EKOMA_OU) return true;
    return !CodeIs(k.code, EKOMA_FU) && TotalCount(p_, o_, k.file, k.rank) == 0;
  }

  // A bishop or horse in front of the side's rook leaves the line.
  void BishopOffRookLine(int b, int bf, int br) {
    // Every diagonal leaves the rook's line, so all four are walked. Captures and promotions are
    // written at once; a quiet move without promotion is written only when the bishop attacks
    // something worthwhile from its new square, so the move makes a second threat beside the
    // unmasked one.
    const EnginePieceCode bc = p_->koma[b].code;
    const bool horse = (bc & EKOMA_NARI) != 0;
    for (int dir = 4; dir <= 7; ++dir) {
      const int fs = RayDirections[dir][0], rs = RayDirections[dir][1];
      for (int f = bf + fs, r = br + rs; IsBoardSquare(f, r); f += fs, r += rs) {
        const EnginePieceCode there = p_->koma[p_->ban[f][r]].code;
        if (IsPieceOf(there, s_)) break;
        const bool promote = CanPromoteMove(bc, s_, br, r);
        if (there != KomaNASHI) {
          out_.Move(b, f, r, promote ? 1 : 0);
          break;
        }
        if (promote) {
          out_.Move(b, f, r, 1);
          continue;
        }
        bool attacks = false;
        // The new attack is looked for on all four diagonals, with the square just left taken as
        // empty.
        for (int d2 = 4; d2 <= 7 && !attacks; ++d2) {
          attacks = BishopTargetAt(f, r, RayDirections[d2][0], RayDirections[d2][1], bf, br);
        }
        if (horse) {
          // A horse also attacks its four orthogonal neighbours, so these are tested by the same
          // standard as the diagonals: rook or king at once, other pieces but pawns when
          // uncovered.
          for (int d2 = 0; d2 <= 3 && !attacks; ++d2) {
            const int nf = f + RayDirections[d2][0], nr = r + RayDirections[d2][1];
            if (!IsBoardSquare(nf, nr) || (nf == bf && nr == br)) continue;
            const EnginePieceCode nc = p_->koma[p_->ban[nf][nr]].code;
            if (!IsPieceOf(nc, o_)) continue;
            attacks = CodeIs(nc, EKOMA_HI) || EngineBaseKind(nc) == EKOMA_OU ||
                      (!CodeIs(nc, EKOMA_FU) && TotalCount(p_, o_, nf, nr) == 0);
          }
        }
        if (attacks) out_.Move(b, f, r, 0);
      }
    }
  }

  // An unpromoted lance beside the side's rook captures ahead on its file.
  void LanceCapture(int b, int bf, int br) {
    int f, r;
    // FirstPiece has already crossed the empty cells, so the lance's path to the capture is clear.
    // It promotes on any capture inside the zone; with no enemy piece ahead nothing is written.
    const int t = FirstPiece(p_, bf, br, 0, fwd_, &f, &r);
    if (t >= PIECE_ID_EMPTY || !IsPieceOf(p_->koma[t].code, o_)) return;
    out_.Move(b, f, r, InZone(s_, r) ? 1 : 0);
  }

  // The opponent piece first met from (file, rank) along the step is worth
  // a rook's attack.
  bool RookTargetAt(int file, int rank, int fs, int rs, int from_f, int from_r) const {
    const int t = FirstPieceSkipping(p_, file, rank, fs, rs, from_f, from_r);
    if (t >= PIECE_ID_EMPTY) return false;
    const KomaRecord& k = p_->koma[t];
    if (!IsPieceOf(k.code, o_)) return false;
    // A rook accepts more targets than a bishop does: every major, a dragon and a horse included,
    // and any other piece, even a pawn, that is covered no more often than the mover attacks it.
    return IsMajor(k.code) || TotalCount(p_, o_, k.file, k.rank) <= TotalCount(p_, s_, k.file, k.rank);
  }

  // Writes the orthogonal moves of a rook or dragon that blocks a bishop line; each of them leaves
  // the diagonal. As with the bishop, captures and promotions are always written, and a quiet move
  // needs a new target of its own.
  void RookSlides(int b, int bf, int br) {
    const EnginePieceCode bc = p_->koma[b].code;
    const bool dragon = (bc & EKOMA_NARI) != 0;
    for (int dir = 0; dir <= 3; ++dir) {
      const int fs = RayDirections[dir][0], rs = RayDirections[dir][1];
      for (int f = bf + fs, r = br + rs; IsBoardSquare(f, r); f += fs, r += rs) {
        const EnginePieceCode there = p_->koma[p_->ban[f][r]].code;
        if (IsPieceOf(there, s_)) break;
        const bool promote = CanPromoteMove(bc, s_, br, r);
        if (there != KomaNASHI) {
          out_.Move(b, f, r, promote ? 1 : 0);
          break;
        }
        if (promote) {
          out_.Move(b, f, r, 1);
          continue;
        }
        bool attacks = false;
        // Only the two directions across the line of travel are examined, because a piece straight
        // ahead was already attacked before the move. For dir 1 these are 2 and 0, for dir 0 they
        // are 1 and 3.
        const int perp[2] = {(dir + 1) & 3, (dir + 3) & 3};
        for (int d2 : perp) {
          const int pfs = RayDirections[d2][0], prs = RayDirections[d2][1];
          if (RookTargetAt(f, r, pfs, prs, bf, br)) attacks = true;
          // An unpromoted rook that can next go forward into the zone.
          if (!attacks && !dragon && pfs == 0 && prs == fwd_) {
            // Follows the file forward over empty cells, with the rook's old square counted as
            // empty, to the last square the rook could reach on its next move.
            int lf = f, lr = r;
            while (IsBoardSquare(lf, lr + fwd_) &&
                   (p_->ban[lf][lr + fwd_] == PIECE_ID_EMPTY || (lf == bf && lr + fwd_ == br))) {
              lr += fwd_;
            }
            const int next = IsBoardSquare(lf, lr + fwd_) ? p_->ban[lf][lr + fwd_] : PIECE_ID_WALL;
            const bool own_or_edge = next >= PIECE_ID_WALL || IsPieceOf(p_->koma[next].code, s_);
            // A way that ends inside the zone before the edge or an own piece counts as a threat
            // to promote. With side 0, a rook landing on rank 5 of an otherwise empty file gets lr
            // = 1 and qualifies. An enemy piece at the end of the way was already judged by
            // RookTargetAt.
            if (own_or_edge && InZone(s_, lr)) attacks = true;
          }
          if (attacks) break;
        }
        if (!attacks && dragon) {
          // The two diagonal neighbours on the far side in the direction of travel.
          const int diag[2][2] = {{fs == 0 ? -1 : fs, rs == 0 ? -1 : rs}, {fs == 0 ? 1 : fs, rs == 0 ? 1 : rs}};
          // Moving toward higher files gives the steps (1, -1) and (1, 1); moving along the file
          // toward lower ranks gives (-1, -1) and (1, -1). Each neighbour is judged by the rook's
          // standard.
          for (const auto& d : diag) {
            const int nf = f + d[0], nr = r + d[1];
            if (!IsBoardSquare(nf, nr)) continue;
            const KomaRecord& k = p_->koma[p_->ban[nf][nr]];
            if (!IsPieceOf(k.code, o_)) continue;
            if (IsMajor(k.code) || TotalCount(p_, o_, nf, nr) <= TotalCount(p_, s_, nf, nr)) attacks = true;
          }
        }
        if (attacks) out_.Move(b, f, r, 0);
      }
    }
  }

  // The blocker on a bishop line in direction dir leaves it.
  void OffBishopLine(int b, int bf, int br, int dir) {
    // Chooses the blocker's moves by its kind; a bishop or horse as blocker has no case and writes
    // nothing. Both steps along the line are left out, since the piece would still stand between
    // the bishop and its target.
    const EnginePieceCode bc = p_->koma[b].code;
    const int kind = EngineKind(bc);
    const int lfs = RayDirections[dir][0], lrs = RayDirections[dir][1];
    auto on_line = [&](int fs, int rs) { return (fs == lfs && rs == lrs) || (fs == -lfs && rs == -lrs); };
    const PieceMoveRow& row = PieceMoveTable[kind];
    auto step_of = [&](int i, int* fs, int* rs) {
      *fs = row.moves[i].file_step;
      *rs = s_ == 0 ? -row.moves[i].forward : row.moves[i].forward;
    };
    if (kind == EKOMA_KI || kind == (EKOMA_GI | EKOMA_NARI) || kind == (EKOMA_KE | EKOMA_NARI) ||
        kind == (EKOMA_KY | EKOMA_NARI) || kind == (EKOMA_FU | EKOMA_NARI)) {
      for (int i = 0; i < row.count; ++i) {
        int fs, rs;
        step_of(i, &fs, &rs);
        if (!on_line(fs, rs)) Step(b, bf, br, fs, rs, 0);
      }
    } else if (kind == EKOMA_GI) {
      for (int i = 0; i < row.count; ++i) {
        int fs, rs;
        step_of(i, &fs, &rs);
        if (on_line(fs, rs)) continue;
        // A silver that may promote gets both forms, the promoting one first, because the
        // unpromoted silver keeps moves that the promoted one loses.
        if (CanPromoteMove(bc, s_, br, br + rs)) Step(b, bf, br, fs, rs, 1);
        Step(b, bf, br, fs, rs, 0);
      }
    } else if (kind == EKOMA_KE) {
      // A knight's jump never lies on a diagonal, so there is no line test. The unpromoted form is
      // left out where the knight could never move again: for side 0 a jump from rank 4 to rank 2
      // is written promoting only.
      for (int i = 0; i < row.count; ++i) {
        int fs, rs;
        step_of(i, &fs, &rs);
        const int tr = br + rs;
        if (CanPromoteMove(bc, s_, br, tr)) Step(b, bf, br, fs, rs, 1);
        if (!IsDeadEnd(EKOMA_KE, s_, tr)) Step(b, bf, br, fs, rs, 0);
      }
    } else if (kind == EKOMA_KY) {
      // Each step forward leaves the diagonal, so the whole way up to and including the first
      // enemy piece is written, promoting inside the zone.
      for (int r = br + fwd_; IsBoardSquare(bf, r); r += fwd_) {
        const EnginePieceCode there = p_->koma[p_->ban[bf][r]].code;
        if (IsPieceOf(there, s_)) break;
        const bool zone = InZone(s_, r);
        out_.Move(b, bf, r, zone ? 1 : 0);
        // One unpromoted move is added: on relative rank 3, when rank 2 is empty and something
        // stands on rank 1. A lance left unpromoted there still reaches along the file to that
        // last rank, which the promoted piece would not.
        if (zone && RelativeRank(s_, r) == 3 && IsEmptySquare(p_, bf, r + fwd_) &&
            IsBoardSquare(bf, r + 2 * fwd_) && p_->ban[bf][r + 2 * fwd_] != PIECE_ID_EMPTY) {
          out_.Move(b, bf, r, 0);
        }
        if (there != KomaNASHI) break;
      }
    } else if (kind == EKOMA_FU) {
      // The pawn promotes whenever its step enters the zone. A step onto an own piece or a king is
      // refused by the writer.
      out_.Move(b, bf, br + fwd_, InZone(s_, br + fwd_) ? 1 : 0);
    } else if (kind == EKOMA_OU) {
      for (int i = 0; i < row.count; ++i) {
        int fs, rs;
        step_of(i, &fs, &rs);
        if (on_line(fs, rs)) continue;
        // The king does not step onto a square the enemy attacks directly. The board test stands
        // first so that the count is read for a real square only.
        if (IsBoardSquare(bf + fs, br + rs) && DirectCount(p_, o_, bf + fs, br + rs) == 0) Step(b, bf, br, fs, rs, 0);
      }
    } else if (kind == EKOMA_HI || kind == (EKOMA_HI | EKOMA_NARI)) {
      if (kind != EKOMA_HI) {
        // The dragon's single diagonal steps are added here, without the two that stay on the
        // bishop's line; RookSlides then writes the orthogonal moves.
        for (int d = 4; d <= 7; ++d) {
          const int fs = RayDirections[d][0], rs = RayDirections[d][1];
          if (!on_line(fs, rs)) Step(b, bf, br, fs, rs, 0);
        }
      }
      RookSlides(b, bf, br);
    }
  }

  // The blocker in front of the side's lance leaves its file.
  void OffLanceFile(int b, int bf, int br) {
    // The steps are spelled out by hand rather than taken from the move table, because the ones
    // straight along the file would keep the lance blocked. Golds, pieces moving like golds,
    // silvers, kings, bishops and horses have a case; any other blocker writes nothing.
    const EnginePieceCode bc = p_->koma[b].code;
    const int kind = EngineKind(bc);
    if (kind == EKOMA_KI || kind == (EKOMA_GI | EKOMA_NARI) || kind == (EKOMA_KE | EKOMA_NARI) ||
        kind == (EKOMA_KY | EKOMA_NARI) || kind == (EKOMA_FU | EKOMA_NARI)) {
      const int steps[4][2] = {{-1, 0}, {1, 0}, {-1, fwd_}, {1, fwd_}};
      for (const auto& st : steps) Step(b, bf, br, st[0], st[1], 0);
    } else if (kind == EKOMA_GI) {
      // All four diagonal steps of the silver, written without promotion; its step straight ahead
      // stays on the file and is missing on purpose.
      const int steps[4][2] = {{-1, fwd_}, {1, fwd_}, {-1, -fwd_}, {1, -fwd_}};
      for (const auto& st : steps) Step(b, bf, br, st[0], st[1], 0);
    } else if (kind == EKOMA_OU) {
      const int steps[6][2] = {{-1, 0}, {1, 0}, {-1, fwd_}, {1, fwd_}, {-1, -fwd_}, {1, -fwd_}};
      for (const auto& st : steps) {
        if (IsBoardSquare(bf + st[0], br + st[1]) && DirectCount(p_, o_, bf + st[0], br + st[1]) == 0) {
          Step(b, bf, br, st[0], st[1], 0);
        }
      }
    } else if (kind == EKOMA_KA || kind == (EKOMA_KA | EKOMA_NARI)) {
      if (kind != EKOMA_KA) {
        // Of the horse's four orthogonal steps only the two sideways ones leave the file.
        Step(b, bf, br, -1, 0, 0);
        Step(b, bf, br, 1, 0, 0);
      }
      for (int dir = 4; dir <= 7; ++dir) {
        const int fs = RayDirections[dir][0], rs = RayDirections[dir][1];
        for (int f = bf + fs, r = br + rs; IsBoardSquare(f, r); f += fs, r += rs) {
          const EnginePieceCode there = p_->koma[p_->ban[f][r]].code;
          if (IsPieceOf(there, s_)) break;
          // A bishop move that may promote is written in its promoting form only, and each
          // reachable square is written without asking what the bishop attacks from there.
          out_.Move(b, f, r, CanPromoteMove(bc, s_, br, r) ? 1 : 0);
          if (there != KomaNASHI) break;
        }
      }
    }
  }

  const EngineState& state_;
  const EnginePosition* p_;
  const int s_, o_, fwd_;
  PatternWriter& out_;
};

// ---------------------------------------------------------------------------
// Pawn tactics and the opening catalogue

constexpr GoldStep kGoldNext[6][5] = {
    // last step, then up to four next steps; a zero step ends a row
    {{-1, 0}, {-1, 0}, {0, 1}, {-1, -1}, {0, 0}},
    {{1, 0}, {0, 1}, {1, 0}, {1, -1}, {0, 0}},
    {{0, 1}, {-1, 0}, {0, 1}, {1, 0}, {0, 0}},
    {{0, -1}, {0, -1}, {1, -1}, {-1, -1}, {0, 0}},
    {{1, -1}, {1, 0}, {0, -1}, {1, -1}, {-1, -1}},
    {{-1, -1}, {-1, 0}, {0, -1}, {1, -1}, {-1, -1}},
};

// A relative square of the rules: two digits file, rank.
struct Rel {
  int file;
  int rank;
};

// Holds the opening and pawn rules, written once for both sides: squares in the rules are
// relative, with the mover playing toward rank 1. The small helpers turn a relative square into a
// board square for reading and for writing. Run decides which rules apply from the game phase and
// the ply; each rule writes its moves itself and does not depend on what another rule wrote.
class PawnTactics {
 public:
  // A previous or last move that is null, a pass or a drop is stored as null. The rules therefore
  // test one pointer and can then use both squares of the move.
  PawnTactics(const EngineState& state, const EnginePosition* p, const EngineMove* prev, const EngineMove* last,
              int ply, PatternWriter& out)
      : state_(state), p_(p), s_(p->teban), o_(p->teban ^ 1), fwd_(ForwardRankStep(p->teban)),
        prev_(IsBoard(prev) ? prev : nullptr), last_(IsBoard(last) ? last : nullptr), ply_(ply), out_(out) {}

  // Phase 2 gets no rule at all, and phases other than 0 stop after the pawn and knight rules. The
  // ply limits narrow this further: at ply 4 in phase 0, SilverAdvance still runs but
  // KingOffDiagonal, RepliesAtPlyTwo and FollowUps do not.
  void Run() {
    if (state_.GamePhase == 2) return;
    RookFileDrops();
    if (ply_ <= 4) PawnBehindRook();
    if (ply_ <= 5) PawnsBesideSilver();
    if (ply_ <= 5) KnightHead();
    if (state_.GamePhase != 0) return;
    if (ply_ <= 4) SilverAdvance();
    if (ply_ <= 3) KingOffDiagonal();
    if (ply_ == 2) RepliesAtPlyTwo();
    if (ply_ == 3) FollowUps();
    RookToSeventhFile();
    BishopRetreat();
    AdvancedRook(p_, out_);
  }

 private:
  static bool IsBoard(const EngineMove* m) {
    return m != nullptr && m->from_x >= 1 && m->from_x <= 9 && IsBoardSquare(m->to_x, m->to_y);
  }

  // Board square of a relative square.
  int F(Rel q) const { return RelativeFile(s_, q.file); }
  int R(Rel q) const { return RelativeRank(s_, q.rank); }
  EnginePieceCode At(Rel q) const { return RelativeCode(p_, s_, q.file, q.rank); }
  bool Empty(Rel q) const { return IsEmptySquare(p_, F(q), R(q)); }
  bool Own(Rel q, int kind) const { return IsPlain(At(q), s_, kind); }
  bool Theirs(Rel q, int kind) const { return IsPlain(At(q), o_, kind); }
  // Indexes the board without a range test, so the square must already be known to lie on it; the
  // rules pass fixed squares or ones they have checked.
  int Id(Rel q) const { return p_->ban[F(q)][R(q)]; }
  // The same conversion serves both ways, from board to relative and back, because turning the
  // board round twice gives the first square again.
  Rel RelOf(int file, int rank) const { return Rel{RelativeFile(s_, file), RelativeRank(s_, rank)}; }
  bool Is(Rel a, Rel b) const { return a.file == b.file && a.rank == b.rank; }
  int OppDirect(Rel q) const { return DirectCount(p_, o_, F(q), R(q)); }
  bool MoveTo(Rel from, Rel to, int nari = 0) { return out_.Move(Id(from), F(to), R(to), nari); }
  int32_t Ft(int kind, Rel q) const { return FT(state_, s_, kind, F(q), R(q)); }
  // Takes a board file, not a relative one, since fuRank is indexed by board file. It holds the
  // rank of the side's pawn there, or 0 for none.
  bool OwnPawnOnFile(int file) const { return p_->fuRank[s_][file] != 0; }

  // Rule 1.
  void RookFileDrops() {
    // Drops pawns on the file of each enemy rook or dragon, in front of it and at a distance. The
    // hand is tested once and the two-pawn rule per file, because the writer's Drop does neither.
    if (p_->mochigoma[s_][EKOMA_FU] == 0) return;
    for (int id = FirstPieceId[EKOMA_HI]; id < FirstPieceId[EKOMA_HI] + PieceIdCount[EKOMA_HI]; ++id) {
      const KomaRecord* k = OnBoardRecord(p_, id);
      if (k == nullptr || !IsPieceOf(k->code, o_) || OwnPawnOnFile(k->file)) continue;
      const Rel rook = RelOf(k->file, k->rank);
      if (rook.rank + 2 > 9) continue;
      if (!Empty({rook.file, rook.rank + 1}) || !Empty({rook.file, rook.rank + 2})) continue;
      // The square next to the rook must be empty but gets no drop itself. For a rook on relative
      // rank 4, ranks 5 and 6 have to be empty and drops are tried on 6, 7 and so on until a piece
      // stands in the way.
      for (int rr = rook.rank + 2; rr <= 9 && Empty({rook.file, rr}); ++rr) {
        const Rel q{rook.file, rr};
        // Only squares that a piece of the side attacks directly are used, so the rook cannot take
        // the pawn for nothing.
        if (DirectCount(p_, s_, F(q), R(q)) > 0) out_.Drop(EKOMA_FU, F(q), R(q));
      }
    }
  }

  // Rule 2.
  void PawnBehindRook() {
    // Applies when the enemy's last move was an unpromoted rook moving along its file toward the
    // mover. The pawn goes onto the square right behind it, cutting off its way back.
    if (last_ == nullptr || !CodeIs(last_->my_koma, EKOMA_HI) || last_->from_x != last_->to_x) return;
    if (RelativeRank(s_, last_->to_y) <= RelativeRank(s_, last_->from_y)) return;
    if (p_->mochigoma[s_][EKOMA_FU] == 0 || OwnPawnOnFile(last_->to_x)) return;
    const Rel q{RelativeFile(s_, last_->to_x), RelativeRank(s_, last_->to_y) - 1};
    // Rank 1 is excluded because a pawn there could never move. The square must also be guarded
    // directly, or the rook could simply step back and take the pawn.
    if (q.rank < 2 || !Empty(q) || DirectCount(p_, s_, F(q), R(q)) == 0) return;
    out_.Drop(EKOMA_FU, F(q), R(q));
  }

  // Rule 3.
  void PawnsBesideSilver() {
    // Answers an enemy silver that has just stepped onto a middle rank by pushing a pawn up to
    // either side of it. Ranks 4 to 6 are the same band from both sides, so board ranks are used
    // without conversion.
    if (last_ == nullptr || !CodeIs(last_->my_koma, EKOMA_GI) || last_->nari != 0) return;
    const int rank = last_->to_y;
    if (rank < 4 || rank > 6) return;
    for (int f : {last_->to_x - 1, last_->to_x + 1}) {
      if (!IsEmptySquare(p_, f, rank) || !IsBoardSquare(f, rank - fwd_)) continue;
      if (!IsPlain(p_->koma[p_->ban[f][rank - fwd_]].code, s_, EKOMA_FU)) continue;
      out_.Move(p_->ban[f][rank - fwd_], f, rank, 0);
    }
  }

  // Rule 4: clear the square behind an enemy knight by moving the rook or
  // bishop that stands there back along its line.
  void KnightHead() {
    for (int id = FirstPieceId[EKOMA_KE]; id < FirstPieceId[EKOMA_KE] + PieceIdCount[EKOMA_KE]; ++id) {
      const KomaRecord* k = OnBoardRecord(p_, id);
      if (k == nullptr || !IsPieceOf(k->code, o_)) continue;
      const Rel knight = RelOf(k->file, k->rank);
      // Relative ranks 3 and 5 are the only knight positions handled; the rook or bishop looked
      // for stands one rank nearer to the mover.
      if (knight.rank != 3 && knight.rank != 5) continue;
      const Rel behind{knight.file, knight.rank + 1};
      if (Own(behind, EKOMA_HI)) {
        Retreat(behind, 0, -fwd_);
      } else if (Own(behind, EKOMA_KA)) {
        // A rook has one way back, a bishop two. RayDirections is in board terms, so the pair of
        // backward diagonals differs by side.
        for (int dir : {s_ == 0 ? 4 : 6, s_ == 0 ? 5 : 7}) Retreat(behind, RayDirections[dir][0], RayDirections[dir][1]);
      }
    }
  }

  // Walks from the piece along the board step to the last empty square and
  // back toward the piece; the first square the opponent does not attack
  // directly gets the move. The piece's own square is never a target.
  void Retreat(Rel from, int fs, int rs) {
    const int pf = F(from), pr = R(from);
    int f = pf, r = pr;
    // With the three squares behind the piece empty, the walk stops on the farthest, and the loop
    // below tries that one first, then the middle, then the nearest.
    while (IsEmptySquare(p_, f + fs, r + rs)) {
      f += fs;
      r += rs;
    }
    for (; f != pf || r != pr; f -= fs, r -= rs) {
      if (DirectCount(p_, o_, f, r) == 0) {
        out_.Move(Id(from), f, r, 0);
        return;
      }
    }
  }

  // Rule 5.
  void SilverAdvance() {
    // Moves silvers from relative ranks 5 and 6 one rank forward, straight or diagonally, onto
    // empty squares that no enemy pawn stands directly in front of.
    for (int id = FirstPieceId[EKOMA_GI]; id < FirstPieceId[EKOMA_GI] + PieceIdCount[EKOMA_GI]; ++id) {
      const KomaRecord* k = OnBoardRecord(p_, id);
      if (k == nullptr || !IsPieceOf(k->code, s_)) continue;
      const Rel at = RelOf(k->file, k->rank);
      if (at.rank != 5 && at.rank != 6) continue;
      for (int df = -1; df <= 1; ++df) {
        const Rel to{at.file + df, at.rank - 1};
        if (to.file < 1 || to.file > 9 || !Empty(to) || Theirs({to.file, to.rank - 1}, EKOMA_FU)) continue;
        if (at.rank == 6) {
          auto pawn_behind = [&](int rel_file) {
            const int file = RelativeFile(s_, rel_file);
            // A file with no own pawn answers false, as does one whose pawn is level with or ahead
            // of the target square. For a step to rank 5, a pawn on rank 7 counts as behind.
            return p_->fuRank[s_][file] != 0 && RelativeRank(s_, p_->fuRank[s_][file]) > to.rank;
          };
          bool all = pawn_behind(to.file);
          for (int nf : {to.file - 1, to.file + 1}) {
            if (nf >= 1 && nf <= 9) all = all && pawn_behind(nf);
          }
          // From rank 6, the step is skipped when the pawns of the target file and of its
          // neighbours are all still behind the silver, so that it does not run ahead without
          // them. On an edge file only the one existing neighbour is asked.
          if (all) continue;
        }
        out_.Move(id, F(to), R(to), 0);
      }
    }
  }

  // Rule 6.
  void KingOffDiagonal() {
    // Needs an enemy rook on 2-2 behind its pawn on 2-3, facing the side's pawn on 2-5. The rule
    // then takes the king off an open long diagonal or closes that diagonal.
    if (!Theirs({2, 2}, EKOMA_HI) || !Theirs({2, 3}, EKOMA_FU) || !Own({2, 5}, EKOMA_FU)) return;
    auto all_empty = [&](std::initializer_list<Rel> squares) {
      for (Rel q : squares) {
        if (!Empty(q)) return false;
      }
      return true;
    };
    auto pawn_advance = [&] {
      // The square 4-6 lies on both diagonals tested below, so this pawn step blocks the line when
      // the king has no quiet square to go to.
      if (Own({4, 7}, EKOMA_FU) && Empty({4, 6})) MoveTo({4, 7}, {4, 6});
    };
    if (Own({6, 8}, EKOMA_OU) && all_empty({{5, 7}, {4, 6}, {3, 5}, {2, 4}})) {
      if (Empty({7, 8}) && OppDirect({7, 8}) == 0) {
        MoveTo({6, 8}, {7, 8});
      } else {
        pawn_advance();
      }
    } else if (Own({7, 9}, EKOMA_OU) && all_empty({{6, 8}, {5, 7}, {4, 6}, {3, 5}, {2, 4}})) {
      if (Empty({8, 8}) && OppDirect({8, 8}) == 0) {
        MoveTo({7, 9}, {8, 8});
      } else {
        pawn_advance();
      }
    }
  }

  // Rule 7.
  void RepliesAtPlyTwo() {
    // An enemy rook arriving on relative 8-4 is met by bringing up the silver from 7-9, to 7-8 if
    // no own piece stands there, else to 6-8. At most one of the two is written.
    if (last_ != nullptr && CodeIs(last_->my_koma, EKOMA_HI) && Is(RelOf(last_->to_x, last_->to_y), {8, 4})) {
      if (Own({7, 9}, EKOMA_GI)) {
        if (!IsPieceOf(At({7, 8}), s_)) {
          MoveTo({7, 9}, {7, 8});
        } else if (!IsPieceOf(At({6, 8}), s_)) {
          MoveTo({7, 9}, {6, 8});
        }
      }
    }
    if (last_ != nullptr && CodeIs(last_->my_koma, EKOMA_GI) && last_->his_koma == KomaNASHI &&
        RelativeRank(s_, last_->from_y) == 3 && RelativeRank(s_, last_->to_y) == 4) {
      // After an enemy silver has stepped quietly from rank 3 to rank 4, both silvers may come up;
      // the two tests are independent, so two moves can be written.
      if (Own({3, 9}, EKOMA_GI) && Empty({3, 8})) MoveTo({3, 9}, {3, 8});
      if (Own({7, 9}, EKOMA_GI) && Empty({7, 8})) MoveTo({7, 9}, {7, 8});
    }
    for (int id = FirstPieceId[EKOMA_HI]; id < FirstPieceId[EKOMA_HI] + PieceIdCount[EKOMA_HI]; ++id) {
      const KomaRecord* k = OnBoardRecord(p_, id);
      // The board rank is compared directly, since rank 5 is the middle for both sides. A rook
      // there goes back to relative rank 8 when the way is empty and the enemy does not attack the
      // end square directly.
      if (k == nullptr || !IsPieceOf(k->code, s_) || k->rank != 5) continue;
      const int rf = RelativeFile(s_, k->file);
      if (!Empty({rf, 6}) || !Empty({rf, 7}) || !Empty({rf, 8}) || OppDirect({rf, 8}) != 0) continue;
      out_.Move(id, k->file, RelativeRank(s_, 8), 0);
    }
    if (last_ != nullptr && CodeIs(last_->my_koma, EKOMA_OU) && Is(RelOf(last_->from_x, last_->from_y), {4, 2}) &&
        Is(RelOf(last_->to_x, last_->to_y), {5, 1}) && (Theirs({2, 2}, EKOMA_KA) || Theirs({3, 3}, EKOMA_KA)) &&
        Empty({6, 7})) {
      if (Own({6, 8}, EKOMA_GI)) {
        MoveTo({6, 8}, {6, 7});
      } else if (Own({7, 8}, EKOMA_GI)) {
        MoveTo({7, 8}, {6, 7});
      }
    }
  }

  // Rule 8: follow-ups to the side's own previous move.
  void FollowUps() {
    if (prev_ == nullptr) return;
    const int did = p_->ban[prev_->to_x][prev_->to_y];
    const EnginePieceCode dc = p_->koma[did].code;
    // The piece moved last time may have been captured since; when the square is now empty or the
    // enemy's, none of the follow-ups applies.
    if (!IsPieceOf(dc, s_)) return;
    const Rel D = RelOf(prev_->to_x, prev_->to_y), O = RelOf(prev_->from_x, prev_->from_y);
    if (CodeIs(dc, EKOMA_KA)) {
      if (Is(D, {2, 6}) && (Is(O, {5, 9}) || Is(O, {4, 8}) || Is(O, {3, 7}))) {
        if (Own({2, 9}, EKOMA_KE) && Empty({3, 7})) MoveTo({2, 9}, {3, 7});
      } else if (Is(D, {7, 9}) && !Is(O, {8, 8}) && !Is(O, {9, 7}) && Own({7, 6}, EKOMA_HI) && Empty({8, 8}) &&
                 Empty({9, 7})) {
        MoveTo(D, {9, 7});
      }
    } else if (CodeIs(dc, EKOMA_KI)) {
      // The gold goes on in a direction that suits its last step, taken from the table through
      // GoldFollowUpSteps. Steps are differences of relative squares, so the same table serves
      // both sides.
      GoldStep next[4];
      const int n = GoldFollowUpSteps(D.file - O.file, D.rank - O.rank, next);
      for (int i = 0; i < n; ++i) {
        const Rel X{D.file + next[i].file, D.rank + next[i].rank};
        if (X.file < 1 || X.file > 9 || X.rank < 1 || X.rank > 9 || !Empty(X)) continue;
        // The new square must be worth more than the present one and also more than the one before
        // it; otherwise the gold would wander without gain or go back.
        if (Ft(EKOMA_KI, X) <= Ft(EKOMA_KI, D) || Ft(EKOMA_KI, X) <= Ft(EKOMA_KI, O)) continue;
        if (Theirs({X.file, X.rank - 1}, EKOMA_FU)) continue;
        MoveTo(D, X);
      }
    } else if (CodeIs(dc, EKOMA_GI)) {
      for (int df = -1; df <= 1; ++df) {
        const Rel X{D.file + df, D.rank - 1};
        if (X.file < 1 || X.file > 9 || X.rank < 1 || Is(X, O) || !Empty(X)) continue;
        if (Theirs({X.file, X.rank - 1}, EKOMA_FU)) continue;
        MoveTo(D, X);
      }
    } else if (CodeIs(dc, EKOMA_OU)) {
      for (int dir = 0; dir <= 7; ++dir) {
        const int tf = prev_->to_x + RayDirections[dir][0], tr = prev_->to_y + RayDirections[dir][1];
        if (!IsEmptySquare(p_, tf, tr)) continue;
        const Rel X = RelOf(tf, tr);
        if (Is(X, O) || OppDirect(X) != 0) continue;
        // The king must gain more than 3 points over its present square: from a value of 20, a
        // square worth 23 is refused and one worth 24 passes. It must also beat the square it came
        // from.
        if (Ft(EKOMA_OU, X) <= Ft(EKOMA_OU, D) + 3 || Ft(EKOMA_OU, X) <= Ft(EKOMA_OU, O)) continue;
        MoveTo(D, X);
      }
    }
    // These two run after any of the branches above, also for a piece kind that has no branch of
    // its own.
    Refill(did, dc, O);
    Rotation();
  }

  // Rule 8e: the square the previous move left is taken again.
  void Refill(int did, EnginePieceCode dc, Rel O) {
    if (CodeIs(dc, EKOMA_GI) && (prev_->to_y == 1 || prev_->to_y == 9)) return;
    if (!Empty(O)) return;
    // Board files 2 and 8 with rank 5 cover the same pawn advance for both sides without
    // conversion. It is the one case in which a bishop may refill the square.
    const bool pawn_to_25 = CodeIs(prev_->my_koma, EKOMA_FU) && prev_->nari == 0 && prev_->to_y == 5 &&
                            (prev_->to_x == 2 || prev_->to_x == 8);
    const AttackRecord& rec = p_->attack[SquareIndex(F(O), R(O))];
    for (int i = 0; i < rec.direct[s_]; ++i) {
      const int id = rec.ids[s_][i];
      // The piece that just left can usually attack its old square, so it is skipped; the rule is
      // for another piece to follow in.
      if (id == did) continue;
      const KomaRecord& a = p_->koma[id];
      const int kind = EngineKind(a.code);
      const bool better = FT(state_, s_, kind, F(O), R(O)) > FT(state_, s_, kind, a.file, a.rank);
      if (!better) continue;
      // Only pieces that gain formation value on the freed square come this far. The king also
      // needs the square free of direct enemy attack.
      if (kind == EKOMA_KI || kind == EKOMA_GI || (kind == EKOMA_OU && OppDirect(O) == 0) ||
          (kind == EKOMA_KA && pawn_to_25)) {
        out_.Move(id, F(O), R(O), 0);
      }
    }
  }

  // Rule 8f.
  void Rotation() {
    const Rel D = RelOf(prev_->to_x, prev_->to_y), O = RelOf(prev_->from_x, prev_->from_y);
    const bool rook_in = CodeIs(prev_->my_koma, EKOMA_HI) && prev_->nari == 0 && Is(D, {8, 8}) && Own({6, 7}, EKOMA_GI);
    const bool silver_up = CodeIs(prev_->my_koma, EKOMA_GI) && prev_->nari == 0 && Is(O, {6, 7}) && Is(D, {5, 6}) &&
                           (Own({6, 8}, EKOMA_HI) || Own({7, 8}, EKOMA_HI));
    // The last own move must have completed the setup in one of two orders: the rook arriving on
    // 8-8 with the silver on 6-7, or the silver stepping from 6-7 to 5-6 with the rook on 6-8 or
    // 7-8.
    if (!rook_in && !silver_up) return;
    if (!Theirs({8, 5}, EKOMA_FU) || !Own({8, 7}, EKOMA_FU) || !Own({5, 8}, EKOMA_KI)) return;
    const AttackRecord& rec = p_->attack[SquareIndex(F({8, 6}), R({8, 6}))];
    int lines = 0;
    // Counts enemy rooks and bishops bearing on 8-6, x-rays included; with fewer than two the gold
    // stays where it is.
    for (int i = 0; i < rec.total[o_]; ++i) {
      const int base = EngineBaseKind(p_->koma[rec.ids[o_][i]].code);
      if (base == EKOMA_HI || base == EKOMA_KA) ++lines;
    }
    if (lines < 2) return;
    for (Rel to : {Rel{4, 7}, Rel{4, 8}}) {
      if (Empty(to) && Ft(EKOMA_KI, to) > Ft(EKOMA_KI, {5, 8})) MoveTo({5, 8}, to);
    }
  }

  // Rule 9.
  void RookToSeventhFile() {
    for (int rank : {8, 9}) {
      const Rel to{7, rank};
      // An occupied target ends the whole rule: when 7-8 is taken, rank 9 is not tried either.
      // When 7-8 is empty but no rook can come to it, the loop goes on to 7-9.
      if (!Empty(to)) return;
      if (Own({8, rank}, EKOMA_HI)) {
        if (MoveTo({8, rank}, to)) return;
      } else if (Empty({6, rank}) && Own({5, rank}, EKOMA_HI)) {
        if (MoveTo({5, rank}, to)) return;
      } else if (Own({6, rank}, EKOMA_HI)) {
        if (MoveTo({6, rank}, to)) return;
      }
    }
  }

  // Rule 10.
  void BishopRetreat() {
    // The bishop on 7-7 stands in front of the side's own rook on the same file. Both squares
    // diagonally behind it are offered when empty, so up to two moves are written.
    if (!Own({7, 7}, EKOMA_KA)) return;
    if (!((Own({7, 9}, EKOMA_HI) && Empty({7, 8})) || Own({7, 8}, EKOMA_HI))) return;
    if (Empty({8, 8})) MoveTo({7, 7}, {8, 8});
    if (Empty({6, 8})) MoveTo({7, 7}, {6, 8});
  }

  const EngineState& state_;
  const EnginePosition* p_;
  const int s_, o_, fwd_;
  const EngineMove* prev_;
  const EngineMove* last_;
  const int ply_;
  PatternWriter& out_;
};

}  // namespace

int32_t FT(const EngineState& state, int side, int kind, int file, int rank) {
  // A square off the board or an unknown side counts as 0, which lets the rules compare values
  // without testing the square first.
  if (!IsBoardSquare(file, rank) || side < 0 || side > 1) return 0;
  return FormationValue(state, side, kind, file, rank);
}

// Finds the row whose first entry equals the last step and copies the steps after it; out needs
// room for four. A last step of (0, -1) gives three: (0, -1), (1, -1) and (-1, -1). A full row has
// no zero step to end it, so the index limit stops the copy. A step without a row gives 0.
int GoldFollowUpSteps(int last_file_step, int last_rank_step, GoldStep out[4]) {
  for (const auto& row : kGoldNext) {
    if (row[0].file != last_file_step || row[0].rank != last_rank_step) continue;
    int n = 0;
    for (int i = 1; i < 5 && (row[i].file != 0 || row[i].rank != 0); ++i) out[n++] = row[i];
    return n;
  }
  return 0;
}

int AdvancedRookMoves(const EngineState& state, const EnginePosition* position, EngineMove* buffer, int capacity) {
  // No last move is passed because this rule never sets a filter target, so the threat test that
  // would read it is not reached.
  PatternWriter out(state, position, nullptr, 0, buffer, capacity);
  AdvancedRook(position, out);
  return out.count();
}

int GenerateAttackingMoves(const EngineState& state, const EnginePosition* position, const EngineMove* last,
                           int remaining_depth, EngineMove* buffer, int capacity) {
  // All rules share this writer, so their moves follow one another in the buffer in the order of
  // the calls below. Duplicates stay: a gold that unmasks a bishop and a lance at once can have
  // the same move written by both.
  PatternWriter out(state, position, last, remaining_depth, buffer, capacity);
  AdvancedRook(position, out);
  DiscoveredAttacks lines(state, position, out);
  lines.RookLines();
  lines.BishopLines();
  lines.LanceFiles();
  return out.count();
}

int GeneratePawnTacticMoves(EngineState& state, const EnginePosition* position, const EngineMove* own_previous,
                            const EngineMove* last, int ply, EngineMove* buffer, int capacity) {
  PatternWriter out(state, position, last, 0, buffer, capacity);
  PawnTactics rules(state, position, own_previous, last, ply, out);
  rules.Run();
  const int n = out.count();
  // Two rules can propose the same move, for example SilverAdvance and FollowUps for one silver at
  // ply 3, so repeats are taken out here and the smaller count is returned. An empty result skips
  // the call.
  return n == 0 ? 0 : RemoveDuplicatesKeepOrder(state.StageDuplicates, buffer, n);
}
