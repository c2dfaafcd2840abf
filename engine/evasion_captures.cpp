/*
 * Builds short candidate move lists for one position: ways out of check, captures onto one square,
 * and the gainful captures and promotions of a horizon search. Each generator looks up the attack
 * record of a square, takes the moving side's direct attackers from it, and hands the accepted
 * moves to a StageWriter over the caller's buffer. The evasions and the horizon list without a
 * threat also pass a ThreatFilter. Loops over attackers stop once the writer is full, so the order
 * of generation decides what a small buffer keeps.
 */
#include "engine/evasion_captures.h"

#include <algorithm>
#include <cstdlib>

#include "engine/board_geometry.h"
#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/exchange.h"
#include "engine/move_list.h"
#include "engine/stage_moves.h"

const int HorizonGainThreshold[3][4] = {
    {50, 50, 100, 200},
    {100, 100, 250, 400},
    {200, 200, 400, 600},
};

// Both arguments are clamped so that the lookup stays inside the table. Phase 1 with index 5 reads
// row 1, column 3 and gives 400; phase -1 with index 0 gives 50.
int HorizonThreshold(int game_phase, int horizon_index) {
  const int phase = std::clamp(game_phase, 0, 2);
  const int h = std::clamp(horizon_index, 0, 3);
  return HorizonGainThreshold[phase][h];
}

namespace {

// King steps of the evasions, (file, rank) on the board.
constexpr int8_t kEvasionKingSteps[8][2] = {{0, -1}, {1, -1}, {-1, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, 1}, {0, 1}};

// The evasion form of a board move: promoting when the piece may, then the
// plain move unless it is one that no player would choose (a rook, bishop
// or pawn that could promote, a lance onto the second rank from the far edge
// that could promote) or one the rules forbid (dead ends).
void WriteEvasionMove(StageWriter& out, const ThreatFilter& filter, int id, int to_file, int to_rank) {
  const EnginePosition* p = out.position();
  const int s = p->teban;
  const KomaRecord& k = p->koma[id];
  const int kind = EngineKind(k.code);
  const bool can = CanPromoteMove(k.code, s, k.rank, to_rank);
  if (can && filter.Board(id, 1, to_file, to_rank)) out.Board(id, to_file, to_rank, 1);
  const int rel = RelativeRank(s, to_rank);
  bool plain = true;
  if (can && (kind == EKOMA_HI || kind == EKOMA_KA || kind == EKOMA_FU)) plain = false;
  if (can && kind == EKOMA_KY && rel == 2) plain = false;
  // This test and the next do not depend on can: a knight on the last two ranks, or a lance or
  // pawn on the last one, could never move again unpromoted.
  if (kind == EKOMA_KE && rel <= 2) plain = false;
  if ((kind == EKOMA_KY || kind == EKOMA_FU) && rel == 1) plain = false;
  if (plain && filter.Board(id, 0, to_file, to_rank)) out.Board(id, to_file, to_rank, 0);
}

// A negative direction means no pin. A piece pinned on one ray from the king cannot reach a
// checker or blocking square on another ray without opening its own, so callers drop it without
// looking at the destination.
bool IsPinned(const EnginePosition* p, int s, int kf, int kr, int id) {
  const KomaRecord& k = p->koma[id];
  return FindPinDirection(p, s ^ 1, kf, kr, k.file, k.rank, id) >= 0;
}

// The board moves of the side's direct attackers of the square, in list
// order, leaving out the king and pinned pieces.
void WriteAttackerMoves(StageWriter& out, const ThreatFilter& filter, int kf, int kr, int file, int rank) {
  const EnginePosition* p = out.position();
  const int s = p->teban;
  const AttackRecord& rec = p->attack[SquareIndex(file, rank)];
  for (int i = 0; i < rec.direct[s] && !out.full(); ++i) {
    const int id = rec.ids[s][i];
    if (EngineKind(p->koma[id].code) == EKOMA_OU || IsPinned(p, s, kf, kr, id)) continue;
    WriteEvasionMove(out, filter, id, file, rank);
  }
}

bool IsLineChecker(int kind) {
  return kind == EKOMA_HI || kind == (EKOMA_HI | EKOMA_NARI) || kind == EKOMA_KA || kind == (EKOMA_KA | EKOMA_NARI) ||
         kind == EKOMA_KY;
}

// The exchange value of the side to move's piece id moving onto the square.
int Exchange(const EngineState& state, const EnginePosition* p, int id, int captured_kind, int file, int rank) {
  int first_gain;
  return ExchangeValue(state, p, p->teban, captured_kind, file, rank, id, &first_gain);
}

}  // namespace

