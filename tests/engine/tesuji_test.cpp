/*
 * Checks that SeedTesujiMoves stores the end positions of known shogi attacking sequences in the
 * position hash and leaves the position it is given unchanged. Fixtures and sequences are written
 * once, from the side to move's view; Turn and SetupFor rotate them for side 1. Play replays a
 * sequence with DoMove to get the key under which its seed must be found, and ExpectSeeds clears
 * the table, seeds, then counts and looks up. Further tests cover near misses, a full table,
 * random play and an entry that already exists.
 */
#include "engine/tesuji.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/move_validation.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

// A move written from the side to move's view: squares as two digits, from
// 0 a pawn drop.
struct RelMove {
  // The view stays that of the side that starts the sequence, even for the opponent's replies:
  // {25, 24}, {23, 24}, {35, 24} is a push, the opponent's capture and the recapture.
  int from;
  int to;
  // 1 promotes. Play passes it on for board moves and ignores it for drops.
  int nari;
};
using Sequence = std::vector<RelMove>;

// A position written for side 0 to move (S own, G the opponent's) with its
// own pawns in hand.
struct Fixture {
  std::string name;
  // Square and piece code. Kings are not listed: SetupFor writes them to 59 and 91 after these
  // pieces, so a fixture must leave both squares free.
  std::vector<std::pair<int, uint8_t>> pieces;
  int pawns;
};

// Half a turn of the board for side 1, file and rank each taken from 10: 77 becomes 33 and 24
// becomes 86. Pass board squares only; the 0 that marks a drop would come out as 110.
int Turn(int sq, int side) { return side == 0 ? sq : 10 * (10 - sq / 10) + (10 - sq % 10); }

// Builds the side 0 position first and derives side 1's from it by rotating the board and swapping
// owners and hands, so both sides face the same problem. For side 1 the own king lands on 51
// instead of 59, and the fixture's pawns go to hands[1].
EngineSetup SetupFor(const Fixture& fx, int side) {
  EngineSetup s = SetupOf(fx.pieces);
  s.board[5][9] = S(EKOMA_OU);
  s.board[9][1] = G(EKOMA_OU);
  s.hands[0][EKOMA_FU] = static_cast<uint8_t>(fx.pawns);
  if (side == 0) return s;
  EngineSetup t = EmptySetup(1);
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= 9; ++r) {
      // The xor changes a piece's owner and keeps its kind. Empty squares are skipped because 0 ^
      // 0x60 would put a nonzero code on them.
      if (s.board[f][r] != 0) t.board[10 - f][10 - r] = static_cast<uint8_t>(s.board[f][r] ^ 0x60);
    }
  }
  for (int k = 1; k <= 7; ++k) {
    t.hands[0][k] = s.hands[1][k];
    t.hands[1][k] = s.hands[0][k];
  }
  return t;
}

