// Board geometry of sliding lines that several generators share.
#pragma once

// A square of the 9 x 9 board.
struct BoardSquare {
  int file;
  int rank;
};

// The squares where a diagonal through (from_file, from_rank) crosses a
// diagonal through (to_file, to_rank), for two board squares of the same
// colour (file + rank of equal parity) that share no diagonal. Writes them
// into out in a fixed order (first the crossing of the from-square's
// file + rank diagonal with the to-square's file - rank diagonal, then the
// other one) and returns how many were written: a crossing that lies off the
// 9 x 9 board is left out, so the answer is 0, 1 or 2. Squares of different
// colours, squares on a common diagonal and a square off the board give 0.
int DiagonalCrossingSquares(int from_file, int from_rank, int to_file, int to_rank, BoardSquare out[2]);
