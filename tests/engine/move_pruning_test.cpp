// The forward-pruning test on small positions, one case per rule.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/move_generation.h"
#include "engine/move_pruning.h"
#include "tests/engine/engine_test_support.h"

using namespace enginetest;

namespace {

using Pieces = std::vector<std::pair<int, uint8_t>>;
using Hands = std::vector<std::pair<int, int>>;

// Squares are two-digit numbers, file times ten plus rank, so 28 is 2-8. Nothing here names the
// side to move or the moving piece: the rows move and drop only sente's pieces, and a board move's
// piece is whatever `pieces` puts on `from`.
struct Case {
  std::string what;
  Pieces pieces;  // the kings are added on 59 and 51
  // Each pair is owner and kind, with 0 for sente, and holds one piece. Four golds in hand
  // therefore take four equal entries.
  Hands hands;
  int from, to;   // from 0: a drop of `drop`
  // A bare kind without an owner, read only when `from` is 0. Board moves leave it at 0.
  int drop;
  // Handed to MakeBoardMove as its promotion argument; a drop ignores it.
  int promote;
  int depth;
  // The exact return value of IsPrunableMove: 1 for a move that may be skipped at this depth, 0
  // for one that must be searched.
  int expected;
};

// Builds the position afresh for each call, so cases share nothing but `state`. The build is
// checked with EXPECT because gtest's ASSERT macros return without a value and can't be used in a
// function that returns one.
int Prunable(const EngineState& state, const Case& c) {
  Pieces all = c.pieces;
  all.push_back({59, S(EKOMA_OU)});
  all.push_back({51, G(EKOMA_OU)});
  EnginePosition p;
  const EngineSetup s = SetupOf(all, c.hands);
  EXPECT_EQ(BuildEnginePosition(&p, &s), 0) << c.what;
  // The square numbers are split here: 28 gives 28 / 10 = 2 for the file and 28 % 10 = 8 for the
  // rank. File 0 doesn't exist on the board, which leaves 0 free to mark a drop.
  const EngineMove mv = c.from == 0 ? MakeDrop(p, c.drop, c.to / 10, c.to % 10)
                                    : MakeBoardMove(p, c.from / 10, c.from % 10, c.to / 10, c.to % 10, c.promote);
  return IsPrunableMove(state, &p, &mv, c.depth);
}

}  // namespace

