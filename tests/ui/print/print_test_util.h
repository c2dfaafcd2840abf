// Records for the printing tests: moves played anywhere in the tree, random
// trees whose lines often meet again, and long records that branch at
// every ply.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "records/kifu_record.h"
#include "tests/records/random_play.h"
#include "tests/records/record_util.h"

namespace printtest {

struct Tree {
  KifuRecord record;

  KifuMoveNode* Root() { return record.root; }
  // The move (four digits, see testutil::BoardMove) played after `at`; with
  // `join` a position met before is joined instead of made again.
  KifuMoveNode* Play(KifuMoveNode* at, int code, bool join = false) {
    KifuPositionNode* position = at->next;
    const KifuMove move = testutil::BoardMove(position->position, code);
    return position->AddMove(move, 0, nullptr, -1, record.table,
                             join ? JoinPolicy::FirstCandidate() : JoinPolicy::None(), true);
  }
  // The moves one after another from `at`; the last one's node.
  KifuMoveNode* Line(KifuMoveNode* at, std::initializer_list<int> codes, bool join = false) {
    for (int code : codes) at = Play(at, code, join);
    return at;
  }
};

// Adds random quiet moves (kings, golds and silvers stepping to empty
// squares) at random places of the tree, joining positions met before: the
// lines of such a tree meet again often, at the same ply and at others.
inline void GrowRandomTree(Tree& tree, uint64_t seed, int additions) {
  testutil::SplitMix64 rng(seed);
  std::vector<KifuMoveNode*> places{tree.Root()};
  for (int i = 0; i < additions; ++i) {
    KifuMoveNode* at = places[static_cast<size_t>(rng.Below(static_cast<int>(places.size())))];
    if (at->next->ply >= 12) continue;
    std::vector<KifuMove> quiet;
    for (const KifuMove& move : testutil::LegalMoves(at->next->position)) {
      const int kind = move.piece.GetKind();
      if (move.from_file >= 1 && move.from_file <= 9 && move.captured.IsEmpty() &&
          (kind == KOMA_OU || kind == KOMA_KI || kind == KOMA_GI)) {
        quiet.push_back(move);
      }
    }
    if (quiet.empty()) continue;
    const KifuMove move = quiet[static_cast<size_t>(rng.Below(static_cast<int>(quiet.size())))];
    places.push_back(at->next->AddMove(move, 0, nullptr, -1, tree.record.table, JoinPolicy::FirstCandidate(), true));
  }
}

// A main line of `plies` rook moves to and fro, and beside each of its moves
// a king's step that ends there: every position of the main line but the
// last is a branch point.
inline void BuildComb(Tree& tree, int plies) {
  static const int kMain[4] = {2838, 8272, 3828, 7282};
  static const int kSide[2] = {5958, 5152};
  KifuMoveNode* at = tree.Root();
  for (int ply = 0; ply < plies; ++ply) {
    KifuMoveNode* next = tree.Play(at, kMain[ply % 4]);
    tree.Play(at, kSide[ply % 2]);
    at = next;
  }
}

}  // namespace printtest