// gtest creates a fresh fixture for each test, so tests do not share an engine. Within one test
// the hash table and SearchPly carry over from call to call, and the helpers reset them where it
// matters.
class Seeding : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRandomSeed(*engine, 12345);
    InitZobristKeys(*engine);
  }

  // EXPECT rather than ASSERT, because gtest's fatal checks need a function returning void. The
  // same holds for Play.
  EnginePosition Build(const Fixture& fx, int side) {
    const EngineSetup setup = SetupFor(fx, side);
    EnginePosition p;
    EXPECT_EQ(BuildEnginePosition(&p, &setup), 0) << fx.name;
    return p;
  }

  // Plays the sequence with DoMove and answers the key reached and the last
  // move's from_x.
  PositionKey Play(const EnginePosition& start, int side, const Sequence& seq, int* last_from) {
    // The moves are made on a copy, so the caller can replay several sequences from the same
    // start.
    EnginePosition q = start;
    for (const RelMove& rm : seq) {
      const int to = Turn(rm.to, side);
      EngineMove m;
      // Tested on the raw value, before any Turn, since only there does 0 still mean a drop.
      if (rm.from == 0) {
        m = MakeDrop(q, EKOMA_FU, to / 10, to % 10);
      } else {
        const int from = Turn(rm.from, side);
        m = MakeBoardMove(q, from / 10, from % 10, to / 10, to % 10, rm.nari);
      }
      // Validated before it is made, so a wrong entry in a sequence is reported at that move and
      // not just as a missing seed at the end.
      EXPECT_EQ(ValidateMove(&q, &m), 0) << rm.from << "-" << rm.to;
      DoMove(*engine, &q, &m, 0);
      *last_from = m.from_x;
    }
    // The moves made above are not undone, so the search ply is put back by hand.
    engine->SearchPly = 0;
    PositionKey key;
    ComputePositionKey(*engine, &q, &key);
    return key;
  }

  // Seeds the fixture at the ply and checks that exactly the expected
  // sequences were stored, each as the seed of the position it reaches, and
  // that the position is unchanged.
  void ExpectSeeds(const Fixture& fx, int side, int ply, const std::vector<Sequence>& expected) {
    SCOPED_TRACE(fx.name + " side " + std::to_string(side) + " ply " + std::to_string(ply));
    ClearPositionHash(*engine);
    EnginePosition p = Build(fx, side);
    PositionKey key;
    ComputePositionKey(*engine, &p, &key);
    const EnginePosition before = p;
    EXPECT_EQ(SeedTesujiMoves(*engine, &p, &key, ply), 0);
    EXPECT_EQ(std::memcmp(&before, &p, sizeof(p)), 0);
    // The count rules out extra seeds and the lookups below rule out missing ones. This works as
    // long as the expected sequences end in different positions.
    EXPECT_EQ(engine->PositionHash.used, static_cast<int>(expected.size()));
    for (const Sequence& seq : expected) {
      int last_from = -1;
      const PositionKey end = Play(p, side, seq, &last_from);
      const int n = static_cast<int>(seq.size());
      // A seed is filed under the ply after its last move, with a sequence byte one below its
      // length. Seeded at ply 1, three moves give ply 4 and byte 2, four moves give ply 5 and byte
      // 3.
      const PositionHashEntry* e = FindPositionHash(*engine, &end, ply + n, last_from);
      // Fatal because e is dereferenced below. It leaves only this call, so ExpectSeedsBothSides
      // still goes on to the other side.
      ASSERT_NE(e, nullptr) << "sequence ending " << seq.back().from << "-" << seq.back().to;
      EXPECT_EQ(e->value, 0);
      EXPECT_EQ(e->move, 0);
      EXPECT_EQ(e->kind, HASH_KIND_SEEDED);
      EXPECT_EQ(e->sequence, n - 1);
      EXPECT_EQ(e->from_x, last_from);
    }
  }

  void ExpectSeedsBothSides(const Fixture& fx, int ply, const std::vector<Sequence>& expected) {
    ExpectSeeds(fx, 0, ply, expected);
    ExpectSeeds(fx, 1, ply, expected);
  }

  std::unique_ptr<EngineState> engine = NewEngineState();
};

// Pattern fixtures, each with the sequences it seeds and its ply limit.
struct PatternCase {
  Fixture fx;
  // The last ply at which the pattern still seeds; one ply later the same fixture must give
  // nothing.
  int limit;
  std::vector<Sequence> seeds;
};

