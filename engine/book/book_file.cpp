/*
 * Converts opening books between file bytes, a flat in-memory image and lists of entries. Reading
 * runs from ReadWholeFile through ParseBook to a BookImage; writing runs from BuildBookImage
 * through SerializeBook to bytes. CheckBook is the common gate: strict parsing, building and
 * serializing all end in or start with it, so a new invariant belongs there. Lenient parsing
 * bypasses it and relies on its own bounds checks. Failures come back as a status, a false or a
 * reason text.
 */
#include "engine/book/book_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace kvs::book {

// On failure *value is left alone, but a byte already taken from the stream stays consumed.
bool ReadLE16(std::FILE* f, uint16_t* value) {
  int b0 = std::fgetc(f);
  if (b0 == EOF) return false;
  int b1 = std::fgetc(f);
  if (b1 == EOF) return false;
  *value = static_cast<uint16_t>(b0 | (b1 << 8));
  return true;
}

bool ReadLE32(std::FILE* f, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int b = std::fgetc(f);
    if (b == EOF) return false;
    // The byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    v |= static_cast<uint32_t>(b) << (8 * i);
  }
  *value = v;
  return true;
}

bool WriteLE16(std::FILE* f, uint16_t value) {
  // The && fixes the order, low byte first, and skips the high byte once the low one has failed.
  return std::fputc(value & 0xFF, f) != EOF && std::fputc(value >> 8, f) != EOF;
}

bool WriteLE32(std::FILE* f, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    if (std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), f) == EOF) return false;
  }
  return true;
}

void PutLE16(std::vector<uint8_t>* out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value & 0xFF));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void PutLE32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

