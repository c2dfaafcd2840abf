/*
 * Finds where the diagonals of two squares cross by solving for the point that takes file + rank
 * from one square and file - rank from the other.
 */
#include "engine/line_geometry.h"

#include "engine/board_geometry.h"

int DiagonalCrossingSquares(int from_file, int from_rank, int to_file, int to_rank, BoardSquare out[2]) {
  if (!IsBoardSquare(from_file, from_rank) || !IsBoardSquare(to_file, to_rank)) return 0;
  if (((from_file + from_rank) & 1) != ((to_file + to_rank) & 1)) return 0;
  // From (2,2) to (4,2) the sums 4 and 6 and the differences 0 and 2 give (3,1), then (3,3).
  const int from_sum = from_file + from_rank, from_diff = from_file - from_rank;
  const int to_sum = to_file + to_rank, to_diff = to_file - to_rank;
  if (from_sum == to_sum || from_diff == to_diff) return 0;
  // With equal parity both halvings are exact.
  const int candidates[2][2] = {{(from_sum + to_diff) / 2, (from_sum - to_diff) / 2},
                                {(to_sum + from_diff) / 2, (to_sum - from_diff) / 2}};
  int n = 0;
  for (const auto& c : candidates) {
    if (IsBoardSquare(c[0], c[1])) out[n++] = BoardSquare{c[0], c[1]};
  }
  return n;
}
