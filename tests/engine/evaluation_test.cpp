// Evaluation: the king-distance tables against the rows they must hold,
// stage and phase, material, the incremental forms against the full
// evaluation over random play, mirror symmetry, the king-guard sums and the
// phase set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "engine/engine_position.h"
#include "engine/engine_state.h"
#include "engine/evaluation.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "tests/engine/engine_test_support.h"

using namespace enginetest;

namespace {

std::vector<int> Row(const KingValueTable& t, int phase, int cls, int u, int columns) {
  std::vector<int> out;
  for (int c = 0; c < columns; ++c) out.push_back(t[phase - 1][cls][8 + u][c]);
  return out;
}

EnginePosition Build(const EngineSetup& s) {
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &s), 0);
  return p;
}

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

// Random formation tables; side 1's is side 0's turned half a turn, as the
// database gives them.
void RandomFormation(std::mt19937& rng, EngineState* state) {
  for (int row = 0; row < FORMATION_ROWS; ++row) {
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 9; ++r) {
        state->Formation.FormationTable[0][row][SquareIndex(f, r)] = static_cast<int32_t>(rng() % 401) - 200;
      }
    }
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 9; ++r) {
        state->Formation.FormationTable[1][row][SquareIndex(f, r)] =
            state->Formation.FormationTable[0][row][SquareIndex(10 - f, 10 - r)];
      }
    }
  }
}

std::vector<EngineMove> LegalMoves(EngineState& state, EnginePosition* p) {
  EngineMove buffer[MAX_ENGINE_MOVES];
  int count = 0;
  EngineMove* head = GenerateAllMoves(p, &count, buffer);
  head = FilterLegalMoves(state, p, head, &count, -1);
  std::vector<EngineMove> out;
  for (EngineMove* m = head; m != nullptr; m = m->next) out.push_back(*m);
  return out;
}

}  // namespace

TEST(KingValueTables, HoldTheGivenRows) {
  const KingValueTable& own = OwnKingValueTable;
  const KingValueTable& enemy = EnemyKingValueTable;
  using V = std::vector<int>;
  EXPECT_EQ(Row(own, 2, 0, 0, 3), (V{770, 770, 745}));
  EXPECT_EQ(Row(own, 2, 0, -1, 3), (V{735, 747, 750}));
  EXPECT_EQ(Row(own, 2, 0, 4, 3), (V{380, 380, 380}));
  EXPECT_EQ(Row(own, 2, 0, -8, 3), (V{152, 147, 142}));
  EXPECT_EQ(Row(enemy, 2, 0, -2, 3), (V{1100, 1030, 880}));
  EXPECT_EQ(Row(enemy, 2, 0, -1, 3), (V{1000, 965, 865}));
  EXPECT_EQ(Row(enemy, 2, 0, 8, 3), (V{97, 96, 95}));
  EXPECT_EQ(Row(own, 2, 4, -1, 3), (V{128, 128, 98}));
  for (int u : {3, 4, 5, 6, 7, 8, -7, -8}) EXPECT_EQ(Row(own, 2, 4, u, 9), V(9, 2)) << u;
  EXPECT_EQ(Row(own, 1, 0, 0, 9), (V{775, 775, 772, 770, 750, 690, 640, 580, 562}));
  EXPECT_EQ(Row(enemy, 1, 0, 0, 9), (V{770, 770, 760, 700, 630, 555, 500, 469, 468}));
}

