#include "engine/repetition_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/make_move.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

// Empty when every bucket's chain holds exactly records 0 .. depth - 1, each
// in the bucket of its key, newest first, with consistent back links.
std::string CheckPathLinks() {
  const SearchPathTableData& t = SearchPathTable;
  std::vector<int> seen(SEARCH_PATH_SIZE, 0);
  for (int b = 0; b < SEARCH_PATH_SIZE; ++b) {
    const SearchPathEntry* prev = nullptr;
    long last_index = SEARCH_PATH_SIZE;
    for (const SearchPathEntry* e = t.heads[b]; e != nullptr; e = e->next) {
      const long i = e - t.entries;
      if (i < 0 || i >= t.depth) return "bucket " + std::to_string(b) + " links a record outside the stack";
      if (static_cast<int>((e->key0 + e->key1) % 600) != b) return "record in the wrong bucket";
      if (e->prev != prev) return "broken back link in bucket " + std::to_string(b);
      if (i >= last_index) return "bucket not newest first";
      if (++seen[static_cast<size_t>(i)] > 1) return "record linked twice";
      prev = e;
      last_index = i;
    }
  }
  for (int i = 0; i < t.depth; ++i) {
    if (seen[static_cast<size_t>(i)] != 1) return "record " + std::to_string(i) + " not linked";
  }
  return "";
}

PositionKey Key(uint32_t k0, uint32_t k1) { return PositionKey{k0, k1}; }

TEST(SearchPathTable, PushFindAndNewestFirst) {
  ClearPathTable();
  const PositionKey a = Key(10, 20), b = Key(20, 10), c = Key(610, 20);  // one bucket, three keys
  EXPECT_EQ(FindPathEntry(&a), nullptr);
  EXPECT_EQ(PushPathEntry(&a, 1, 1), 0);
  EXPECT_EQ(PushPathEntry(&b, 2, 0), 0);
  EXPECT_EQ(PushPathEntry(&c, 3, 1), 0);
  EXPECT_EQ(PushPathEntry(&a, 4, 0), 0);
  EXPECT_EQ(SearchPathTable.depth, 4);
  EXPECT_EQ(SearchPathTable.heads[30], &SearchPathTable.entries[3]);
  EXPECT_EQ(FindPathEntry(&a), &SearchPathTable.entries[3]);
  EXPECT_EQ(FindPathEntry(&a)->value_a, 4);
  EXPECT_EQ(FindPathEntry(&b)->value_a, 2);
  EXPECT_EQ(FindPathEntry(&c)->value_b, 1);
  const PositionKey d = Key(30, 0);  // same bucket, not pushed
  EXPECT_EQ(FindPathEntry(&d), nullptr);
  EXPECT_EQ(CheckPathLinks(), "");

  // Popping the newest record uncovers the older one of the same key.
  TruncatePathTable(3);
  EXPECT_EQ(FindPathEntry(&a), &SearchPathTable.entries[0]);
  TruncatePathTable(1);
  EXPECT_EQ(FindPathEntry(&b), nullptr);
  EXPECT_EQ(FindPathEntry(&c), nullptr);
  EXPECT_EQ(FindPathEntry(&a)->value_a, 1);
  EXPECT_EQ(CheckPathLinks(), "");

  // The bucket of a sum that wraps past 2^32.
  const PositionKey w = Key(0xFFFFFFFFu, 2);
  EXPECT_EQ(PushPathEntry(&w, 0, 0), 0);
  EXPECT_EQ(SearchPathTable.heads[1], &SearchPathTable.entries[1]);

  ClearPathTable();
  EXPECT_EQ(SearchPathTable.depth, 0);
  EXPECT_EQ(FindPathEntry(&a), nullptr);
  EXPECT_EQ(FindPathEntry(&w), nullptr);
}

