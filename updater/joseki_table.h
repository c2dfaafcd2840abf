// The updater's editable opening book: one chain per bucket, each chain in
// book order, loaded from and saved to a version-3 book file.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace kvs::updater {

struct JosekiEntry {
  uint32_t key0 = 0;
  uint32_t key1 = 0;
  std::vector<uint16_t> codes;
  std::vector<uint32_t> attributes;
  int MoveCount() const { return static_cast<int>(codes.size()); }
};

class JosekiTable {
 public:
  JosekiTable() = default;
  ~JosekiTable() { Destroy(); }
  JosekiTable(const JosekiTable&) = delete;
  JosekiTable& operator=(const JosekiTable&) = delete;

  // Allocates bucket_count empty chains, dropping any contents; refuses 100
  // buckets or fewer (and more than a book file can count).
  int Create(int64_t bucket_count);
  // Frees every entry, keeping the buckets; -1 when there are none.
  int FreeEntries();
  // Frees entries and buckets; -1 when there were none.
  int Destroy();
  // Replaces the contents with a book file; -1 (and an empty table) when it
  // cannot be read, is not a version-3 book or breaks the book's invariants.
  // Records without moves are dropped.
  int Load(const std::string& path);
  // Writes the contents as a book file (created anew); -1 when the table has
  // no buckets, a bucket holds more records than its count can say, or a
  // write, flush or close fails. *write_errno (when given) gets the error.
  int Save(const std::string& path, int* write_errno = nullptr) const;
  // Inserts a position or replaces the moves of the one with the same keys;
  // -1 without buckets or with a move count outside 0..255.
  int Put(uint32_t key0, uint32_t key1, int move_count, const uint16_t* codes,
          const uint32_t* attributes);
  // Removes the position; -1 when it is absent or there are no buckets.
  int Remove(uint32_t key0, uint32_t key1);

  int bucket_count() const { return static_cast<int>(m_chains.size()); }
  const std::list<JosekiEntry>& chain(int bucket) const { return m_chains[bucket]; }
  // The entry with these keys, or null.
  const JosekiEntry* Find(uint32_t key0, uint32_t key1) const;
  size_t EntryCount() const;

 private:
  std::vector<std::list<JosekiEntry>> m_chains;
};

}  // namespace kvs::updater