TEST(KingValueTables, ShapeFallsWithDistance) {
  for (const KingValueTable* t : {&OwnKingValueTable, &EnemyKingValueTable}) {
    for (int phase = 1; phase <= 2; ++phase) {
      for (int cls = 0; cls < 6; ++cls) {
        const auto& rows = (*t)[phase - 1][cls];
        int best = 0, best_u = 0, best_c = 0, least = 1 << 30;
        for (int u = -8; u <= 8; ++u) {
          for (int c = 0; c < 9; ++c) {
            const int v = rows[8 + u][c];
            EXPECT_GT(v, 0);
            if (v > best) best = v, best_u = u, best_c = c;
            least = std::min(least, v);
            // Beyond two files every row falls or stays level.
            if (c > 2) {
              EXPECT_LE(v, rows[8 + u][c - 1]) << phase << " " << cls << " " << u << " " << c;
            }
          }
        }
        // Largest around the king's own rank and file.
        EXPECT_LE(std::abs(best_u), 2) << phase << " " << cls;
        EXPECT_LE(best_c, 2) << phase << " " << cls;
        // Rows falling away from the king on file distance 0.
        for (int u = 3; u <= 8; ++u) EXPECT_LE(rows[8 + u][0], rows[8 + u - 1][0]);
        for (int u = -4; u >= -8; --u) EXPECT_LE(rows[8 + u][0], rows[8 + u + 1][0]);
        // The floor: near the plain value in the middle game, well below it in
        // the endgame.
        const int plain[6] = {690, 620, 470, 420, 78, 1130};
        if (phase == 1) {
          EXPECT_GE(least, plain[cls] * 6 / 10) << cls;
          EXPECT_LE(least, plain[cls]) << cls;
        } else {
          EXPECT_LE(least, plain[cls] * 6 / 10) << cls;
        }
      }
    }
  }
}

TEST(Evaluation, StageAndPhase) {
  EnginePosition start;
  SetInitialPosition(&start);
  const int senkei[2] = {0, 0};
  EXPECT_EQ(ComputeStage(&start, senkei), 0);
  EXPECT_EQ(GamePhaseOfStage(0), 0);
  EXPECT_EQ(GamePhaseOfStage(3), 0);
  EXPECT_EQ(GamePhaseOfStage(4), 1);
  EXPECT_EQ(GamePhaseOfStage(11), 1);
  EXPECT_EQ(GamePhaseOfStage(12), 2);
  EXPECT_EQ(GamePhaseOfStage(15), 2);
  EXPECT_EQ(GamePhaseOfStage(45), 2);

  // Both bishops in hand: nothing with the bishop exchange or a central king
  // for the side to move, 2 otherwise.
  const EngineSetup bishops = SetupOf({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}}, {{0, EKOMA_KA}, {0, EKOMA_KA}});
  const EnginePosition b = Build(bishops);
  for (auto [own, stage] : std::vector<std::pair<int, int>>{{2, 0}, {10, 0}, {1, 2}, {0, 2}}) {
    const int s[2] = {own, 5};
    EXPECT_EQ(ComputeStage(&b, s), stage) << own;
  }
  const int gote_exchange[2] = {5, 2};
  EXPECT_EQ(ComputeStage(&b, gote_exchange), 2) << "only the side to move's strategy counts";

  // Pawns: 3 in hand, one in the enemy camp, two facing each other, one
  // alone; a gold in hand (3), a promoted bishop (3), a silver in the enemy
  // camp (3), a pawn in the enemy camp (1): trunc(6 * 0.5 + 3) + 7 = 13.
  const EngineSetup mixed = SetupOf({{59, S(EKOMA_OU)},
                                     {51, G(EKOMA_OU)},
                                     {23, S(EKOMA_FU)},
                                     {75, S(EKOMA_FU)},
                                     {74, G(EKOMA_FU)},
                                     {16, S(EKOMA_FU)},
                                     {55, S(EKOMA_KA | kNari)},
                                     {32, S(EKOMA_GI)}},
                                    {{1, EKOMA_FU}, {1, EKOMA_FU}, {0, EKOMA_FU}, {1, EKOMA_KI}});
  const EnginePosition m = Build(mixed);
  EXPECT_EQ(ComputeStage(&m, senkei), 13);
  // The cap.
  EngineSetup heavy = EmptySetup();
  heavy.board[5][9] = S(EKOMA_OU);
  heavy.board[5][1] = G(EKOMA_OU);
  for (int k = 1; k <= 6; ++k) heavy.hands[0][k] = static_cast<uint8_t>(PieceIdCount[k]);
  heavy.hands[0][EKOMA_FU] = 18;
  const EnginePosition h = Build(heavy);
  EXPECT_EQ(ComputeStage(&h, senkei), 45);
}