// The order is the pattern number, the index into TesujiPlyLimit. A fixture must set off its own
// pattern alone, or the exact counts fail. Some details carry weight: in the rook-across case no
// pawn is in hand, and the one dropped on 25 is the pawn the bishop took on 24. In the edge pawn
// exchange the drop on 12 is allowed because the own pawn on file 1 has just been captured on 15.
std::vector<PatternCase> PatternCases() {
  const uint8_t own_pawn = S(EKOMA_FU), opp_pawn = G(EKOMA_FU);
  return {
      {{"pawn push before the rook",
        {{28, S(EKOMA_HI)}, {25, own_pawn}, {23, opp_pawn}, {35, S(EKOMA_GI)}},
        0},
       6,
       {{{25, 24, 0}, {23, 24, 0}, {35, 24, 0}}, {{25, 24, 0}, {23, 24, 0}, {28, 24, 0}}}},
      {{"bishop takes on 33",
        {{33, G(EKOMA_KA)}, {77, S(EKOMA_KA)}, {21, G(EKOMA_KE)}, {28, S(EKOMA_HI)}, {25, own_pawn}, {23, opp_pawn}},
        0},
       2,
       {{{77, 33, 0}, {21, 33, 0}, {25, 24, 0}}}},
      {{"silver takes before the bishop", {{33, G(EKOMA_KA)}, {24, opp_pawn}, {35, S(EKOMA_GI)}}, 0},
       6,
       {{{35, 24, 0}, {33, 22, 0}, {24, 23, 1}},
        {{35, 24, 0}, {33, 11, 0}, {24, 23, 1}},
        {{35, 24, 0}, {33, 42, 0}, {24, 23, 1}},
        {{35, 24, 0}, {33, 51, 0}, {24, 23, 1}}}},
      {{"pawn sacrifice by a drop beside the silver",
        {{28, S(EKOMA_HI)}, {23, opp_pawn}, {35, S(EKOMA_GI)}, {34, opp_pawn}},
        1},
       10,
       {{{0, 24, 0}, {34, 35, 0}, {24, 23, 1}}}},
      {{"counter-sacrifice on the rook file",
        {{82, G(EKOMA_HI)}, {86, opp_pawn}, {87, own_pawn}, {75, G(EKOMA_GI)}, {77, own_pawn}},
        0},
       6,
       {{{77, 76, 0}, {86, 87, 1}, {76, 75, 0}}}},
      {{"bishop takes on 24, rook across",
        {{24, opp_pawn}, {57, S(EKOMA_KA)}, {28, S(EKOMA_HI)}, {13, G(EKOMA_KA)}, {52, G(EKOMA_HI)}},
        0},
       4,
       {{{57, 24, 0}, {52, 22, 0}, {0, 25, 0}}}},
      {{"edge attack on the lance on 11",
        {{25, own_pawn}, {35, S(EKOMA_GI)}, {23, opp_pawn}, {11, G(EKOMA_KY)}},
        3},
       3,
       {{{0, 12, 0}, {11, 12, 0}, {25, 24, 0}}}},
      {{"edge attack on the lance on 12",
        {{25, own_pawn}, {35, S(EKOMA_GI)}, {23, opp_pawn}, {12, G(EKOMA_KY)}},
        2},
       6,
       {{{0, 13, 0}, {12, 13, 0}, {25, 24, 0}}}},
      {{"edge pawn exchange", {{16, own_pawn}, {14, opp_pawn}}, 3}, 6, {{{16, 15, 0}, {14, 15, 0}, {0, 12, 0}}}},
      {{"diagonal opening, knight recapture",
        {{77, S(EKOMA_KA)}, {33, G(EKOMA_KA)}, {64, G(EKOMA_GI)}, {66, own_pawn}, {89, S(EKOMA_KE)}},
        0},
       4,
       {{{66, 65, 0}, {33, 77, 0}, {89, 77, 0}}}},
      {{"central exchange, rook swing",
        {{53, G(EKOMA_GI)},
         {43, G(EKOMA_KI)},
         {66, S(EKOMA_GI)},
         {68, S(EKOMA_HI)},
         {56, own_pawn},
         {54, opp_pawn},
         {65, own_pawn},
         {63, opp_pawn},
         {82, G(EKOMA_HI)}},
        0},
       2,
       {{{56, 55, 0}, {54, 55, 0}, {66, 55, 0}, {82, 62, 0}}}},
      {{"pawn exchange on the seventh file",
        {{77, S(EKOMA_KA)},
         {76, own_pawn},
         {75, opp_pawn},
         {78, S(EKOMA_HI)},
         {64, G(EKOMA_GI)},
         {66, own_pawn},
         {44, G(EKOMA_KA)}},
        0},
       2,
       {{{76, 75, 0}, {64, 75, 0}, {66, 65, 0}}}},
      {{"diagonal opening, rook recapture",
        {{75, G(EKOMA_GI)}, {66, own_pawn}, {78, S(EKOMA_HI)}, {77, S(EKOMA_KA)}, {33, G(EKOMA_KA)}},
        0},
       4,
       {{{66, 65, 0}, {33, 77, 0}, {78, 77, 0}}}},
  };
}

