// Small helpers for building positions in tests.
#pragma once

#include <initializer_list>
#include <utility>

#include "records/kifu_position.h"

namespace testutil {

// Square written as two digits, file then rank: 76 is file 7, rank 6.
inline void Put(KifuPosition& p, int square, int code) {
  p.SetSquare(square / 10, square % 10, code);
}

// An empty board with the given pieces ({square, code}) and side to move.
inline KifuPosition MakePosition(std::initializer_list<std::pair<int, int>> pieces, int teban = 0) {
  KifuPosition p;
  for (const auto& [square, code] : pieces) Put(p, square, code);
  p.teban = teban;
  return p;
}

inline int PiecesOnBoard(const KifuPosition& p) {
  int n = 0;
  for (int r = 1; r <= 9; ++r) {
    for (int f = 1; f <= 9; ++f) n += p.GetSquare(f, r).IsEmpty() ? 0 : 1;
  }
  return n;
}

}  // namespace testutil