// Many rows come in pairs that differ in one thing, and that thing is the rule under test. The
// rook before a pawn is prunable at depth 4 but not at 3, which fixes the threshold between them;
// adding a silver on 2-4 turns the same move into a capture, which stays even at depth 6. When a
// rule changes, both rows of its pair need a look.
TEST(MovePruning, Rules) {
  auto state = NewEngineState();
  const uint8_t pawn = G(EKOMA_FU);
  const std::vector<Case> cases = {
      // Sliders moving quietly in front of an enemy pawn.
      {"rook before a pawn", {{28, S(EKOMA_HI)}, {23, pawn}}, {}, 28, 24, 0, 0, 4, 1},
      {"rook before a pawn, shallow", {{28, S(EKOMA_HI)}, {23, pawn}}, {}, 28, 24, 0, 0, 3, 0},
      {"rook, no pawn", {{28, S(EKOMA_HI)}, {33, pawn}}, {}, 28, 24, 0, 0, 4, 0},
      {"rook capturing", {{28, S(EKOMA_HI)}, {23, pawn}, {24, G(EKOMA_GI)}}, {}, 28, 24, 0, 0, 6, 0},
      {"bishop backing off the file", {{28, S(EKOMA_HI)}, {23, pawn}, {46, S(EKOMA_KA)}}, {}, 28, 24, 0, 0, 4, 0},
      {"bishop from the other wing", {{28, S(EKOMA_HI)}, {23, pawn}, {15, S(EKOMA_KA)}}, {}, 28, 24, 0, 0, 4, 0},
      {"horse on the target's file", {{28, S(EKOMA_HI)}, {23, pawn}, {25, S(EKOMA_KA | kNari)}}, {}, 28, 24, 0, 0, 4,
       1},
      {"dragon on the pawn's rank", {{28, S(EKOMA_HI)}, {23, pawn}, {33, S(EKOMA_HI | kNari)}}, {}, 28, 24, 0, 0, 4, 0},
      {"bishop before a pawn", {{68, S(EKOMA_KA)}, {33, pawn}}, {}, 68, 34, 0, 0, 5, 1},
      {"gold: never by kind", {{48, S(EKOMA_KI)}, {46, pawn}}, {}, 48, 47, 0, 0, 6, 0},
      // Lance moves.
      {"idle lance step", {{19, S(EKOMA_KY)}}, {}, 19, 18, 0, 0, 0, 1},
      {"lance attacked at home", {{19, S(EKOMA_KY)}, {27, G(EKOMA_KE)}}, {}, 19, 18, 0, 0, 0, 0},
      {"lance capturing", {{19, S(EKOMA_KY)}, {14, pawn}}, {}, 19, 14, 0, 0, 0, 0},
      {"lance promoting", {{14, S(EKOMA_KY)}}, {}, 14, 13, 0, 1, 0, 0},
      // Drops.
      {"rook drop where only the enemy looks", {{35, G(EKOMA_KA)}}, {{0, EKOMA_HI}}, 0, 13, EKOMA_HI, 0, 3, 1},
      {"rook drop, shallow", {{35, G(EKOMA_KA)}}, {{0, EKOMA_HI}}, 0, 13, EKOMA_HI, 0, 2, 0},
      {"rook drop before a pawn", {{44, pawn}}, {{0, EKOMA_HI}}, 0, 45, EKOMA_HI, 0, 3, 1},
      {"rook drop at home", {}, {{0, EKOMA_HI}}, 0, 47, EKOMA_HI, 0, 4, 1},
      {"rook drop at home, depth 3", {}, {{0, EKOMA_HI}}, 0, 47, EKOMA_HI, 0, 3, 0},
      {"rook drop in the zone", {}, {{0, EKOMA_HI}}, 0, 22, EKOMA_HI, 0, 6, 0},
      {"bishop drop, shallow", {{44, pawn}}, {{0, EKOMA_KA}}, 0, 45, EKOMA_KA, 0, 2, 0},
      {"bishop drop before a pawn", {{44, pawn}}, {{0, EKOMA_KA}}, 0, 45, EKOMA_KA, 0, 3, 1},
      {"bishop drop in the zone", {}, {{0, EKOMA_KA}}, 0, 43, EKOMA_KA, 0, 3, 0},
      {"bishop drop seeing nothing", {}, {{0, EKOMA_KA}}, 0, 99, EKOMA_KA, 0, 3, 1},
      {"bishop drop seeing a safe own piece", {{77, S(EKOMA_FU)}}, {{0, EKOMA_KA}}, 0, 99, EKOMA_KA, 0, 3, 1},
      {"bishop drop seeing an enemy piece", {{77, G(EKOMA_FU)}}, {{0, EKOMA_KA}}, 0, 99, EKOMA_KA, 0, 3, 0},
      {"bishop drop seeing an own piece under attack", {{77, S(EKOMA_FU)}, {76, G(EKOMA_KY)}}, {{0, EKOMA_KA}},
       0, 99, EKOMA_KA, 0, 3, 0},
      {"gold drop unguarded before a pawn", {{24, pawn}}, {{0, EKOMA_KI}}, 0, 25, EKOMA_KI, 0, 3, 1},
      {"gold drop guarded before a pawn, depth 3", {{24, pawn}, {26, S(EKOMA_FU)}}, {{0, EKOMA_KI}}, 0, 25, EKOMA_KI,
       0, 3, 0},
      {"gold drop guarded before a pawn, depth 4", {{24, pawn}, {26, S(EKOMA_FU)}}, {{0, EKOMA_KI}}, 0, 25, EKOMA_KI,
       0, 4, 1},
      {"idle gold drop", {}, {{0, EKOMA_KI}}, 0, 15, EKOMA_KI, 0, 4, 1},
      {"gold drop touching an enemy piece", {{14, G(EKOMA_KE)}}, {{0, EKOMA_KI}}, 0, 15, EKOMA_KI, 0, 4, 0},
      {"gold drop, fourth gold in hand", {}, {{0, EKOMA_KI}, {0, EKOMA_KI}, {0, EKOMA_KI}, {0, EKOMA_KI}}, 0, 15,
       EKOMA_KI, 0, 4, 0},
      {"silver drop before a pawn", {{24, pawn}, {36, S(EKOMA_FU)}}, {{0, EKOMA_GI}}, 0, 25, EKOMA_GI, 0, 4, 1},
      {"silver drop before a pawn on its own pawn in the zone", {{22, pawn}, {24, S(EKOMA_FU)}}, {{0, EKOMA_GI}}, 0,
       23, EKOMA_GI, 0, 4, 0},
      {"idle silver drop", {}, {{0, EKOMA_GI}}, 0, 15, EKOMA_GI, 0, 4, 1},
      {"silver drop, shallow", {}, {{0, EKOMA_GI}}, 0, 15, EKOMA_GI, 0, 3, 0},
      {"knight drop", {}, {{0, EKOMA_KE}}, 0, 15, EKOMA_KE, 0, 8, 0},
      {"pawn drop", {}, {{0, EKOMA_FU}}, 0, 15, EKOMA_FU, 0, 8, 0},
      {"lance drop on the second rank with a pawn to drop", {}, {{0, EKOMA_KY}, {0, EKOMA_FU}}, 0, 12, EKOMA_KY, 0,
       0, 1},
      {"lance drop on the second rank, a pawn on the file", {{16, S(EKOMA_FU)}}, {{0, EKOMA_KY}, {0, EKOMA_FU}}, 0,
       12, EKOMA_KY, 0, 0, 0},
      {"lance drop with a free square behind", {}, {{0, EKOMA_KY}}, 0, 15, EKOMA_KY, 0, 3, 1},
      {"lance drop, shallow", {}, {{0, EKOMA_KY}}, 0, 15, EKOMA_KY, 0, 2, 0},
      {"lance drop with the square behind watched", {{27, G(EKOMA_KE)}}, {{0, EKOMA_KY}}, 0, 18, EKOMA_KY, 0, 3, 0},
      {"lance drop with the square behind taken", {{16, S(EKOMA_KI)}}, {{0, EKOMA_KY}}, 0, 15, EKOMA_KY, 0, 3, 0},
  };
  // This loop has to run before the table edits below, since every row uses the same `state` and
  // the raised entry for 1-8 would turn the idle lance row from 1 to 0.
  for (const Case& c : cases) EXPECT_EQ(Prunable(*state, c), c.expected) << c.what;

  // A move toward a better formation square is never pruned.
  const Case lance = cases[10];
  // The index counts rows from the top, so 10 is the idle lance step from 1-9 to 1-8, and a row
  // inserted above it would select another case. The baseline of 1 is needed first: without it the
  // 0 below could come from some other rule.
  ASSERT_EQ(Prunable(*state, lance), 1);
  // Only the target square gets the 10, so the step now gains formation value and is kept.
  state->Formation.FormationTable[0][5][SquareIndex(1, 8)] = 10;
  EXPECT_EQ(Prunable(*state, lance), 0);
  // With the source square raised to 10 as well, the gain is 10 - 10 = 0. The comparison is
  // strict, so the move is prunable again.
  state->Formation.FormationTable[0][5][SquareIndex(1, 9)] = 10;
  EXPECT_EQ(Prunable(*state, lance), 1) << "an equal entry does not protect";
}

