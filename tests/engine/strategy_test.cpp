// Strategy choice: the handicap and book-mask rules, the rook styles, the
// revisions of a current strategy, the random pickers, and agreement between
// a position and its mirror with the other side to move.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/engine_position.h"
#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/position_key.h"
#include "engine/strategy.h"
#include "tests/engine/engine_test_support.h"

using namespace enginetest;

namespace {

EngineSetup StartSetup(int teban = 0) {
  EnginePosition p;
  SetInitialPosition(&p);
  EngineSetup s;
  ReadEngineSetup(&p, &s);
  s.teban = static_cast<uint8_t>(teban);
  return s;
}

// The setup turned half a turn with the owners swapped: the same game seen
// with the other side to move.
EngineSetup Mirror(const EngineSetup& in) {
  EngineSetup out = EmptySetup(in.teban ^ 1);
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= 9; ++r) {
      const uint8_t c = in.board[f][r];
      out.board[10 - f][10 - r] = c == 0 ? 0 : static_cast<uint8_t>(c ^ 0x60);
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
  EXPECT_EQ(BuildEnginePosition(&p, &s), 0);
  return p;
}

// Moves a piece on the setup (absolute squares written fr).
void Move(EngineSetup* s, int from, int to) {
  s->board[to / 10][to % 10] = s->board[from / 10][from % 10];
  s->board[from / 10][from % 10] = 0;
}
void Clear(EngineSetup* s, int at) { s->board[at / 10][at % 10] = 0; }

// A copy with edits applied in order: (from, to) moves a piece, (at, 0)
// clears a square.
EngineSetup Edited(EngineSetup s, const std::vector<std::pair<int, int>>& edits) {
  for (auto [from, to] : edits) {
    if (to == 0) {
      Clear(&s, from);
    } else {
      Move(&s, from, to);
    }
  }
  return s;
}

// The strategy tests seed the generator before every draw they check.
EngineState& St() {
  static const std::unique_ptr<EngineState> state = NewEngineState();
  return *state;
}

int Choose(const EngineSetup& s, SenkeiMask book, int current, SenkeiMask setting, uint32_t seed = 7) {
  const EnginePosition p = Build(s);
  SetRandomSeed(St(), seed);
  return ChooseSenkei(St(), &p, book, current, setting);
}

constexpr SenkeiMask Bits(std::initializer_list<int> strategies) {
  SenkeiMask m = 0;
  for (int n : strategies) m |= SenkeiBit(n);
  return m;
}

}  // namespace

TEST(Strategy, HandicapStartsByMissingPieces) {
  struct Case {
    std::vector<int> removed;  // gote's pieces taken out of the game
    int first, second;
  };
  const Case cases[] = {
      {{82}, 15, 14},      // rook handicap
      {{82, 22}, 13, 12},  // two pieces
      {{82, 11}, 1, 14},   // rook and lance
  };
  for (const Case& c : cases) {
    EngineSetup s = StartSetup();
    for (int at : c.removed) Clear(&s, at);
    EXPECT_EQ(Choose(s, SENKEI_MASK_ANY, 0, 0), c.first);
    s.teban = 1;
    EXPECT_EQ(Choose(s, SENKEI_MASK_ANY, 0, 0), c.second);
    // Once a two-piece strategy is set, it stays whatever the board shows.
    EXPECT_EQ(Choose(StartSetup(), SENKEI_MASK_ANY, 13, 0), 13);
  }
  // With a book line the absent rook picks from the book mask.
  EngineSetup s = StartSetup();
  Clear(&s, 82);
  EXPECT_EQ(Choose(s, Bits({3, 15}), 0, Bits({15})), 15);
}

TEST(Strategy, BookMaskWithoutRangingRookNamesTheHandicap) {
  EXPECT_EQ(Choose(StartSetup(), Bits({14, 16}), 0, 0), 14);
  EXPECT_EQ(Choose(StartSetup(), Bits({1, 16}), 5, 0), 16);
  // Strategy 3 in the mask turns the rule off.
  EXPECT_EQ(Choose(StartSetup(), Bits({3, 16}), 5, 0), 5);
}

TEST(Strategy, OpeningPositionAsksTheSettingForRangingRook) {
  for (int teban : {0, 1}) {
    const EngineSetup s = StartSetup(teban);
    EXPECT_EQ(Choose(s, SENKEI_MASK_ANY, 0, 0), 1);
    EXPECT_EQ(Choose(s, SENKEI_MASK_ANY, 0, Bits({3})), 3);
    EXPECT_EQ(Choose(s, SENKEI_MASK_ANY, 0, Bits({1, 3})), 1);
    EXPECT_EQ(Choose(s, 0, 0, Bits({3})), 3);
    EXPECT_EQ(Choose(s, Bits({1, 3, 7}), 0, Bits({3})), 3);
  }
  // A book mask of its own picks from it.
  EXPECT_EQ(Choose(StartSetup(), Bits({4}), 0, Bits({3})), 4);
  // Bishops exchanged: the bishop-exchange strategy.
  EngineSetup s = StartSetup();
  Clear(&s, 88);
  Clear(&s, 22);
  s.hands[0][EKOMA_KA] = 2;
  EXPECT_EQ(Choose(s, SENKEI_MASK_ANY, 0, Bits({3})), 2);
  EXPECT_EQ(Choose(s, SENKEI_MASK_ANY, 1, 0), 2);
}

