/*
 * Checks the exchange evaluator against positions small enough to work out by hand, then against
 * random ones where only bounds can be stated. The helper turns a short piece list into a full
 * position, and the tests pass the attacking piece by its id on that position's board. Fixed cases
 * pin exact values for captures, drops, best-capture searches, pawn pushes and static move scores.
 * The random test takes every direct non-king attacker of each empty or enemy square and limits
 * how far the result may fall below the first gain. Engine-wide settings such as the game phase
 * must be set before the calls that depend on them.
 */
#include "engine/exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <tuple>

#include "engine/engine_state.h"
#include "engine/value_tables.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

constexpr int S = EKOMA_SENTE, G = EKOMA_GOTE;

// Pieces are given as file, rank and code, and side 0 is to move. The hand list belongs to side 0
// only, and a kind listed twice is counted twice. A rejected setup is reported with EXPECT because
// ASSERT cannot be used in a function that returns a value.
EnginePosition Build(std::initializer_list<std::tuple<int, int, int>> pieces, std::initializer_list<int> hand = {}) {
  EngineSetup setup = EmptySetup(0);
  for (const auto& [f, r, code] : pieces) setup.board[f][r] = static_cast<uint8_t>(code);
  for (int kind : hand) ++setup.hands[0][kind];
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

int Id(const EnginePosition& p, int f, int r) { return p.ban[f][r]; }

TEST(Exchange, ValuesOfTheTellingCases) {
  // want is the value of the whole exchange and want_first the gain of the first capture alone.
  // They differ when a recapture costs something.
  struct Case {
    const char* name;
    EnginePosition p;
    int from_f, from_r, to_f, to_r;
    int want, want_first;
  };
  // Worked example: the silver taking a defended pawn gains 169 at once, then loses 1300 to the
  // gold, so the result is 169 - 1300 = -1131. On an empty guarded square the same silver gains 0
  // first and ends at -1300. When the king takes a defended pawn the result is -1000000, the mark
  // for an exchange the king cannot enter, while the first gain still reads 169.
  const Case cases[] = {
      {"pawn takes an undefended silver",
       Build({{5, 9, S | EKOMA_OU}, {1, 1, G | EKOMA_OU}, {5, 7, S | EKOMA_FU}, {5, 6, G | EKOMA_GI}}), 5, 7, 5, 6,
       1300, 1300},
      {"silver takes a pawn defended once by a gold",
       Build({{5, 9, S | EKOMA_OU},
              {1, 1, G | EKOMA_OU},
              {6, 7, S | EKOMA_GI},
              {5, 6, G | EKOMA_FU},
              {5, 5, G | EKOMA_KI}}),
       6, 7, 5, 6, -1131, 169},
      {"only the king could take back onto a square still attacked",
       Build({{5, 9, S | EKOMA_OU},
              {2, 1, G | EKOMA_OU},
              {2, 3, S | EKOMA_KI},
              {2, 2, G | EKOMA_FU},
              {1, 3, S | EKOMA_GI}}),
       2, 3, 2, 2, 169, 169},
      {"the king takes a defended pawn",
       Build({{5, 9, S | EKOMA_OU}, {1, 1, G | EKOMA_OU}, {5, 8, G | EKOMA_FU}, {5, 7, G | EKOMA_KI}}), 5, 9, 5, 8,
       -1000000, 169},
      {"a rook in the enemy camp stays a dragon",
       Build({{5, 9, S | EKOMA_OU}, {9, 1, G | EKOMA_OU}, {2, 3, S | EKOMA_HI}, {1, 3, G | EKOMA_FU}}), 2, 3, 1, 3, 169,
       169},
      {"a silver onto an empty square a pawn guards",
       Build({{5, 9, S | EKOMA_OU}, {1, 1, G | EKOMA_OU}, {6, 7, S | EKOMA_GI}, {5, 5, G | EKOMA_FU}}), 6, 7, 5, 6,
       -1300, 0},
      {"the only attacker pinned off the square's line",
       Build({{5, 9, S | EKOMA_OU},
              {1, 1, G | EKOMA_OU},
              {5, 8, S | EKOMA_KI},
              {5, 1, G | EKOMA_HI},
              {4, 7, G | EKOMA_FU}}),
       5, 8, 4, 7, 0, 0},
      {"a pinned piece takes its pinner",
       Build({{5, 9, S | EKOMA_OU}, {1, 1, G | EKOMA_OU}, {5, 8, S | EKOMA_KI}, {5, 7, G | EKOMA_KY}}), 5, 8, 5, 7,
       420 + 400, 420 + 400},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a first gain that was not written shows up as a
    // failure.
    int first = 12345;
    // An empty target goes through the same lookup, since the board maps it to an id whose code
    // means no piece.
    const int kind = EngineKind(c.p.koma[c.p.ban[c.to_f][c.to_r]].code);
    const int got = ExchangeValueMaterial(&c.p, 0, kind, c.to_f, c.to_r, Id(c.p, c.from_f, c.from_r), &first);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(first, c.want_first) << c.name;
  }
}

TEST(Exchange, DropsCapturesAndPawnPushes) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  // A rook dropped in the enemy camp with no recapture: 1270 - 1270.
  EnginePosition p = Build({{5, 9, S | EKOMA_OU}, {9, 1, G | EKOMA_OU}}, {EKOMA_HI});
  int before = -1;
  // The rook is worth as much on 53 as in hand because in the enemy camp it already counts as a
  // dragon.
  EXPECT_EQ(DropValue(*engine, &p, 0, EKOMA_HI, 5, 3, &before), 0);
  EXPECT_EQ(before, 0);
  // A gold dropped where a gote pawn takes it: 690 - 765 before, and the
  // recapture's gain comes off.
  EnginePosition g = Build({{5, 9, S | EKOMA_OU}, {9, 1, G | EKOMA_OU}, {5, 4, G | EKOMA_FU}}, {EKOMA_KI});
  int gain;
  // Square 55 is still empty here. The gold is passed in as a kind, so the pawn's capture can be
  // valued before the drop is made, and DropValue must then subtract exactly that amount from -75.
  const int x = ExchangeValueMaterial(&g, 1, EKOMA_KI, 5, 5, Id(g, 5, 4), &gain);
  EXPECT_EQ(DropValue(*engine, &g, 0, EKOMA_KI, 5, 5, &before), 690 - 765 - x);
  EXPECT_EQ(before, 690 - 765);

  // With nothing to capture the two searches return different floor values, -100000 and -10000, so
  // callers cannot test both against one constant.
  EXPECT_EQ(BestCaptureGain(*engine, &p), -100000);
  EXPECT_EQ(BestCaptureGainInList(*engine, &p), -10000);
  EngineMove best{};
  EXPECT_EQ(BestCaptureMove(*engine, &p, &best), 0);
  // Two captures compete. The bishop can take the gold on 22, but the king on 11 can take back, so
  // the pawn's undefended silver at 1300 stays the best.
  EnginePosition c = Build({{5, 9, S | EKOMA_OU},
                            {1, 1, G | EKOMA_OU},
                            {5, 7, S | EKOMA_FU},
                            {5, 6, G | EKOMA_GI},
                            {3, 3, S | EKOMA_KA},
                            {2, 2, G | EKOMA_KI}});
  EXPECT_EQ(BestCaptureGain(*engine, &c), 1300);
  ASSERT_EQ(BestCaptureMove(*engine, &c, &best), 1);
  EXPECT_TRUE(best.from_x == 5 && best.from_y == 7 && best.to_x == 5 && best.to_y == 6 && best.nari == 0);

  // The pawn push: a capture straight ahead of the pawn just moved.
  EnginePosition pp = Build({{5, 9, S | EKOMA_OU},
                             {1, 1, G | EKOMA_OU},
                             {5, 5, S | EKOMA_FU},
                             {5, 4, G | EKOMA_GI},
                             {7, 6, S | EKOMA_FU},
                             {6, 3, S | EKOMA_FU | EKOMA_NARI}});
  // The previous move is described as already played: my_number is the id of the pawn standing on
  // the destination square, and the push starts from that square.
  EngineMove prev{};
  prev.from_x = 5;
  prev.from_y = 6;
  prev.to_x = 5;
  prev.to_y = 5;
  prev.my_number = static_cast<uint8_t>(Id(pp, 5, 5));
  prev.my_koma = S | EKOMA_FU;
  EngineMove out{};
  ASSERT_EQ(MakePawnPushMove(&pp, &prev, &out), 1);
  EXPECT_TRUE(out.from_x == 5 && out.from_y == 5 && out.to_x == 5 && out.to_y == 4 && out.nari == 0 &&
              out.his_koma == (G | EKOMA_GI));
  prev.to_x = 7;
  prev.to_y = 6;
  prev.my_number = static_cast<uint8_t>(Id(pp, 7, 6));
  EXPECT_EQ(MakePawnPushMove(&pp, &prev, &out), 0);  // nothing ahead
  prev.to_x = 6;
  prev.to_y = 3;
  prev.my_number = static_cast<uint8_t>(Id(pp, 6, 3));
  prev.nari = 1;
  EXPECT_EQ(MakePawnPushMove(&pp, &prev, &out), 0);  // promoted
}