// The last argument of SetupOf, 1, gives gote the move. The same rules must then work with ranks
// mirrored, rank r standing for 10 - r.
TEST(MovePruning, GoteSeesTheBoardFromItsSide) {
  auto state = NewEngineState();
  // Gote's rook steps in front of a sente pawn (forward for gote is +1).
  const EngineSetup s = SetupOf({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {82, G(EKOMA_HI)}, {87, S(EKOMA_FU)}}, {}, 1);
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &s), 0);
  // The rook lands on 8-6 with the pawn on 8-7, one rank further on in gote's direction. Depth 4
  // is the least that prunes the matching sente move.
  const EngineMove mv = MakeBoardMove(p, 8, 2, 8, 6, 0);
  EXPECT_EQ(IsPrunableMove(*state, &p, &mv, 4), 1);
  // One square shorter, the rook faces the empty 8-6. Only the square directly ahead counts, not a
  // pawn further down the file.
  const EngineMove short_move = MakeBoardMove(p, 8, 2, 8, 5, 0);
  EXPECT_EQ(IsPrunableMove(*state, &p, &short_move, 4), 0);
  // Gote's lance drop on its second rank (8).
  const EngineSetup h = SetupOf({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}}, {{1, EKOMA_KY}, {1, EKOMA_FU}}, 1);
  ASSERT_EQ(BuildEnginePosition(&p, &h), 0);
  // Rank 8 mirrors to 10 - 8 = 2, and gote has a pawn in hand with none on file 3, as in the sente
  // row for 1-2.
  const EngineMove drop = MakeDrop(p, EKOMA_KY, 3, 8);
  EXPECT_EQ(IsPrunableMove(*state, &p, &drop, 0), 1);
  // Rank 2 is gote's own eighth rank, so the second-rank rule must not apply.
  const EngineMove drop2 = MakeDrop(p, EKOMA_KY, 3, 2);
  EXPECT_EQ(IsPrunableMove(*state, &p, &drop2, 0), 0);
}