TEST(Strategy, RookStyles) {
  struct Case {
    int side, kf, kr, rf;
    RookStyle style;
  };
  const Case cases[] = {
      {0, 5, 9, 2, IBISHA},    {0, 5, 9, 8, FURIBISHA}, {0, 5, 9, 5, NAKABISHA}, {0, 5, 8, 5, IBISHA},
      {0, 5, 8, 6, FURIBISHA}, {0, 7, 8, 8, IBISHA},    {0, 3, 8, 5, NAKABISHA}, {0, 2, 8, 7, FURIBISHA},
      {0, 3, 9, 2, IBISHA},    {0, 5, 9, 0, IBISHA},    {1, 5, 1, 8, IBISHA},    {1, 5, 1, 2, FURIBISHA},
      {1, 5, 1, 5, NAKABISHA}, {1, 3, 2, 2, IBISHA},    {1, 8, 2, 3, FURIBISHA}, {1, 7, 2, 5, NAKABISHA},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyRookStyle(c.side, c.kf, c.kr, c.rf), c.style)
        << c.side << " king " << c.kf << c.kr << " rook file " << c.rf;
  }
}

TEST(Strategy, CapturedRookGoesToTheNoRookPicker) {
  EngineSetup s = StartSetup();
  Clear(&s, 82);
  s.hands[0][EKOMA_HI] = 1;
  EXPECT_EQ(Choose(s, SENKEI_MASK_ANY, 0, 0), 10);
  // King 99 and lance 98: static-rook anaguma.
  Move(&s, 99, 98);
  Move(&s, 59, 99);
  EXPECT_EQ(Choose(s, SENKEI_MASK_ANY, 0, 0), 8);
}

TEST(Strategy, RangingAnagumaIsChosenAfresh) {
  // Sente ranging rook on 68 with the king in 19 and the lance lifted to 18;
  // gote static.
  EngineSetup s = StartSetup();
  Move(&s, 28, 68);
  Move(&s, 19, 18);
  Move(&s, 59, 19);
  EXPECT_EQ(Choose(s, SENKEI_MASK_ANY, 9, 0), 9);
  EXPECT_EQ(Choose(s, SENKEI_MASK_ANY, 0, 0), 9);
  // King still in the centre: silver on 38 makes it the Mino plan.
  EngineSetup t = StartSetup();
  Move(&t, 28, 68);
  Move(&t, 39, 38);
  EXPECT_EQ(Choose(t, SENKEI_MASK_ANY, 9, 0), 3);
  // Otherwise one draw mod 5 decides: 3 gives 9, 4 gives 4, else 3.
  EngineSetup u = StartSetup();
  Move(&u, 28, 68);
  for (uint32_t seed = 0; seed < 40; ++seed) {
    SetRandomSeed(St(), seed);
    const uint32_t r = NextRandom(St()) % 5u;
    const int expected = r == 3 ? 9 : r == 4 ? 4 : 3;
    EXPECT_EQ(Choose(u, SENKEI_MASK_ANY, 0, 0, seed), expected);
  }
}

