// Formation tables: the file layout turned to each side's board, the cache
// with its slot choice, damaged files and the save and restore copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/formation.h"
#include "engine/strategy.h"

namespace {

// Value of every int of the file: distinct per strategy, phase and position.
int32_t FileValue(int senkei, int phase, int i) { return senkei * 100000 + phase * 10000 + i - 3000; }

std::string Image(int strategies = FORMATION_STRATEGIES) {
  std::string bytes = "SDB";
  for (int s = 0; s < strategies; ++s) {
    for (int p = 0; p < 3; ++p) {
      for (int i = 0; i < FORMATION_INTS; ++i) {
        const uint32_t u = static_cast<uint32_t>(FileValue(s, p, i));
        for (int b = 0; b < 4; ++b) bytes += static_cast<char>((u >> (8 * b)) & 0xFF);
      }
    }
  }
  return bytes;
}

class FormationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("kvs_formation_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sdb"))
                .string();
    state_ = NewEngineState();
    ASSERT_EQ(SetSdbFile(*state_, path_), 0);
  }
  void TearDown() override { std::filesystem::remove(path_); }

  void Write(const std::string& bytes) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  int Load(int phase, int s0, int s1) {
    const int senkei[2] = {s0, s1};
    return LoadFormationTables(*state_, phase, senkei);
  }
  // True when side's active table holds (senkei, phase) of the test image.
  bool Holds(int side, int senkei, int phase) {
    for (int row = 0; row < 9; ++row) {
      for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 9; ++j) {
          const int file = side == 0 ? 9 - j : j + 1;
          const int rank = side == 0 ? i + 1 : 9 - i;
          if (state_->Formation.FormationTable[side][row][SquareOf(file, rank)] != FileValue(senkei, phase, 81 * row + 9 * i + j)) {
            return false;
          }
        }
      }
    }
    return true;
  }
  static int SquareOf(int file, int rank) { return 9 * (file - 1) + (rank - 1); }

  std::string path_;
  std::unique_ptr<EngineState> state_;
};

}  // namespace

TEST_F(FormationTest, RowsOfKinds) {
  const int expected[32] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1,
                            -1, 8, 8, -1, 2, 2, 2, 2, -1, -1, -1, -1, -1, -1, -1, -1};
  for (int k = 0; k < 32; ++k) EXPECT_EQ(FormationRowOfKind[k], expected[k]) << k;
}

TEST_F(FormationTest, FileLayoutSeenFromEachOwner) {
  Write(Image());
  ASSERT_EQ(Load(1, 3, 3), 0);
  EXPECT_TRUE(Holds(0, 3, 1));
  EXPECT_TRUE(Holds(1, 3, 1));
  // The first value of a table stands on 91 for sente and on 19 for gote.
  EXPECT_EQ(state_->Formation.FormationTable[0][0][SquareOf(9, 1)], FileValue(3, 1, 0));
  EXPECT_EQ(state_->Formation.FormationTable[1][0][SquareOf(1, 9)], FileValue(3, 1, 0));
  // Each side's own back-rank corner on its right: the last value of a row.
  EXPECT_EQ(state_->Formation.FormationTable[0][7][SquareOf(1, 9)], FileValue(3, 1, 7 * 81 + 80));
  EXPECT_EQ(state_->Formation.FormationTable[1][7][SquareOf(9, 1)], FileValue(3, 1, 7 * 81 + 80));
    // The last table of the file.
  ASSERT_EQ(Load(2, 31, 0), 0);
  EXPECT_TRUE(Holds(0, 31, 2));
  EXPECT_TRUE(Holds(1, 0, 2));
}

TEST_F(FormationTest, CacheAvoidsTheFile) {
  Write(Image());
  ASSERT_EQ(Load(0, 1, 0), 0);
  std::filesystem::remove(path_);
  // Same phase and strategies: served from the cache without the file.
  EXPECT_EQ(Load(0, 1, 0), 0);
  EXPECT_TRUE(Holds(0, 1, 0));
  EXPECT_TRUE(Holds(1, 0, 0));
  const int senkei[2] = {1, 0};
  EXPECT_EQ(FormationCacheLookup(*state_, 0, senkei), 0);
  const int other[2] = {1, 5};
  EXPECT_EQ(FormationCacheLookup(*state_, 0, other), 2);
  const int both[2] = {2, 5};
  EXPECT_EQ(FormationCacheLookup(*state_, 1, both), 3);
  // Something new needs the file, which is gone.
  EXPECT_EQ(Load(0, 1, 5), 1);
}

