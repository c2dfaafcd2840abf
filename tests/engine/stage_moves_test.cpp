/*
 * Checks the helpers that the stage generators share: side-relative squares, the bounded move
 * writer, equality and hashing of move records, the two duplicate removals, and the queries on
 * what the last move changed in the attacks. The earlier tests use fixed positions and records
 * with known answers. The last two run on random data from fixed seeds and compare each answer
 * with a slow, plain calculation made in the test. The removals build on SameStageMove, so a fault
 * in the equality test's subject shows up in theirs as well.
 */
#include "engine/stage_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/stage_test_support.h"

namespace {

using namespace enginetest;
using namespace stagetest;

TEST(StageMoves, RelativeSquaresTurnTheBoardForGote) {
  // Sente's rook on 28 and gote's on 82 stand on the same relative square.
  EnginePosition p;
  SetInitialPosition(&p);
  EXPECT_EQ(RelativeCode(&p, 0, 2, 8), S(EKOMA_HI));
  EXPECT_EQ(RelativeCode(&p, 1, 2, 8), G(EKOMA_HI));
  EXPECT_EQ(RelativeCode(&p, 0, 8, 8), S(EKOMA_KA));
  EXPECT_EQ(RelativeCode(&p, 1, 8, 8), G(EKOMA_KA));
  for (int s = 0; s < 2; ++s) {
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 9; ++r) {
        // The turn is its own inverse and keeps the board.
        EXPECT_EQ(RelativeFile(s, RelativeFile(s, f)), f);
        EXPECT_EQ(RelativeRank(s, RelativeRank(s, r)), r);
        EXPECT_TRUE(OnBoard(RelativeFile(s, f), RelativeRank(s, r)));
        // Relative rank 1 is the opponent's back rank: forward leads there.
        EXPECT_EQ(RelativeRank(s, r + ForwardRankStep(s)), RelativeRank(s, r) - 1);
      }
    }
  }
  // Past the edge: the wall cells, then nothing to read at all.
  EXPECT_EQ(RelativeCode(&p, 1, 0, 5), EKOMA_WALL);
  // Turned for gote, file 11 becomes 10 - 11 = -1, an index below the board, and still has to read
  // as wall.
  EXPECT_EQ(RelativeCode(&p, 1, 11, 5), EKOMA_WALL);
  EXPECT_EQ(CellCode(&p, -1, 3), EKOMA_WALL);
  // A square off the board has no attack record, so what is built on the records must answer
  // without one: a count of 0 and an attacker of -1.
  EXPECT_EQ(SquareAttackRecord(&p, 10, 3), nullptr);
  EXPECT_EQ(TotalCount(&p, 0, 0, 0), 0);
  EXPECT_EQ(CheapestAttacker(&p, 0, 5, 10), -1);
}

TEST(StageMoves, WriterKeepsToItsCapacityAndTheBoard) {
  EnginePosition p;
  EngineSetup setup = SetupOf({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {55, S(EKOMA_KI)}}, {{0, EKOMA_FU}});
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  const int gold = p.ban[5][5];
  GuardedBuffer buffer(2);
  StageWriter out(&p, buffer.data(), buffer.capacity);
  // The three refused moves must not use up a slot: with a capacity of 2, the two accepted ones
  // after them still fit and land in records 0 and 1.
  EXPECT_FALSE(out.Board(gold, 5, 0, 0));   // onto the wall
  EXPECT_FALSE(out.Board(gold, 11, 5, 0));  // past it
  EXPECT_FALSE(out.Drop(EKOMA_KY, 4, 4));   // not held
  EXPECT_TRUE(out.Drop(EKOMA_FU, 4, 4));
  EXPECT_TRUE(out.Board(gold, 5, 4, 0));
  // Both slots are taken by now, yet full() stays false: it reports that a move was turned away
  // for lack of room, which first happens with the next call.
  EXPECT_FALSE(out.full());
  EXPECT_FALSE(out.Board(gold, 4, 5, 0));
  EXPECT_TRUE(out.full());
  EXPECT_EQ(out.count(), 2);
  EXPECT_TRUE(buffer.GuardIntact());
  EXPECT_EQ(buffer.records[0].from_x, MOVE_DROP);
  EXPECT_EQ(buffer.records[0].my_koma, S(EKOMA_FU));
  EXPECT_EQ(buffer.records[0].his_number, PIECE_ID_EMPTY);
  EXPECT_EQ(buffer.records[1].from_x, 5);
  EXPECT_EQ(buffer.records[1].from_y, 5);
  EXPECT_EQ(buffer.records[1].my_number, gold);
  // GuardedBuffer fills its records with 0xA5 bytes, so a null link here shows that the writer set
  // it.
  EXPECT_EQ(buffer.records[1].next, nullptr);
  // A null buffer or a negative capacity writes nothing.
  StageWriter none(&p, nullptr, 5);
  EXPECT_FALSE(none.Board(gold, 5, 4, 0));
  StageWriter negative(&p, buffer.data(), -3);
  EXPECT_FALSE(negative.Board(gold, 5, 4, 0));
}