TEST(Strategy, RevisionsOfTheCurrentStrategy) {
  // Gote's rook on 42: a fourth-file ranging rook against sente.
  const EngineSetup ranging = Edited(StartSetup(), {{82, 42}});
  const EngineSetup central = Edited(StartSetup(), {{82, 52}});

  // Yagura against a static rook stays; against a ranging rook it becomes the
  // boat castle when the gold has left 69 or a silver stands on 77, else the
  // static-against-ranging picker decides (nothing matches here, so the
  // setting's choice among 5, 7 and 8).
  EXPECT_EQ(Choose(StartSetup(), SENKEI_MASK_ANY, 1, 0), 1);
  EXPECT_EQ(Choose(ranging, SENKEI_MASK_ANY, 1, SenkeiBit(7)), 7);
  EXPECT_EQ(Choose(ranging, SENKEI_MASK_ANY, 1, SenkeiBit(8)), 8);
  EXPECT_EQ(Choose(Edited(ranging, {{69, 68}}), SENKEI_MASK_ANY, 1, SenkeiBit(8)), 5);
  EXPECT_EQ(Choose(Edited(ranging, {{77, 0}, {79, 77}}), SENKEI_MASK_ANY, 1, SenkeiBit(8)), 5);
  EXPECT_EQ(Choose(Edited(ranging, {{79, 78}}), SENKEI_MASK_ANY, 1, SenkeiBit(8)), 7);
  EXPECT_EQ(Choose(central, SENKEI_MASK_ANY, 1, SenkeiBit(8)), 8) << "a central rook is not static";

  // Ranging Mino turns to both-ranging against a ranging rook with silver 39
  // (or 28) and gold 49; a central rook does not count.
  EXPECT_EQ(Choose(ranging, SENKEI_MASK_ANY, 3, 0), 6);
  EXPECT_EQ(Choose(Edited(ranging, {{39, 48}}), SENKEI_MASK_ANY, 3, 0), 3);
  EXPECT_EQ(Choose(Edited(ranging, {{49, 58}}), SENKEI_MASK_ANY, 3, 0), 3);
  EXPECT_EQ(Choose(central, SENKEI_MASK_ANY, 3, 0), 3);
  EXPECT_EQ(Choose(StartSetup(), SENKEI_MASK_ANY, 3, 0), 3);

  // Both-ranging goes back to Mino when the opponent's rook stays on 82 with
  // its silver on 62, its king on 43 or its rook pawn on 84.
  EXPECT_EQ(Choose(StartSetup(), SENKEI_MASK_ANY, 6, 0), 6);
  EXPECT_EQ(Choose(Edited(StartSetup(), {{83, 84}}), SENKEI_MASK_ANY, 6, 0), 3);
  EXPECT_EQ(Choose(Edited(StartSetup(), {{71, 62}}), SENKEI_MASK_ANY, 6, 0), 3);
  EXPECT_EQ(Choose(Edited(StartSetup(), {{51, 43}}), SENKEI_MASK_ANY, 6, 0), 3);
  EXPECT_EQ(Choose(Edited(StartSetup(), {{23, 24}}), SENKEI_MASK_ANY, 6, 0), 6) << "84 is seen from sente";

  // Every other number stays.
  for (int n : {2, 4, 5, 7, 8, 10, 11, 14, 15, 16, 17, 18, 19, 21, 31}) {
    EXPECT_EQ(Choose(StartSetup(), SENKEI_MASK_ANY, n, 0), n);
  }
}

TEST(Strategy, RangingAnagumaTurnsToMinoOnContact) {
  // Lance 19 and silver 39 at home, gote's silver on 64. Without contact the
  // choice is made afresh (static against static: 1).
  const EngineSetup base = Edited(StartSetup(), {{71, 64}});
  EXPECT_EQ(Choose(base, SENKEI_MASK_ANY, 9, 0), 1);
  // Pawns in contact on sente's files 5..8 (ranks differing by one).
  for (int f : {5, 6, 7, 8}) {
    const EngineSetup s = Edited(base, {{f * 10 + 7, f * 10 + 6}, {f * 10 + 3, f * 10 + 5}});
    EXPECT_EQ(Choose(s, SENKEI_MASK_ANY, 9, 0), 3) << "file " << f;
    EXPECT_EQ(Choose(Edited(s, {{39, 48}}), SENKEI_MASK_ANY, 9, 0), 1) << "file " << f;
    EXPECT_EQ(Choose(Edited(s, {{19, 18}}), SENKEI_MASK_ANY, 9, 0), 1) << "file " << f;
  }
  const EngineSetup far = Edited(base, {{47, 46}, {43, 45}});
  EXPECT_EQ(Choose(far, SENKEI_MASK_ANY, 9, 0), 1) << "file 4 is not watched";
  // Gote's rook on 62 with its pawn on 64 (silver elsewhere on the watched
  // squares).
  const EngineSetup rook = Edited(StartSetup(), {{71, 54}, {82, 62}, {63, 0}, {64, 0}});
  EXPECT_EQ(Choose(rook, SENKEI_MASK_ANY, 9, 0), 1);
  EngineSetup with_pawn = rook;
  with_pawn.board[6][4] = G(EKOMA_FU);
  EXPECT_EQ(Choose(with_pawn, SENKEI_MASK_ANY, 9, 0), 3);
}

