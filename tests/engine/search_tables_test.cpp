/*
 * Checks the search's reduction and stage tables, and the detectors that read the moves leading to
 * a node, against expected values written out by hand. The reduction tests need just a linked list
 * of scored nodes. The pattern tests build move records with Board, Drop and Pass, and SetLine
 * lays them into PlyMoves with the newest at NodePly. The repetition test keeps its own move array
 * and works through the path table, which has to be cleared and filled before a query. An engine
 * state serves all the cases of its test, so each case must overwrite what the previous one left.
 */
#include "engine/search_tables.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/engine_state.h"
#include "engine/repetition_tables.h"
#include "tests/engine/engine_test_support.h"

namespace {

// The links point into the vector's own storage. Returning the vector hands that storage over, so
// they stay valid; a copy would still link to the nodes of the original, and growing it could
// leave them dangling.
std::vector<ScoreNode> MakeNodes(int count, int score) {
  std::vector<ScoreNode> nodes(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    nodes[static_cast<size_t>(i)] = ScoreNode{};
    nodes[static_cast<size_t>(i)].score = score;
    nodes[static_cast<size_t>(i)].next = i + 1 < count ? &nodes[static_cast<size_t>(i) + 1] : nullptr;
    nodes[static_cast<size_t>(i)].prev = i > 0 ? &nodes[static_cast<size_t>(i) - 1] : nullptr;
  }
  return nodes;
}

// Remaining depth is the third argument less the second, 12 - 2 = 10. The score of 900 and the
// capture argument 0 keep the capture rule out, so depth_adjust shows the table entry alone: node
// 592 still gets -3 and node 593 the first -4.
TEST(ReduceLateMoves, DeepRowsStepAtEightSixteenThirtyTwoAndStayOnTheLastEntry) {
  std::vector<ScoreNode> nodes = MakeNodes(MAX_SCORE_NODES, 900);
  ReduceLateMoves(nodes.data(), 2, 12, STAGE_TACTICAL, 0);  // remaining 10
  for (int i = 0; i < MAX_SCORE_NODES; ++i) {
    const int want = i < 8 ? 0 : i < 16 ? -1 : i < 32 ? -2 : i < 593 ? -3 : -4;
    ASSERT_EQ(nodes[static_cast<size_t>(i)].depth_adjust, want) << "node " << i;
  }
}

TEST(ReduceLateMoves, RowsByRemainingDepthAndTheCaptureRule) {
  struct Case {
    int remaining;
    int capture;
    int score;
    int index;
    int want;
  };
  // The capture rule takes one more ply when the capture argument is above 100 and the score is
  // low enough: with 6 remaining at index 0, 499 is reduced and 500 is not. It comes on top of the
  // table's own reduction, as the -5 at index 593 shows. With 0 remaining, index 9 has a table
  // entry of 0 and gets its -1 from the rule alone.
  const Case cases[] = {
      {0, 0, 0, 9, 0},       {0, 0, 0, 10, -1},     {-3, 0, 0, 10, -1},  // below 0 uses row 0
      {2, 0, 0, 14, 0},      {2, 0, 0, 15, -1},     {3, 0, 0, 4, -1},    {3, 0, 0, 25, -2},
      {4, 0, 0, 32, -3},     {5, 0, 0, 5, 0},       {5, 0, 0, 6, -1},    {40, 0, 0, 100, -3},  // above 15 uses row 15
      {6, 101, 499, 0, -1},  {6, 100, 499, 0, 0},   {6, 101, 500, 0, 0}, {6, 101, 0, 593, -5},
      {0, 101, 0, 9, -1},    {0, 101, 0, 10, -1},  // threshold 600 reached: no extra ply
  };
  for (const Case& c : cases) {
    // The list ends at the node under test, so nodes.back() is the one at c.index.
    std::vector<ScoreNode> nodes = MakeNodes(c.index + 1, c.score);
    ReduceLateMoves(nodes.data(), 3, 3 + c.remaining, STAGE_TACTICAL, c.capture);
    EXPECT_EQ(nodes.back().depth_adjust, c.want)
        << "remaining " << c.remaining << " capture " << c.capture << " score " << c.score << " index " << c.index;
  }
}

TEST(SearchTables, StageRowsAndMargins) {
  EXPECT_EQ(StageTable[0][1], STAGE_NULL_MOVE);
  EXPECT_EQ(StageTable[0][5], STAGE_NOTHING);
  // Row 0 has STAGE_NOTHING by column 5 and is left out here. In the other rows the codes 0 to 9
  // must each turn up before the last column, in whatever order.
  for (int row = 1; row < STAGE_ROWS; ++row) {
    // Indexed by stage code, so it has to be larger than the highest code in the table.
    bool seen[13] = {};
    for (int col = 0; col < STAGE_COLUMNS - 1; ++col) seen[StageTable[row][col]] = true;
    for (int code = 0; code <= 9; ++code) EXPECT_TRUE(seen[code]) << row << " " << code;
    EXPECT_EQ(StageTable[row][STAGE_COLUMNS - 1], STAGE_NOTHING);
  }
  for (int phase = 0; phase < 3; ++phase) EXPECT_LT(LazyLowThreshold[phase], LazyHighThreshold[phase]);
}

// The mover's side bit goes on kind and the opposite one on captured, so Board(EKOMA_GI, 0, 4, 6,
// 5, 5, EKOMA_FU) is sente's silver taking gote's pawn on 55. kind may carry EKOMA_NARI for a
// piece promoted earlier, while nari marks a promotion by this very move. The piece ids stay 0.
EngineMove Board(int kind, int side, int ff, int fr, int tf, int tr, int captured = 0, int nari = 0, int type = 0) {
  EngineMove m{};
  m.from_x = static_cast<int8_t>(ff);
  m.from_y = static_cast<int8_t>(fr);
  m.to_x = static_cast<int8_t>(tf);
  m.to_y = static_cast<int8_t>(tr);
  m.my_koma = static_cast<EnginePieceCode>(kind | EngineSideBit(side));
  // Without a capture the side bit must be left off, since a bit on its own would read as a piece.
  m.his_koma = captured == 0 ? KomaNASHI : static_cast<EnginePieceCode>(captured | EngineSideBit(1 - side));
  m.nari = static_cast<uint8_t>(nari);
  SetPlyFlags(m, type << PLY_FLAG_TYPE_SHIFT);
  return m;
}
// A drop is a record whose source square is 0,0.
EngineMove Drop(int kind, int side, int tf, int tr) {
  EngineMove m = Board(kind, side, 0, 0, tf, tr);
  return m;
}
EngineMove Pass() {
  EngineMove m{};
  m.from_x = MOVE_PASS;
  return m;
}

// Writes the moves as the records of plies ply - n + 1 .. ply (oldest first).
void SetLine(EngineState& state, int ply, const std::vector<EngineMove>& line) {
  // Plies outside the line become passes, so nothing of an earlier case is left and a detector
  // looking back past the line finds no board move.
  for (int i = 0; i < SEARCH_PLY_LIMIT; ++i) state.PlyMoves[i] = Pass();
  // Four moves at ply 6 start at 6 - 4 + 1 = 3 and fill records 3 to 6. A line may hold at most
  // ply + 1 moves, or first turns negative.
  const int first = ply - static_cast<int>(line.size()) + 1;
  for (size_t i = 0; i < line.size(); ++i) state.PlyMoves[first + static_cast<int>(i)] = line[i];
  state.NodePly = ply;
}

TEST(ExchangeLinePattern, PatternsOnTheLastMoves) {
  auto state = NewEngineState();
  struct Case {
    const char* name;
    int ply;
    std::vector<EngineMove> line;  // M4 .. M0 or fewer
    int want;
  };
  const int FU = EKOMA_FU;
  // Several matches are followed by a near miss that must give 0: the recapture promotes, the
  // knight's type is 6 in place of 5, the dropped pawn lands on 44 and no longer attacks the
  // silver on 55, or the silver moves on to 64 where 46 was a retreat. Result 1 has two sources:
  // the bare three-move exchange, and the five-move line in which the pawn on 54 drives the silver
  // back.
  const Case cases[] = {
      {"pawn, pawn, capture, pass", 6,
       {Board(FU, 0, 5, 6, 5, 5), Board(FU, 1, 5, 4, 5, 5, FU), Board(EKOMA_GI, 0, 4, 6, 5, 5, FU), Pass()}, 2},
      {"same with a promoting recapture", 6,
       {Board(FU, 0, 5, 6, 5, 5), Board(FU, 1, 5, 4, 5, 5, FU), Board(EKOMA_KA, 0, 7, 3, 5, 5, FU, 1), Pass()}, 0},
      {"quiet knight of the tactical stage", 6, {Board(EKOMA_KE, 0, 2, 9, 3, 7, 0, 0, 5), Pass()}, 4},
      {"quiet knight of another stage", 6, {Board(EKOMA_KE, 0, 2, 9, 3, 7, 0, 0, 6), Pass()}, 0},
      {"quiet horse of the tactical stage", 6, {Board(EKOMA_KA | EKOMA_NARI, 0, 2, 9, 3, 8, 0, 0, 5), Pass()}, 5},
      {"pawn drop on the recapturer", 6,
       {Board(FU, 0, 5, 6, 5, 5), Board(FU, 1, 5, 4, 5, 5, FU), Board(EKOMA_GI, 0, 4, 6, 5, 5, FU),
        Drop(FU, 1, 5, 4)},
       3},
      {"pawn drop not attacking", 6,
       {Board(FU, 0, 5, 6, 5, 5), Board(FU, 1, 5, 4, 5, 5, FU), Board(EKOMA_GI, 0, 4, 6, 5, 5, FU),
        Drop(FU, 1, 4, 4)},
       0},
      {"pawn, pawn, third to the square", 5,
       {Board(FU, 0, 5, 6, 5, 5), Board(FU, 1, 5, 4, 5, 5, FU), Board(EKOMA_KI, 0, 4, 6, 5, 5, FU)}, 1},
      {"same with a promotion", 5,
       {Board(FU, 0, 5, 6, 5, 5), Board(FU, 1, 5, 4, 5, 5, FU), Board(EKOMA_KA, 1, 8, 2, 5, 5, FU, 1)}, 0},
      {"pawn push answered by a pawn, back-off", 6,
       {Board(FU, 0, 5, 6, 5, 5), Board(FU, 1, 5, 4, 5, 5, FU), Board(EKOMA_GI, 0, 4, 6, 5, 5, FU),
        Board(FU, 1, 5, 3, 5, 4), Board(EKOMA_GI, 0, 5, 5, 4, 6)},
       1},
      {"same retreat by a lance-like slide forward", 6,
       {Board(FU, 0, 5, 6, 5, 5), Board(FU, 1, 5, 4, 5, 5, FU), Board(EKOMA_GI, 0, 4, 6, 5, 5, FU),
        Board(FU, 1, 5, 3, 5, 4), Board(EKOMA_GI, 0, 5, 5, 6, 4)},
       0},
      {"nothing", 6, {Board(FU, 0, 1, 7, 1, 6), Board(FU, 1, 9, 3, 9, 4)}, 0},
  };
  for (const Case& c : cases) {
    SetLine(*state, c.ply, c.line);
    EXPECT_EQ(ExchangeLinePattern(*state), c.want) << c.name;
  }
}

// A silver's rush is coded as file + 16 x rank, so a silver on 44 gives 4 + 64 = 68; a knight's is
// file + 256 with no rank in it, so 25 gives 258. The silver is found both as the last move and as
// the one before it. Taking a pawn on the way does not spoil the rush, but taking a gold does.
TEST(RushPattern, SilverAndKnightRushes) {
  auto state = NewEngineState();
  // Sente silver 4e-4d (rank 4 = 2 x 0 + 4) after gote passed at this ply.
  SetLine(*state, 6, {Board(EKOMA_GI, 0, 4, 5, 4, 4, EKOMA_FU), Pass()});
  EXPECT_EQ(RushPattern(*state, 0), 4 + 16 * 4);
  EXPECT_EQ(RushPattern(*state, 1), 0);
  // Gote silver 6e-6f (rank 6 = 2 x 1 + 4) as this ply's move.
  SetLine(*state, 6, {Board(EKOMA_FU, 0, 1, 7, 1, 6), Board(EKOMA_GI, 1, 6, 5, 6, 6)});
  EXPECT_EQ(RushPattern(*state, 0), 6 + 16 * 6);
  // A silver capturing a gold does not count.
  SetLine(*state, 6, {Board(EKOMA_FU, 0, 1, 7, 1, 6), Board(EKOMA_GI, 1, 6, 5, 6, 6, EKOMA_KI)});
  EXPECT_EQ(RushPattern(*state, 0), 0);
  // Knight to rank 5, then a quiet reply.
  SetLine(*state, 6, {Board(EKOMA_KE, 0, 3, 7, 2, 5), Board(EKOMA_FU, 1, 9, 3, 9, 4)});
  EXPECT_EQ(RushPattern(*state, 0), 2 + 256);
  // The reply now promotes, so it is no longer quiet and the knight's rush is not reported.
  SetLine(*state, 6, {Board(EKOMA_KE, 0, 3, 7, 2, 5), Board(EKOMA_FU, 1, 9, 3, 9, 4, 0, 1)});
  EXPECT_EQ(RushPattern(*state, 0), 0);
}

TEST(IsRepetitionOnPath, ClassesOfTheCycle) {
  auto state = NewEngineState();
  EnginePosition position{};
  SetInitialPosition(&position);
  RebuildAttackTables(&position);
  // Not computed from the position above: each case pushes this key and asks for it again, which
  // is what makes the cycle.
  const PositionKey key{0x1234, 0x5678};
  struct Case {
    const char* name;
    int pushed_ply;
    int real;
    int ply;
    int pass_at;        // -1 none
    int checks_from;    // plies >= this whose records were made in check
    int in_check_before;
    int want;
  };
  // The cycle's length is ply less pushed_ply: 7 - 5 = 2 is too short to count, 8 - 3 = 5 is odd
  // and 7 - 3 = 4 is even. An even cycle gives 2 for a real entry but 0 for one pushed with real
  // 0. With a pass the parity of its ply matters: for a query at ply 7, a pass at 4 gives 1 and
  // one at 5 gives 3.
  const Case cases[] = {
      {"too near", 5, 1, 7, -1, 99, 0, 0},
      {"real, odd distance", 3, 1, 8, -1, 99, 0, 1},
      {"real, even distance", 3, 1, 7, -1, 99, 0, 2},
      {"real, pass by the side now to move", 3, 1, 7, 4, 99, 0, 1},
      {"real, pass by the mover", 3, 1, 7, 5, 99, 0, 3},
      {"slide, even distance", 3, 0, 7, -1, 99, 0, 0},
      {"slide, odd distance", 3, 0, 8, -1, 99, 0, 1},
      {"slide, pass on the cycle", 3, 0, 8, 6, 99, 0, 4},
  };
  for (const Case& c : cases) {
    // Every case pushes the same key, so an entry left from the case before could be found in
    // place of this one.
    ClearPathTable(*state);
    ASSERT_EQ(PushPathEntry(*state, &key, c.pushed_ply, c.real), 0);
    EngineMove moves[SEARCH_PLY_LIMIT];
    for (int i = 0; i < SEARCH_PLY_LIMIT; ++i) {
      // The filler is one quiet gold move with the side alternating by ply, so the result depends
      // on the pass and the flags a case adds.
      moves[i] = Board(EKOMA_KI, i % 2, 5, 5, 5, 6);
      if (i == c.pass_at) moves[i] = Pass();
      if (i >= c.checks_from) SetPlyFlags(moves[i], PLY_FLAG_IN_CHECK);
    }
    EXPECT_EQ(IsRepetitionOnPath(*state, &position, &key, c.ply, moves, c.in_check_before), c.want) << c.name;
  }
  // The opponent gave check at every move of the cycle: the mover's moves
  // o + 2, o + 4, ... and this one were all made in check.
  ClearPathTable(*state);
  ASSERT_EQ(PushPathEntry(*state, &key, 3, 1), 0);
  EngineMove moves[SEARCH_PLY_LIMIT];
  for (int i = 0; i < SEARCH_PLY_LIMIT; ++i) {
    moves[i] = Board(EKOMA_KI, i % 2, 5, 5, 5, 6);
    // From the entry at ply 3 the odd plies are 5 and then 7, whose own check state comes in as
    // the last argument.
    if (i % 2 == 1) SetPlyFlags(moves[i], PLY_FLAG_IN_CHECK);
  }
  EXPECT_EQ(IsRepetitionOnPath(*state, &position, &key, 7, moves, 1), 3);
  // With this move not made in check the chain is broken, and the result falls back to the 2 of a
  // plain even cycle.
  EXPECT_EQ(IsRepetitionOnPath(*state, &position, &key, 7, moves, 0), 2);
}

TEST(IsAnswerToLastMove, RecapturesRetreatsAndPawnSupport) {
  using enginetest::G;
  using enginetest::S;
  auto state = NewEngineState();
  struct Case {
    const char* name;
    std::vector<std::pair<int, uint8_t>> board;
    int node_ply;
    EngineMove last;  // the opponent's last move
    int ff, fr, tf, tr;  // the move; ff 0 drops a pawn
    int want;
  };
  const EngineMove silver_took = Board(EKOMA_GI, 1, 4, 4, 5, 5, EKOMA_FU);
  // Squares are file x 10 + rank. The pawn pushes from 57 to 56, where the gold on 67 supports it.
  // If a lone bishop attacks 56 the result is its square, 23; a rook on 52 attacking as well turns
  // it into 0, and with no attacker, or a gold on 55, it is 1.
  const Case cases[] = {
      {"recapture on the last move's square",
       {{59, S(EKOMA_OU)}, {91, G(EKOMA_OU)}, {56, S(EKOMA_KI)}, {55, G(EKOMA_GI)}}, 3, silver_took, 5, 6, 5, 5, 0},
      {"quiet gold from a safe square", {{59, S(EKOMA_OU)}, {91, G(EKOMA_OU)}, {69, S(EKOMA_KI)}}, 3, Pass(), 6, 9,
       6, 8, 1},
      {"quiet escape of an attacked gold", {{59, S(EKOMA_OU)}, {91, G(EKOMA_OU)}, {56, S(EKOMA_KI)},
                                            {55, G(EKOMA_FU)}}, 3, Pass(), 5, 6, 4, 6, 1},
      {"rook leaving a pawn's attack at the first ply",
       {{59, S(EKOMA_OU)}, {91, G(EKOMA_OU)}, {26, S(EKOMA_HI)}, {25, G(EKOMA_FU)}}, 1, Pass(), 2, 6, 3, 6, 0},
      {"unsupported pawn push", {{59, S(EKOMA_OU)}, {91, G(EKOMA_OU)}, {57, S(EKOMA_FU)}}, 3, Pass(), 5, 7, 5, 6, 1},
      {"supported pawn push, one bishop behind it", {{59, S(EKOMA_OU)}, {91, G(EKOMA_OU)}, {57, S(EKOMA_FU)},
                                                     {67, S(EKOMA_KI)}, {23, G(EKOMA_KA)}}, 3, Pass(), 5, 7, 5, 6, 23},
      {"supported pawn push, bishop and rook", {{59, S(EKOMA_OU)}, {91, G(EKOMA_OU)}, {57, S(EKOMA_FU)},
                                                {67, S(EKOMA_KI)}, {23, G(EKOMA_KA)}, {52, G(EKOMA_HI)}}, 3, Pass(),
       5, 7, 5, 6, 0},
      {"supported pawn push, no attacker", {{59, S(EKOMA_OU)}, {91, G(EKOMA_OU)}, {57, S(EKOMA_FU)},
                                            {67, S(EKOMA_KI)}}, 3, Pass(), 5, 7, 5, 6, 1},
      {"supported pawn push, a gold attacks", {{59, S(EKOMA_OU)}, {91, G(EKOMA_OU)}, {57, S(EKOMA_FU)},
                                               {67, S(EKOMA_KI)}, {55, G(EKOMA_KI)}}, 3, Pass(), 5, 7, 5, 6, 1},
  };
  for (const Case& c : cases) {
    EnginePosition p{};
    const EngineSetup setup = enginetest::SetupOf(c.board, {{0, EKOMA_FU}});
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0) << c.name;
    // The opponent's move goes to record node_ply - 1 and a pass to node_ply itself; the move
    // under test is not recorded but handed over as m.
    SetLine(*state, c.node_ply, {c.last, Pass()});
    const EngineMove m = c.ff == 0 ? enginetest::MakeDrop(p, EKOMA_FU, c.tf, c.tr)
                                   : enginetest::MakeBoardMove(p, c.ff, c.fr, c.tf, c.tr, 0);
    EXPECT_EQ(IsAnswerToLastMove(*state, &p, &m), c.want) << c.name;
  }
}

}  // namespace