// The legal filter with a depth keeps exactly the legal moves that the
// pruning test lets through, in their order.
TEST(MovePruning, FilterLegalMovesAppliesThePruningTest) {
  auto state = NewEngineState();
  // The fixed seed repeats the same setups and tables on each run, so the round number printed on
  // failure is enough to find the position again.
  std::mt19937 rng(105);
  int pruned = 0;
  for (int i = 0; i < 300; ++i) {
    const EngineSetup s = RandomSetup(rng, true);
    EnginePosition p;
    if (BuildEnginePosition(&p, &s) != 0) continue;
    // Random entries make some moves gain formation value and others lose it, so both outcomes of
    // that rule occur.
    for (auto& table : state->Formation.FormationTable) {
      for (auto& row : table) {
        // The remainder is 0 to 60, giving values from -30 to 30. The cast comes before the
        // subtraction because the generator's numbers are unsigned and would wrap below zero.
        for (auto& v : row) v = static_cast<int32_t>(rng() % 61) - 30;
      }
    }
    state->GamePhase = i % 3;
    SetupPhaseWeights(*state, &p, state->GamePhase);
    // Both lists are alive at once and their nodes are linked through `next`, so each needs its
    // own array.
    EngineMove all[MAX_ENGINE_MOVES], some[MAX_ENGINE_MOVES];
    int n_all = 0, n_some = 0;
    // Depth -1 turns pruning off, which gives the plain legal list as the reference. The count is
    // passed by pointer to both calls: the generator sets it and the filter lowers it.
    EngineMove* legal = FilterLegalMoves(*state, &p, GenerateAllMoves(&p, &n_all, all), &n_all, -1);
    // Depths run from 0 to 6 while the phase runs from 0 to 2, so 21 consecutive rounds pair each
    // phase with each depth.
    const int depth = i % 7;
    EngineMove* kept = FilterLegalMoves(*state, &p, GenerateAllMoves(&p, &n_some, some), &n_some, depth);
    std::vector<std::string> expected, got;
    // Text makes a failed comparison readable. The piece code is included because drops of
    // different kinds to one square share the same source and target.
    auto text = [](const EngineMove* m) {
      return std::to_string(m->from_x) + std::to_string(m->from_y) + "-" + std::to_string(m->to_x) +
             std::to_string(m->to_y) + (m->nari ? "+" : "") + std::to_string(m->my_koma);
    };
    // Walking the legal list in its own order makes the vector comparison check order as well as
    // content.
    for (const EngineMove* m = legal; m != nullptr; m = m->next) {
      if (IsPrunableMove(*state, &p, m, depth) == 0) expected.push_back(text(m));
    }
    for (const EngineMove* m = kept; m != nullptr; m = m->next) got.push_back(text(m));
    EXPECT_EQ(got, expected) << i;
    EXPECT_EQ(n_some, static_cast<int>(got.size()));
    pruned += n_all - n_some;
  }
  // Keeps the test from passing on rounds where the pruning test hardly ever fires.
  EXPECT_GT(pruned, 100);
}