TEST(Strategy, PickFromMask) {
  SetRandomSeed(St(), 99);
  EXPECT_EQ(PickSenkeiFromMask(St(), 0, 0xffffffffu), 0);
  EXPECT_EQ(St().RandomState, 99u) << "an empty mask draws nothing";
  // Bit 31 would be strategy 32, past every table.
  EXPECT_EQ(PickSenkeiFromMask(St(), 0x80000000u, 0), 0);
  EXPECT_EQ(St().RandomState, 99u);
  EXPECT_EQ(PickSenkeiFromMask(St(), 0x80000001u, 0), 1);
  EXPECT_NE(St().RandomState, 99u);
  // The filter is preferred; each pick draws exactly one number and takes
  // candidate (r & 0xffff) mod count.
  for (uint32_t seed = 0; seed < 50; ++seed) {
    SetRandomSeed(St(), seed);
    const uint32_t r = NextRandom(St()) & 0xffffu;
    const uint32_t after = St().RandomState;
    SetRandomSeed(St(), seed);
    EXPECT_EQ(PickSenkeiFromMask(St(), Bits({5, 7, 8}), Bits({7, 8, 20})), r % 2 == 0 ? 7 : 8);
    EXPECT_EQ(St().RandomState, after);
    SetRandomSeed(St(), seed);
    const int expected[3] = {5, 7, 8};
    EXPECT_EQ(PickSenkeiFromMask(St(), Bits({5, 7, 8}), Bits({1})), expected[r % 3]);
  }
  SetRandomSeed(St(), 5);
  EXPECT_EQ(PickSenkeiAifuribisha(St(), nullptr), 6);
  EXPECT_NE(St().RandomState, 5u) << "the both-ranging picker always draws";
}

TEST(Strategy, StaticAgainstRangingPicker) {
  struct Case {
    std::vector<std::pair<int, int>> edits;
    int expected;
  };
  const Case cases[] = {
      {{{79, 78}}, 7},
      {{{87, 86}, {79, 87}}, 7},
      {{{87, 86}}, 7},  // silver on 79 with the pawn on 86
      {{{39, 48}, {79, 68}}, 5},
      {{{39, 48}, {79, 68}, {71, 57}}, 5},  // gote's silver does not count
      {{{99, 98}, {59, 99}}, 8},
      {{{99, 98}, {88, 0}, {59, 88}}, 8},
      {{{88, 0}, {59, 88}}, 7},
      {{{79, 76}}, 5},
      {{{79, 67}}, 5},
      {{{77, 0}, {79, 77}}, 5},
      {{{77, 0}, {79, 77}, {88, 0}}, 8},  // no rule: the setting's pick
  };
  for (const Case& c : cases) {
    const EnginePosition p = Build(Edited(StartSetup(), c.edits));
    SetRandomSeed(St(), 3);
    EXPECT_EQ(PickSenkeiIbishaVsFuribisha(St(), &p, SenkeiBit(8)), c.expected)
        << c.edits.front().first << "-" << c.edits.front().second;
  }
  // Three silvers on the squares is not two.
  const EnginePosition three = Build(Edited(StartSetup(), {{39, 48}, {79, 68}, {71, 0}}));
  EngineSetup s;
  ReadEngineSetup(&three, &s);
  s.board[3][6] = S(EKOMA_GI);
  const EnginePosition p3 = Build(s);
  EXPECT_EQ(PickSenkeiIbishaVsFuribisha(St(), &p3, SenkeiBit(8)), 8);
}

TEST(Strategy, MirroredPositionsChooseAlike) {
  std::mt19937 rng(1717);
  const SenkeiMask masks[] = {SENKEI_MASK_ANY, 0, Bits({1, 3}), Bits({5, 9}), Bits({14, 16})};
  int checked = 0;
  for (int game = 0; game < 60; ++game) {
    EnginePosition p;
    SetInitialPosition(&p);
    const int plies = static_cast<int>(rng() % 50);
    for (int ply = 0; ply < plies; ++ply) {
      EngineMove buffer[MAX_ENGINE_MOVES];
      int count = 0;
      EngineMove* head = GenerateAllMoves(&p, &count, buffer);
      head = FilterLegalMoves(St(), &p, head, &count, -1);
      if (count == 0) break;
      int pick = static_cast<int>(rng() % static_cast<uint32_t>(count));
      EngineMove* m = head;
      while (pick-- > 0) m = m->next;
      DoMove(St(), &p, m, 0);
    }
    EngineSetup s;
    ReadEngineSetup(&p, &s);
    // Both rooks of one owner on the board: the scan's order decides, which
    // a mirror changes.
    if (p.koma[2].file > 0 && p.koma[3].file > 0 && EngineOwnerSide(p.koma[2].code) == EngineOwnerSide(p.koma[3].code)) {
      continue;
    }
    for (SenkeiMask mask : masks) {
      for (int current : {0, 1, 3, 6, 9}) {
        EXPECT_EQ(Choose(s, mask, current, Bits({3, 5})), Choose(Mirror(s), mask, current, Bits({3, 5})))
            << "game " << game << " current " << current << " mask " << mask;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 500);
}

TEST(Strategy, NamesOfTheTrace) {
  EXPECT_STREQ(SenkeiName[0], "未決定");
  EXPECT_STREQ(SenkeiName[21], "左銀冠");
  EXPECT_STREQ(SenkeiName[31], "真矢倉");
  EXPECT_STREQ(SenkeiName[20], "----");
}
