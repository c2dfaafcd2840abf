/*
 * Tests the two keyed tables in the engine state that record positions already met. The path table
 * is a stack of at most 600 records, pushed, found newest first and cut back to a depth; the
 * history table counts up to 1500 positions by key and side to move. Each test owns a fresh state
 * and clears its table first, and the history tests must also seed and fill the Zobrist keys
 * before a key is computed. The random tests run a plain vector or map beside the table and
 * compare, while CheckPathLinks walks the chains themselves.
 */
#include "engine/repetition_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

// Empty when every bucket's chain holds exactly records 0 .. depth - 1, each
// in the bucket of its key, newest first, with consistent back links.
std::string CheckPathLinks(EngineState& engine) {
  // The result is text so that a failed comparison with the empty string prints what went wrong.
  const SearchPathTableData& t = engine.SearchPathTable;
  std::vector<int> seen(SEARCH_PATH_SIZE, 0);
  for (int b = 0; b < SEARCH_PATH_SIZE; ++b) {
    const SearchPathEntry* prev = nullptr;
    long last_index = SEARCH_PATH_SIZE;
    for (const SearchPathEntry* e = t.heads[b]; e != nullptr; e = e->next) {
      const long i = e - t.entries;
      // The range is tested before i indexes seen; it also catches a record that truncation left
      // linked.
      if (i < 0 || i >= t.depth) return "bucket " + std::to_string(b) + " links a record outside the stack";
      if (static_cast<int>((e->key0 + e->key1) % 600) != b) return "record in the wrong bucket";
      if (e->prev != prev) return "broken back link in bucket " + std::to_string(b);
      // Indices must fall strictly along the chain, which also guarantees that the walk ends even
      // if links form a loop.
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
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  ClearPathTable(engine);
  // The bucket is the sum of the two words modulo 600: 10 + 20, 20 + 10 and 630 % 600 all give 30.
  // a and b swap their words and a and c share the second, so a lookup has to compare both.
  const PositionKey a = Key(10, 20), b = Key(20, 10), c = Key(610, 20);  // one bucket, three keys
  EXPECT_EQ(FindPathEntry(engine, &a), nullptr);
  EXPECT_EQ(PushPathEntry(engine, &a, 1, 1), 0);
  EXPECT_EQ(PushPathEntry(engine, &b, 2, 0), 0);
  EXPECT_EQ(PushPathEntry(engine, &c, 3, 1), 0);
  // A repeated key gets its own record instead of changing the old one, so a later truncation can
  // bring the old one back.
  EXPECT_EQ(PushPathEntry(engine, &a, 4, 0), 0);
  EXPECT_EQ(engine.SearchPathTable.depth, 4);
  EXPECT_EQ(engine.SearchPathTable.heads[30], &engine.SearchPathTable.entries[3]);
  EXPECT_EQ(FindPathEntry(engine, &a), &engine.SearchPathTable.entries[3]);
  EXPECT_EQ(FindPathEntry(engine, &a)->value_a, 4);
  EXPECT_EQ(FindPathEntry(engine, &b)->value_a, 2);
  EXPECT_EQ(FindPathEntry(engine, &c)->value_b, 1);
  const PositionKey d = Key(30, 0);  // same bucket, not pushed
  EXPECT_EQ(FindPathEntry(engine, &d), nullptr);
  EXPECT_EQ(CheckPathLinks(engine), "");

  // Popping the newest record uncovers the older one of the same key.
  TruncatePathTable(engine, 3);
  EXPECT_EQ(FindPathEntry(engine, &a), &engine.SearchPathTable.entries[0]);
  TruncatePathTable(engine, 1);
  EXPECT_EQ(FindPathEntry(engine, &b), nullptr);
  EXPECT_EQ(FindPathEntry(engine, &c), nullptr);
  EXPECT_EQ(FindPathEntry(engine, &a)->value_a, 1);
  EXPECT_EQ(CheckPathLinks(engine), "");

  // The bucket of a sum that wraps past 2^32.
  const PositionKey w = Key(0xFFFFFFFFu, 2);
  // The 32-bit sum is 1, so the bucket is 1; a 64-bit sum would give 4294967297 % 600 = 497. The
  // depth was 1, so the record lands in entries[1].
  EXPECT_EQ(PushPathEntry(engine, &w, 0, 0), 0);
  EXPECT_EQ(engine.SearchPathTable.heads[1], &engine.SearchPathTable.entries[1]);

  ClearPathTable(engine);
  EXPECT_EQ(engine.SearchPathTable.depth, 0);
  EXPECT_EQ(FindPathEntry(engine, &a), nullptr);
  EXPECT_EQ(FindPathEntry(engine, &w), nullptr);
}

TEST(SearchPathTable, FullTableRefusesAndTruncationBounds) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  ClearPathTable(engine);
  for (uint32_t i = 0; i < 600; ++i) {
    // The sum is 8 * i, so the 600 records fall into 75 buckets of 8 each: shared chains, though
    // no key repeats.
    const PositionKey k = Key(i * 7, i);
    ASSERT_EQ(PushPathEntry(engine, &k, static_cast<int32_t>(i), 0), 0);
  }
  const PositionKey extra = Key(12345, 6789);
  EXPECT_EQ(PushPathEntry(engine, &extra, 1, 1), 1);
  EXPECT_EQ(engine.SearchPathTable.depth, 600);
  EXPECT_EQ(FindPathEntry(engine, &extra), nullptr);
  EXPECT_EQ(CheckPathLinks(engine), "");

  TruncatePathTable(engine, 600);  // the current depth: nothing changes
  TruncatePathTable(engine, 700);
  EXPECT_EQ(engine.SearchPathTable.depth, 600);
  const PositionKey last = Key(599 * 7, 599);
  ASSERT_NE(FindPathEntry(engine, &last), nullptr);

  TruncatePathTable(engine, 250);
  EXPECT_EQ(engine.SearchPathTable.depth, 250);
  EXPECT_EQ(FindPathEntry(engine, &last), nullptr);
  const PositionKey kept = Key(249 * 7, 249);
  ASSERT_NE(FindPathEntry(engine, &kept), nullptr);
  EXPECT_EQ(CheckPathLinks(engine), "");

  TruncatePathTable(engine, -5);  // below zero empties the stack
  EXPECT_EQ(engine.SearchPathTable.depth, 0);
  EXPECT_EQ(FindPathEntry(engine, &kept), nullptr);
  EXPECT_EQ(CheckPathLinks(engine), "");
}

// Random pushes and truncations against a plain stack of keys; the keys come
// from a small pool so that buckets and keys repeat.
TEST(SearchPathTable, MatchesPlainStackUnderRandomUse) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  std::mt19937 rng(2103);
  std::vector<PositionKey> pool;
  // The multiple of 600 changes the key but not the bucket, which is i % 8 + i % 3, so the 40 keys
  // share at most ten buckets and some may be equal.
  for (int i = 0; i < 40; ++i) pool.push_back(Key(static_cast<uint32_t>(rng() % 5) * 600 + i % 8, i % 3));
  ClearPathTable(engine);
  std::vector<PositionKey> stack;
  for (int step = 0; step < 20000; ++step) {
    const unsigned roll = rng() % 10;
    if (roll < 6) {
      const PositionKey& k = pool[rng() % pool.size()];
      const int refused = PushPathEntry(engine, &k, step, 0);
      ASSERT_EQ(refused, stack.size() >= 600 ? 1 : 0);
      if (!refused) stack.push_back(k);
    } else if (roll < 8) {
      // Adding 3 keeps the modulus above zero for an empty stack and lets d pass the depth by up
      // to 2, where truncation must do nothing.
      const int d = static_cast<int>(rng() % (stack.size() + 3));
      TruncatePathTable(engine, d);
      if (static_cast<size_t>(d) < stack.size()) stack.resize(static_cast<size_t>(d));
    }
    ASSERT_EQ(engine.SearchPathTable.depth, static_cast<int>(stack.size()));
    const PositionKey& probe = pool[rng() % pool.size()];
    const SearchPathEntry* want = nullptr;
    // Counting down this way works for an unsigned index and an empty stack; the first hit is the
    // newest, and its place in the vector is its place in entries.
    for (size_t i = stack.size(); i-- > 0;) {
      if (stack[i] == probe) {
        want = &engine.SearchPathTable.entries[i];
        break;
      }
    }
    ASSERT_EQ(FindPathEntry(engine, &probe), want) << "step " << step;
    // A full walk also checks the back links, which the pointer comparison does not look at.
    if (step % 500 == 0) {
      ASSERT_EQ(CheckPathLinks(engine), "") << "step " << step;
    }
  }
}