EngineMove* GenerateSearchEvasions(const EngineState& state, const EnginePosition* p, const EngineMove* last,
                                   int* count, EngineMove* buffer, int capacity) {
  const int s = p->teban, o = s ^ 1;
  StageWriter out(p, buffer, capacity);
  const ThreatFilter filter{state, p, last, 0};
  int kf, kr;
  if (!KingSquare(p, s, &kf, &kr)) return LinkRecords(buffer, 0, count);
  const AttackRecord& at_king = p->attack[SquareIndex(kf, kr)];
  // With two direct attackers a capture or a block would answer only one of them, so this part
  // needs exactly one; other cases go straight to the king steps.
  if (at_king.direct[o] == 1) {
    const int checker = at_king.ids[o][0];
    const KomaRecord& c = p->koma[checker];
    WriteAttackerMoves(out, filter, kf, kr, c.file, c.rank);
    const int dx = c.file - kf, dy = c.rank - kr;
    // The walk below moves by the signs of dx and dy, so it meets the checker only on a shared
    // file, rank or diagonal; from another offset it would step past.
    const bool on_line = dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy);
    if (IsLineChecker(EngineKind(c.code)) && on_line) {
      const int fs = Sign(dx), rs = Sign(dy);
      // Visits the squares strictly between the two, starting beside the king. King (5,9) and
      // checker (5,5) give the step (0,-1) and the squares (5,8), (5,7), (5,6); an adjacent
      // checker gives none.
      for (int x = kf + fs, y = kr + rs; (x != c.file || y != c.rank) && !out.full(); x += fs, y += rs) {
        // A blocker without a direct defender could be taken for nothing, so drops are skipped
        // here too.
        if (p->attack[SquareIndex(x, y)].direct[s] == 0) continue;
        for (int kind = EKOMA_FU; kind >= EKOMA_HI; --kind) {
          const int id = DropId(p, s, kind);
          if (id < 0 || IsDeadEnd(kind, s, y) || (kind == EKOMA_FU && p->fuRank[s][x] != 0)) continue;
          if (filter.Drop(id, x, y)) out.Drop(kind, x, y);
        }
        WriteAttackerMoves(out, filter, kf, kr, x, y);
      }
    }
  }
  for (const auto& st : kEvasionKingSteps) {
    const int x = kf + st[0], y = kr + st[1];
    const EnginePieceCode code = CellCode(p, x, y);
    // The wall carries both owner bits, so it counts as an own piece.
    if (IsOwnedBy(code, s) || EngineKind(code) == EKOMA_OU) continue;
    // Even one x-ray attacker rules the step out, since it may be a slider whose line the king
    // itself blocks until it moves.
    if (TotalCount(p, o, x, y) != 0) continue;
    // A king's id equals its side number, so s names the moving piece here.
    if (filter.Board(s, 0, x, y)) out.Board(s, x, y, 0);
  }
  return LinkRecords(buffer, out.count(), count);
}

int GenerateCapturesTo(const EngineState& state, const EnginePosition* p, int file, int rank, EngineMove* buffer,
                       int capacity, int* best) {
  *best = 0;
  const int s = p->teban, o = s ^ 1;
  const EnginePieceCode target = CellCode(p, file, rank);
  if (!IsPieceOf(target, o) || EngineKind(target) == EKOMA_OU) return 0;
  StageWriter out(p, buffer, capacity);
  const AttackRecord& rec = p->attack[SquareIndex(file, rank)];
  const bool defended = rec.direct[o] > 0;
  for (int i = 0; i < rec.direct[s] && !out.full(); ++i) {
    const int id = rec.ids[s][i];
    if (defended) {
      const int v = Exchange(state, p, id, EngineKind(target), file, rank);
      // The stop comes before best is updated and before the move is written. A first value of
      // -500 therefore yields no records, while -300 is written but leaves best at its starting 0.
      if (v < -400) break;
      *best = std::max(*best, v);
    } else if (EngineKind(target) != EKOMA_FU) {
      *best = std::max(*best, 101);
    }
    const KomaRecord& k = p->koma[id];
    out.Board(id, file, rank, CanPromoteMove(k.code, s, k.rank, rank) ? 1 : 0);
  }
  if (out.count() == 0) *best = 0;
  return out.count();
}

