/*
 * Decides whether a move of the side to move is dull enough for a search of the given depth to
 * leave out; it reads the position and plays nothing. Board moves come first: one that gains
 * formation value is kept, and after that only rooks, bishops and lances can be pruned. Drops
 * follow, by piece kind, and more of them are pruned as the depth rises. The attack counts
 * describe the position before the move: direct counts plain attackers, total adds the x-rays.
 */
#include "engine/move_pruning.h"

#include "engine/board_geometry.h"
#include "engine/move_generation.h"

namespace {

bool InZone(int side, int rank) { return side == 0 ? rank <= 3 : rank >= 7; }

const AttackRecord& AttackAt(const EnginePosition* p, int file, int rank) {
  return p->attack[SquareIndex(file, rank)];
}

bool EnemyPawnInFront(const EnginePosition* p, int s, int tx, int ty) {
  return CellCode(p, tx, ty + ForwardRankStep(s)) == (EKOMA_FU | EngineSideBit(1 - s));
}

// An own piece that the opponent does not attack, x-rays included.
bool SafeOwn(const EnginePosition* p, int s, int file, int rank) {
  const EnginePieceCode code = CellCode(p, file, rank);
  return code != KomaNASHI && code != EKOMA_WALL && IsOwnedBy(code, s) && AttackAt(p, file, rank).total[1 - s] == 0;
}

// Every step square of a piece of `kind` of side s on T is empty, the wall
// or a safe own piece.
bool StepsQuiet(const EnginePosition* p, int s, int kind, int tx, int ty) {
  const PieceMoveRow& row = PieceMoveTable[kind];
  for (int i = 0; i < row.count; ++i) {
    const int f = tx + row.moves[i].file_step;
    const int r = ty + (s == 0 ? -row.moves[i].forward : row.moves[i].forward);
    const EnginePieceCode code = CellCode(p, f, r);
    if (code == KomaNASHI || code == EKOMA_WALL) continue;
    if (!SafeOwn(p, s, f, r)) return false;
  }
  return true;
}

// Gold and silver drops at depth 4 and more: a drop worth clearly less on
// the board than in hand, with nothing to touch around it.
int MinorDropIdle(const EngineState& state, const EnginePosition* p, int s, int kind, int tx, int ty) {
  int kf[2], kr[2];
  FindKings(p, kf, kr);
  const int v = BoardPieceValue(state, s, kind, tx, ty, kf, kr);
  const int held = p->mochigoma[s][kind];
  const int in_hand = held >= 1 && held <= 18 ? HandPieceValue[kind][held - 1] : 0;
  // Idle starts at 51 points worse on the board than in hand: 400 against 450 differs by -50 and
  // is kept, 400 against 451 goes on to the test of the surroundings.
  if (v - in_hand >= -50) return 0;
  return StepsQuiet(p, s, kind, tx, ty) ? 1 : 0;
}

}  // namespace

