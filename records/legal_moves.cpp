/*
 * Applies the full move rules by trial: a move that passes the record rules is played on a copy,
 * and the copy is then tested. The list builder filters the generator's output through that same
 * test.
 */
#include "records/legal_moves.h"

#include <cstddef>

bool IsFullyLegalMove(const KifuPosition& position, const KifuMove& move) {
  if (move.type != SASHITE_NORMAL || position.IsLegalMove(move, true) == 0) return false;
  KifuPosition after = position;
  if (after.MakeMove(move) == 0) return false;
  // MakeMove passes the turn in the copy, so the mover is read from the original.
  if (after.InCheck(position.teban)) return false;
  return !after.IsPawnDropMate(move);
}

std::vector<KifuMove> FullyLegalMoves(const KifuPosition& position) {
  std::vector<KifuMove> buffer(KifuPosition::kMoveBufferSize);
  const int n = position.GenerateMoves(buffer.data(), static_cast<int>(buffer.size()), -1, -1, -1, -1, 0xFF, 0xFF,
                                       -1, position.teban);
  std::vector<KifuMove> out;
  for (int i = 0; i < n; ++i) {
    const KifuMove& m = buffer[static_cast<std::size_t>(i)];
    if (IsFullyLegalMove(position, m)) out.push_back(m);
  }
  return out;
}