TEST_F(Seeding, EachPatternSeedsItsSequencesForBothSidesWithinItsPlyLimit) {
  const std::vector<PatternCase> cases = PatternCases();
  // Fatal, because k indexes TesujiPlyLimit in the loop below.
  ASSERT_EQ(cases.size(), static_cast<size_t>(TESUJI_PATTERN_COUNT));
  for (size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(cases[k].limit, TesujiPlyLimit[k]);
    // Both ends of the allowed range. For a limit of 4 that is plies 1 and 4, with ply 5 expected
    // to be empty on the next line.
    for (int ply : {1, cases[k].limit}) ExpectSeedsBothSides(cases[k].fx, ply, cases[k].seeds);
    ExpectSeedsBothSides(cases[k].fx, cases[k].limit + 1, {});
  }
}

// An empty expected list means that none of the patterns may fire, not just the one named. The ply
// can also separate patterns: the push sacrifice is seeded at ply 7, past pattern 0's limit of 6,
// so its single sequence stands alone although pattern 0's pieces are all there. In the last case
// the silver on 73 joins the silver on 53 and the pawn on 63 as the third attacker of 64.
TEST_F(Seeding, PatternsSeedOnlyWhatTheirConditionsAllow) {
  const uint8_t own_pawn = S(EKOMA_FU), opp_pawn = G(EKOMA_FU);
  // The attacker list is cheapest first, so the silver comes before both
  // bishops and ends the scan; the rook seed follows.
  ExpectSeedsBothSides({"two bishops and a silver",
                        {{28, S(EKOMA_HI)}, {25, own_pawn}, {23, opp_pawn}, {15, S(EKOMA_GI)}, {13, S(EKOMA_KA)},
                         {57, S(EKOMA_KA)}},
                        0},
                       1, {{{25, 24, 0}, {23, 24, 0}, {15, 24, 0}}, {{25, 24, 0}, {23, 24, 0}, {28, 24, 0}}});
  // Without the silver both bishops seed; a second defender of 24 stops the
  // rook's recapture.
  ExpectSeedsBothSides({"two bishops, defended square",
                        {{28, S(EKOMA_HI)}, {25, own_pawn}, {23, opp_pawn}, {13, S(EKOMA_KA)}, {57, S(EKOMA_KA)},
                         {34, G(EKOMA_KI)}},
                        0},
                       1, {{{25, 24, 0}, {23, 24, 0}, {13, 24, 0}}, {{25, 24, 0}, {23, 24, 0}, {57, 24, 0}}});
  // Pattern 0 and 3 with no own rook, or the rook in front of the pawn:
  // nothing.
  ExpectSeedsBothSides({"no own rook", {{82, G(EKOMA_HI)}, {25, own_pawn}, {23, opp_pawn}, {35, S(EKOMA_GI)}}, 0},
                       1, {});
  // Own pieces advance towards rank 1, so a rook on 22 is already past the pawn on 25. The silver
  // on 35 could still retake on 24, but its line is not seeded either.
  ExpectSeedsBothSides(
      {"rook ahead of the pawn", {{22, S(EKOMA_HI)}, {25, own_pawn}, {23, opp_pawn}, {35, S(EKOMA_GI)}}, 0}, 1, {});
  // Pattern 1's rook is the first own rook on file 2, here id 3.
  ExpectSeedsBothSides({"bishop takes on 33, second rook on file 2",
                        {{33, G(EKOMA_KA)}, {77, S(EKOMA_KA)}, {21, G(EKOMA_KE)}, {47, S(EKOMA_HI)}, {28, S(EKOMA_HI)},
                         {25, own_pawn}, {23, opp_pawn}},
                        0},
                       1, {{{77, 33, 0}, {21, 33, 0}, {25, 24, 0}}});
  // The pieces of pattern 1 are all present except that the rook stands on file 3.
  ExpectSeedsBothSides({"bishop takes on 33, rook elsewhere",
                        {{33, G(EKOMA_KA)}, {77, S(EKOMA_KA)}, {21, G(EKOMA_KE)}, {38, S(EKOMA_HI)}, {25, own_pawn},
                         {23, opp_pawn}},
                        0},
                       1, {});
  // Pattern 2 with 42 occupied keeps the 22 and 11 retreats; with 22
  // occupied it keeps 42 and 51.
  ExpectSeedsBothSides(
      {"42 occupied", {{33, G(EKOMA_KA)}, {24, opp_pawn}, {35, S(EKOMA_GI)}, {42, G(EKOMA_KI)}}, 0}, 1,
      {{{35, 24, 0}, {33, 22, 0}, {24, 23, 1}}, {{35, 24, 0}, {33, 11, 0}, {24, 23, 1}}});
  // A piece on 22 also cuts the bishop off from 11 behind it, just as one on 42 cuts it off from
  // 51, so each blocker removes two of the four retreats.
  ExpectSeedsBothSides(
      {"22 occupied", {{33, G(EKOMA_KA)}, {24, opp_pawn}, {35, S(EKOMA_GI)}, {22, G(EKOMA_KI)}}, 0}, 1,
      {{{35, 24, 0}, {33, 42, 0}, {24, 23, 1}}, {{35, 24, 0}, {33, 51, 0}, {24, 23, 1}}});
  // Pattern 3 with the pawn on the board: its push, with pattern 0's seeds.
  ExpectSeedsBothSides({"pawn sacrifice by a push",
                        {{28, S(EKOMA_HI)}, {25, own_pawn}, {23, opp_pawn}, {35, S(EKOMA_GI)}, {34, opp_pawn}},
                        0},
                       7, {{{25, 24, 0}, {34, 35, 0}, {24, 23, 1}}});
  // Pattern 4 with the pawn in hand instead of on 77.
  ExpectSeedsBothSides(
      {"counter-sacrifice by a drop", {{82, G(EKOMA_HI)}, {86, opp_pawn}, {87, own_pawn}, {75, G(EKOMA_GI)}}, 1}, 1,
      {{{0, 76, 0}, {86, 87, 1}, {76, 75, 0}}});
  // Pattern 5 with pawns in hand, and with the rook coming along rank 1.
  ExpectSeedsBothSides({"rook across on rank 1",
                        {{24, opp_pawn}, {57, S(EKOMA_KA)}, {28, S(EKOMA_HI)}, {13, G(EKOMA_KA)}, {61, G(EKOMA_HI)}},
                        2},
                       1, {{{57, 24, 0}, {61, 21, 0}, {0, 25, 0}}});
  // The gold on 42 stands between the rook on 72 and its target 22.
  ExpectSeedsBothSides({"rook blocked on rank 2",
                        {{24, opp_pawn}, {57, S(EKOMA_KA)}, {28, S(EKOMA_HI)}, {13, G(EKOMA_KA)}, {72, G(EKOMA_HI)},
                         {42, G(EKOMA_KI)}},
                        0},
                       1, {});
  // Patterns 6 and 7 without a pawn on file 2: the second pawn is dropped.
  ExpectSeedsBothSides({"lance on 11, no file-2 pawn", {{28, S(EKOMA_HI)}, {23, opp_pawn}, {11, G(EKOMA_KY)}}, 4}, 1,
                       {{{0, 12, 0}, {11, 12, 0}, {0, 13, 0}}});
  // One pawn short: without a pawn on file 2 this pattern seeds with 4 in hand and not with 3,
  // while the table's fixture, with a pawn on 25, seeds with 3.
  ExpectSeedsBothSides({"lance on 11, too few pawns", {{28, S(EKOMA_HI)}, {23, opp_pawn}, {11, G(EKOMA_KY)}}, 3}, 1,
                       {});
  ExpectSeedsBothSides({"lance on 12, no file-2 pawn", {{28, S(EKOMA_HI)}, {23, opp_pawn}, {12, G(EKOMA_KY)}}, 3}, 1,
                       {{{0, 13, 0}, {12, 13, 0}, {0, 24, 0}}});
  // The table's lance-on-12 fixture without the silver on 35. On 24 the pawn on 25 then meets the
  // pawn on 23 one against one, which is not enough; the silver makes it two against one.
  ExpectSeedsBothSides({"lance on 12, pawn on 25 outnumbered",
                        {{25, own_pawn}, {23, opp_pawn}, {12, G(EKOMA_KY)}},
                        2},
                       1, {});
  // Patterns 9 and 11 with no opponent attacker of 66, pattern 12 with one.
  ExpectSeedsBothSides({"knight recapture, 66 unattacked",
                        {{77, S(EKOMA_KA)}, {33, G(EKOMA_KA)}, {64, G(EKOMA_GI)}, {66, own_pawn}, {89, S(EKOMA_KE)},
                         {55, opp_pawn}},
                        0},
                       1, {});
  // The gold on 55 blocks the bishop on 44, the one opponent piece that attacked 66 in the table's
  // fixture.
  ExpectSeedsBothSides({"seventh-file exchange, 66 unattacked",
                        {{77, S(EKOMA_KA)}, {76, own_pawn}, {75, opp_pawn}, {78, S(EKOMA_HI)}, {64, G(EKOMA_GI)},
                         {66, own_pawn}, {44, G(EKOMA_KA)}, {55, S(EKOMA_KI)}},
                        0},
                       1, {});
  // In the table 66 is attacked twice, by the silver on 75 and by the bishop on 33 through 44 and
  // 55. The gold on 55 shuts out the bishop, and the one attacker left does not suffice.
  ExpectSeedsBothSides({"rook recapture, one attacker of 66",
                        {{75, G(EKOMA_GI)}, {66, own_pawn}, {78, S(EKOMA_HI)}, {77, S(EKOMA_KA)}, {33, G(EKOMA_KA)},
                         {55, S(EKOMA_KI)}},
                        0},
                       1, {});
  // Pattern 10 with three opponent attackers of 64.
  ExpectSeedsBothSides({"central exchange, 64 held",
                        {{53, G(EKOMA_GI)}, {43, G(EKOMA_KI)}, {66, S(EKOMA_GI)}, {68, S(EKOMA_HI)}, {56, own_pawn},
                         {54, opp_pawn}, {65, own_pawn}, {63, opp_pawn}, {82, G(EKOMA_HI)}, {73, G(EKOMA_GI)}},
                        0},
                       1, {});
}

