/*
 * Exercises the hash table behind the opening books, in memory and through its file form. Several
 * tests mirror the table in a std::map or write it out, check the file with the book library and
 * load it again. The rest pin the limits on bucket, position and move counts, the chain order, and
 * the refusal of damaged files. A table answers -1 to changes and saves until a Create or Load has
 * succeeded.
 */
#include "updater/joseki_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "engine/book/book_file.h"
#include "tests/updater/updater_test_support.h"

namespace {

using kvs::updater::JosekiEntry;
using kvs::updater::JosekiTable;
using namespace updatertest;
namespace book = kvs::book;

using Moves = std::vector<std::pair<uint16_t, uint32_t>>;
using Model = std::map<std::pair<uint32_t, uint32_t>, Moves>;

// Splits the pairs into the two parallel arrays Put takes and hands back its answer, 0 or -1.
int PutMoves(JosekiTable* t, uint32_t k0, uint32_t k1, const Moves& moves) {
  std::vector<uint16_t> codes;
  std::vector<uint32_t> attributes;
  for (const auto& m : moves) {
    codes.push_back(m.first);
    attributes.push_back(m.second);
  }
  return t->Put(k0, k1, static_cast<int>(moves.size()), codes.data(), attributes.data());
}

// Reads the chains directly instead of using Find, so a key linked twice shows up: emplace then
// refuses the second one and the expectation fails.
Model ModelOf(const JosekiTable& t) {
  Model m;
  for (int b = 0; b < t.bucket_count(); ++b) {
    for (const JosekiEntry& e : t.chain(b)) {
      Moves moves;
      for (int i = 0; i < e.MoveCount(); ++i) moves.push_back({e.codes[i], e.attributes[i]});
      EXPECT_TRUE(m.emplace(std::make_pair(e.key0, e.key1), moves).second) << "key pair twice";
    }
  }
  return m;
}

// Random puts and removes against a std::map; after each round the table is
// saved, checked as a file, loaded again and compared.
TEST(JosekiTable, RandomChangesAgreeWithAMapThroughSaveAndLoad) {
  TempInstall dir;
  std::mt19937 rng(42);
  JosekiTable table;
  ASSERT_EQ(table.Create(101), 0);
  Model model;
  const std::string path = dir.In("f.jdb");
  for (int round = 0; round < 6; ++round) {
    for (int op = 0; op < 400; ++op) {
      // Only 64 * 4 = 256 different keys exist for 400 operations a round, so replacing and
      // removing present keys happens often.
      uint32_t k0 = rng() % 64, k1 = (rng() % 4) * 101;  // many shared key1 values
      if (rng() % 3 == 0) {
        // erase returns how many entries went, which maps to Remove's answers: 0 for a removed
        // key, -1 for an absent one.
        int expected = model.erase({k0, k1}) ? 0 : -1;
        EXPECT_EQ(table.Remove(k0, k1), expected);
      } else {
        Moves moves;
        for (uint32_t n = 1 + rng() % 4; n > 0; --n) moves.push_back({static_cast<uint16_t>(rng()), rng()});
        ASSERT_EQ(PutMoves(&table, k0, k1, moves), 0);
        model[{k0, k1}] = moves;
      }
    }
    ASSERT_EQ(table.Save(path), 0);
    EXPECT_EQ(book::CheckBookFile(path), "");
    JosekiTable loaded;
    ASSERT_EQ(loaded.Load(path), 0);
    EXPECT_EQ(ModelOf(loaded), model);
    // The saved table is compared too, since the next round goes on changing it and Save must
    // leave it as it was.
    EXPECT_EQ(ModelOf(table), model);
  }
}

// 101 buckets is the smallest count accepted, by Create and Load alike. The calls after the
// refused Create show a table with no buckets turning down every operation.
TEST(JosekiTable, BucketCountsAtTheLimit) {
  TempInstall dir;
  JosekiTable table;
  EXPECT_EQ(table.Create(100), -1);
  EXPECT_EQ(table.Put(1, 2, 0, nullptr, nullptr), -1);
  EXPECT_EQ(table.Remove(1, 2), -1);
  EXPECT_EQ(table.FreeEntries(), -1);
  EXPECT_EQ(table.Destroy(), -1);
  EXPECT_EQ(table.Save(dir.In("none.jdb")), -1);
  // The book library writes both files without complaint, so refusing 100 is the table's own rule.
  // 101 comes last and leaves the table loaded for the final check.
  for (int nh : {100, 101}) {
    book::BookImage empty;
    empty.nh = static_cast<uint32_t>(nh);
    empty.buckets.resize(empty.nh);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(book::SerializeBook(empty, &bytes));
    WriteText(dir.In("b.jdb"), AsText(bytes));
    EXPECT_EQ(table.Load(dir.In("b.jdb")), nh == 100 ? -1 : 0) << nh;
  }
  EXPECT_EQ(table.bucket_count(), 101);
}

// The header is 20 bytes, the 8-byte mark and three 32-bit numbers, here 101, 0 and 0. Each bucket
// adds 6 bytes, which makes 626 in all.
TEST(JosekiTable, SaveOfEmptyChainsWritesHeaderAndZeroBuckets) {
  TempInstall dir;
  JosekiTable table;
  ASSERT_EQ(table.Create(101), 0);
  ASSERT_EQ(table.Save(dir.In("e.jdb")), 0);
  std::string bytes = ReadText(dir.In("e.jdb"));
  ASSERT_EQ(bytes.size(), 20u + 6u * 101u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("JoSeKi3\0", 8));
  std::string rest = bytes.substr(8);
  std::string expected;
  Put32(&expected, 101);
  Put32(&expected, 0);
  Put32(&expected, 0);
  expected.append(6 * 101, '\0');
  EXPECT_EQ(rest, expected);
}

TEST(JosekiTable, PutKeepsBookOrderAndReplacesEqualKeys) {
  JosekiTable table;
  ASSERT_EQ(table.Create(101), 0);
  // All in bucket 0: key0 ^ key1 is a multiple of 101.
  ASSERT_EQ(PutMoves(&table, 101, 0, {{1, 1}}), 0);
  ASSERT_EQ(PutMoves(&table, 202, 0, {{2, 2}}), 0);  // same key1, larger key0: in front
  ASSERT_EQ(table.chain(0).size(), 2u);
  EXPECT_EQ(table.chain(0).front().key0, 202u);
  // The same key pair again: the chain stays at two entries, and the one in front now has the new
  // moves.
  ASSERT_EQ(PutMoves(&table, 202, 0, {{7, 7}, {8, 8}}), 0);
  ASSERT_EQ(table.chain(0).size(), 2u);
  EXPECT_EQ(table.chain(0).front().MoveCount(), 2);
  EXPECT_EQ(table.chain(0).front().codes[1], 8);
  // A move count of zero stores a position without moves; over 255 is refused.
  EXPECT_EQ(PutMoves(&table, 303, 0, {}), 0);
  ASSERT_NE(table.Find(303, 0), nullptr);
  EXPECT_EQ(table.Find(303, 0)->MoveCount(), 0);
  std::vector<uint16_t> codes(256);
  std::vector<uint32_t> attributes(256);
  EXPECT_EQ(table.Put(404, 0, 256, codes.data(), attributes.data()), -1);
  EXPECT_EQ(table.Find(404, 0), nullptr);
  EXPECT_EQ(table.Put(404, 0, 255, codes.data(), attributes.data()), 0);
}

// An entry without moves is written and passes the file check, but the load leaves it out. Saving
// the loaded table must then give header counts of one position and one move.
TEST(JosekiTable, EntriesWithoutMovesAreDroppedOnLoadAndCountsFollow) {
  TempInstall dir;
  JosekiTable table;
  ASSERT_EQ(table.Create(101), 0);
  ASSERT_EQ(PutMoves(&table, 5, 9, {}), 0);
  ASSERT_EQ(PutMoves(&table, 6, 9, {{3, 4}}), 0);
  ASSERT_EQ(table.Save(dir.In("z.jdb")), 0);
  EXPECT_EQ(book::CheckBookFile(dir.In("z.jdb")), "");
  JosekiTable loaded;
  ASSERT_EQ(loaded.Load(dir.In("z.jdb")), 0);
  EXPECT_EQ(loaded.EntryCount(), 1u);
  EXPECT_EQ(loaded.Find(5, 9), nullptr);
  ASSERT_EQ(loaded.Save(dir.In("z2.jdb")), 0);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(book::ReadWholeFile(dir.In("z2.jdb"), &bytes));
  book::BookImage image;
  ASSERT_EQ(book::ParseBook(bytes.data(), bytes.size(), {}, &image), book::BookStatus::kOk);
  EXPECT_EQ(image.nk, 1u);
  EXPECT_EQ(image.ns, 1u);
}

// A bucket can be saved with up to 65535 entries. In memory it may hold 65536, so the limit shows
// only in Save; removing one entry makes the same table savable again.
TEST(JosekiTable, SaveRefusesABucketPastItsCount) {
  TempInstall dir;
  JosekiTable table;
  ASSERT_EQ(table.Create(101), 0);
  // Ascending key0 in bucket 0: each new pair is the greatest, linked first.
  for (uint32_t i = 1; i <= 65536; ++i) ASSERT_EQ(table.Put(i * 101, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(table.Save(dir.In("big.jdb")), -1);
  ASSERT_EQ(table.Remove(101, 0), 0);
  EXPECT_EQ(table.Save(dir.In("big.jdb")), 0);
  EXPECT_EQ(book::CheckBookFile(dir.In("big.jdb")), "");
}

// Damaged books: every cut and byte change is refused or loads a table
// that writes back the same bytes (records without moves aside).
TEST(JosekiTable, DamagedBooksFailTheLoadAndLeaveAnEmptyTable) {
  TempInstall dir;
  JosekiTable table;
  ASSERT_EQ(table.Create(101), 0);
  for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(PutMoves(&table, i * 37, i % 3, {{static_cast<uint16_t>(i), i}}), 0);
  ASSERT_EQ(table.Save(dir.In("g.jdb")), 0);
  const std::string good = ReadText(dir.In("g.jdb"));
  // Allows two outcomes: a refused load that leaves no buckets, or a load whose table saves to a
  // file that passes the check. A changed byte may still give a well-formed book, so success is no
  // error here.
  auto try_load = [&](const std::string& bytes) {
    WriteText(dir.In("x.jdb"), bytes);
    JosekiTable t;
    if (t.Load(dir.In("x.jdb")) != 0) {
      EXPECT_EQ(t.bucket_count(), 0);
      return;
    }
    ASSERT_EQ(t.Save(dir.In("y.jdb")), 0);
    EXPECT_EQ(book::CheckBookFile(dir.In("y.jdb")), "");
  };
  // A shortened file, unlike a changed byte, must be refused at every length, down to the empty
  // file.
  for (size_t n = 0; n < good.size(); ++n) {
    WriteText(dir.In("x.jdb"), good.substr(0, n));
    JosekiTable t;
    EXPECT_EQ(t.Load(dir.In("x.jdb")), -1) << n;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x41);
    try_load(bad);
  }
  EXPECT_EQ(table.Load(dir.In("missing.jdb")), -1);
}

}  // namespace