// The key covers the board and hands but not the side to move, so callers pass the side to the
// lookup separately.
PositionKey KeyOf(EngineState& engine, const EnginePosition& p) {
  PositionKey k;
  ComputePositionKey(engine, &p, &k);
  return k;
}

TEST(GameHistoryTable, RepeatsCountAndSideToMoveDistinguishes) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  SetRandomSeed(engine, 5);
  InitZobristKeys(engine);
  ClearGameHistory(engine);
  EnginePosition p;
  SetInitialPosition(&p);
  const PositionKey key = KeyOf(engine, p);
  EXPECT_EQ(FindGameHistory(engine, &key, 0), nullptr);
  RecordGameHistory(engine, &p);
  RecordGameHistory(engine, &p);
  EXPECT_EQ(engine.GameHistoryTable.count, 1);
  const GameHistoryEntry* e = FindGameHistory(engine, &key, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 2);
  EXPECT_EQ(e->key0, key.key0);
  EXPECT_EQ(e->key1, key.key1);
  EXPECT_EQ(FindGameHistory(engine, &key, 1), nullptr);

  p.teban = 1;
  RecordGameHistory(engine, &p);
  EXPECT_EQ(engine.GameHistoryTable.count, 2);
  const GameHistoryEntry* other = FindGameHistory(engine, &key, 1);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, e);
  EXPECT_EQ(other->count, 1);
  // Side 1 is stored by flipping the lowest bit of key0, and the bucket is taken from the flipped
  // word, so the two sides get separate records.
  EXPECT_EQ(other->key0, key.key0 ^ 1u);
  EXPECT_EQ(engine.GameHistoryTable.heads[((key.key0 ^ 1u) + key.key1) % 1500], other);
  // The earlier pointer is still good: adding a record does not move the others.
  EXPECT_EQ(e->count, 2);

  ClearGameHistory(engine);
  EXPECT_EQ(engine.GameHistoryTable.count, 0);
  EXPECT_EQ(FindGameHistory(engine, &key, 0), nullptr);
  EXPECT_EQ(FindGameHistory(engine, &key, 1), nullptr);
}