TEST_F(Seeding, HandsAndSideAreRestoredWhenTheTableIsFull) {
  const std::vector<PatternCase> cases = PatternCases();
  for (const PatternCase& c : cases) {
    for (int side = 0; side < 2; ++side) {
      ClearPositionHash(*engine);
      // Simulates a full table by raising the counter alone. It has to follow ClearPositionHash,
      // which resets it.
      engine->PositionHash.used = POSITION_HASH_ENTRIES;
      EnginePosition p = Build(c.fx, side);
      PositionKey key;
      ComputePositionKey(*engine, &p, &key);
      const EnginePosition before = p;
      SeedTesujiMoves(*engine, &p, &key, 1);
      EXPECT_EQ(std::memcmp(&before, &p, sizeof(p)), 0) << c.fx.name;
      EXPECT_EQ(engine->PositionHash.used, POSITION_HASH_ENTRIES);
      // Shows that a store was attempted, so the unchanged position above is not just the result
      // of a pattern that never fired.
      EXPECT_GT(engine->PositionHash.stores, 0) << c.fx.name;
    }
  }
  ClearPositionHash(*engine);
}

TEST_F(Seeding, RandomPlayPositionsStayByteIdenticalAndSeedsMatchTheirKeys) {
  // A fixed seed, with moves picked by remainder instead of a library distribution, gives the same
  // games on every platform.
  std::mt19937 rng(77);
  int seeded = 0;
  for (int game = 0; game < 12; ++game) {
    EnginePosition p;
    SetInitialPosition(&p);
    for (int ply = 0; ply < 100; ++ply) {
      PositionKey key;
      ComputePositionKey(*engine, &p, &key);
      // Cleared for every position, so that used counts this position's seeds alone and the loop
      // below sees no older entries.
      ClearPositionHash(*engine);
      const EnginePosition before = p;
      SeedTesujiMoves(*engine, &p, &key, 1);
      ASSERT_EQ(std::memcmp(&before, &p, sizeof(p)), 0);
      seeded += engine->PositionHash.used;
      for (int i = 0; i < engine->PositionHash.used; ++i) {
        const PositionHashEntry& e = engine->PositionHash.entries[i];
        EXPECT_EQ(e.kind, HASH_KIND_SEEDED);
        // Seeding is at ply 1, so sequences of three and four moves end at plies 4 and 5, and
        // their bytes 2 and 3 are the ply less 2.
        EXPECT_TRUE(e.ply == 4 || e.ply == 5);
        EXPECT_EQ(e.sequence, e.ply - 2);
      }
      EngineMove buffer[MAX_ENGINE_MOVES];
      int n = 0;
      EngineMove* head = GenerateAllMoves(&p, &n, buffer);
      head = FilterLegalMoves(*engine, &p, head, &n, -1);
      // No legal move is left, so this game ends early.
      if (head == nullptr) break;
      std::vector<EngineMove*> moves;
      for (EngineMove* m = head; m != nullptr; m = m->next) moves.push_back(m);
      DoMove(*engine, &p, moves[rng() % moves.size()], 0);
    }
  }
  engine->SearchPly = 0;
  // Random games from the start pass through the opening patterns now and
  // then; the count only shows that the walk is not vacuous.
  RecordProperty("seeded", seeded);
}