// Takes complete piece codes, so callers add the side with S or G. my_number stays 0 unless a test
// sets it.
EngineMove Rec(int fx, int fy, int tx, int ty, int my, int his = 0, int nari = 0) {
  EngineMove m{};
  m.from_x = static_cast<int8_t>(fx);
  m.from_y = static_cast<int8_t>(fy);
  m.to_x = static_cast<int8_t>(tx);
  m.to_y = static_cast<int8_t>(ty);
  m.my_koma = static_cast<uint8_t>(my);
  m.his_koma = static_cast<uint8_t>(his);
  m.his_number = PIECE_ID_EMPTY;
  m.nari = static_cast<uint8_t>(nari);
  return m;
}

TEST(StageMoves, EqualityOfRecords) {
  const EngineMove a = Rec(2, 8, 2, 3, S(EKOMA_HI), 0, 1);
  struct Case {
    EngineMove b;
    bool equal;
  } cases[] = {
      {a, true},
      {Rec(2, 8, 2, 3, S(EKOMA_HI), 0, 0), false},            // nari differs
      {Rec(2, 7, 2, 3, S(EKOMA_HI), 0, 1), false},            // source rank differs
      {Rec(2, 8, 2, 3, S(EKOMA_HI), G(EKOMA_FU), 1), false},  // a capture
      {Rec(2, 8, 2, 3, S(EKOMA_HI | EKOMA_NARI), 0, 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameStageMove(a, c.b), c.equal) << Describe(c.b);
    if (c.equal) {
      // Equal records must share a slot, or a table looked up by slot would miss the duplicate.
      // Nothing is asked of unequal records, which may collide.
      EXPECT_EQ(StageMoveSlot(a), StageMoveSlot(c.b));
    }
  }
  // A drop's from_y is no part of it; ids are not compared either.
  EngineMove d1 = Rec(0, 0, 5, 5, S(EKOMA_FU)), d2 = Rec(0, 7, 5, 5, S(EKOMA_FU));
  d2.my_number = 30;
  EXPECT_TRUE(SameStageMove(d1, d2));
  EXPECT_EQ(StageMoveSlot(d1), StageMoveSlot(d2));
  EXPECT_FALSE(SameStageMove(d1, Rec(0, 0, 5, 5, S(EKOMA_KY))));
  // Passes equal each other only.
  EngineMove pass1 = Rec(MOVE_PASS, 0, 0, 0, 0), pass2 = Rec(MOVE_PASS, 3, 4, 5, 6);
  EXPECT_TRUE(SameStageMove(pass1, pass2));
  EXPECT_EQ(StageMoveSlot(pass1), StageMoveSlot(pass2));
  EXPECT_FALSE(SameStageMove(pass1, d1));
}

TEST(StageMoves, SwapWithLastRemovalMovesTheLastIntoTheGap) {
  const EngineMove a = Rec(1, 1, 1, 2, S(EKOMA_KY)), b = Rec(0, 0, 4, 4, S(EKOMA_FU)), c = Rec(3, 3, 3, 2, S(EKOMA_KI));
  std::vector<EngineMove> list = {a, a, b, c};
  // The second a, at index 1, is overwritten by the last record, c, and the count drops to 3,
  // leaving a, c, b. The order of the list is therefore not kept.
  EXPECT_EQ(RemoveDuplicatesSwapLast(list.data(), 4), 3);
  EXPECT_TRUE(SameStageMove(list[1], c));  // c moved into the gap
  EXPECT_TRUE(SameStageMove(list[2], b));
  // The moved record is compared in its new place: a, b, a, a gives a, b.
  list = {a, b, a, a};
  // The a at index 2 is replaced by the a from index 3, which is a duplicate too; moving on
  // without testing index 2 again would leave three records.
  EXPECT_EQ(RemoveDuplicatesSwapLast(list.data(), 4), 2);
  EXPECT_TRUE(SameStageMove(list[0], a));
  EXPECT_TRUE(SameStageMove(list[1], b));
  EXPECT_EQ(RemoveDuplicatesSwapLast(list.data(), 0), 0);
}

TEST(StageMoves, BothRemovalsAgreeWithAPlainUniqueOverRandomLists) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  std::mt19937 rng(19);
  std::vector<EngineMove> pool;
  // The value ranges are small so that the pool itself can hold equal moves. Source file 0 makes a
  // drop, for which records differing in from_y alone are the same move.
  for (int i = 0; i < 12; ++i) {
    pool.push_back(Rec(static_cast<int>(rng() % 3), static_cast<int>(rng() % 2) + 1, static_cast<int>(rng() % 2) + 1,
                       5, S(static_cast<int>(rng() % 3) + 5), 0, static_cast<int>(rng() % 2)));
  }
  for (int round = 0; round < 500; ++round) {
    std::vector<EngineMove> list;
    // Up to 29 moves are drawn from a pool of 12, so a list longer than 12 is sure to contain
    // duplicates, and 0 gives the empty list.
    const int n = static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) list.push_back(pool[rng() % pool.size()]);
    // The reference result: the first occurrence of each move, in list order.
    std::vector<EngineMove> unique;
    for (const EngineMove& m : list) {
      if (std::none_of(unique.begin(), unique.end(), [&](const EngineMove& u) { return SameStageMove(u, m); })) {
        unique.push_back(m);
      }
    }
    std::vector<EngineMove> kept = list;
    // One table serves all 500 rounds and is not cleared here in between, so entries left by one
    // list must not make a move of the next look like a duplicate.
    const int k = RemoveDuplicatesKeepOrder(state->StageDuplicates, kept.data(), n);
    ASSERT_EQ(k, static_cast<int>(unique.size()));
    for (int i = 0; i < k; ++i) EXPECT_TRUE(SameStageMove(kept[static_cast<size_t>(i)], unique[static_cast<size_t>(i)]));
    std::vector<EngineMove> swapped = list;
    const int w = RemoveDuplicatesSwapLast(swapped.data(), n);
    ASSERT_EQ(w, k);
    for (const EngineMove& u : unique) {
      // This removal may reorder the list, so positions are not compared. Each unique move
      // occurring exactly once, together with w == k, proves that the same set is left.
      EXPECT_EQ(std::count_if(swapped.begin(), swapped.begin() + w, [&](const EngineMove& m) { return SameStageMove(u, m); }),
                1);
    }
  }
}

