/*
 * Checks the removal of repeated moves in two steps: fixed pairs pin down which moves count as
 * equal and that equal ones share a slot, then 3000 random lists go through both the table-based
 * removal and a quadratic reference written here. Survivors are compared by my_number, a field the
 * reference ignores when it compares moves, so the test also sees which copy was kept and in what
 * order. One table serves all rounds, so entries left over from an earlier list must not hide
 * moves of a later one.
 */
#include "engine/duplicate_moves.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

EngineMove Record(int from_x, int from_y, int to_x, int to_y, int my_koma, int his_koma, int nari) {
  EngineMove m{};
  m.from_x = static_cast<int8_t>(from_x);
  m.from_y = static_cast<int8_t>(from_y);
  m.to_x = static_cast<int8_t>(to_x);
  m.to_y = static_cast<int8_t>(to_y);
  m.my_koma = static_cast<uint8_t>(my_koma);
  m.his_koma = static_cast<uint8_t>(his_koma);
  m.nari = static_cast<uint8_t>(nari);
  m.my_number = 7;
  return m;
}

// Every pair compared, written independently of the stamped form.
std::vector<EngineMove> NaiveUnique(const std::vector<EngineMove>& in) {
  auto same = [](const EngineMove& a, const EngineMove& b) {
    const bool pa = a.from_x == -2, pb = b.from_x == -2;
    // A pass equals any other pass whatever its other fields hold, and equals nothing else.
    if (pa || pb) return pa && pb;
    return a.from_x == b.from_x && a.to_x == b.to_x && a.to_y == b.to_y && (a.from_x == 0 || a.from_y == b.from_y) &&
           a.nari == b.nari && a.my_koma == b.my_koma && a.his_koma == b.his_koma;
  };
  std::vector<EngineMove> out;
  for (const EngineMove& m : in) {
    bool seen = false;
    // Comparing only with the moves already kept makes the first copy survive and keeps the order
    // of the input.
    for (const EngineMove& k : out) seen = seen || same(k, m);
    if (!seen) out.push_back(m);
  }
  return out;
}

TEST(DuplicateMoves, EqualityCases) {
  const EngineMove base = Record(7, 7, 7, 6, 0x27, 0, 0);
  struct Case {
    const char* name;
    EngineMove other;
    bool equal;
  } cases[] = {
      {"identical", base, true},
      {"other source rank", Record(7, 8, 7, 6, 0x27, 0, 0), false},
      {"other promotion", Record(7, 7, 7, 6, 0x27, 0, 1), false},
      {"other captured code", Record(7, 7, 7, 6, 0x27, 0x47, 0), false},
      {"other mover", Record(7, 7, 7, 6, 0x23, 0, 0), false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameGeneratedMove(base, c.other), c.equal) << c.name;
  // Drops ignore the source rank, passes are all equal.
  EXPECT_TRUE(SameGeneratedMove(Record(0, 0, 5, 5, 0x27, 0, 0), Record(0, 3, 5, 5, 0x27, 0, 0)));
  // Equal moves have to land in the same slot, or a lookup by slot would miss the repeat.
  EXPECT_EQ(DuplicateSlot(Record(0, 0, 5, 5, 0x27, 0, 0)), DuplicateSlot(Record(0, 3, 5, 5, 0x27, 0, 0)));
  EXPECT_TRUE(SameGeneratedMove(Record(-2, 0, 0, 0, 0, 0, 0), Record(-2, 4, 1, 1, 0x20, 0, 1)));
  EXPECT_EQ(DuplicateSlot(Record(-2, 0, 0, 0, 0, 0, 0)), DuplicateSlot(Record(-2, 4, 1, 1, 0x20, 0, 1)));
  // With the other fields all zero, only from_x (-2 against 0) separates a pass from a drop.
  EXPECT_FALSE(SameGeneratedMove(Record(-2, 0, 0, 0, 0, 0, 0), Record(0, 0, 0, 0, 0, 0, 0)));
}

TEST(DuplicateMoves, StampedRemovalAgreesWithPairwiseRemoval) {
  std::mt19937 rng(1919);
  DuplicateStampTable table;
  for (int round = 0; round < 3000; ++round) {
    const int n = static_cast<int>(rng() % 40);
    std::vector<EngineMove> in;
    for (int i = 0; i < n; ++i) {
      // A small value range so that repeats and hash collisions are common.
      const int kind = static_cast<int>(rng() % 4);
      if (kind == 0) {
        in.push_back(Record(-2, static_cast<int>(rng() % 2), 0, 0, 0, 0, 0));
      } else if (kind == 1) {
        in.push_back(Record(0, static_cast<int>(rng() % 3), 1 + static_cast<int>(rng() % 3),
                            1 + static_cast<int>(rng() % 2), 0x21 + static_cast<int>(rng() % 2), 0, 0));
      } else {
        // C++ leaves the order of these rng calls open, so lists may differ between compilers;
        // both removals still see the same list.
        in.push_back(Record(1 + static_cast<int>(rng() % 3), 1 + static_cast<int>(rng() % 2),
                            1 + static_cast<int>(rng() % 3), 1 + static_cast<int>(rng() % 2),
                            0x21 + static_cast<int>(rng() % 2), static_cast<int>(rng() % 2) * 0x47,
                            static_cast<int>(rng() % 2)));
      }
      in.back().my_number = static_cast<uint8_t>(i);  // tells the copies apart
    }
    std::vector<EngineMove> got = in;
    const int left = RemoveDuplicateMoves(table, got.data(), n);
    const std::vector<EngineMove> want = NaiveUnique(in);
    ASSERT_EQ(left, static_cast<int>(want.size())) << "round " << round;
    for (int i = 0; i < left; ++i) EXPECT_EQ(got[i].my_number, want[i].my_number) << "round " << round;
  }
  // A null list is answered with 0 even though the count says 3.
  EXPECT_EQ(RemoveDuplicateMoves(table, nullptr, 3), 0);
}

}  // namespace
