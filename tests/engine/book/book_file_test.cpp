/*
 * Tests reading, writing, checking and building of book files, and the packing of moves into
 * 16-bit codes. ImageOf lays out an image without the library's builder and PositionsOf turns one
 * back into a map, so a round trip can be compared by content as well as by bytes. The strict
 * reader is held to accept just what the writer would produce, the lenient one to keep its ranges
 * inside the data it read. Random data comes from generators with fixed seeds, so a failure
 * repeats.
 */
#include "engine/book/book_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace kvs::book;

// A move code with its attribute. The defaulted comparison is what lets whole Positions maps be
// compared with EXPECT_EQ.
struct Move {
  uint16_t code;
  uint32_t attribute;
  bool operator==(const Move&) const = default;
};
using Positions = std::map<std::pair<uint32_t, uint32_t>, std::vector<Move>>;

// A sound image of the positions, built from scratch: records sorted by
// bucket, then by (key1, key0) descending.
BookImage ImageOf(const Positions& positions, uint32_t nh) {
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  for (const auto& p : positions) keys.push_back(p.first);
  // The map yields keys in ascending order, which is not the file's. The bucket depends on nh, so
  // the same positions come out in another order for another bucket count.
  std::sort(keys.begin(), keys.end(), [nh](const auto& a, const auto& b) {
    uint32_t ba = BucketOf(a.first, a.second, nh), bb = BucketOf(b.first, b.second, nh);
    if (ba != bb) return ba < bb;
    return CompareBookOrder(a.first, a.second, b.first, b.second) < 0;
  });
  BookImage image;
  image.nh = nh;
  image.buckets.resize(nh);
  for (const auto& k : keys) {
    const auto& moves = positions.at(k);
    image.buckets[BucketOf(k.first, k.second, nh)].count++;
    // The record's first move is the number of codes so far, so it must be taken before its own
    // moves are appended. A position without moves gets a count of 0 and shares its index with the
    // next record.
    image.records.push_back({k.first, k.second, static_cast<uint32_t>(image.codes.size()),
                             static_cast<uint32_t>(moves.size())});
    for (const Move& m : moves) {
      image.codes.push_back(m.code);
      image.attributes.push_back(m.attribute);
    }
  }
  // Starts are the running sum of the counts, possible once all records are placed: counts 2, 0, 3
  // give starts 0, 2, 2.
  uint32_t start = 0;
  for (BucketEntry& b : image.buckets) {
    b.start = start;
    start += b.count;
  }
  image.nk = static_cast<uint32_t>(image.records.size());
  image.ns = static_cast<uint32_t>(image.codes.size());
  return image;
}

// The positions an image holds, read record by record.
Positions PositionsOf(const BookImage& image) {
  Positions out;
  for (const BookRecord& r : image.records) {
    // The lookup creates the entry even when the record has no moves, so empty positions survive
    // the round trip.
    auto& moves = out[{r.key0, r.key1}];
    for (uint32_t i = 0; i < r.count; ++i) {
      moves.push_back({image.codes[r.first + i], image.attributes[r.first + i]});
    }
  }
  return out;
}

// Makes exactly count distinct positions. The key1 values are seven multiples of 0x40000001 cut to
// 32 bits, some above 0x7FFFFFFF, so a signed comparison of keys would show up as a wrong order.
Positions RandomPositions(std::mt19937& rng, int count, bool allow_empty) {
  Positions p;
  // Counts the map's size and not the rounds, since a repeated key overwrites an entry and adds
  // none.
  while (static_cast<int>(p.size()) < count) {
    // Few distinct key1 values so that many records share key1.
    std::pair<uint32_t, uint32_t> key{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng() % 7) * 0x40000001u};
    // Gives 0 to 5 moves when empty positions are allowed, otherwise 1 to 6.
    int n = static_cast<int>(rng() % 6) + (allow_empty ? 0 : 1);
    std::vector<Move> moves;
    for (int i = 0; i < n; ++i) moves.push_back({static_cast<uint16_t>(rng()), static_cast<uint32_t>(rng())});
    p[key] = moves;
  }
  return p;
}

std::vector<uint8_t> Bytes(const BookImage& image) {
  std::vector<uint8_t> out;
  std::string why;
  // An ASSERT cannot stand in a function that returns a value, so a failure is recorded here and
  // the test goes on.
  EXPECT_TRUE(SerializeBook(image, &out, &why)) << why;
  return out;
}