TEST(Evaluation, HandsAndDrops) {
  auto state = NewEngineState();
  // Kings only, sente holding golds: 3 non-pawn pieces cost 0 + 5 + 115, the
  // fourth 155 more.
  const EngineSetup three = SetupOf({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}},
                                    {{0, EKOMA_KI}, {0, EKOMA_KI}, {0, EKOMA_KI}});
  EngineSetup four = three;
  four.hands[0][EKOMA_KI] = 4;
  const EnginePosition p3 = Build(three), p4 = Build(four);
  const int kings = 2 * 0;  // the kings' formation entries are 0 here
  EXPECT_EQ(EvaluateStatic(*state, &p3), kings + 765 + 750 + 740 - 120);
  EXPECT_EQ(EvaluateStatic(*state, &p4) - EvaluateStatic(*state, &p3), 730 - 155);

  // Dropping the second of two pawns moves 81 from hand to board.
  EngineSetup pawns = SetupOf({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}}, {{0, EKOMA_FU}, {0, EKOMA_FU}, {0, EKOMA_GI}});
  EnginePosition p = Build(pawns);
  const int before = EvaluateStatic(*state, &p);
  const EngineMove drop = MakeDrop(p, EKOMA_FU, 3, 5);
  EXPECT_EQ(EvaluateMoveDeltaHorizon(*state, &p, &drop, -before), -(before - 81 + 78));
  DoMove(*state, &p, &drop, 0);
  EXPECT_EQ(EvaluateMoveDelta(*state, &drop, &p, -before), -(before - 81 + 78));
  EXPECT_EQ(EvaluateStatic(*state, &p), -(before - 81 + 78));
  // A pass returns its argument.
  const EngineMove pass = MakePass();
  EXPECT_EQ(EvaluateMoveDelta(*state, &pass, &p, 12345), 12345);
  EXPECT_EQ(EvaluateMoveDeltaHorizon(*state, &p, &pass, -777), -777);
}

// Over random play in every phase: the incremental value after a non-king
// move equals the full evaluation, both incremental forms agree on every
// move, and the king-guard sums follow the moves.
TEST(Evaluation, IncrementalMatchesStaticOverRandomPlay) {
  std::mt19937 rng(2109);
  auto state = NewEngineState();
  int compared = 0, king_moves = 0;
  for (int game = 0; game < 24; ++game) {
    RandomFormation(rng, state.get());
    EnginePosition p;
    if (game % 3 == 0) {
      SetInitialPosition(&p);
    } else {
      const EngineSetup s = RandomSetup(rng, true);
      if (BuildEnginePosition(&p, &s) != 0) continue;
    }
    const int phase = game % 3;
    state->GamePhase = phase;
    SetupPhaseWeights(*state, &p, phase);
    for (int ply = 0; ply < 60; ++ply) {
      std::vector<EngineMove> moves = LegalMoves(*state, &p);
      if (moves.empty()) break;
      const int v = EvaluateStatic(*state, &p);
      double sums[2] = {ComputeKakoiSum(&p, 0), ComputeKakoiSum(&p, 1)};
      for (size_t i = 0; i < moves.size(); i += 3) {
        const EngineMove& mv = moves[i];
        const int horizon = EvaluateMoveDeltaHorizon(*state, &p, &mv, -v);
        DoMove(*state, &p, &mv, 0);
        const int delta = EvaluateMoveDelta(*state, &mv, &p, -v);
        ASSERT_EQ(delta, horizon) << "game " << game << " ply " << ply;
        const bool king = EngineBaseKind(mv.my_koma) == EKOMA_OU;
        if (!king || phase == 0) {
          ASSERT_EQ(delta, EvaluateStatic(*state, &p)) << "game " << game << " ply " << ply << " phase " << phase;
          ++compared;
        } else {
          ++king_moves;
        }
        double updated[2] = {sums[0], sums[1]};
        const int mover = 1 - p.teban;
        UpdateKakoiSums(mover, &p, &mv, updated);
        if (!king) {
          EXPECT_NEAR(updated[0], ComputeKakoiSum(&p, 0), 1e-9);
          EXPECT_NEAR(updated[1], ComputeKakoiSum(&p, 1), 1e-9);
        } else {
          // Only the mover's golds follow the king; a captured piece leaves.
          double expected = sums[mover];
          for (int id = 6; id <= 9; ++id) {
            const KomaRecord& k = p.koma[id];
            if (k.file < 1 || EngineOwnerSide(k.code) != mover) continue;
            const double d_new = (k.rank - mv.to_y) * (mover == 0 ? 1 : -1);
            const double d_old = (k.rank - mv.from_y) * (mover == 0 ? 1 : -1);
            if (std::abs(d_new) <= 8) expected += 5.0 * KakoiOffsetWeight[static_cast<int>(d_new) + 8][std::abs(k.file - mv.to_x)];
            if (std::abs(d_old) <= 8) expected -= 5.0 * KakoiOffsetWeight[static_cast<int>(d_old) + 8][std::abs(k.file - mv.from_x)];
          }
          EXPECT_NEAR(updated[mover], expected, 1e-9);
          if (mv.his_koma == KomaNASHI) {
            EXPECT_EQ(updated[1 - mover], sums[1 - mover]);
          }
          EXPECT_NEAR(updated[1 - mover], ComputeKakoiSum(&p, 1 - mover), 1e-9);
        }
        UndoMove(*state, &p, &mv, 0);
      }
      const EngineMove& pick = moves[rng() % moves.size()];
      DoMove(*state, &p, &pick, 0);
    }
  }
  EXPECT_GT(compared, 3000);
  EXPECT_GT(king_moves, 20);
}