TEST_F(FormationTest, SlotChoice) {
  Write(Image());
  ASSERT_EQ(Load(0, 4, 0), 0);
  ASSERT_EQ(Load(1, 4, 0), 0);
  EXPECT_EQ(state_->Formation.cache[0][0].phase, 0);
  EXPECT_EQ(state_->Formation.cache[0][1].phase, 1);
  // (2, 4) replaces slot 0, whose phase 0 is lower than 2.
  ASSERT_EQ(Load(2, 4, 0), 0);
  EXPECT_EQ(state_->Formation.cache[0][0].phase, 2);
  EXPECT_EQ(state_->Formation.cache[0][1].phase, 1);
  // (0, 7) replaces slot 1: slot 0's phase 2 is not lower than 0.
  ASSERT_EQ(Load(0, 7, 0), 0);
  EXPECT_EQ(state_->Formation.cache[0][0].senkei, 4);
  EXPECT_EQ(state_->Formation.cache[0][1].senkei, 7);
  EXPECT_EQ(state_->Formation.cache[0][1].phase, 0);
  EXPECT_TRUE(Holds(0, 7, 0));
  // The kept slot still serves (2, 4) without the file.
  std::filesystem::remove(path_);
  ASSERT_EQ(Load(2, 4, 0), 0);
  EXPECT_TRUE(Holds(0, 4, 2));
}

TEST_F(FormationTest, OnlyTheMissingSideIsRead) {
  // Side 0's strategy 20 is cached from a whole file; then the file is cut
  // after strategy 9: side 1 (strategy 2) still loads, so side 0's table was
  // never asked of the file.
  Write(Image());
  ASSERT_EQ(Load(1, 20, 0), 0);
  Write(Image(10));
  EXPECT_EQ(Load(1, 20, 2), 0);
  EXPECT_TRUE(Holds(0, 20, 1));
  EXPECT_TRUE(Holds(1, 2, 1));
  // Side 0 missing too: its table is past the end.
  EXPECT_EQ(Load(1, 21, 2), 1);
}

TEST_F(FormationTest, DamagedFilesFailCleanly) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::string good = Image();
  const std::vector<Case> cases = {
      {"missing", ""},  // not written
      {"empty", std::string()},
      {"two bytes", "SD"},
      {"magic only", "SDB"},
      {"wrong magic", "SDA" + good.substr(3)},
      {"cut inside side 0's table", good.substr(0, 3 + (3 * 5 + 1) * SDB_TABLE_BYTES + 100)},
      {"cut inside side 1's table", good.substr(0, 3 + (3 * 6 + 1) * SDB_TABLE_BYTES + 2915)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state_ = NewEngineState();
    ASSERT_EQ(SetSdbFile(*state_, path_), 0);
    std::filesystem::remove(path_);
    if (std::string(c.what) != "missing") Write(c.bytes);
    EXPECT_EQ(Load(1, 5, 6), 1);
    // No slot keeps the key of a table it could not read.
    for (const auto& side : state_->Formation.cache) {
      for (const FormationCacheEntry& e : side) {
        if (e.senkei >= 0) {
          EXPECT_TRUE(e.senkei == 5 && e.phase == 1);
        }
      }
    }
    // The next think with a good file works.
    Write(good);
    EXPECT_EQ(Load(1, 5, 6), 0);
    EXPECT_TRUE(Holds(0, 5, 1));
    EXPECT_TRUE(Holds(1, 6, 1));
  }
}

TEST_F(FormationTest, NumbersOutsideTheFileAndLongPaths) {
  Write(Image());
  EXPECT_EQ(Load(3, 1, 1), 1);
  EXPECT_EQ(Load(-1, 1, 1), 1);
  EXPECT_EQ(Load(0, 32, 1), 1);
  EXPECT_EQ(Load(0, 1, -1), 1);
  EXPECT_EQ(Load(0, 1, 1), 0);
  EXPECT_EQ(SetSdbFile(*state_, std::string(SDB_PATH_MAX, 'a')), -1);
  EXPECT_EQ(SetSdbFile(*state_, std::string("a\0b", 3)), -1);
  EXPECT_EQ(state_->Formation.SDBFILE, path_);
  EXPECT_EQ(SdbPathInFolder("/opt/kvshogi"), "/opt/kvshogi/data/t2_0.sdb");
  EXPECT_EQ(SdbPathInFolder("/opt/kvshogi//"), "/opt/kvshogi/data/t2_0.sdb");
  EXPECT_EQ(SdbPathInFolder("/"), "/data/t2_0.sdb");
  EXPECT_EQ(SdbPathInFolder(""), "data/t2_0.sdb");
}

TEST_F(FormationTest, SaveAndRestore) {
  Write(Image());
  ASSERT_EQ(Load(0, 1, 2), 0);
  const FormationRows before = state_->Formation.FormationTable[1];
  SaveFormationTable(*state_, 1);
  state_->Formation.FormationTable[1][7][40] += 55;
  state_->Formation.FormationTable[1][0][0] = 0;
  RestoreFormationTable(*state_, 1);
  EXPECT_EQ(state_->Formation.FormationTable[1], before);
  EXPECT_TRUE(Holds(0, 1, 0));
}