// Over random positions: no capture claims more than its first gain, and
// none loses more than the mover (with the opponent's hand value and a
// promotion on the way back), unless its king had to step in.
TEST(Exchange, BoundsOverRandomPositions) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  std::mt19937 rng(99);
  int checked = 0;
  for (int phase : {0, 2}) {
    engine->GamePhase = phase;
    // Phase 0 loads table set 1, while the bound for that phase further down uses plain piece
    // values.
    LoadKingDistanceWorking(&engine->KingDistanceTables, phase == 0 ? 1 : phase);
    for (int i = 0; i < 400; ++i) {
      const EngineSetup setup = RandomSetup(rng, true);
      EnginePosition p;
      ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
      const int a = p.teban, e = a ^ 1;
      for (int f = 1; f <= 9; ++f) {
        for (int r = 1; r <= 9; ++r) {
          const EnginePieceCode code = p.koma[p.ban[f][r]].code;
          // Empty squares stay in, so quiet moves onto guarded squares are tested too. Own pieces
          // and the enemy king are not capture targets.
          if (code != KomaNASHI && (IsOwnedBy(code, a) || EngineKind(code) == EKOMA_OU)) continue;
          const AttackRecord& rec = p.attack[SquareIndex(f, r)];
          // The first direct[a] ids are the direct attackers. The later loop up to total[a] also
          // covers the rest, which may have to make the first capture.
          for (int j = 0; j < rec.direct[a]; ++j) {
            const int d = rec.ids[a][j];
            // A king's id equals its side number, which is why comparing with a is enough.
            if (d == a) continue;  // the king
            int first = 0;
            const int x = ExchangeValue(*engine, &p, a, EngineKind(code), f, r, d, &first);
            ASSERT_LE(x, first);
            // The first capture is d's, or a later attacker's when d is
            // pinned: bound by the dearest of them, promoted.
            int mover = 0, hand = 0;
            for (int t = 0; t < rec.total[a]; ++t) {
              int m = EngineKind(p.koma[rec.ids[a][t]].code);
              // Every piece that can promote is taken at its promoted kind to keep the bound wide.
              // Golds and kings have no promoted form.
              if ((m & EKOMA_NARI) == 0 && m != EKOMA_KI && m != EKOMA_OU) m |= EKOMA_NARI;
              const int base = m & 0x0F;
              if (base == EKOMA_OU) continue;
              // King-distance values reach 1.6 times the plain value.
              mover = std::max(mover, phase == 0 ? PieceValue[m] : PieceValue[m] * 16 / 10 + 1);
              // The hand value depends on how many of the kind the opponent already holds, and the
              // index is capped at 17.
              hand = std::max(hand, HandPieceValue[base][std::min<int>(p.mochigoma[e][base], 17)]);
            }
            if (x == -1000000) {
              // Only when the mover's king had to take part (d pinned).
              bool king = false;
              for (int t = 0; t < rec.direct[a]; ++t) king = king || rec.ids[a][t] == a;
              ASSERT_TRUE(king) << f << r << " by " << d;
              continue;
            }
            // The opponent's recapture may gain a promotion on the way.
            const int promotion = phase == 0 ? 612 : 1808;
            // In the fixed silver case the loss after the first gain is 1300, made of 620 for the
            // piece on the board and 680 for it in the opponent's hand. The bound allows both
            // parts, plus a promotion by the recapturing piece. The phase 0 figure of 612 equals
            // 690 - 78, a pawn becoming a promoted pawn.
            ASSERT_GE(x, first - mover - hand - promotion) << f << r << " by " << d;
            ++checked;
          }
        }
      }
    }
  }
  // Guards against the loops passing because nearly everything was skipped.
  EXPECT_GT(checked, 5000);
}

