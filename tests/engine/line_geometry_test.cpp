#include "engine/line_geometry.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

// The squares of the two diagonals through a square, found by walking.
std::set<std::pair<int, int>> DiagonalSquares(int f, int r) {
  std::set<std::pair<int, int>> out;
  const int steps[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (const auto& s : steps) {
    for (int ff = f + s[0], rr = r + s[1]; ff >= 1 && ff <= 9 && rr >= 1 && rr <= 9; ff += s[0], rr += s[1]) {
      out.insert({ff, rr});
    }
  }
  return out;
}

TEST(LineGeometry, CrossingsAgreeWithWalkedDiagonalsForEveryPair) {
  for (int bf = 1; bf <= 9; ++bf) {
    for (int br = 1; br <= 9; ++br) {
      const auto from = DiagonalSquares(bf, br);
      for (int qf = 1; qf <= 9; ++qf) {
        for (int qr = 1; qr <= 9; ++qr) {
          BoardSquare got[2] = {{-1, -1}, {-1, -1}};
          const int n = DiagonalCrossingSquares(bf, br, qf, qr, got);
          const auto to = DiagonalSquares(qf, qr);
          std::set<std::pair<int, int>> want;
          const bool shares = from.count({qf, qr}) != 0 || (bf == qf && br == qr);
          if (!shares) {
            for (const auto& sq : from) {
              if (to.count(sq) != 0) want.insert(sq);
            }
          }
          ASSERT_EQ(n, static_cast<int>(want.size())) << bf << br << " " << qf << qr;
          std::set<std::pair<int, int>> seen;
          for (int i = 0; i < n; ++i) seen.insert({got[i].file, got[i].rank});
          EXPECT_EQ(seen, want) << bf << br << " " << qf << qr;
        }
      }
    }
  }
}

TEST(LineGeometry, CrossingPastTheWallIsLeftOut) {
  // Bishop on 19, target on 99: one crossing is 55, the other would be rank 13.
  BoardSquare got[2] = {{-1, -1}, {-1, -1}};
  ASSERT_EQ(DiagonalCrossingSquares(1, 9, 9, 9, got), 1);
  EXPECT_EQ(got[0].file, 5);
  EXPECT_EQ(got[0].rank, 5);
  EXPECT_EQ(got[1].file, -1);  // nothing written past the answer
  // Near miss: bishop on 15 and target on 95 give both crossings on the board.
  ASSERT_EQ(DiagonalCrossingSquares(1, 5, 9, 5, got), 2);
  EXPECT_EQ(got[0].file, 5);
  EXPECT_EQ(got[0].rank, 1);
  EXPECT_EQ(got[1].file, 5);
  EXPECT_EQ(got[1].rank, 9);
  // Off-board inputs and other colours give nothing.
  EXPECT_EQ(DiagonalCrossingSquares(0, 9, 9, 9, got), 0);
  EXPECT_EQ(DiagonalCrossingSquares(1, 8, 9, 9, got), 0);
}

}  // namespace
