// Seeded random play for tests: legal moves of the side to move and random
// games built from them.
#pragma once

#include <cstdint>
#include <vector>

#include "records/kifu_position.h"
#include "records/legal_moves.h"

namespace testutil {

// splitmix64: a small generator that gives the same sequence everywhere.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A value in 0 .. n - 1 (n above 0).
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t state_;
};

// The legal moves of the side to move, in generator order: pseudo-legal
// moves that do not leave the mover's king attacked, pawn-drop mates left out.
inline std::vector<KifuMove> LegalMoves(const KifuPosition& p) { return FullyLegalMoves(p); }

// Fills the move from the position and checks it by the record rules: a
// normal move, promotion as the square demands, the mover's king safe
// afterwards, no mate by a dropped pawn.
inline bool FullyLegal(const KifuPosition& position, KifuMove& move) {
  if (move.type != SASHITE_NORMAL || !position.CompleteMove(move)) return false;
  return IsFullyLegalMove(position, move);
}

// Plays up to count random legal moves on the position, drawn from the seed;
// stops early when the side to move has none. Returns the moves played.
inline std::vector<KifuMove> PlayRandomMoves(KifuPosition& p, uint64_t seed, int count) {
  SplitMix64 rng(seed);
  std::vector<KifuMove> played;
  for (int i = 0; i < count; ++i) {
    const std::vector<KifuMove> legal = LegalMoves(p);
    if (legal.empty()) break;
    const KifuMove m = legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))];
    p.MakeMove(m);
    played.push_back(m);
  }
  return played;
}

}  // namespace testutil