TEST(Evaluation, MirroredPositionsValueAlike) {
  std::mt19937 rng(31);
  auto state = NewEngineState();
  auto mirrored = NewEngineState();
  for (int i = 0; i < 300; ++i) {
    const EngineSetup s = RandomSetup(rng, true);
    EnginePosition p, q;
    if (BuildEnginePosition(&p, &s) != 0) continue;
    const EngineSetup ms = Mirror(s);
    ASSERT_EQ(BuildEnginePosition(&q, &ms), 0);
    RandomFormation(rng, state.get());
    mirrored->Formation.FormationTable[0] = state->Formation.FormationTable[0];
    mirrored->Formation.FormationTable[1] = state->Formation.FormationTable[1];
    const int phase = i % 3;
    state->GamePhase = mirrored->GamePhase = phase;
    SetupPhaseWeights(*state, &p, phase);
    SetupPhaseWeights(*mirrored, &q, phase);
    EXPECT_EQ(EvaluateStatic(*state, &p), EvaluateStatic(*mirrored, &q)) << i;
    EXPECT_NEAR(ComputeKakoiSum(&p, 0), ComputeKakoiSum(&q, 1), 1e-9);
    EXPECT_NEAR(ComputeKakoiSum(&p, 1), ComputeKakoiSum(&q, 0), 1e-9);
    EXPECT_NEAR(KingShelterMeasure(&p), KingShelterMeasure(&q), 1e-9);
  }
}

TEST(Evaluation, KingDistanceValues) {
  auto state = NewEngineState();
  const EngineSetup s = SetupOf({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {58, S(EKOMA_KI)}, {33, S(EKOMA_KI)}});
  const EnginePosition p = Build(s);
  int kf[2], kr[2];
  FindKings(&p, kf, kr);
  EXPECT_EQ(kf[0], 5);
  EXPECT_EQ(kr[1], 1);
  state->GamePhase = 2;
  SetupPhaseWeights(*state, &p, 2);
  // Gold on 58, straight in front of its king (u = -1, file 0): the own value
  // 735 tempered by the file weight of its class (file class 3 beside a king
  // on file 5); the enemy value of rank 8 against a king on 1 (u = -7).
  const int own58 = static_cast<int>((1.0 - KingFileWeight[0][1][KingFileClass[5][5]]) * 735);
  EXPECT_EQ(own58, 698);
  EXPECT_EQ(KingDistanceValueWithKings(state->KingDistanceTables, 0, 0, 5, 8, kf, kr), std::max(own58, EnemyKingValueTable[1][0][1][0]));
  // Gold on 33: two files and two ranks off the enemy king (u = -2): 880.
  EXPECT_EQ(KingDistanceValueWithKings(state->KingDistanceTables, 0, 0, 3, 3, kf, kr), 880);
  // Phase 0: plain values.
  state->GamePhase = 0;
  EXPECT_EQ(BoardPieceValue(*state, 0, EKOMA_KI, 3, 3, kf, kr), 690);
  state->GamePhase = 2;
  EXPECT_EQ(BoardPieceValue(*state, 0, EKOMA_HI, 3, 3, kf, kr), 830);
  EXPECT_EQ(BoardPieceValue(*state, 0, EKOMA_KI, 3, 3, kf, kr), 880);
  // Without the enemy king only the own term counts; without both, the
  // plain value.
  const int no_enemy[2] = {5, 0}, no_enemy_rank[2] = {9, 0};
  EXPECT_EQ(KingDistanceValueWithKings(state->KingDistanceTables, 0, 0, 5, 8, no_enemy, no_enemy_rank), own58);
  const int none[2] = {0, 0};
  EXPECT_EQ(BoardPieceValue(*state, 0, EKOMA_KI, 5, 8, none, none), 690);
}