namespace {

// Fills *out step by step and may leave it half filled on failure; ParseBook clears it then.
// Strict and lenient reading share the path and part only where the data is too short or the
// invariants are checked.
BookStatus ParseInto(const uint8_t* data, size_t size, const ReadOptions& options,
                     BookImage* out) {
  // This must precede the memcmp calls, which read eight bytes; an empty buffer stops here too.
  if (size < kMagicSize) return BookStatus::kNotBook;
  int version;
  if (std::memcmp(data, kMagic3, kMagicSize) == 0) {
    version = 3;
  } else if (options.lenient && std::memcmp(data, kMagic2, kMagicSize) == 0) {
    version = 2;
  } else {
    return BookStatus::kNotBook;
  }
  const bool wide = version == 3;
  const size_t header = wide ? kHeaderSize3 : kHeaderSize2;
  if (size < header) return BookStatus::kNotBook;
  size_t pos = kMagicSize;
  // Reads 4 or 2 bytes at pos and moves on without a bounds check, so callers must first prove
  // that the bytes are there.
  auto next = [&](size_t bytes) -> uint32_t {
    uint32_t v = bytes == 4 ? GetLE32(data + pos) : GetLE16(data + pos);
    pos += bytes;
    return v;
  };
  const size_t word = wide ? 4 : 2;
  out->version = version;
  out->nh = next(word);
  out->nk = next(word);
  out->ns = next(word);
  if (out->nh == 0) return BookStatus::kDamaged;

  // Every count is weighed against the bytes left before anything is
  // allocated for it.
  const size_t entry_size = wide ? kBucketEntrySize3 : kBucketEntrySize2;
  // Dividing the bytes left avoids the overflow that nh times the entry size could meet, and also
  // covers the next() calls of the bucket loop.
  if (out->nh > (size - pos) / entry_size) return BookStatus::kDamaged;
  out->buckets.resize(out->nh);
  for (BucketEntry& b : out->buckets) {
    b.start = next(word);
    b.count = next(2);
    // The sum is taken in 64 bits, so a start near the 32-bit limit cannot wrap round to a small
    // value and pass.
    if (static_cast<uint64_t>(b.start) + b.count > out->nk) return BookStatus::kDamaged;
  }

  size_t left = size - pos;
  // An upper bound, as if the rest were record heads alone: 90 bytes left give at most 10 records,
  // or 15 moves by the similar bound below. Strict reading rejects larger declared counts; lenient
  // reading merely reserves less.
  size_t most_records = left / kRecordHeadSize;
  if (!options.lenient && out->nk > most_records) return BookStatus::kDamaged;
  out->records.reserve(out->nk < most_records ? out->nk : most_records);
  size_t most_moves = left / kMoveSize;
  if (!options.lenient && out->ns > most_moves) return BookStatus::kDamaged;
  size_t move_room = out->ns < most_moves ? out->ns : most_moves;
  out->codes.reserve(move_room);
  out->attributes.reserve(move_room);

  for (uint32_t i = 0; i < out->nk; ++i) {
    if (size - pos < kRecordHeadSize) {
      if (!options.lenient) return BookStatus::kDamaged;
      out->cut_short = true;
      break;
    }
    BookRecord r;
    r.key0 = next(4);
    r.key1 = next(4);
    r.count = data[pos++];
    // The move bytes are weighed before any move is stored, so a record cut off in its moves
    // leaves nothing behind in codes or attributes.
    if (size - pos < r.count * kMoveSize) {
      if (!options.lenient) return BookStatus::kDamaged;
      out->cut_short = true;
      break;
    }
    r.first = static_cast<uint32_t>(out->codes.size());
    // Moves may not outrun the declared ns, even in lenient reading. A total below ns is caught
    // only by CheckBook, hence only in strict reading.
    if (static_cast<uint64_t>(r.first) + r.count > out->ns) return BookStatus::kDamaged;
    for (uint32_t m = 0; m < r.count; ++m) {
      out->codes.push_back(static_cast<uint16_t>(next(2)));
      out->attributes.push_back(next(4));
    }
    out->records.push_back(r);
  }

  if (options.lenient) {
    // Bucket ranges past the records actually read are cut to them.
    const uint32_t have = static_cast<uint32_t>(out->records.size());
    for (BucketEntry& b : out->buckets) {
      // Start is cut first so that the subtraction below cannot go under zero. With 10 records
      // read, start 8 and count 5 become 8 and 2, while start 12 becomes 10 with count 0.
      if (b.start > have) b.start = have;
      if (b.count > have - b.start) b.count = have - b.start;
    }
    return BookStatus::kOk;
  }
  // Bytes after the last record make a strict book damaged.
  if (pos != size) return BookStatus::kDamaged;
  if (!CheckBook(*out).empty()) return BookStatus::kDamaged;
  return BookStatus::kOk;
}

}  // namespace

BookStatus ParseBook(const uint8_t* data, size_t size, const ReadOptions& options,
                     BookImage* out) {
  *out = BookImage();
  BookStatus status;
  // The vectors may still fail to grow on large files; the exception becomes a status here and
  // does not reach the caller.
  try {
    status = ParseInto(data, size, options, out);
  } catch (const std::bad_alloc&) {
    status = BookStatus::kNoMemory;
  }
  // A caller never sees a partial image: any status but kOk comes with an empty one.
  if (status != BookStatus::kOk) *out = BookImage();
  return status;
}