TEST(Exchange, StaticScores) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  EnginePosition p = Build({{5, 9, S | EKOMA_OU},
                            {1, 1, G | EKOMA_OU},
                            {6, 7, S | EKOMA_GI},
                            {5, 5, G | EKOMA_FU},
                            {5, 7, S | EKOMA_FU},
                            {5, 6, G | EKOMA_GI}},
                           {EKOMA_HI});
  EngineMove moves[4] = {};
  moves[0].from_x = MOVE_PASS;
  moves[1].from_x = MOVE_DROP;  // a rook dropped on 53
  moves[1].to_x = 5;
  moves[1].to_y = 3;
  moves[1].my_koma = S | EKOMA_HI;
  moves[2].from_x = 5;  // the pawn takes the silver
  moves[2].from_y = 7;
  moves[2].to_x = 5;
  moves[2].to_y = 6;
  moves[2].my_number = static_cast<uint8_t>(Id(p, 5, 7));
  moves[2].my_koma = S | EKOMA_FU;
  moves[2].his_koma = G | EKOMA_GI;
  moves[3].from_x = 6;  // the silver to 68: a quiet move
  moves[3].from_y = 7;
  moves[3].to_x = 6;
  moves[3].to_y = 8;
  moves[3].my_number = static_cast<uint8_t>(Id(p, 6, 7));
  moves[3].my_koma = S | EKOMA_GI;
  ScoreNode nodes[4];
  ScoreNode* head = MakeScoreList(nodes, moves, 4, 0);
  // The filler value proves that the pass, the drop and the quiet move are really set to 0 and not
  // just left alone.
  for (ScoreNode& n : nodes) n.score = 777;
  ScoreMovesStatic(*engine, &p, head);
  EXPECT_EQ(nodes[0].score, 0);
  EXPECT_EQ(nodes[1].score, 0);
  int first;
  EXPECT_EQ(nodes[2].score, ExchangeValueMaterial(&p, 0, EKOMA_GI, 5, 6, Id(p, 5, 7), &first));
  EXPECT_EQ(nodes[3].score, 0);
  // Outside the opening exchanges add their first gain.
  engine->GamePhase = 1;
  ScoreMovesStatic(*engine, &p, head);
  const int x = ExchangeValueModel(*engine, &p, 0, EKOMA_GI, 5, 6, Id(p, 5, 7), &first);
  EXPECT_EQ(nodes[2].score, x + first);
  // The same quiet silver move scored 0 in phase 0. In phase 1 it gets its change in placement
  // value instead.
  EXPECT_EQ(nodes[3].score, MoveValueGain(*engine, &p, 0, EKOMA_GI, 0, 6, 7, 6, 8, 0));
  // The estimate works from the kinds passed in, as 54 and 53 are empty in this position.
  // Promotion brings 690 - 78 = 612 and the captured silver 620 + 680 = 1300, giving 1912.
  EXPECT_EQ(EstimateMoveGain(&p, 0, EKOMA_FU, EKOMA_GI, 5, 4, 5, 3, 1), 690 - 78 + 620 + 680);
  EXPECT_EQ(EstimateMoveGain(&p, 0, EKOMA_HI, 0, 2, 3, 2, 2, 1), 0);  // already counted as a dragon
}

}  // namespace