TEST(StageMoves, NewlyAttackedAndThreatSquaresFollowTheLog) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  std::mt19937 rng(2024);
  // Declared after state and rng because it keeps references to both, and its destructor unwinds
  // through the state.
  RandomNode node(*state, rng);
  int newly = 0, listed = 0;
  for (int round = 0; round < 300; ++round) {
    if (!node.Make(static_cast<int>(rng() % 60), 0)) continue;
    EnginePosition& p = *node.position();
    // A full copy, since DoMove changes p in place and the attack counts from before the move are
    // needed for the comparison.
    const EnginePosition before = p;
    const std::vector<EngineMove> moves = LegalMoves(*state, &p);
    if (moves.empty()) continue;
    // No move made through the log yet: nothing is newly attacked, no list.
    EXPECT_EQ(IsNewlyAttacked(*state, 0, 5, 5), 0);
    EXPECT_EQ(IsThreatSquare(*state, 5, 5), 0);
    const EngineMove m = moves[rng() % moves.size()];
    DoMove(*state, &p, &m, 1);
    for (int s = 0; s < 2; ++s) {
      for (int f = 1; f <= 9; ++f) {
        for (int r = 1; r <= 9; ++r) {
          const AttackRecord& a0 = before.attack[SquareIndex(f, r)];
          const AttackRecord& a1 = p.attack[SquareIndex(f, r)];
          // A square counts for side s when s has lost attackers there or the opponent has gained
          // some. Going from 2 own attackers to 1 gives 1, and so does an added enemy attacker
          // even if s gained one too; a gain for s alone gives 0.
          const int want = a1.total[s] < a0.total[s] || a1.total[s ^ 1] > a0.total[s ^ 1] ? 1 : 0;
          ASSERT_EQ(IsNewlyAttacked(*state, s, f, r), want) << f << r << " side " << s;
          newly += want;
        }
      }
    }
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 9; ++r) {
        bool on_list = false;
        // The logged move raised SearchPly from 0 to 1, so its squares hang on list 1, chained
        // through older.
        for (const PlyAttackLogEntry* e = state->ThreatSquareList[1]; e != nullptr; e = e->older) {
          on_list = on_list || (e->file == f && e->rank == r);
        }
        ASSERT_EQ(IsThreatSquare(*state, f, r), on_list ? 1 : 0);
        listed += on_list ? 1 : 0;
      }
    }
    EXPECT_EQ(IsThreatSquare(*state, 0, 0), 0);
    // The node was made with no logged moves and does not know of this one, so its Unwind would
    // not take it back. The undo needs the same move and the same logging argument as DoMove.
    UndoMove(*state, &p, &m, 1);
  }
  // Guards against a run that passes because both sides of the comparisons were 0 throughout.
  EXPECT_GT(newly, 1000);
  EXPECT_GT(listed, 20);
}

}  // namespace
