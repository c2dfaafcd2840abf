// The engine's formation tables against the built strategy database as the
// database library reads it, and the engine's strategy names against the
// database's.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/engine_state.h"
#include "engine/formation.h"
#include "engine/strategy.h"
#include "tools/sdb/sdb_data.h"
#include "tools/sdb/sdb_print.h"

TEST(FormationDatabase, EveryStrategyAndPhaseLoads) {
  const std::string path = SdbPathInFolder(KVS_DATA_ROOT_DIR);
  std::string image, error;
  ASSERT_TRUE(kvs::sdb::ReadWholeFile(path, &image, &error)) << error;
  // A file of another size stops the test before any table is read from the image.
  ASSERT_EQ(image.size(), static_cast<size_t>(SDB_FILE_BYTES));
  auto state = NewEngineState();
  ASSERT_EQ(SetSdbFile(*state, path), 0);
  for (int phase = 0; phase < 3; ++phase) {
    for (int s = 0; s < SENKEI_COUNT; ++s) {
      // Side 1 gets the strategy seven further on, wrapping at the end, so the sides load
      // different strategies and over the loop each strategy is checked for both.
      const int senkei[2] = {s, (s + 7) % SENKEI_COUNT};
      ASSERT_EQ(LoadFormationTables(*state, phase, senkei), 0) << s << " " << phase;
      for (int side = 0; side < 2; ++side) {
        kvs::sdb::Table table;
        ASSERT_TRUE(kvs::sdb::ReadTable(image, senkei[side], phase, &table));
        for (int row = 0; row < 9; ++row) {
          for (int file = 1; file <= 9; ++file) {
            for (int rank = 1; rank <= 9; ++rank) {
              // The database indexes squares seen from the owner.
              const int of = side == 0 ? file : 10 - file;
              const int orank = side == 0 ? rank : 10 - rank;
              // The engine's index is absolute and the same for both sides, so only the database
              // square is turned: for side 1, file 2 rank 3 is index 11 and is compared with the
              // owner's file 8, rank 7.
              ASSERT_EQ(state->Formation.FormationTable[side][row][9 * (file - 1) + (rank - 1)],
                        table[kvs::sdb::Index(row, of, orank)])
                  << "strategy " << senkei[side] << " phase " << phase << " side " << side << " row " << row;
            }
          }
        }
      }
    }
  }
}

TEST(FormationDatabase, StrategyNamesMatchTheDatabase) {
  // The texts are compared, not the pointers.
  for (int s = 0; s < SENKEI_COUNT; ++s) EXPECT_STREQ(SenkeiName[s], kvs::sdb::StrategyName(s)) << s;
}
