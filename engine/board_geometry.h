// Board geometry shared by engine code: squares and cells, squares seen from
// a side, and the codes read off the board.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "engine/engine_position.h"

// A square of the 9 x 9 board (file and rank 1..9).
inline bool IsBoardSquare(int file, int rank) { return file >= 1 && file <= 9 && rank >= 1 && rank <= 9; }

// A cell of the 11 x 11 board with its walls (file and rank 0..10).
inline bool IsBanCell(int file, int rank) { return file >= 0 && file <= 10 && rank >= 0 && rank <= 10; }

// True when the piece record is of a piece on the board (one in a hand has
// file 0, one out of the game -1).
inline bool IsOnBoard(const KomaRecord& k) { return IsBoardSquare(k.file, k.rank); }

// True for an empty square of the 9 x 9 board.
inline bool IsEmptySquare(const EnginePosition* p, int file, int rank) {
  return IsBoardSquare(file, rank) && p->ban[file][rank] == PIECE_ID_EMPTY;
}

// The number of king steps between two squares.
inline int Chebyshev(int f1, int r1, int f2, int r2) { return std::max(std::abs(f1 - f2), std::abs(r1 - r2)); }

// -1, 0 or 1 by the sign of v.
inline int Sign(int v) { return (v > 0) - (v < 0); }

// The board rank step toward the opponent's camp.
inline int ForwardRankStep(int side) { return side == 0 ? -1 : 1; }

// Relative square (f, r) of a side is the board square (f, r) for sente and
// (10 - f, 10 - r) for gote; the turn is its own inverse, so these map board
// to relative and relative to board alike. Values outside 1..9 map to
// values outside 1..9 (0 and 10 swap).
inline int RelativeFile(int side, int file) { return side == 0 ? file : 10 - file; }
inline int RelativeRank(int side, int rank) { return side == 0 ? rank : 10 - rank; }

// The code on a cell of the 11 x 11 board: a piece, KomaNASHI or EKOMA_WALL.
inline EnginePieceCode CodeAt(const EnginePosition* p, int file, int rank) { return p->koma[p->ban[file][rank]].code; }

// The code on a cell: KomaNASHI for an empty cell, EKOMA_WALL for a wall
// cell and for anything outside the 11 x 11 cells.
inline EnginePieceCode CellCode(const EnginePosition* p, int file, int rank) {
  if (!IsBanCell(file, rank)) return EKOMA_WALL;
  return CodeAt(p, file, rank);
}

// The id of a cell; anything outside the 11 x 11 cells reads as a wall.
inline int CellOrWall(const EnginePosition* p, int file, int rank) {
  return IsBanCell(file, rank) ? p->ban[file][rank] : PIECE_ID_WALL;
}