TEST(Evaluation, KingGuardSums) {
  EnginePosition start;
  SetInitialPosition(&start);
  EXPECT_NEAR(ComputeKakoiSum(&start, 0), 30.962, 1e-9);
  EXPECT_NEAR(ComputeKakoiSum(&start, 1), 30.962, 1e-9);
  EXPECT_EQ(KingGuardPenalty(ComputeKakoiSum(&start, 0)), 354);
  EXPECT_EQ(KingGuardPenalty(19.0), 0);
  EXPECT_EQ(KingGuardPenalty(25.5), 140);
  EXPECT_EQ(KingGuardPenalty(40.0), 621);
  // The distance class comes from the truncated sum: 12.5 gives d = 7.
  EXPECT_EQ(KingGuardPenalty(12.5), static_cast<int>(23.2 * 6.5));
  EXPECT_EQ(KingGuardPenalty(0.0), static_cast<int>(29.6 * 19.0));
}

TEST(Evaluation, PhaseSetUp) {
  auto state = NewEngineState();
  // Corner rule: a king on 99 of its back rank shifts its own-king copy one
  // file; a king on 98 does not. Gote's king on 11 is its own corner.
  const EnginePosition corner = Build(SetupOf({{99, S(EKOMA_OU)}, {51, G(EKOMA_OU)}}));
  SetupPhaseWeights(*state, &corner, 1);
  for (int cls = 0; cls < 6; ++cls) {
    for (int row = 0; row < 17; ++row) {
      const auto& base = OwnKingValueTable[0][cls][row];
      EXPECT_EQ(state->KingDistanceTables.OwnKingValue[0][cls][row][0], base[0]);
      for (int c = 1; c < 9; ++c) EXPECT_EQ(state->KingDistanceTables.OwnKingValue[0][cls][row][c], std::max(base[c], base[c - 1]));
      for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(state->KingDistanceTables.OwnKingValue[1][cls][row][c], base[c]);
        EXPECT_EQ(state->KingDistanceTables.EnemyKingValue[0][cls][row][c], EnemyKingValueTable[0][cls][row][c]);
      }
    }
  }
  EXPECT_EQ(state->KingDistanceTables.KingFileWeight[0][0], 0.20);
  const EnginePosition not_corner = Build(SetupOf({{98, S(EKOMA_OU)}, {11, G(EKOMA_OU)}}));
  SetupPhaseWeights(*state, &not_corner, 2);
  EXPECT_EQ(state->KingDistanceTables.OwnKingValue[0][0][8][2], OwnKingValueTable[1][0][8][2]);
  EXPECT_EQ(state->KingDistanceTables.OwnKingValue[1][0][8][2], OwnKingValueTable[1][0][8][1]);
  EXPECT_NE(OwnKingValueTable[1][0][8][2], OwnKingValueTable[1][0][8][1]);
  EXPECT_EQ(state->KingDistanceTables.KingFileWeight[0][0], 0.38);

  // Shelter of a lone king on 59: 0.55 (see the weights: the off-board rows
  // behind it, the king's own steps, minus 5 for its own camp).
  const EnginePosition lone = Build(SetupOf({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}}));
  EXPECT_NEAR(KingShelterMeasure(&lone), 0.55, 1e-9);

  // A strong castle in the endgame caps the king row ahead of the king.
  const EnginePosition castle = Build(SetupOf({{99, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {98, S(EKOMA_KY)},
                                               {89, S(EKOMA_KE)}, {88, S(EKOMA_GI)}, {79, S(EKOMA_KI)},
                                               {78, S(EKOMA_KI)}, {87, S(EKOMA_GI)}, {97, S(EKOMA_FU)},
                                               {86, S(EKOMA_FU)}, {77, S(EKOMA_FU)}}));
  ASSERT_GT(KingShelterMeasure(&castle), 16.0);
  for (const EnginePosition* pos : {&castle, &lone}) {
    for (int phase : {1, 2}) {
      for (auto& v : state->Formation.FormationTable[0][7]) v = 1000;
      state->Formation.FormationTable[0][7][SquareIndex(pos == &castle ? 9 : 5, 9)] = 0;
      SetupPhaseWeights(*state, pos, phase);
      const bool capped = pos == &castle && phase == 2;
      for (int f = 1; f <= 9; ++f) {
        for (int r = 1; r <= 8; ++r) {
          const int expected = capped ? std::min(1000, 70 * (9 - r)) : 1000;
          EXPECT_EQ(state->Formation.FormationTable[0][7][SquareIndex(f, r)], expected) << f << r;
        }
      }
      EXPECT_EQ(state->Formation.FormationTable[0][7][SquareIndex(1, 9)], 1000) << "its own rank stays";
    }
  }
}

