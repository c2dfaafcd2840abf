/*
 * Keeps an opening book in memory as a vector of sorted lists and converts it to and from the flat
 * file image. The number of buckets takes part in choosing a key's chain, so it must stay fixed
 * while entries exist. Load unpacks a parsed image into chains, and Save packs them into arrays
 * before it opens the file. Without buckets, edits and saving are refused until Create or Load
 * succeeds.
 */
#include "updater/joseki_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "engine/book/book_file.h"

namespace kvs::updater {

namespace book = kvs::book;

int JosekiTable::Create(int64_t bucket_count) {
  // The bucket table's starts and the header's nh are 32-bit, and a bucket
  // table larger than a few million entries is no book the program ships.
  if (bucket_count <= 100 || bucket_count > (int64_t{1} << 24)) return -1;
  // A refused count returns before this and leaves the old contents alone.
  Destroy();
  try {
    m_chains.resize(static_cast<size_t>(bucket_count));
  } catch (const std::bad_alloc&) {
    m_chains.clear();
    m_chains.shrink_to_fit();
    return -1;
  }
  return 0;
}

int JosekiTable::FreeEntries() {
  if (m_chains.empty()) return -1;
  for (auto& chain : m_chains) chain.clear();
  return 0;
}

int JosekiTable::Destroy() {
  if (m_chains.empty()) return -1;
  m_chains.clear();
  m_chains.shrink_to_fit();
  return 0;
}

int JosekiTable::Load(const std::string& path) {
  std::vector<uint8_t> data;
  if (!book::ReadWholeFile(path, &data)) return -1;
  Destroy();
  book::BookImage image;
  // No index below is checked, so the loops rely on ParseBook having accepted the image.
  if (book::ParseBook(data.data(), data.size(), book::ReadOptions{}, &image) != book::BookStatus::kOk) {
    return -1;
  }
  std::fprintf(stderr, "Load %s: nh:%u nk:%u ns:%u\n", path.c_str(), image.nh, image.nk, image.ns);
  // A book with 100 buckets or fewer fails here even though it parsed.
  if (Create(image.nh) != 0) return -1;
  try {
    for (uint32_t b = 0; b < image.nh; ++b) {
      const book::BucketEntry& e = image.buckets[b];
      for (uint32_t i = 0; i < e.count; ++i) {
        const book::BookRecord& r = image.records[e.start + i];
        if (r.count == 0) continue;
        JosekiEntry entry;
        entry.key0 = r.key0;
        entry.key1 = r.key1;
        // A record's moves are a slice of shared arrays: first 10 and count 3 take elements 10, 11
        // and 12.
        entry.codes.assign(image.codes.begin() + r.first, image.codes.begin() + r.first + r.count);
        entry.attributes.assign(image.attributes.begin() + r.first,
                                image.attributes.begin() + r.first + r.count);
        // Appending keeps the file's order within the bucket, which Put's sorted insertion builds
        // on.
        m_chains[b].push_back(std::move(entry));
      }
    }
  } catch (const std::bad_alloc&) {
    Destroy();
    return -1;
  }
  return 0;
}

// Failures before the file is opened leave *write_errno at 0, which tells them from I/O errors.
int JosekiTable::Save(const std::string& path, int* write_errno) const {
  if (write_errno != nullptr) *write_errno = 0;
  if (m_chains.empty()) return -1;
  std::vector<uint8_t> bytes;
  try {
    book::BookImage image;
    image.nh = static_cast<uint32_t>(m_chains.size());
    image.buckets.resize(image.nh);
    for (uint32_t b = 0; b < image.nh; ++b) {
      // Starts are running totals: buckets of 2, 0 and 3 records start at 0, 2 and 2.
      image.buckets[b].start = static_cast<uint32_t>(image.records.size());
      image.buckets[b].count = static_cast<uint32_t>(m_chains[b].size());
      if (m_chains[b].size() > book::kMaxBucketRecords) return -1;
      for (const JosekiEntry& e : m_chains[b]) {
        // The first index is the array length before the append, so codes and attributes must grow
        // in step.
        book::BookRecord r{e.key0, e.key1, static_cast<uint32_t>(image.codes.size()),
                           static_cast<uint32_t>(e.codes.size())};
        image.records.push_back(r);
        image.codes.insert(image.codes.end(), e.codes.begin(), e.codes.end());
        image.attributes.insert(image.attributes.end(), e.attributes.begin(), e.attributes.end());
      }
    }
    if (image.records.size() > UINT32_MAX || image.codes.size() > UINT32_MAX) return -1;
    image.nk = static_cast<uint32_t>(image.records.size());
    image.ns = static_cast<uint32_t>(image.codes.size());
    if (!book::SerializeBook(image, &bytes)) return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }

  // Truncation drops the old contents, so the work that can fail in memory comes first. A link as
  // the last path part makes open fail.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (write_errno != nullptr) *write_errno = errno;
    return -1;
  }
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // EINVAL means the descriptor cannot be synced, as with a pipe, and is not a failure. Close
  // still runs after an error, but the first error is kept.
  if (err == 0 && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    if (write_errno != nullptr) *write_errno = err;
    return -1;
  }
  return 0;
}

int JosekiTable::Put(uint32_t key0, uint32_t key1, int move_count, const uint16_t* codes,
                     const uint32_t* attributes) {
  if (m_chains.empty() || move_count < 0 || move_count > static_cast<int>(book::kMaxMoves)) return -1;
  auto& chain = m_chains[book::BucketOf(key0, key1, static_cast<uint32_t>(m_chains.size()))];
  try {
    auto it = chain.begin();
    while (it != chain.end() && book::CompareBookOrder(it->key0, it->key1, key0, key1) < 0) ++it;
    // Both copies are made before the entry is touched, so running out of memory leaves the old
    // moves intact.
    std::vector<uint16_t> new_codes(codes, codes + move_count);
    std::vector<uint32_t> new_attributes(attributes, attributes + move_count);
    if (it != chain.end() && it->key0 == key0 && it->key1 == key1) {
      it->codes = std::move(new_codes);
      it->attributes = std::move(new_attributes);
    } else {
      chain.insert(it, JosekiEntry{key0, key1, std::move(new_codes), std::move(new_attributes)});
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

int JosekiTable::Remove(uint32_t key0, uint32_t key1) {
  if (m_chains.empty()) return -1;
  auto& chain = m_chains[book::BucketOf(key0, key1, static_cast<uint32_t>(m_chains.size()))];
  for (auto it = chain.begin(); it != chain.end(); ++it) {
    if (it->key0 == key0 && it->key1 == key1) {
      chain.erase(it);
      return 0;
    }
  }
  return -1;
}

// The pointer stays good until that entry is removed or the table is cleared; list nodes do not
// move when others change.
const JosekiEntry* JosekiTable::Find(uint32_t key0, uint32_t key1) const {
  if (m_chains.empty()) return nullptr;
  const auto& chain = m_chains[book::BucketOf(key0, key1, static_cast<uint32_t>(m_chains.size()))];
  for (const JosekiEntry& e : chain) {
    if (e.key0 == key0 && e.key1 == key1) return &e;
  }
  return nullptr;
}

size_t JosekiTable::EntryCount() const {
  size_t n = 0;
  for (const auto& chain : m_chains) n += chain.size();
  return n;
}

}  // namespace kvs::updater