TEST(GameHistoryTable, FullTableRecordsNothingMore) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  SetRandomSeed(engine, 6);
  InitZobristKeys(engine);
  ClearGameHistory(engine);
  EnginePosition p;
  SetInitialPosition(&p);
  // Distinct positions by their hand counts alone (the key reads the board
  // and the counts).
  auto vary = [&](int i) {
    // The three counts are the digits of i in base 19, so different i give different hands: 1499
    // gives 17, 2 and 4.
    p.mochigoma[0][EKOMA_FU] = static_cast<uint8_t>(i % 19);
    p.mochigoma[1][EKOMA_FU] = static_cast<uint8_t>(i / 19 % 19);
    p.mochigoma[0][EKOMA_KY] = static_cast<uint8_t>(i / 361);
  };
  for (int i = 0; i < 1500; ++i) {
    vary(i);
    RecordGameHistory(engine, &p);
  }
  ASSERT_EQ(engine.GameHistoryTable.count, 1500);
  vary(0);
  const PositionKey first = KeyOf(engine, p);
  RecordGameHistory(engine, &p);  // a repeat, but the table is full
  ASSERT_NE(FindGameHistory(engine, &first, 0), nullptr);
  EXPECT_EQ(FindGameHistory(engine, &first, 0)->count, 1);
  // 1600 gives 4, 8 and 4, a hand outside the first 1500.
  vary(1600);
  const PositionKey fresh = KeyOf(engine, p);
  RecordGameHistory(engine, &p);
  EXPECT_EQ(FindGameHistory(engine, &fresh, 0), nullptr);
  EXPECT_EQ(engine.GameHistoryTable.count, 1500);
  for (int i = 0; i < 1500; ++i) {
    vary(i);
    const PositionKey k = KeyOf(engine, p);
    ASSERT_NE(FindGameHistory(engine, &k, 0), nullptr) << i;
  }
}

// Positions of random games, recorded as a game replay would, against a
// plain count per (key, side to move).
TEST(GameHistoryTable, CountsMatchPlainMapOverRandomGames) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  SetRandomSeed(engine, 7);
  InitZobristKeys(engine);
  std::mt19937 rng(21031);
  for (int game = 0; game < 12; ++game) {
    ClearGameHistory(engine);
    // A game records at most 121 positions, so the table never fills and the map's counts stay
    // comparable.
    std::map<std::pair<uint64_t, int>, int> want;
    EnginePosition p;
    SetInitialPosition(&p);
    std::vector<EngineMove> line;
    auto record = [&] {
      RecordGameHistory(engine, &p);
      const PositionKey k = KeyOf(engine, p);
      ++want[{(uint64_t{k.key0} << 32) | k.key1, p.teban}];
    };
    record();
    for (int ply = 0; ply < 120; ++ply) {
      const std::vector<EngineMove> moves = PseudoLegalMoves(p);
      if (moves.empty()) break;
      // Moving back and forth makes repetitions; a pass repeats the board
      // with the other side to move.
      EngineMove mv = moves[rng() % moves.size()];
      // The step back needs two earlier moves: the one at size - 2 is the same side's last.
      if (ply >= 2 && rng() % 3 != 0) {
        const EngineMove& back = line[line.size() - 2];
        for (const EngineMove& m : moves) {
          // from_x is positive only for a move from the board, so drops are skipped; a promotion
          // is refused because it would change the board.
          if (back.from_x > 0 && m.from_x == back.to_x && m.from_y == back.to_y && m.to_x == back.from_x &&
              m.to_y == back.from_y && m.nari == 0) {
            mv = m;
          }
        }
      } else if (rng() % 20 == 0) {
        mv = MakePass();
      }
      DoMove(engine, &p, &mv, 0);
      line.push_back(mv);
      record();
    }
    ASSERT_EQ(engine.GameHistoryTable.count, static_cast<int>(want.size()));
    int repeated = 0;
    for (const auto& [key_side, count] : want) {
      const PositionKey k{static_cast<uint32_t>(key_side.first >> 32), static_cast<uint32_t>(key_side.first)};
      const GameHistoryEntry* e = FindGameHistory(engine, &k, key_side.second);
      ASSERT_NE(e, nullptr);
      ASSERT_EQ(e->count, count);
      repeated += count > 1;
    }
    // Without a repeat the game would have checked only counts of 1.
    EXPECT_GT(repeated, 0) << "game " << game;
  }
}

}  // namespace