// Walks buckets and records in file order with two running sums, records so far and moves so far,
// and reports the first mismatch. The size tests come first because the loops index by nh and by
// record position.
std::string CheckBook(const BookImage& image) {
  if (image.nh == 0) return "no buckets";
  if (image.buckets.size() != image.nh) return "bucket table size differs from nh";
  if (image.records.size() != image.nk) return "record count differs from nk";
  if (image.codes.size() != image.ns || image.attributes.size() != image.ns) {
    return "move count differs from ns";
  }
  uint64_t running = 0;
  uint64_t moves = 0;
  for (uint32_t b = 0; b < image.nh; ++b) {
    const BucketEntry& e = image.buckets[b];
    if (e.start != running) return "bucket " + std::to_string(b) + ": start is not the running count";
    if (e.count > kMaxBucketRecords) return "bucket " + std::to_string(b) + ": too many records";
    // Since start equals running by now, this bounds the record indexes used in the loop below.
    if (running + e.count > image.records.size()) return "bucket " + std::to_string(b) + ": past the records";
    for (uint32_t i = 0; i < e.count; ++i) {
      const BookRecord& r = image.records[e.start + i];
      if (BucketOf(r.key0, r.key1, image.nh) != b) {
        return "record " + std::to_string(e.start + i) + " lies in the wrong bucket";
      }
      if (i > 0) {
        const BookRecord& p = image.records[e.start + i - 1];
        // Zero means a repeated pair and a positive value a wrong order; both would break the
        // strict descending order.
        if (CompareBookOrder(p.key0, p.key1, r.key0, r.key1) >= 0) {
          return "record " + std::to_string(e.start + i) + " breaks the order or repeats a key pair";
        }
      }
      if (r.count > kMaxMoves) return "record " + std::to_string(e.start + i) + ": too many moves";
      // Equality rules out gaps and overlaps, so the final sum against ns also proves that each
      // move range lies inside the arrays.
      if (r.first != moves) return "record " + std::to_string(e.start + i) + ": moves out of place";
      moves += r.count;
    }
    running += e.count;
  }
  if (running != image.records.size()) return "bucket counts do not add up to nk";
  if (moves != image.ns) return "record moves do not add up to ns";
  return std::string();
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bool ok = true;
  try {
    uint8_t block[65536];
    for (;;) {
      size_t got = std::fread(block, 1, sizeof block, f);
      out->insert(out->end(), block, block + got);
      // A short block means end of file or a read error, and ferror tells them apart. An empty
      // file is a success with no bytes.
      if (got < sizeof block) {
        ok = std::ferror(f) == 0;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::fclose(f);
  if (!ok) out->clear();
  return ok;
}

std::string CheckBookFile(const std::string& path) {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, &data)) return "cannot be read";
  BookImage image;
  switch (ParseBook(data.data(), data.size(), ReadOptions{}, &image)) {
    case BookStatus::kOk:
      return std::string();
    case BookStatus::kNotBook:
      return "not a version-3 book";
    case BookStatus::kNoMemory:
      return "no memory";
    case BookStatus::kDamaged:
      break;
  }
  return "damaged";
}

// A broken image leaves *out untouched. The bytes are written in version 3 form whatever
// image.version says.
bool SerializeBook(const BookImage& image, std::vector<uint8_t>* out, std::string* why) {
  std::string broken = CheckBook(image);
  if (!broken.empty()) {
    if (why != nullptr) *why = broken;
    return false;
  }
  out->clear();
  out->reserve(kHeaderSize3 + kBucketEntrySize3 * image.nh + kRecordHeadSize * image.nk +
               kMoveSize * image.ns);
  out->resize(kMagicSize);
  std::memcpy(out->data(), kMagic3, kMagicSize);
  PutLE32(out, image.nh);
  PutLE32(out, image.nk);
  PutLE32(out, image.ns);
  for (const BucketEntry& b : image.buckets) {
    PutLE32(out, b.start);
    PutLE16(out, static_cast<uint16_t>(b.count));
  }
  for (const BookRecord& r : image.records) {
    PutLE32(out, r.key0);
    // The cast to one byte loses nothing, as CheckBook has limited the count to 255.
    PutLE32(out, r.key1);
    out->push_back(static_cast<uint8_t>(r.count));
    for (uint32_t m = 0; m < r.count; ++m) {
      PutLE16(out, image.codes[r.first + m]);
      PutLE32(out, image.attributes[r.first + m]);
    }
  }
  return true;
}

// Sorts indexes instead of the entries, which stay const, then lays out records and moves in one
// pass and derives the bucket starts from the counts. *out is emptied at the start and filled only
// on success.
bool BuildBookImage(const std::vector<BookEntry>& entries, uint32_t nh, BookImage* out,
                    std::string* why) {
  auto fail = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  *out = BookImage();
  if (nh == 0) return fail("no buckets");
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Bucket first, then book order, gives the file order directly, so records can be appended
  // without a second sort.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const BookEntry& x = entries[a];
    const BookEntry& y = entries[b];
    const uint32_t bx = BucketOf(x.key0, x.key1, nh), by = BucketOf(y.key0, y.key1, nh);
    if (bx != by) return bx < by;
    return CompareBookOrder(x.key0, x.key1, y.key0, y.key1) < 0;
  });
  BookImage image;
  image.nh = nh;
  image.buckets.resize(nh);
  for (size_t i = 0; i < order.size(); ++i) {
    const BookEntry& e = entries[order[i]];
    if (e.codes.size() != e.attributes.size()) return fail("codes and attributes differ in number");
    if (e.codes.size() > kMaxMoves) return fail("more moves than a record can hold");
    if (i > 0) {
      const BookEntry& p = entries[order[i - 1]];
      // Equal pairs share a bucket and compare equal, so sorting puts them side by side and
      // looking at the neighbour is enough.
      if (p.key0 == e.key0 && p.key1 == e.key1) return fail("a key pair stands twice");
    }
    image.buckets[BucketOf(e.key0, e.key1, nh)].count++;
    image.records.push_back({e.key0, e.key1, static_cast<uint32_t>(image.codes.size()),
                             static_cast<uint32_t>(e.codes.size())});
    image.codes.insert(image.codes.end(), e.codes.begin(), e.codes.end());
    image.attributes.insert(image.attributes.end(), e.attributes.begin(), e.attributes.end());
  }
  uint32_t running = 0;
  for (BucketEntry& b : image.buckets) {
    if (b.count > kMaxBucketRecords) return fail("a bucket holds too many records");
    // Start is taken before the count is added: counts 2, 0, 3 give starts 0, 2, 2.
    b.start = running;
    running += b.count;
  }
  image.nk = static_cast<uint32_t>(image.records.size());
  image.ns = static_cast<uint32_t>(image.codes.size());
  std::string broken = CheckBook(image);
  if (!broken.empty()) return fail(broken);
  *out = std::move(image);
  return true;
}