// After a king move only some pieces follow the king: golds and promoted
// minors always; an enemy silver or knight in the endgame when it stands
// where it would attack the moving king; lances, pawns and horses never.
TEST(Evaluation, KingMoveRevaluesThePartsThatFollowTheKing) {
  auto state = NewEngineState();
  // Gote's silver on 54 stands four ranks in front of the sente king on 58
  // (too far to count), its silver on 47 next to it (counts).
  EnginePosition p = Build(SetupOf({{58, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {54, G(EKOMA_GI)}, {47, G(EKOMA_GI)},
                                    {69, S(EKOMA_KI)}, {33, G(EKOMA_FU)}, {19, S(EKOMA_KY)}, {65, G(EKOMA_KE)},
                                    {76, S(EKOMA_KA | kNari)}}));
  for (int phase : {1, 2}) {
    state->GamePhase = phase;
    SetupPhaseWeights(*state, &p, phase);
    const int v = EvaluateStatic(*state, &p);
    const EngineMove mv = MakeBoardMove(p, 5, 8, 5, 9, 0);
    const int horizon = EvaluateMoveDeltaHorizon(*state, &p, &mv, -v);
    DoMove(*state, &p, &mv, 0);
    const int fresh = EvaluateStatic(*state, &p);
    const int before_f[2] = {5, 5}, before_r[2] = {8, 1}, after_f[2] = {5, 5}, after_r[2] = {9, 1};
    // (square, kind, owner) of the pieces that keep their old value.
    std::vector<std::tuple<int, int, int>> stale = {{33, EKOMA_FU, 1}, {19, EKOMA_KY, 0}, {76, EKOMA_KA | kNari, 0}};
    if (phase == 1) {
      stale.push_back({54, EKOMA_GI, 1});
      stale.push_back({47, EKOMA_GI, 1});
      stale.push_back({65, EKOMA_KE, 1});
    } else {
      stale.push_back({54, EKOMA_GI, 1});
    }
    int expected = fresh;  // gote's view
    for (auto [sq, kind, owner] : stale) {
      const int diff = BoardPieceValue(*state, owner, kind, sq / 10, sq % 10, before_f, before_r) -
                       BoardPieceValue(*state, owner, kind, sq / 10, sq % 10, after_f, after_r);
      expected += owner == 1 ? diff : -diff;
    }
    EXPECT_EQ(EvaluateMoveDelta(*state, &mv, &p, -v), expected) << phase;
    EXPECT_EQ(horizon, expected) << phase;
    EXPECT_NE(expected, fresh) << "the example must show the partial update";
    UndoMove(*state, &p, &mv, 0);
  }
}