TEST_F(Seeding, StoreRestoresHandsAndFollowsTheTableRule) {
  // An existing entry for the end position keeps its value and takes the
  // seed's move, kind and sequence byte.
  const Fixture fx = {"edge pawn exchange", {{16, S(EKOMA_FU)}, {14, G(EKOMA_FU)}}, 3};
  EnginePosition p = Build(fx, 0);
  PositionKey key;
  ComputePositionKey(*engine, &p, &key);
  int last_from = -1;
  const PositionKey end = Play(p, 0, {{16, 15, 0}, {14, 15, 0}, {0, 12, 0}}, &last_from);
  ClearPositionHash(*engine);
  // Filed at ply 4, where a three-move seed from ply 1 lands. The value 321 and move 0x1234 differ
  // from the zeros of a fresh seed, so the checks below can tell which fields were kept and which
  // replaced.
  StorePositionHash(*engine, &end, 4, 0, 321, 0, 0x1234, 2);
  const EnginePosition before = p;
  SeedTesujiMoves(*engine, &p, &key, 1);
  EXPECT_EQ(std::memcmp(&before, &p, sizeof(p)), 0);
  const PositionHashEntry* e = FindPositionHash(*engine, &end, 4, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->value, 321);
  EXPECT_EQ(e->move, 0);
  EXPECT_EQ(e->kind, HASH_KIND_SEEDED);
  EXPECT_EQ(e->sequence, 2);
  // Still one entry: the seed updated the existing one instead of adding a second.
  EXPECT_EQ(engine->PositionHash.used, 1);

  // The hand helpers on their own: a capture and a drop, then back.
  EngineMove take = MakeBoardMove(p, 1, 6, 1, 4, 0);
  // The helpers deal with hands and side only and nothing validates the move, so a pawn going from
  // 16 to 14 serves as a capture here. It takes the hand from 3 pawns to 4.
  take.his_koma = G(EKOMA_FU);
  EngineMove drop = MakeDrop(p, EKOMA_FU, 1, 2);
  ApplyMoveToHands(&p, &take);
  EXPECT_EQ(p.mochigoma[0][EKOMA_FU], 4);
  EXPECT_EQ(p.teban, 1);
  // The capture passed the turn to side 1. Side 0 is put back so that the drop comes out of the
  // same hand, 4 to 3.
  p.teban = 0;
  ApplyMoveToHands(&p, &drop);
  EXPECT_EQ(p.mochigoma[0][EKOMA_FU], 3);
  UndoMoveOnHands(&p, &drop);
  // Undoing runs in reverse order, and each undo expects the side as its move left it. After the
  // capture that was side 1, so it is set again before the capture is taken back.
  p.teban = 1;
  UndoMoveOnHands(&p, &take);
  EXPECT_EQ(std::memcmp(&before, &p, sizeof(p)), 0);
}

}  // namespace