TEST(SearchPathTable, FullTableRefusesAndTruncationBounds) {
  ClearPathTable();
  for (uint32_t i = 0; i < 600; ++i) {
    const PositionKey k = Key(i * 7, i);
    ASSERT_EQ(PushPathEntry(&k, static_cast<int32_t>(i), 0), 0);
  }
  const PositionKey extra = Key(12345, 6789);
  EXPECT_EQ(PushPathEntry(&extra, 1, 1), 1);
  EXPECT_EQ(SearchPathTable.depth, 600);
  EXPECT_EQ(FindPathEntry(&extra), nullptr);
  EXPECT_EQ(CheckPathLinks(), "");

  TruncatePathTable(600);  // the current depth: nothing changes
  TruncatePathTable(700);
  EXPECT_EQ(SearchPathTable.depth, 600);
  const PositionKey last = Key(599 * 7, 599);
  ASSERT_NE(FindPathEntry(&last), nullptr);

  TruncatePathTable(250);
  EXPECT_EQ(SearchPathTable.depth, 250);
  EXPECT_EQ(FindPathEntry(&last), nullptr);
  const PositionKey kept = Key(249 * 7, 249);
  ASSERT_NE(FindPathEntry(&kept), nullptr);
  EXPECT_EQ(CheckPathLinks(), "");

  TruncatePathTable(-5);  // below zero empties the stack
  EXPECT_EQ(SearchPathTable.depth, 0);
  EXPECT_EQ(FindPathEntry(&kept), nullptr);
  EXPECT_EQ(CheckPathLinks(), "");
}

// Random pushes and truncations against a plain stack of keys; the keys come
// from a small pool so that buckets and keys repeat.
TEST(SearchPathTable, MatchesPlainStackUnderRandomUse) {
  std::mt19937 rng(2103);
  std::vector<PositionKey> pool;
  for (int i = 0; i < 40; ++i) pool.push_back(Key(static_cast<uint32_t>(rng() % 5) * 600 + i % 8, i % 3));
  ClearPathTable();
  std::vector<PositionKey> stack;
  for (int step = 0; step < 20000; ++step) {
    const unsigned roll = rng() % 10;
    if (roll < 6) {
      const PositionKey& k = pool[rng() % pool.size()];
      const int refused = PushPathEntry(&k, step, 0);
      ASSERT_EQ(refused, stack.size() >= 600 ? 1 : 0);
      if (!refused) stack.push_back(k);
    } else if (roll < 8) {
      const int d = static_cast<int>(rng() % (stack.size() + 3));
      TruncatePathTable(d);
      if (static_cast<size_t>(d) < stack.size()) stack.resize(static_cast<size_t>(d));
    }
    ASSERT_EQ(SearchPathTable.depth, static_cast<int>(stack.size()));
    const PositionKey& probe = pool[rng() % pool.size()];
    const SearchPathEntry* want = nullptr;
    for (size_t i = stack.size(); i-- > 0;) {
      if (stack[i] == probe) {
        want = &SearchPathTable.entries[i];
        break;
      }
    }
    ASSERT_EQ(FindPathEntry(&probe), want) << "step " << step;
    if (step % 500 == 0) {
      ASSERT_EQ(CheckPathLinks(), "") << "step " << step;
    }
  }
}

PositionKey KeyOf(const EnginePosition& p) {
  PositionKey k;
  ComputePositionKey(&p, &k);
  return k;
}

TEST(GameHistoryTable, RepeatsCountAndSideToMoveDistinguishes) {
  SetRandomSeed(5);
  InitZobristKeys();
  ClearGameHistory();
  EnginePosition p;
  SetInitialPosition(&p);
  const PositionKey key = KeyOf(p);
  EXPECT_EQ(FindGameHistory(&key, 0), nullptr);
  RecordGameHistory(&p);
  RecordGameHistory(&p);
  EXPECT_EQ(GameHistoryTable.count, 1);
  GameHistoryEntry* e = FindGameHistory(&key, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 2);
  EXPECT_EQ(e->key0, key.key0);
  EXPECT_EQ(e->key1, key.key1);
  EXPECT_EQ(FindGameHistory(&key, 1), nullptr);

  p.teban = 1;
  RecordGameHistory(&p);
  EXPECT_EQ(GameHistoryTable.count, 2);
  GameHistoryEntry* other = FindGameHistory(&key, 1);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, e);
  EXPECT_EQ(other->count, 1);
  EXPECT_EQ(other->key0, key.key0 ^ 1u);
  EXPECT_EQ(GameHistoryTable.heads[((key.key0 ^ 1u) + key.key1) % 1500], other);
  EXPECT_EQ(e->count, 2);

  ClearGameHistory();
  EXPECT_EQ(GameHistoryTable.count, 0);
  EXPECT_EQ(FindGameHistory(&key, 0), nullptr);
  EXPECT_EQ(FindGameHistory(&key, 1), nullptr);
}

