/*
 * Checks the per-side silver square values that SetupEvalTables writes into the engine state
 * against SilverSquareTable plus the adjustments each strategy should add. A test describes a
 * position as an EngineSetup, Prepare builds it and fills the tables, and SilverAt and TableAt
 * read the two halves of a comparison by a two-digit square. Prepare writes to one state shared by
 * the tests, so values stay there until the next call and must be read before it. The rotation
 * test uses a second state to hold two results at once.
 */
#include "engine/positional.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/engine_state.h"
#include "tests/engine/engine_test_support.h"

using namespace enginetest;

namespace {

EngineSetup Start() {
  EnginePosition p;
  SetInitialPosition(&p);
  EngineSetup s;
  ReadEngineSetup(&p, &s);
  return s;
}

// Half a turn with the owners and the side to move exchanged.
EngineSetup Rotated(const EngineSetup& in) {
  EngineSetup out = EmptySetup(in.teban ^ 1);
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= 9; ++r) {
      const uint8_t c = in.board[f][r];
      // The low five bits stay and the owner bit swaps between 0x20 and 0x40, so a 0x20 piece on
      // 77 becomes a 0x40 piece on 33. Empty cells need their own branch, since a zero would
      // otherwise come out as 0x20.
      out.board[10 - f][10 - r] = c == 0 ? 0 : static_cast<uint8_t>((c & 0x1F) | ((c & 0x20) != 0 ? 0x40 : 0x20));
    }
  }
  for (int k = 1; k <= 7; ++k) {
    out.hands[0][k] = in.hands[1][k];
    out.hands[1][k] = in.hands[0][k];
  }
  return out;
}

EnginePosition Build(const EngineSetup& s) {
  EnginePosition p;
  // A fatal ASSERT cannot be used in a function that returns a value, so a setup the builder
  // refuses is only reported here and the test runs on.
  EXPECT_EQ(BuildEnginePosition(&p, &s), 0);
  return p;
}

EngineState& St() {
  static const std::unique_ptr<EngineState> state = NewEngineState();
  return *state;
}
EngineState& St2() {
  static const std::unique_ptr<EngineState> state = NewEngineState();
  return *state;
}

void Put(EngineSetup* s, int at, uint8_t code) { s->board[at / 10][at % 10] = code; }

// Side 0's silver value at the absolute square fr.
int32_t SilverAt(int side, int fr) { return St().SilverSquareValue[side][SquareIndex(fr / 10, fr % 10)]; }
int32_t TableAt(int table, int fr) { return SilverSquareTable[table][SquareIndex(fr / 10, fr % 10)]; }

// The strategies are given as side 0's, then side 1's. The position is local and gone on return,
// so callers read only the tables.
void Prepare(const EngineSetup& s, int phase, int senkei0, int senkei1) {
  const EnginePosition p = Build(s);
  const int senkei[2] = {senkei0, senkei1};
  SetupEvalTables(St(), &p, phase, senkei);
}

TEST(PositionalSetup, TablesByStrategyAndPhase) {
  // Strategies 7 and 8 read the table two further on; others the phase's.
  EngineSetup s = EmptySetup();
  Put(&s, 88, S(EKOMA_OU));
  Put(&s, 22, G(EKOMA_OU));
  for (int phase = 0; phase < 3; ++phase) {
    Prepare(s, phase, 7, 6);
    for (int fr : {11, 47, 55, 99}) {
      // Phase 2 reads table 4. In phase 1 the candidates are tables 1 and 3, which hold equal
      // numbers, so only phases 0 and 2 can tell the shift from its absence.
      EXPECT_EQ(SilverAt(0, fr), TableAt(phase + 2, fr)) << phase << " " << fr;
      // 110 - fr turns a square by half: 47 becomes 63, file 10 - 4 and rank 10 - 7.
      EXPECT_EQ(SilverAt(1, 110 - fr), TableAt(phase, fr)) << phase << " " << fr;
    }
    // Unlike the squares, the penalty is indexed by the same rank for side 1, without a turn.
    for (int r = 1; r <= 9; ++r) EXPECT_EQ(St().SilverPawnPenalty[1][r], SilverPawnPenalty[r]);
  }
  EXPECT_EQ(St().GamePhase, 2);
  // Tables 1 and 3 are the same.
  for (int i = 0; i < 81; ++i) EXPECT_EQ(SilverSquareTable[1][i], SilverSquareTable[3][i]);
}