TEST(BookFile, WriteThenReadGivesTheSamePositionsAndBytes) {
  std::mt19937 rng(7);
  // One bucket puts all 300 records into a single ordered run; 257 spreads them thinly. The
  // generator runs on, so each round has other positions.
  for (uint32_t nh : {1u, 3u, 101u, 257u}) {
    Positions positions = RandomPositions(rng, 300, true);
    std::vector<uint8_t> bytes = Bytes(ImageOf(positions, nh));
    BookImage read;
    ASSERT_EQ(ParseBook(bytes.data(), bytes.size(), ReadOptions{}, &read), BookStatus::kOk);
    EXPECT_EQ(CheckBook(read), "");
    EXPECT_EQ(PositionsOf(read), positions);
    // Equal bytes show that the reader loses nothing the writer needs and that a position set has
    // one layout per bucket count.
    std::vector<uint8_t> again = Bytes(read);
    EXPECT_EQ(again, bytes);
  }
}

TEST(BookFile, HeaderAndLittleEndianLayout) {
  Positions p{{{0x01020304u, 0x0A0B0C0Du}, {{0x1234, 0xCAFEBABEu}}}};
  // The keys xor to 0x0B090F09, which is odd, so with two buckets the record belongs to bucket 1.
  // A record is key0, key1, a one-byte count, then code and attribute for each move.
  std::vector<uint8_t> bytes = Bytes(ImageOf(p, 2));
  const std::vector<uint8_t> expected = {
      'J', 'o', 'S', 'e', 'K', 'i', '3', 0,  // magic
      2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,    // nh nk ns
      0, 0, 0, 0, 0, 0,                      // bucket 0: start 0, count 0 (key xor is odd)
      0, 0, 0, 0, 1, 0,                      // bucket 1: start 0, count 1
      4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 1, 0x34, 0x12, 0xBE, 0xBA, 0xFE, 0xCA};
  EXPECT_EQ(bytes, expected);
}

TEST(BookFile, BrokenInvariantsAreNamedAndNotWritten) {
  std::mt19937 rng(3);
  BookImage good = ImageOf(RandomPositions(rng, 60, false), 5);
  ASSERT_EQ(CheckBook(good), "");
  using Breaker = void (*)(BookImage*);
  // Each entry upsets one rule of a sound image. Moving one from bucket 1's count to bucket 0's
  // keeps the total right, so a check of the sum alone would miss it.
  const Breaker breakers[] = {
      [](BookImage* b) { std::swap(b->records[0].key0, b->records[1].key0); },
      [](BookImage* b) { b->buckets[1].start++; },
      [](BookImage* b) { b->buckets[0].count++; b->buckets[1].count--; },
      [](BookImage* b) { b->ns++; },
      [](BookImage* b) { b->nh = 0; },
      [](BookImage* b) { b->records[2].first++; },
  };
  for (Breaker breaker : breakers) {
    // A fresh copy each time, so that one fault cannot hide behind another.
    BookImage bad = good;
    breaker(&bad);
    std::vector<uint8_t> out;
    EXPECT_NE(CheckBook(bad), "");
    EXPECT_FALSE(SerializeBook(bad, &out));
  }
  // A repeated key pair in one bucket.
  BookImage twice = good;
  // Points into twice.buckets, which must not be resized while it is used. With 60 records in 5
  // buckets, at least one bucket holds 12 or more.
  const BucketEntry* full = nullptr;
  for (const BucketEntry& b : twice.buckets) {
    if (b.count >= 2) full = &b;
  }
  ASSERT_NE(full, nullptr);
  // Neighbours with equal keys are not in descending order but not reversed either, so the check
  // has to demand a strict order.
  twice.records[full->start + 1].key0 = twice.records[full->start].key0;
  twice.records[full->start + 1].key1 = twice.records[full->start].key1;
  EXPECT_NE(CheckBook(twice), "");
}