int GenerateHorizonMoves(const EngineState& state, const EnginePosition* p, const EngineMove* last, int horizon_index,
                         EngineMove* buffer, int capacity) {
  const int s = p->teban, o = s ^ 1;
  const int threshold = HorizonThreshold(state.GamePhase, horizon_index);
  const int fwd = ForwardRankStep(s);
  StageWriter out(p, buffer, capacity);
  const ThreatFilter filter{state, p, last, 0};
  for (int id = 2; id < PIECE_ID_COUNT && !out.full(); ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsBoardSquare(k.file, k.rank)) continue;
    const int kind = EngineKind(k.code);
    if (IsOwnedBy(k.code, s)) {
      if (kind == EKOMA_FU) {
        const int to = k.rank + fwd;
        if (!IsBoardSquare(k.file, to) || p->ban[k.file][to] != PIECE_ID_EMPTY || !InZone(s, to)) continue;
        if (Exchange(state, p, id, 0, k.file, to) > threshold && filter.Board(id, 1, k.file, to)) {
          out.Board(id, k.file, to, 1);
        }
      } else if (kind == EKOMA_HI && !InZone(s, k.rank)) {
        // The end of the file ahead: a piece, or the wall past the edge.
        int end = k.rank + fwd;
        while (IsBoardSquare(k.file, end) && p->ban[k.file][end] == PIECE_ID_EMPTY) end += fwd;
        if (IsBoardSquare(k.file, end) && IsPieceOf(CellCode(p, k.file, end), o) &&
            DirectCount(p, o, k.file, end) == 0) {
          continue;  // the capture is the better move, written below
        }
        // Steps back from the last empty square towards the rook. For side 0 on an open file end
        // stops at rank 0, so ranks 1, 2 and 3 are tried in turn; with a piece on rank 2 only rank
        // 3 is left.
        for (int y = end - fwd; y != k.rank && InZone(s, y); y -= fwd) {
          if (DirectCount(p, o, k.file, y) != 0) continue;
          // The first unattacked square settles it: if the filter refuses that one, nearer squares
          // are not tried.
          if (filter.Board(id, 1, k.file, y)) out.Board(id, k.file, y, 1);
          break;
        }
      }
      continue;
    }
    // An opponent piece: the side's captures of it worth more than the threshold.
    const AttackRecord& rec = p->attack[SquareIndex(k.file, k.rank)];
    const bool defended = rec.direct[o] > 0;
    for (int i = 0; i < rec.direct[s] && !out.full(); ++i) {
      const int a = rec.ids[s][i];
      const KomaRecord& ak = p->koma[a];
      const int promote = CanPromoteMove(ak.code, s, ak.rank, k.rank) ? 1 : 0;
      int v;
      // Without a direct defender the gain of the single move is used instead of an exchange.
      // Phase 0 takes it from the fixed piece values, the other phases from the king-distance
      // tables.
      if (defended) {
        v = Exchange(state, p, a, kind, k.file, k.rank);
      } else if (state.GamePhase != 0) {
        v = MoveValueGain(state, p, s, EngineKind(ak.code), kind, ak.file, ak.rank, k.file, k.rank, promote);
      } else {
        v = EstimateMoveGain(p, s, EngineKind(ak.code), kind, ak.file, ak.rank, k.file, k.rank, promote);
      }
      if (v > threshold && filter.Board(a, promote, k.file, k.rank)) out.Board(a, k.file, k.rank, promote);
    }
  }
  return out.count();
}

int GenerateThreatCaptures(const EngineState& state, const EnginePosition* p, int horizon_index, EngineMove* buffer,
                           int capacity) {
  const int s = p->teban, o = s ^ 1;
  const int ply = state.SearchPly;
  if (ply < 1 || ply > PLY_ATTACK_LOG_PLIES) return 0;
  const int threshold = HorizonThreshold(state.GamePhase, horizon_index);
  StageWriter out(p, buffer, capacity);
  int guard = 0;
  for (const PlyAttackLogEntry* e = state.ThreatSquareList[ply]; e != nullptr && guard < 81 && !out.full();
       e = e->older, ++guard) {
    const int f = e->file, r = e->rank;
    if (!IsBoardSquare(f, r)) continue;
    const EnginePieceCode code = CellCode(p, f, r);
    const AttackRecord& rec = p->attack[SquareIndex(f, r)];
    if (code == KomaNASHI) {
      if (!InZone(s, r)) continue;
      for (int i = 0; i < rec.direct[s] && !out.full(); ++i) {
        const int a = rec.ids[s][i];
        const KomaRecord& ak = p->koma[a];
        // A pawn attacks just the square ahead, so on an empty square this is a push, and its
        // balance must beat the threshold. The rook below has no price to meet but needs a square
        // without a direct defender.
        if (IsPlain(ak.code, s, EKOMA_FU)) {
          if (Exchange(state, p, a, 0, f, r) > threshold) out.Board(a, f, r, 1);
        } else if (IsPlain(ak.code, s, EKOMA_HI) && !InZone(s, ak.rank) && rec.direct[o] == 0) {
          out.Board(a, f, r, 1);
        }
      }
    } else if (IsPieceOf(code, o) && EngineKind(code) != EKOMA_OU) {
      for (int i = 0; i < rec.direct[s] && !out.full(); ++i) {
        const int a = rec.ids[s][i];
        const KomaRecord& ak = p->koma[a];
        // The exchange serves undefended pieces as well: when nobody can take back, it returns the
        // gain of the single capture.
        if (Exchange(state, p, a, EngineKind(code), f, r) > threshold) {
          out.Board(a, f, r, CanPromoteMove(ak.code, s, ak.rank, r) ? 1 : 0);
        }
      }
    }
  }
  return out.count();
}
