// The opening-book file ("JoSeKi3", and "JoSeKi2" for reading only).
//
// Layout, little-endian: magic (8 bytes, NUL included), nh, nk, ns (u32; u16
// in version 2), nh bucket entries {start u32 (u16 in version 2), count u16},
// then nk records bucket by bucket: key0 u32, key1 u32, n u8, n x {code u16,
// attribute u32}. A record lies in bucket (key0 ^ key1) % nh; within a bucket
// the records run in (key1, key0) descending order, no pair twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kvs::book {

inline constexpr char kMagic3[8] = {'J', 'o', 'S', 'e', 'K', 'i', '3', '\0'};
inline constexpr char kMagic2[8] = {'J', 'o', 'S', 'e', 'K', 'i', '2', '\0'};
inline constexpr size_t kMagicSize = 8;
inline constexpr size_t kHeaderSize3 = 20;      // magic + three u32
inline constexpr size_t kHeaderSize2 = 14;      // magic + three u16
inline constexpr size_t kBucketEntrySize3 = 6;  // u32 start, u16 count
inline constexpr size_t kBucketEntrySize2 = 4;  // u16 start, u16 count
inline constexpr size_t kRecordHeadSize = 9;    // key0, key1, n
inline constexpr size_t kMoveSize = 6;          // code u16, attribute u32
inline constexpr unsigned kMaxMoves = 255;      // n is one byte
inline constexpr unsigned kMaxBucketRecords = 65535;  // count is a u16

// Little-endian integers, byte by byte. The readers answer false at the end
// of the stream or on a read error; the writers false when a byte fails.
bool ReadLE16(std::FILE* f, uint16_t* value);
bool ReadLE32(std::FILE* f, uint32_t* value);
bool WriteLE16(std::FILE* f, uint16_t value);
bool WriteLE32(std::FILE* f, uint32_t value);

// The same on memory.
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutLE16(std::vector<uint8_t>* out, uint16_t value);
void PutLE32(std::vector<uint8_t>* out, uint32_t value);

// The bucket of a key pair; nh must not be 0.
inline uint32_t BucketOf(uint32_t key0, uint32_t key1, uint32_t nh) { return (key0 ^ key1) % nh; }

// Book order of two key pairs: negative when (a0, a1) comes before (b0, b1),
// that is when (a1, a0) is greater, compared unsigned with key1 first; 0 when
// equal; positive when it comes after.
inline int CompareBookOrder(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1) {
  if (a1 != b1) return a1 > b1 ? -1 : 1;
  if (a0 != b0) return a0 > b0 ? -1 : 1;
  return 0;
}

struct BucketEntry {
  uint32_t start = 0;  // records in all earlier buckets
  uint32_t count = 0;  // records in this bucket
};

struct BookRecord {
  uint32_t key0 = 0;
  uint32_t key1 = 0;
  uint32_t first = 0;  // index of the first move in codes / attributes
  uint32_t count = 0;  // number of moves, 0..255
};

// A book file in memory: the header values as stored, the bucket table as
// stored and the records in file order with their moves in two flat arrays.
struct BookImage {
  int version = 3;
  uint32_t nh = 0;
  uint32_t nk = 0;  // as declared by the header
  uint32_t ns = 0;  // as declared by the header
  std::vector<BucketEntry> buckets;
  std::vector<BookRecord> records;
  std::vector<uint16_t> codes;
  std::vector<uint32_t> attributes;
  bool cut_short = false;  // the data ended before the declared records
};

enum class BookStatus {
  kOk = 0,
  kNotBook,      // short header or wrong magic
  kDamaged,      // counts, ranges or invariants broken, or the file cut short
  kNoMemory,
};

// Strict reading (the updater): version 3 only, the whole file exactly as
// long as its header and records say, every invariant kept.
// Lenient reading (the engine): versions 2 and 3; a file that ends before its
// declared records keeps the whole records read so far (cut_short set), and
// bytes after them are ignored. Bucket ranges are still checked against the
// declared record count, and the moves against ns.
// Neither reads out of bounds nor allocates more than the data can hold.
struct ReadOptions {
  bool lenient = false;
};
BookStatus ParseBook(const uint8_t* data, size_t size, const ReadOptions& options, BookImage* out);

// The invariants of a version-3 image: nh > 0, starts the running sums of the
// counts, counts summing to the records, ns the number of moves, each record
// in its bucket, strict (key1, key0) descending order in each bucket, moves
// laid out in record order without gaps, no count above its field's range.
// Answers an empty text when all hold, else what is broken.
std::string CheckBook(const BookImage& image);

// Reads, parses strictly and checks a whole file. Empty text when it is a
// sound version-3 book.
std::string CheckBookFile(const std::string& path);

// The bytes of a version-3 file for a sound image (CheckBook first); false
// when the image breaks an invariant.
bool SerializeBook(const BookImage& image, std::vector<uint8_t>* out, std::string* why = nullptr);

// Reads a whole file into memory; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out);

// One position's moves, to be laid out into an image.
struct BookEntry {
  uint32_t key0 = 0;
  uint32_t key1 = 0;
  std::vector<uint16_t> codes;
  std::vector<uint32_t> attributes;
};

// A sound version-3 image of the entries in nh buckets: records by bucket,
// then (key1, key0) descending. False (with the reason) when nh is 0, two
// entries share a key pair, an entry has more than 255 moves or its two move
// arrays differ in length, or a bucket would hold more than its count says.
bool BuildBookImage(const std::vector<BookEntry>& entries, uint32_t nh, BookImage* out,
                    std::string* why = nullptr);

// A book move (16 bits): bits 0..12 from + 90 * to, where a board move's
// from is 10 * (rank - 1) + (file - 1) and a drop's 10 * (kind - 1) + 9, and
// to is 9 * (rank - 1) + (file - 1); bit 13 promotion; bits 14..15 the
// move's level 0..3. Squares are those of the side to move's view (for the
// second player the board turned by 180 degrees).
struct BookMove {
  int from_file = 0;  // 1..9; 0 a drop
  int from_rank = 0;  // 1..9; for a drop the kind 1..7
  int to_file = 0;
  int to_rank = 0;
  int promote = 0;
  int level = 0;
  bool operator==(const BookMove&) const = default;
};
// False when a field is out of its range (a drop promoting included).
bool EncodeBookMove(const BookMove& move, uint16_t* code);
BookMove DecodeBookMove(uint16_t code);

}  // namespace kvs::book