// Every prefix and single-byte change of a sound file: the strict reader
// either refuses it or hands out a sound image whose bytes are the input;
// the lenient reader keeps every range inside what it read.
TEST(BookFile, CutAndGarbledFilesAreRefusedOrReadSoundly) {
  std::mt19937 rng(11);
  std::vector<uint8_t> bytes = Bytes(ImageOf(RandomPositions(rng, 12, true), 3));
  // Returns nothing, so ASSERT may be used inside; a failure leaves this lambda and the loops
  // below continue.
  auto check = [](const std::vector<uint8_t>& data) {
    BookImage strict;
    if (ParseBook(data.data(), data.size(), ReadOptions{}, &strict) == BookStatus::kOk) {
      EXPECT_EQ(CheckBook(strict), "");
      std::vector<uint8_t> again;
      ASSERT_TRUE(SerializeBook(strict, &again));
      // A changed attribute byte can still make a sound file, so acceptance is allowed, but then
      // the image must write back exactly the changed input.
      EXPECT_EQ(again, data);
    } else {
      EXPECT_TRUE(strict.records.empty());
    }
    BookImage lenient;
    if (ParseBook(data.data(), data.size(), ReadOptions{true}, &lenient) == BookStatus::kOk) {
      ASSERT_EQ(lenient.buckets.size(), lenient.nh);
      EXPECT_GT(lenient.nh, 0u);
      // Each record takes at least its head in the file, so the storage reserved may not exceed
      // what the file's size could hold, whatever count the header claims.
      EXPECT_LE(lenient.records.capacity(), data.size() / kRecordHeadSize);
      for (const BucketEntry& b : lenient.buckets) {
        // Added in 64 bits, because a start near the top of 32 bits plus a count would wrap to a
        // small number and pass.
        EXPECT_LE(uint64_t{b.start} + b.count, lenient.records.size());
      }
      for (const BookRecord& r : lenient.records) {
        EXPECT_LE(uint64_t{r.first} + r.count, lenient.codes.size());
      }
      EXPECT_LE(lenient.codes.size(), lenient.ns);
    }
  };
  // Begins with the empty prefix, where data() may be null and the size is 0. The whole file is
  // left out, as the strict reader must refuse every shorter one.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    BookImage strict;
    EXPECT_NE(ParseBook(cut.data(), cut.size(), ReadOptions{}, &strict), BookStatus::kOk) << n;
    check(cut);
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Flips the lowest bit, the highest bit, and all bits of each byte in turn.
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::vector<uint8_t> garbled = bytes;
      garbled[i] ^= flip;
      check(garbled);
    }
  }
}

TEST(BookFile, HugeCountsInAShortFileAllocateNothingLarge) {
  std::vector<uint8_t> bytes = {'J', 'o', 'S', 'e', 'K', 'i', '3', 0};
  // One bucket, then 0xFFFFFFF0 records and as many moves, though the file ends after the bucket
  // entry. Reserving by the header would take about 8 GiB for the codes alone.
  for (uint32_t v : {1u, 0xFFFFFFF0u, 0xFFFFFFF0u}) PutLE32(&bytes, v);
  PutLE32(&bytes, 0);  // bucket 0 start
  PutLE16(&bytes, 0);  // and count
  BookImage image;
  EXPECT_EQ(ParseBook(bytes.data(), bytes.size(), ReadOptions{}, &image), BookStatus::kDamaged);
  ASSERT_EQ(ParseBook(bytes.data(), bytes.size(), ReadOptions{true}, &image), BookStatus::kOk);
  EXPECT_TRUE(image.records.empty());
  EXPECT_TRUE(image.cut_short);
  // Zero capacity, not just zero size, proves that no storage was set aside for the claimed moves.
  EXPECT_EQ(image.codes.capacity(), 0u);

  std::vector<uint8_t> buckets = {'J', 'o', 'S', 'e', 'K', 'i', '3', 0};
  for (uint32_t v : {0xFFFFFFFFu, 0u, 0u}) PutLE32(&buckets, v);
  // Here the bucket table itself is missing, and without it even the lenient reader has nothing to
  // keep.
  EXPECT_EQ(ParseBook(buckets.data(), buckets.size(), ReadOptions{true}, &image), BookStatus::kDamaged);
}