TEST(PositionalSetup, StrategyRules) {
  const EngineSetup start = Start();
  // Undecided with the king at home: every square -30.
  Prepare(start, 1, 0, 0);
  for (int i = 0; i < 81; ++i) {
    ASSERT_EQ(St().SilverSquareValue[0][i], -30);
    ASSERT_EQ(St().SilverSquareValue[1][i], -30);
  }
  // Yagura with the king at home keeps its back rank after the areas.
  Prepare(start, 0, 1, 2);
  EXPECT_EQ(SilverAt(0, 58), -30);
  EXPECT_EQ(SilverAt(0, 19), TableAt(0, 19) + 4);
  EXPECT_EQ(SilverAt(0, 59), TableAt(0, 59) - 8);
  EXPECT_EQ(SilverAt(0, 99), TableAt(0, 99) - 12);
  // The table terms cancel, leaving -30: rank 1 is the far rank for side 0 and is filled like the
  // rest.
  EXPECT_EQ(SilverAt(0, 11), TableAt(0, 11) - 30 - TableAt(0, 11));
  // Side 1 under strategy 2: its 78 (absolute 32) -10, its 38 (absolute 72) +4, rank 1 untouched.
  EXPECT_EQ(SilverAt(1, 32), TableAt(0, 78) - 10);
  EXPECT_EQ(SilverAt(1, 72), TableAt(0, 38) + 4);
  EXPECT_EQ(SilverAt(1, 99), TableAt(0, 11));

  // Yagura without any of its castle marks: areas only, 37 nets 0.
  EngineSetup y = EmptySetup();
  Put(&y, 88, S(EKOMA_OU));
  Put(&y, 78, S(EKOMA_KI));
  Put(&y, 77, S(EKOMA_GI));
  Put(&y, 22, G(EKOMA_OU));
  Prepare(y, 0, 1, 40);
  EXPECT_EQ(SilverAt(0, 37), TableAt(0, 37));
  EXPECT_EQ(SilverAt(0, 67), TableAt(0, 67) - 12);
  EXPECT_EQ(SilverAt(0, 51), TableAt(0, 51));
  // A strategy outside 0..31 gets the phase table and no rule.
  for (int fr : {11, 55, 99}) EXPECT_EQ(SilverAt(1, fr), TableAt(0, 110 - fr));
  // Side 0 now has the strategy below the range, and 67 loses the -12 it had under strategy 1.
  Prepare(y, 0, -3, 1);
  EXPECT_EQ(SilverAt(0, 67), TableAt(0, 67));
}

TEST(PositionalSetup, RangingCastleAndOtherRules) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint8_t>> pieces;
    int phase, senkei, fr;
    // From 0 up this is the SilverSquareTable index, which differs from the phase for strategy 8:
    // phase 0 gives 2.
    int table;  // -1: expect -30 + add, -2: every square 0
    int add;
  };
  const std::vector<Case> cases = {
      {"rook on 28 marks", {{28, S(EKOMA_HI)}, {39, S(EKOMA_OU)}}, 1, 3, 55, -1, 0},
      {"promoted rook on 28 does not", {{28, S(EKOMA_HI | kNari)}, {38, S(EKOMA_OU)}}, 1, 3, 55, 1, 0},
      {"gold on 69 with 49 held marks", {{69, S(EKOMA_KI)}, {49, G(EKOMA_FU | kNari)}, {38, S(EKOMA_OU)}}, 1, 4, 55, -1, 0},
      {"gold on 69 with 49 empty does not", {{69, S(EKOMA_KI)}, {38, S(EKOMA_OU)}}, 1, 4, 55, 1, 0},
      {"king 39 and pawn 57", {{39, S(EKOMA_OU)}, {57, S(EKOMA_FU)}}, 0, 9, 66, 0, -10},
      {"king 39 and pawn 57, elsewhere", {{39, S(EKOMA_OU)}, {57, S(EKOMA_FU)}}, 0, 9, 65, 0, 0},
      {"not a ranging strategy", {{28, S(EKOMA_HI)}, {39, S(EKOMA_OU)}}, 1, 6, 55, 1, 0},
      {"anaguma built", {{99, S(EKOMA_OU)}, {88, S(EKOMA_KA)}}, 0, 8, 47, 2, -10},
      {"anaguma built 68", {{99, S(EKOMA_OU)}, {88, S(EKOMA_KA)}}, 0, 8, 68, 2, 5},
      {"anaguma open rank 5", {{99, S(EKOMA_OU)}}, 0, 8, 45, 2, -10},
      {"anaguma open 57", {{99, S(EKOMA_OU)}}, 0, 8, 57, 2, 0},
      {"anaguma open rank 8", {{99, S(EKOMA_OU)}}, 0, 8, 38, 2, 0},
      {"anaguma after the opening", {{99, S(EKOMA_OU)}}, 1, 8, 45, 3, 0},
      {"nakazumai king 59 rank 8", {{59, S(EKOMA_OU)}}, 1, 10, 18, 1, -6},
      {"nakazumai king 58", {{58, S(EKOMA_OU)}}, 1, 10, 18, 1, 0},
      {"nimai king 59 zero", {{59, S(EKOMA_OU)}}, 2, 12, 33, -2, 0},
      {"nimai elsewhere rank 9", {{58, S(EKOMA_OU)}}, 2, 12, 19, 2, 10},
      {"nimai elsewhere rank 3", {{58, S(EKOMA_OU)}}, 2, 12, 13, 2, -5},
      {"nakabisha 76", {{58, S(EKOMA_OU)}}, 0, 17, 76, 0, -6},
      {"nakabisha 87", {{58, S(EKOMA_OU)}}, 0, 17, 87, 0, -4},
      {"nakabisha 77 with the ranging rook mark", {{58, S(EKOMA_OU)}, {48, S(EKOMA_HI)}}, 0, 17, 77, -1, -6},
  };
  for (const Case& c : cases) {
    EngineSetup s = SetupOf(c.pieces);
    Put(&s, 11, G(EKOMA_OU));
    Prepare(s, c.phase, c.senkei, 0);
    if (c.table == -1) {
      // The fill comes before the square's own adjustment: 77 under strategy 17 with the rook on
      // 48 ends at -30 - 6 = -36.
      EXPECT_EQ(SilverAt(0, c.fr), -30 + c.add) << c.what;
    } else if (c.table == -2) {
      for (int i = 0; i < 81; ++i) ASSERT_EQ(St().SilverSquareValue[0][i], 0) << c.what;
    } else {
      EXPECT_EQ(SilverAt(0, c.fr), TableAt(c.table, c.fr) + c.add) << c.what;
    }
  }
}