// Board move 7,7 to 7,6 gives from 66 and to 51, so 66 + 90 * 51 = 4656; level 2 adds 0x8000.
// *code is written only when the fields are in range.
bool EncodeBookMove(const BookMove& m, uint16_t* code) {
  auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  if (!in(m.to_file, 1, 9) || !in(m.to_rank, 1, 9) || !in(m.level, 0, 3)) return false;
  int from;
  if (m.from_file == 0) {
    if (!in(m.from_rank, 1, 7) || m.promote != 0) return false;
    // A last digit of 9 marks a drop. Board squares end in 0 to 8, so the two never collide.
    from = 10 * (m.from_rank - 1) + 9;
  } else {
    if (!in(m.from_file, 1, 9) || !in(m.from_rank, 1, 9)) return false;
    from = 10 * (m.from_rank - 1) + (m.from_file - 1);
  }
  const int to = 9 * (m.to_rank - 1) + (m.to_file - 1);
  *code = static_cast<uint16_t>((from + 90 * to) | (m.promote != 0 ? 0x2000 : 0) | (m.level << 14));
  return true;
}

// Undoes EncodeBookMove without range checks: 4656 splits into 66 and 51, which is 7,7 to 7,6
// again. A nonzero promote comes back as 1.
BookMove DecodeBookMove(uint16_t code) {
  const int v = code & 0x1FFF;
  const int from = v % 90, to = v / 90;
  BookMove m;
  m.from_file = from % 10 == 9 ? 0 : from % 10 + 1;
  m.from_rank = from / 10 + 1;
  m.to_file = to % 9 + 1;
  m.to_rank = to / 9 + 1;
  m.promote = (code >> 13) & 1;
  m.level = code >> 14;
  return m;
}

}  // namespace kvs::book
