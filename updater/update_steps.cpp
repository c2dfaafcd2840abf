/*
 * Changes the installed files from update data files and book patches, and tells old books from
 * new by their byte sums. Both kinds of change follow the same path: a record is read and checked,
 * the old file is moved aside, the new one is written in its place, and the old one is put back if
 * writing fails. Records are handled one after another, so those finished before a failure stay in
 * effect. Running out of memory becomes a result code here instead of an exception.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "engine/book/book_file.h"
#include "platform/paths.h"
#include "updater/install_files.h"
#include "updater/joseki_table.h"
#include "updater/update_result.h"
#include "updater/update_steps.h"

namespace kvs::updater {

namespace {

constexpr size_t kCopyBlock = 64 * 1024;

// Owns the descriptor, so each early return closes it.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads exactly size bytes at offset; false when fewer are there.
bool ReadAt(int fd, void* buf, size_t size, off_t offset) {
  // pread takes the offset as an argument and leaves the file position alone. It may return less
  // than asked, so the loop continues until size reaches 0; a return of 0 means the file ended
  // early.
  char* p = static_cast<char*>(buf);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Copies length bytes of the data file from offset into fd; a result code.
int CopyContents(int from, off_t offset, int64_t length, int to) {
  // Works in blocks of 64 KiB: 150000 bytes go as 65536, 65536 and 18928. A failed read is blamed
  // on the data file, a failed write on the target's disk or permissions.
  std::vector<char> block(kCopyBlock);
  while (length > 0) {
    size_t want = length < static_cast<int64_t>(block.size()) ? static_cast<size_t>(length) : block.size();
    if (!ReadAt(from, block.data(), want, offset)) return kUpdDataDamaged;
    if (!WriteAll(to, block.data(), want)) return WriteErrorResult(errno);
    offset += static_cast<off_t>(want);
    length -= static_cast<int64_t>(want);
  }
  return kUpdOk;
}

// fsync and close; a result code.
int FinishWrite(int fd) {
  int result = kUpdOk;
  // EINVAL means the file cannot be synced at all, as on some special file systems, and is not a
  // write error.
  if (::fsync(fd) != 0 && errno != EINVAL) result = WriteErrorResult(errno);
  // The descriptor is closed whatever fsync said, and close can report a delayed write error. The
  // earlier failure is the one kept.
  if (::close(fd) != 0 && result == kUpdOk) result = WriteErrorResult(errno);
  return result;
}

}  // namespace

int ApplyFileUpdates(const std::string& update_path, const std::string& install_folder,
                     std::string* log) {
  try {
    int data = ::open(update_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (data < 0) return kUpdDataMissing;
    FdCloser data_closer{data};
    struct stat st;
    if (::fstat(data, &st) != 0 || !S_ISREG(st.st_mode)) return kUpdDataMissing;
    const int64_t size = st.st_size;
    int64_t pos = 0;
    // pos stands at the start of a record. With 10 bytes of contents it moves from 0 to 64 and
    // then to 74; in a file of 100 bytes the 26 left over are too few for a header and end the
    // loop with success.
    while (size - pos >= static_cast<int64_t>(kUpdateHeaderSize)) {
      uint8_t header[kUpdateHeaderSize];
      if (!ReadAt(data, header, sizeof header, pos)) return kUpdDataDamaged;
      pos += kUpdateHeaderSize;
      std::string name;
      if (!ReadNameField(header, kUpdateNameSize, &name)) return kUpdDataDamaged;
      // The length is signed: the bytes FF FF FF FF give -1, which makes an empty file and moves
      // pos no further.
      const int32_t length = static_cast<int32_t>(kvs::book::GetLE32(header + kUpdateNameSize));
      // Compared with what remains, not added to pos, and checked before the target is touched.
      if (length > 0 && length > size - pos) return kUpdDataDamaged;
      std::string target;
      if (!ResolveInside(install_folder, name, &target)) return kUpdDataDamaged;

      log->append("\r\n\t");
      log->append(name);
      if (!MakeParentFolders(install_folder, target)) return kUpdAccessDenied;
      Replacement r;
      int result = BeginReplace(target, &r);
      if (result != kUpdOk) return result;
      int out = CreateReplacement(r);
      if (out < 0) {
        // The code is worked out before UndoReplace, whose own calls could change errno.
        result = WriteErrorResult(errno);
        UndoReplace(r);
        return result;
      }
      if (length > 0) result = CopyContents(data, pos, length, out);
      // Called after a failed copy too, because it closes the descriptor; the copy's code then
      // wins over its own.
      int finish = FinishWrite(out);
      if (result == kUpdOk) result = finish;
      if (result != kUpdOk) {
        UndoReplace(r);
        return result;
      }
      if (length > 0) pos += length;
    }
    return kUpdOk;
  } catch (const std::bad_alloc&) {
    return kUpdNoMemory;
  }
}

namespace {

// Reads the rest of one book record of a patch into the table; 0, or 12
// when the patch ends inside it. *applied turns false when a change fails.
int ReadBookChanges(std::FILE* patch, JosekiTable* table, bool* applied) {
  using kvs::book::ReadLE16;
  using kvs::book::ReadLE32;
  // Deletions come first, up to the pair (0, 0). That pair is the end mark, so an entry with this
  // key cannot be listed.
  for (;;) {
    uint32_t key0, key1;
    if (!ReadLE32(patch, &key0) || !ReadLE32(patch, &key1)) return kUpdDamagedOrDone;
    if (key0 == 0 && key1 == 0) break;
    // A change that fails is noted and reading goes on, so that the patch stays positioned at the
    // start of the next book.
    if (table->Remove(key0, key1) != 0) *applied = false;
  }
  uint16_t codes[kvs::book::kMaxMoves];
  uint32_t attributes[kvs::book::kMaxMoves];
  for (;;) {
    uint32_t key0, key1;
    if (!ReadLE32(patch, &key0) || !ReadLE32(patch, &key1)) return kUpdDamagedOrDone;
    if (key0 == 0 && key1 == 0) break;
    int n = std::fgetc(patch);
    if (n == EOF) return kUpdDamagedOrDone;
    for (int i = 0; i < n; ++i) {
      if (!ReadLE16(patch, &codes[i]) || !ReadLE32(patch, &attributes[i])) return kUpdDamagedOrDone;
    }
    if (table->Put(key0, key1, n, codes, attributes) != 0) *applied = false;
  }
  return kUpdOk;
}

}  // namespace

int ApplyBookPatch(const std::string& patch_path, const std::string& install_folder,
                   std::string* log, const Edition& edition) {
  try {
    FilePtr patch(std::fopen(patch_path.c_str(), "rb"));
    if (!patch) return kUpdDataMissing;
    int result = kUpdOk;
    uint8_t field[kPatchNameSize];
    // Fewer than 32 bytes at the end finish the loop without an error.
    while (std::fread(field, 1, sizeof field, patch.get()) == sizeof field) {
      std::string name;
      if (!ReadNameField(field, sizeof field, &name)) return kUpdDamagedOrDone;
      // The book folder is configuration; the name comes from the patch.
      std::string relative = edition.book_folder.empty() ? name : edition.book_folder + "\\" + name;
      std::string book_path;
      if (!ResolveInside(install_folder, relative, &book_path)) return kUpdDamagedOrDone;
      log->append("\r\n\t");
      log->append(name);

      JosekiTable table;
      // The book is changed in memory, and its whole change list is read before the file is moved.
      // A patch that ends early therefore leaves the book on disk as it was.
      if (table.Load(book_path) != 0) return kUpdDamagedOrDone;
      bool applied = true;
      int read = ReadBookChanges(patch.get(), &table, &applied);
      if (read != kUpdOk) return read;
      // The book is still saved and later books are still handled; the code is returned at the end
      // unless a harder failure returns first.
      if (!applied) result = kUpdDamagedOrDone;

      Replacement r;
      int moved = BeginReplace(book_path, &r);
      if (moved != kUpdOk) return moved;
      int write_errno = 0;
      // The new book gets the old one's mode. If chmod is what failed, write_errno is still 0 and
      // the answer is kUpdAccessDenied.
      if (table.Save(book_path, &write_errno) != 0 || ::chmod(book_path.c_str(), r.mode) != 0) {
        int code = write_errno != 0 ? WriteErrorResult(write_errno) : kUpdAccessDenied;
        UndoReplace(r);
        return code;
      }
    }
    return result;
  } catch (const std::bad_alloc&) {
    return kUpdNoMemory;
  }
}

// The bytes 01 02 FF give 258. The order of bytes does not matter, and large sums wrap at 32 bits.
// *sum is set on success only.
bool FileByteSum(const std::string& path, uint32_t* sum) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  uint32_t total = 0;
  unsigned char block[8192];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f.get())) > 0) {
    for (size_t i = 0; i < got; ++i) total += block[i];
  }
  // fread returns 0 both at the end and on an error, so the two are told apart here.
  if (std::ferror(f.get())) return false;
  *sum = total;
  return true;
}

int CheckBookVersion(const std::string& install_folder, const Edition& edition, int* version) {
  int v = 0;
  bool first = true;
  // The first book sets the version and each later one must agree: sums for 100 and then 101 give
  // 0. Once v is 0 it stays 0, since a later 100 or 101 differs from it too. If the first book
  // cannot be read v stays 0; a later unreadable one is passed over.
  for (const BookFileSum& book : edition.books) {
    uint32_t sum;
    bool opened = FileByteSum(kvs::platform::JoinPath(install_folder, book.path), &sum);
    if (!opened) {
      first = false;
      continue;
    }
    int verdict = sum == book.old_sum ? 100 : sum == book.new_sum ? 101 : 0;
    if (first) {
      v = verdict;
      first = false;
    } else if (verdict != v) {
      v = 0;
    }
  }
  *version = v;
  return v == 0 ? kUpdBookVersion : kUpdOk;
}

}  // namespace kvs::updater