int IsPrunableMove(const EngineState& state, const EnginePosition* p, const EngineMove* mv, int depth) {
  const int s = p->teban & 1;
  const int o = 1 - s;
  const int tx = mv->to_x, ty = mv->to_y;
  if (mv->from_x == MOVE_PASS || !IsBoardSquare(tx, ty)) return 0;
  const int kind = EngineKind(mv->my_koma);
  const AttackRecord& at = AttackAt(p, tx, ty);
  const bool pawn_in_front = EnemyPawnInFront(p, s, tx, ty);

  if (mv->from_x >= 1) {
    const int row = FormationRowOfKind[kind];
    if (row >= 0 && IsBoardSquare(mv->from_x, mv->from_y)) {
      const auto& table = state.Formation.FormationTable[s][row];
      // A strictly higher table value at the destination keeps the move at every depth; an equal
      // or lower one goes on to the tests by kind.
      if (table[SquareIndex(mv->from_x, mv->from_y)] < table[SquareIndex(tx, ty)]) return 0;
    }
    switch (kind) {
      case EKOMA_HI:
      case EKOMA_KA:
      case EKOMA_HI | EKOMA_NARI:
      case EKOMA_KA | EKOMA_NARI: {
        if (depth < 4 || mv->his_koma != KomaNASHI || !pawn_in_front) return 0;
        const int front_rank = ty + ForwardRankStep(s);
        // The record is of the position before the move, so the mover is among these attackers. A
        // bishop standing off this file and off the front rank keeps the move, which includes a
        // bishop arriving diagonally from behind.
        for (int i = 0; i < at.direct[s]; ++i) {
          const KomaRecord& k = p->koma[at.ids[s][i]];
          const int base = EngineBaseKind(k.code);
          if (base == EKOMA_KA && k.file != tx && k.rank != front_rank) return 0;
          if (base == EKOMA_HI && k.rank == front_rank) return 0;
        }
        return 1;
      }
      case EKOMA_KY:
        // There is no depth test here: a quiet, unpromoting lance move from a square the opponent
        // does not attack directly is pruned at depth 0 as well.
        return mv->from_x >= 1 && AttackAt(p, mv->from_x, mv->from_y).direct[o] == 0 &&
                       mv->his_koma == KomaNASHI && mv->nari == 0
                   ? 1
                   : 0;
      default:
        return 0;
    }
  }

  // The board-move cases above have all returned, so only drops reach this point.
  const bool unguarded_and_attacked = at.total[s] == 0 && at.total[o] >= 1;
  switch (kind) {
    case EKOMA_HI:
      if (depth >= 3 && unguarded_and_attacked) return 1;
      if (depth >= 3 && pawn_in_front) return 1;
      if (depth >= 4 && !InZone(s, ty)) return 1;
      return 0;
    case EKOMA_KA: {
      if (depth < 3) return 0;
      if (unguarded_and_attacked || pawn_in_front) return 1;
      if (InZone(s, ty)) return 0;
      for (int d = 4; d <= 7; ++d) {
        const int id = ScanRay(p, tx, ty, d);
        // A wall ends a ray with nothing to hit. One enemy piece, or one own piece that the enemy
        // attacks, on any diagonal gives the bishop work and keeps the drop.
        if (id >= PIECE_ID_WALL) continue;
        const KomaRecord& k = p->koma[id];
        if (!IsOwnedBy(k.code, s) || AttackAt(p, k.file, k.rank).total[o] != 0) return 0;
      }
      return 1;
    }
    case EKOMA_KI:
      if (depth >= 3 && at.total[s] == 0 && pawn_in_front) return 1;
      if (depth < 4) return 0;
      if (pawn_in_front) return 1;
      return MinorDropIdle(state, p, s, EKOMA_KI, tx, ty);
    case EKOMA_GI:
      if (depth >= 3 && at.total[s] == 0 && pawn_in_front) return 1;
      if (depth < 4) return 0;
      if (pawn_in_front) {
        const bool pawn_behind = CellCode(p, tx, ty - ForwardRankStep(s)) == (EKOMA_FU | EngineSideBit(s));
        if (!(pawn_behind && InZone(s, ty))) return 1;
      }
      return MinorDropIdle(state, p, s, EKOMA_GI, tx, ty);
    case EKOMA_KY: {
      const int second_rank = s == 0 ? 2 : 8;
      if (ty == second_rank && p->mochigoma[s][EKOMA_FU] > 0 && p->fuRank[s][tx] == 0) return 1;
      if (depth < 3) return 0;
      const int br = ty - ForwardRankStep(s);
      // The square behind is empty and not attacked directly, so the same lance could stand one
      // rank further back: for side 0 and rank 4, br is 5.
      return IsBoardSquare(tx, br) && CellCode(p, tx, br) == KomaNASHI && AttackAt(p, tx, br).direct[o] == 0
                 ? 1
                 : 0;
    }
    default:
      return 0;
  }
}
