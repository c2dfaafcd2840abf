#include "records/joseki_zobrist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>

#include "tests/records/random_play.h"

namespace {

// The table is drawn from splitmix64 with this seed (tools/make_joseki_zobrist.py).
constexpr uint64_t kSeed = 0x6B7673686F676931ULL;

TEST(JosekiZobrist, MatchesItsDocumentedGenerator) {
  testutil::SplitMix64 rng(kSeed);
  for (int i = 0; i < JOSEKI_ZOBRIST_PAIRS; ++i) {
    const uint64_t x = rng.Next();
    ASSERT_EQ(JosekiZobrist[i][0], static_cast<uint32_t>(x)) << i;
    ASSERT_EQ(JosekiZobrist[i][1], static_cast<uint32_t>(x >> 32)) << i;
  }
}

TEST(JosekiZobrist, ChecksumIsPinned) {
  // FNV-1a over the words in table order. Every opening book depends on
  // these values: this number must never change.
  uint64_t h = 0xCBF29CE484222325ULL;
  for (int i = 0; i < JOSEKI_ZOBRIST_PAIRS; ++i) {
    for (int w = 0; w < 2; ++w) {
      h ^= JosekiZobrist[i][w];
      h *= 0x100000001B3ULL;
    }
  }
  EXPECT_EQ(h, 0x1241147C0E27011FULL);
}

TEST(JosekiZobrist, PairsAreDistinctAndNonZero) {
  std::set<std::pair<uint32_t, uint32_t>> seen;
  for (int i = 0; i < JOSEKI_ZOBRIST_PAIRS; ++i) {
    EXPECT_FALSE(JosekiZobrist[i][0] == 0 && JosekiZobrist[i][1] == 0) << i;
    seen.insert({JosekiZobrist[i][0], JosekiZobrist[i][1]});
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(JOSEKI_ZOBRIST_PAIRS));
}

}  // namespace