TEST(GameHistoryTable, FullTableRecordsNothingMore) {
  SetRandomSeed(6);
  InitZobristKeys();
  ClearGameHistory();
  EnginePosition p;
  SetInitialPosition(&p);
  // Distinct positions by their hand counts alone (the key reads the board
  // and the counts).
  auto vary = [&](int i) {
    p.mochigoma[0][EKOMA_FU] = static_cast<uint8_t>(i % 19);
    p.mochigoma[1][EKOMA_FU] = static_cast<uint8_t>(i / 19 % 19);
    p.mochigoma[0][EKOMA_KY] = static_cast<uint8_t>(i / 361);
  };
  for (int i = 0; i < 1500; ++i) {
    vary(i);
    RecordGameHistory(&p);
  }
  ASSERT_EQ(GameHistoryTable.count, 1500);
  vary(0);
  const PositionKey first = KeyOf(p);
  RecordGameHistory(&p);  // a repeat, but the table is full
  ASSERT_NE(FindGameHistory(&first, 0), nullptr);
  EXPECT_EQ(FindGameHistory(&first, 0)->count, 1);
  vary(1600);
  const PositionKey fresh = KeyOf(p);
  RecordGameHistory(&p);
  EXPECT_EQ(FindGameHistory(&fresh, 0), nullptr);
  EXPECT_EQ(GameHistoryTable.count, 1500);
  for (int i = 0; i < 1500; ++i) {
    vary(i);
    const PositionKey k = KeyOf(p);
    ASSERT_NE(FindGameHistory(&k, 0), nullptr) << i;
  }
}

// Positions of random games, recorded as a game replay would, against a
// plain count per (key, side to move).
TEST(GameHistoryTable, CountsMatchPlainMapOverRandomGames) {
  SetRandomSeed(7);
  InitZobristKeys();
  std::mt19937 rng(21031);
  for (int game = 0; game < 12; ++game) {
    ClearGameHistory();
    std::map<std::pair<uint64_t, int>, int> want;
    EnginePosition p;
    SetInitialPosition(&p);
    std::vector<EngineMove> line;
    auto record = [&] {
      RecordGameHistory(&p);
      const PositionKey k = KeyOf(p);
      ++want[{(uint64_t{k.key0} << 32) | k.key1, p.teban}];
    };
    record();
    for (int ply = 0; ply < 120; ++ply) {
      const std::vector<EngineMove> moves = PseudoLegalMoves(p);
      if (moves.empty()) break;
      // Moving back and forth makes repetitions; a pass repeats the board
      // with the other side to move.
      EngineMove mv = moves[rng() % moves.size()];
      if (ply >= 2 && rng() % 3 != 0) {
        const EngineMove& back = line[line.size() - 2];
        for (const EngineMove& m : moves) {
          if (back.from_x > 0 && m.from_x == back.to_x && m.from_y == back.to_y && m.to_x == back.from_x &&
              m.to_y == back.from_y && m.nari == 0) {
            mv = m;
          }
        }
      } else if (rng() % 20 == 0) {
        mv = MakePass();
      }
      DoMove(&p, &mv, 0);
      line.push_back(mv);
      record();
    }
    ASSERT_EQ(GameHistoryTable.count, static_cast<int>(want.size()));
    int repeated = 0;
    for (const auto& [key_side, count] : want) {
      const PositionKey k{static_cast<uint32_t>(key_side.first >> 32), static_cast<uint32_t>(key_side.first)};
      const GameHistoryEntry* e = FindGameHistory(&k, key_side.second);
      ASSERT_NE(e, nullptr);
      ASSERT_EQ(e->count, count);
      repeated += count > 1;
    }
    EXPECT_GT(repeated, 0) << "game " << game;
  }
}

}  // namespace