TEST(PositionalSetup, KeepBackRank) {
  // Rank 1 is left out of the first check because it still holds whatever an earlier call wrote to
  // the shared state.
  MarkKakoiRegion(St(), 1, 1);
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= 9; ++r) {
      if (r != 1) {
        EXPECT_EQ(St().SilverSquareValue[1][SquareIndex(f, r)], -30);
      }
    }
  }
  St().SilverSquareValue[1][SquareIndex(5, 1)] = 77;
  MarkKakoiRegion(St(), 1, 1);
  EXPECT_EQ(St().SilverSquareValue[1][SquareIndex(5, 1)], 77);
  MarkKakoiRegion(St(), 1, 0);
  EXPECT_EQ(St().SilverSquareValue[1][SquareIndex(5, 1)], -30);
}

// A position and its half turn with the strategies exchanged give tables
// that are each other's turn.
TEST(PositionalSetup, RotationGivesTurnedTables) {
  std::mt19937 rng(1801);
  // 32 and -1 lie just outside the accepted range 0..31, whose upper end is in the list too.
  const std::vector<int> strategies = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 17, 31, 32, -1};
  const EngineSetup start = Start();
  for (int n = 0; n < 600; ++n) {
    EngineSetup s = n % 3 == 0 ? start : RandomSetup(rng, true);
    if (n % 3 == 0) {
      // Small castle-like edits of the start.
      for (int k = 0; k < 3; ++k) {
        const int f = static_cast<int>(rng() % 9) + 1, r = static_cast<int>(rng() % 4) + 6;
        const int tf = static_cast<int>(rng() % 9) + 1, tr = static_cast<int>(rng() % 3) + 6;
        // Sources are on ranks 6 to 9, so only side 0's camp changes; an empty source swaps two
        // empty cells and does nothing.
        if (s.board[tf][tr] == 0) std::swap(s.board[f][r], s.board[tf][tr]);
      }
    }
    const int phase = static_cast<int>(rng() % 3);
    const int senkei[2] = {strategies[rng() % strategies.size()], strategies[rng() % strategies.size()]};
    const int turned[2] = {senkei[1], senkei[0]};
    const EnginePosition p = Build(s);
    const EnginePosition q = Build(Rotated(s));
    SetupEvalTables(St(), &p, phase, senkei);
    SetupEvalTables(St2(), &q, phase, turned);
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < 81; ++i) {
        // On the flat index the half turn is 80 - i: 0 pairs with 80 and 40 with itself.
        ASSERT_EQ(St().SilverSquareValue[side][i], St2().SilverSquareValue[side ^ 1][80 - i])
            << n << " side " << side << " senkei " << senkei[side] << " square " << i;
      }
    }
  }
}

}  // namespace
