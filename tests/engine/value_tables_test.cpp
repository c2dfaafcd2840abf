#include "engine/value_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/engine_state.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

TEST(ValueTables, MeasuredRowsAndSums) {
  EXPECT_EQ(PieceValue[EKOMA_FU], 78);
  EXPECT_EQ(PieceValue[EKOMA_HI | EKOMA_NARI], 1200);
  EXPECT_EQ(PieceValue[EKOMA_FU | EKOMA_NARI], 690);
  // Three non-pawn pieces in hand cost 0 + 5 + 115, the fourth 155 more.
  EXPECT_EQ(HandCountPenalty[0] + HandCountPenalty[1] + HandCountPenalty[2], 120);
  EXPECT_EQ(HandCountPenalty[3], 155);
  EXPECT_EQ(HandPieceValue[EKOMA_FU][1], 81);
  EXPECT_EQ(HandPieceValue[EKOMA_FU][17], 1);
  EXPECT_EQ(GamePhaseOfStage(0), 0);
  EXPECT_EQ(GamePhaseOfStage(3), 0);
  EXPECT_EQ(GamePhaseOfStage(4), 1);
  EXPECT_EQ(GamePhaseOfStage(15), 2);
  EXPECT_EQ(GamePhaseOfStage(45), 2);
  EXPECT_EQ(KingDistanceClass[EKOMA_KA | EKOMA_NARI], 5);
  EXPECT_EQ(KingDistanceClass[EKOMA_HI | EKOMA_NARI], -1);

  // Rows given by measurement: [phase - 1][class][8 + u][file distance].
  EXPECT_EQ(OwnKingValueTable[1][0][8][0], 770);
  EXPECT_EQ(OwnKingValueTable[1][0][8][2], 745);
  EXPECT_EQ(OwnKingValueTable[1][0][7][2], 750);
  EXPECT_EQ(OwnKingValueTable[1][0][12][1], 380);
  EXPECT_EQ(OwnKingValueTable[1][0][0][2], 142);
  EXPECT_EQ(OwnKingValueTable[0][0][8][8], 562);
  EXPECT_EQ(EnemyKingValueTable[1][0][6][0], 1100);
  EXPECT_EQ(EnemyKingValueTable[1][0][7][2], 865);
  EXPECT_EQ(EnemyKingValueTable[1][0][16][2], 95);
  EXPECT_EQ(EnemyKingValueTable[0][0][8][3], 700);
  EXPECT_EQ(OwnKingValueTable[1][4][7][2], 98);
  for (int col = 0; col < 9; ++col) {
    for (int row = 0; row < 17; ++row) {
      if (row >= 11 || row <= 1) {
        EXPECT_EQ(OwnKingValueTable[1][4][row][col], 2) << row << " " << col;
      }
    }
  }
  // The shape: within each row the far files are worth no more than the
  // near ones, and in the middle game the floor stays near the plain value.
  for (int ph = 0; ph < 2; ++ph) {
    for (int c = 0; c < KING_DISTANCE_CLASSES; ++c) {
      for (int row = 0; row < 17; ++row) {
        EXPECT_GE(OwnKingValueTable[ph][c][row][0], OwnKingValueTable[ph][c][row][8]);
        EXPECT_GE(EnemyKingValueTable[ph][c][row][0], EnemyKingValueTable[ph][c][row][8]);
        EXPECT_GT(OwnKingValueTable[ph][c][row][8], 0);
      }
    }
  }
  EXPECT_GT(OwnKingValueTable[0][1][0][8], 400);

  EXPECT_EQ(KingGuardPenalty(19.0), 0);
  EXPECT_EQ(KingGuardPenalty(25.5), 140);
  EXPECT_EQ(KingGuardPenalty(40.0), 621);
  EXPECT_EQ(KingGuardPenalty(12.5), 150);  // trunc(12.5) = 12: d = 7
  EXPECT_DOUBLE_EQ(KakoiOffsetWeight[8 - 6][0], 0.04);
  EXPECT_DOUBLE_EQ(KakoiOffsetWeight[8 + 4][1], 0.02);
}

TEST(ValueTables, KingDistanceValueTakesTheBetterKing) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  LoadKingDistanceWorking(&engine->KingDistanceTables, 2);
  EngineSetup setup = EmptySetup(0);
  setup.board[5][9] = EKOMA_OU | EKOMA_SENTE;
  setup.board[5][1] = EKOMA_OU | EKOMA_GOTE;
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  const KingDistanceWorking& w = engine->KingDistanceTables;
  // A gold of sente beside its king: own row u = 0, file distance 1.
  const int own = static_cast<int>(std::trunc((1.0 - 0.05 * 1.0 * 1.0) * 770));
  EXPECT_EQ(KingDistanceValue(w, &p, 0, 0, 4, 9), std::max(own, EnemyKingValueTable[1][0][0][1]));
  // Two ranks short of the enemy king, on its file: the enemy table wins.
  EXPECT_EQ(KingDistanceValue(w, &p, 0, 0, 5, 3), 1100);
  // Gote's view is the mirror of sente's.
  EXPECT_EQ(KingDistanceValue(w, &p, 1, 0, 5, 7), 1100);
  EXPECT_EQ(KingDistanceValue(w, &p, 1, 2, 3, 4), KingDistanceValue(w, &p, 0, 2, 7, 6));
  // Without kings the plain value stands.
  setup.board[5][9] = KomaNASHI;
  setup.board[5][1] = KomaNASHI;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  EXPECT_EQ(KingDistanceValue(w, &p, 0, 1, 5, 5), 620);
}

}  // namespace
