// The attack rules as walks over the board, shared by the from-scratch build
// and the incremental update of the attack records. Internal to the engine.
#pragma once

#include "engine/board_geometry.h"
#include "engine/engine_position.h"

// The state's log row at its SearchPly when log is set and that depth lies
// inside the log; null otherwise (nothing is logged then).
PlyAttackLogEntry* AttackLogRow(EngineState& state, int log);
// The attacker record updates, counting the square's delta in the log row
// when one is given.
int InsertAttackerLogged(EnginePosition* position, int side, int file, int rank, int id, PlyAttackLogEntry* log_row,
                         bool direct);
int RemoveAttackerLogged(EnginePosition* position, int side, int file, int rank, int id, PlyAttackLogEntry* log_row);

// Walks the line of a slider of `side` from the cell beyond (file, rank)
// along (fs, rs), starting in the x-ray phase when xray is set, and calls
// emit(file, rank, xray) for every cell that receives an entry. The start
// cell must be a board cell (file and rank 1..9).
template <class Emit>
void WalkSlide(const EnginePosition* p, int side, int file, int rank, int fs, int rs, bool xray,
               Emit&& emit) {
  for (;;) {
    file += fs;
    rank += rs;
    const int id = p->ban[file][rank];
    if (id >= PIECE_ID_WALL) return;
    emit(file, rank, xray);
    if (id == PIECE_ID_EMPTY) continue;
    const EnginePieceCode code = p->koma[id].code;
    if (!IsOwnedBy(code, side)) {
      // The line runs one cell through the enemy king in the direct phase.
      if (!xray && EngineKind(code) == EKOMA_OU && p->ban[file + fs][rank + rs] < PIECE_ID_WALL) {
        emit(file + fs, rank + rs, false);
      }
      return;
    }
    const int reach = DirectionReach[EngineKind(code)][OwnerFrameDirection(side, fs, rs)];
    if (reach == 0) return;
    if (reach == 1) {
      if (p->ban[file + fs][rank + rs] < PIECE_ID_WALL) emit(file + fs, rank + rs, true);
      return;
    }
    xray = true;
  }
}

// Calls emit(file, rank, xray) for every entry that the piece id gives by
// the attack rules; nothing when it is not on the board.
template <class Emit>
void WalkPieceAttacks(const EnginePosition* p, int id, Emit&& emit) {
  const KomaRecord& k = p->koma[id];
  if (k.file < 1 || k.file > 9 || k.rank < 1 || k.rank > 9) return;
  const int side = EngineOwnerSide(k.code);
  const PieceMoveRow& row = PieceMoveTable[EngineKind(k.code)];
  for (int i = 0; i < row.count; ++i) {
    const PieceMove& m = row.moves[i];
    const int fs = m.file_step;
    const int rs = side == 0 ? -m.forward : m.forward;
    if (m.slides) {
      WalkSlide(p, side, k.file, k.rank, fs, rs, false, emit);
    } else {
      const int f = k.file + fs, r = k.rank + rs;
      // A knight two ranks from the edge would jump past the wall cells.
      if (IsBanCell(f, r) && p->ban[f][r] < PIECE_ID_WALL) emit(f, r, false);
    }
  }
}