TEST(BookFile, VersionTwoReadsLikeVersionThreeOnlyWhenLenient) {
  std::mt19937 rng(5);
  Positions positions = RandomPositions(rng, 40, false);
  BookImage image = ImageOf(positions, 7);
  std::vector<uint8_t> v3 = Bytes(image);
  // Version 2 is put together by hand: its own magic, then counts and bucket starts in 16 bits.
  // The narrowing loses nothing, as 40 positions hold at most 240 moves.
  std::vector<uint8_t> v2(kMagic2, kMagic2 + kMagicSize);
  PutLE16(&v2, static_cast<uint16_t>(image.nh));
  PutLE16(&v2, static_cast<uint16_t>(image.nk));
  PutLE16(&v2, static_cast<uint16_t>(image.ns));
  for (const BucketEntry& b : image.buckets) {
    PutLE16(&v2, static_cast<uint16_t>(b.start));
    PutLE16(&v2, static_cast<uint16_t>(b.count));
  }
  // From the first record on both versions have the same bytes, so the tail is copied from behind
  // version 3's header and bucket table.
  v2.insert(v2.end(), v3.begin() + static_cast<long>(kHeaderSize3 + kBucketEntrySize3 * image.nh), v3.end());

  BookImage a, b;
  ASSERT_EQ(ParseBook(v3.data(), v3.size(), ReadOptions{true}, &a), BookStatus::kOk);
  ASSERT_EQ(ParseBook(v2.data(), v2.size(), ReadOptions{true}, &b), BookStatus::kOk);
  EXPECT_EQ(b.version, 2);
  EXPECT_EQ(PositionsOf(a), PositionsOf(b));
  EXPECT_EQ(CheckBook(b), "");
  // The strict reader does not know the older magic, so the answer is kNotBook and not kDamaged.
  EXPECT_EQ(ParseBook(v2.data(), v2.size(), ReadOptions{}, &b), BookStatus::kNotBook);
}

TEST(BookFile, LenientReadKeepsWholeRecordsOfACutFile) {
  Positions positions;
  // The keys are 2, 4, 6, 8 and 10. In descending order the record with 10 comes first, which the
  // check of records[0] relies on.
  for (uint32_t i = 1; i <= 5; ++i) positions[{i * 2, 0}] = {{static_cast<uint16_t>(i), i}};
  BookImage image = ImageOf(positions, 1);  // one bucket, order descending
  std::vector<uint8_t> bytes = Bytes(image);
  // Cut in the middle of the fourth record.
  size_t cut = kHeaderSize3 + kBucketEntrySize3 + 3 * (kRecordHeadSize + kMoveSize) + 5;
  BookImage read;
  ASSERT_EQ(ParseBook(bytes.data(), cut, ReadOptions{true}, &read), BookStatus::kOk);
  EXPECT_TRUE(read.cut_short);
  ASSERT_EQ(read.records.size(), 3u);
  EXPECT_EQ(read.records[0].key0, 10u);
  // The file says 5; the count is lowered to the records kept, so that the bucket's range stays
  // inside them.
  EXPECT_EQ(read.buckets[0].count, 3u);
}

TEST(BookFile, StreamIntegersRoundTripAndStopAtTheEnd) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(WriteLE16(f, 0xBEEF));
  ASSERT_TRUE(WriteLE32(f, 0x89ABCDEFu));
  ASSERT_TRUE(WriteLE16(f, 0x0102));
  // C requires a repositioning between writing and reading on one stream, besides the need to
  // start at the front.
  std::rewind(f);
  unsigned char raw[8];
  ASSERT_EQ(std::fread(raw, 1, 8, f), 8u);
  // The eight bytes are EF BE, EF CD AB 89, 02 01: the lowest byte comes first in each integer,
  // whatever the machine's own order.
  EXPECT_EQ(raw[0], 0xEF);
  EXPECT_EQ(raw[2], 0xEF);
  EXPECT_EQ(raw[5], 0x89);
  std::rewind(f);
  uint16_t a = 0;
  uint32_t b = 0;
  EXPECT_TRUE(ReadLE16(f, &a));
  EXPECT_TRUE(ReadLE32(f, &b));
  EXPECT_EQ(a, 0xBEEF);
  EXPECT_EQ(b, 0x89ABCDEFu);
  EXPECT_FALSE(ReadLE32(f, &b));  // two bytes left
  // A read that fails part way must leave the earlier value in place.
  EXPECT_EQ(b, 0x89ABCDEFu);
  std::fclose(f);
}

}  // namespace

