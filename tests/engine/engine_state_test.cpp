/*
 * Checks that engine states are independent: two are created, one plays a logged capture, and the
 * other's ply counter, threat list and attack log must not change. The capture is undone before
 * both are seeded alike and their Zobrist keys compared.
 */
#include "engine/engine_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/make_move.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

TEST(EngineState, FreshStateIsReadyAndStatesShareNothing) {
  const std::unique_ptr<EngineState> a = NewEngineState();
  const std::unique_ptr<EngineState> b = NewEngineState();
  EXPECT_EQ(a->SearchPly, 0);
  EXPECT_EQ(a->SearchPathTable.depth, 0);
  EXPECT_EQ(a->GameHistoryTable.count, 0);
  for (const auto& l1 : a->Goute_hash) {
    for (const auto& l2 : l1) {
      for (const auto& l3 : l2) {
        for (const auto& l4 : l3) ASSERT_TRUE(l4[0] == -1 && l4[1] == -1);
      }
    }
  }
  // A fresh log entry already carries the file and rank of its square, here 3-4 in row 7.
  EXPECT_EQ(a->PlyAttackLog[7][SquareIndex(3, 4)].file, 3);
  EXPECT_EQ(a->PlyAttackLog[7][SquareIndex(3, 4)].rank, 4);

  // A logged capture on one state writes its log and threat list only.
  const size_t log_bytes = sizeof(b->PlyAttackLog);
  std::unique_ptr<unsigned char[]> b_log(new unsigned char[log_bytes]);
  std::memcpy(b_log.get(), b->PlyAttackLog, log_bytes);
  EngineSetup setup = EmptySetup(0);
  setup.board[5][9] = EKOMA_OU | EKOMA_SENTE;
  setup.board[5][1] = EKOMA_OU | EKOMA_GOTE;
  setup.board[2][8] = EKOMA_HI | EKOMA_SENTE;
  setup.board[2][3] = EKOMA_FU | EKOMA_GOTE;
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  // The rook takes the pawn on 2-3 and promotes, as rank 3 lies in sente's zone.
  const EngineMove take = MakeBoardMove(p, 2, 8, 2, 3, 1);
  DoMove(*a, &p, &take, 1);
  EXPECT_EQ(a->SearchPly, 1);
  EXPECT_NE(a->ThreatSquareList[1], nullptr);
  EXPECT_EQ(b->SearchPly, 0);
  EXPECT_EQ(b->ThreatSquareList[1], nullptr);
  EXPECT_EQ(std::memcmp(b_log.get(), b->PlyAttackLog, log_bytes), 0);
  UndoMove(*a, &p, &take, 1);

  // The same seed draws the same key words in any state.
  SetRandomSeed(*a, 77);
  SetRandomSeed(*b, 77);
  InitZobristKeys(*a);
  InitZobristKeys(*b);
  EXPECT_EQ(std::memcmp(a->ZobristKeys, b->ZobristKeys, sizeof(a->ZobristKeys)), 0);
  // The generator state must match as well, so that later draws would also agree.
  EXPECT_EQ(a->RandomState, b->RandomState);
}

}  // namespace