namespace {

using namespace kvs::book;

TEST(BookFile, MoveCodesRoundTripAndRefuseWhatTheyCannotHold) {
  int coded = 0;
  for (int ff = 0; ff <= 9; ++ff) {
    for (int fr = 1; fr <= 9; ++fr) {
      if (ff == 0 && fr > 7) continue;
      // Steps of 7 reach 12 of the 81 squares, in all files and ranks; 77, for example, is file 6,
      // rank 9.
      for (int to = 0; to < 81; to += 7) {
        for (int promote = 0; promote <= (ff == 0 ? 0 : 1); ++promote) {
          for (int level = 0; level <= 3; ++level) {
            const BookMove m{ff, fr, to % 9 + 1, to / 9 + 1, promote, level};
            uint16_t code = 0;
            ASSERT_TRUE(EncodeBookMove(m, &code));
            EXPECT_EQ(DecodeBookMove(code), m);
            ++coded;
          }
        }
      }
    }
  }
  // The loops make 7 * 12 * 4 codes for from_file 0 and 81 * 12 * 2 * 4 for the rest, 8112
  // together. The bound catches loops that skip most cases.
  EXPECT_GT(coded, 5000);
  uint16_t code = 0;
  // 7g7f at level 1: from 66, to 51.
  ASSERT_TRUE(EncodeBookMove(BookMove{7, 7, 7, 6, 0, 1}, &code));
  // 90 * 51 + 66 is 4656, or 0x1230; with level 1 as 0x4000 the code is 0x5230. Destination 51 is
  // file 51 % 9 + 1 = 7 and rank 51 / 9 + 1 = 6.
  EXPECT_EQ(code, 0x4000 | (66 + 90 * 51));
  // Each move breaks one limit: with from_file 0, a from_rank above 7 or a promotion; then
  // from_file 10, from_rank 0, to_file 0, to_rank 10 and level 4.
  const BookMove bad[] = {{0, 8, 5, 5, 0, 0}, {0, 1, 5, 5, 1, 0}, {10, 1, 5, 5, 0, 0},
                          {5, 0, 5, 5, 0, 0}, {5, 5, 0, 5, 0, 0}, {5, 5, 5, 10, 0, 0}, {5, 5, 5, 4, 0, 4}};
  for (const BookMove& m : bad) EXPECT_FALSE(EncodeBookMove(m, &code)) << m.from_file << m.from_rank;
}

TEST(BookFile, BuildImageOrdersBucketsAndRefusesRepeatedKeys) {
  std::vector<BookEntry> entries;
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    BookEntry e{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng() % 50), {}, {}};
    // Positions get 0 to 3 moves in turn, so every fourth entry has none.
    for (int m = 0; m < i % 4; ++m) {
      e.codes.push_back(static_cast<uint16_t>(i + m));
      e.attributes.push_back(static_cast<uint32_t>(m));
    }
    entries.push_back(e);
  }
  BookImage image;
  std::string why;
  ASSERT_TRUE(BuildBookImage(entries, 17, &image, &why)) << why;
  EXPECT_EQ(CheckBook(image), "");
  EXPECT_EQ(image.nk, 300u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(SerializeBook(image, &bytes));
  BookImage back;
  ASSERT_EQ(ParseBook(bytes.data(), bytes.size(), ReadOptions{}, &back), BookStatus::kOk);
  for (const BookEntry& e : entries) {
    // Looks the key up as a user of the file would: the bucket from the hash, then a scan of its
    // records.
    const BucketEntry& b = back.buckets[BucketOf(e.key0, e.key1, back.nh)];
    bool found = false;
    for (uint32_t i = 0; i < b.count && !found; ++i) {
      const BookRecord& r = back.records[b.start + i];
      if (r.key0 != e.key0 || r.key1 != e.key1) continue;
      found = true;
      // Must stop on a mismatch, since the next line indexes e.codes by the record's count.
      ASSERT_EQ(r.count, e.codes.size());
      for (uint32_t m = 0; m < r.count; ++m) EXPECT_EQ(back.codes[r.first + m], e.codes[m]);
    }
    EXPECT_TRUE(found);
  }
  // An exact copy, moves included, is refused as well: the key pair alone decides.
  entries.push_back(entries[3]);
  EXPECT_FALSE(BuildBookImage(entries, 17, &image, &why));
  EXPECT_EQ(why, "a key pair stands twice");
  // Takes the copy out again, so that the next refusal comes from the bucket count of 0.
  entries.pop_back();
  EXPECT_FALSE(BuildBookImage(entries, 0, &image, &why));
  // Entry 0 has no codes, so one attribute makes its two lists differ in length.
  entries[0].attributes.push_back(1);
  EXPECT_FALSE(BuildBookImage(entries, 17, &image, &why));
}

}  // namespace
