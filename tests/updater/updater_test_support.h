// Temporary installations for the updater's tests: a private root holding
// the installation and a sentinel file beside it, and whole-tree snapshots.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/book/book_file.h"

namespace updatertest {

namespace fs = std::filesystem;

// A missing file reads as "", just like an empty one; where the difference matters, tests ask
// fs::exists as well.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates missing parent folders and replaces earlier contents. The stream is closed on return, so
// the bytes can be read back at once.
inline void WriteText(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string AsText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Low byte first, whatever the machine's own order: 0x12345678 is appended as 78 56 34 12.
inline void Put32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void Put16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8));
}
// A fixed-size NUL-padded name field.
inline std::string Field(const std::string& name, size_t size) {
  std::string f = name;
  // Also cuts a longer name to the size, which then has no NUL at its end.
  f.resize(size, '\0');
  return f;
}

// root/ holds install/ (the installation) and sentinel (outside it).
class TempInstall {
 public:
  TempInstall() {
    std::string tmpl = (fs::temp_directory_path() / "kvupdtestXXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs a writable, NUL-terminated
    // copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    root_ = mkdtemp(buf.data());
    fs::create_directories(install());
    WriteText(sentinel(), "sentinel");
  }
  ~TempInstall() {
    // The error_code overloads keep failures from throwing, which would end the program if it
    // happened in a destructor.
    std::error_code ec;
    // Make every folder writable again before removing the tree.
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // A folder is visited before the iterator steps into it, so the added rights come in time to
      // read it. Links are left out because the change would go to whatever they point at.
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
  }
  // A copy would remove the same tree a second time, while the other object may still be using it.
  TempInstall(const TempInstall&) = delete;
  TempInstall& operator=(const TempInstall&) = delete;

  std::string root() const { return root_; }
  std::string install() const { return root_ + "/install"; }
  std::string sentinel() const { return root_ + "/sentinel"; }
  // Plain joining without any checks; names use forward slashes here.
  std::string In(const std::string& rel) const { return install() + "/" + rel; }
  std::string Outside(const std::string& rel) const { return root_ + "/" + rel; }

 private:
  std::string root_;
};

// Every entry below a folder: relative path -> kind, mode and contents.
using Snapshot = std::map<std::string, std::string>;
// Two equal snapshots mean the same modes and contents; times are not compared, so rewriting a
// file with the same bytes goes unnoticed.
inline Snapshot Snap(const std::string& folder) {
  Snapshot s;
  std::error_code ec;
  // The iterator does not enter linked folders, so a link back to a parent cannot make it loop.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st;
    std::string path = it->path().string();
    if (lstat(path.c_str(), &st) != 0) continue;
    // The number is decimal and includes the file type: a regular file with mode 0644 and the text
    // "keep" becomes "33188:keep".
    std::string desc = std::to_string(st.st_mode) + ":";
    if (S_ISREG(st.st_mode)) desc += ReadText(path);
    if (S_ISLNK(st.st_mode)) desc += fs::read_symlink(path).string();
    s[fs::relative(it->path(), folder).string()] = desc;
  }
  return s;
}

// A tar archive of the members, as a package.
struct Member {
  std::string name;
  // For a link this is its target; for a folder it is not used.
  std::string contents;
  int type = AE_IFREG;
};

inline std::string Tar(const std::vector<Member>& members) {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  // The archive is written into this fixed 1 MiB, which has to hold all members with their headers
  // and padding.
  std::vector<char> buf(1 << 20);
  size_t used = 0;
  archive_write_open_memory(a, buf.data(), buf.size(), &used);
  for (const Member& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_filetype(e, static_cast<unsigned>(m.type));
    archive_entry_set_perm(e, 0644);
    if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.contents.c_str());
    // Links and folders have no data in a tar, so their size must be 0 and no data is written for
    // them below.
    archive_entry_set_size(e, m.type == AE_IFREG ? static_cast<la_int64_t>(m.contents.size()) : 0);
    archive_write_header(a, e);
    if (m.type == AE_IFREG) archive_write_data(a, m.contents.data(), m.contents.size());
    archive_entry_free(e);
  }
  // Closing writes out what is still buffered and the end of the archive; used is complete only
  // after this.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

// A 60-byte name, a 4-byte length and the contents: a name with "v2" makes 66 bytes. The length is
// always the true one, so damaged records are made by cutting the result.
inline std::string UpdateRecord(const std::string& name, const std::string& contents) {
  std::string out = Field(name, 60);
  Put32(&out, static_cast<uint32_t>(contents.size()));
  return out + contents;
}

// Lowers the file size limit while alive, so that writes past it fail with
// EFBIG (the signal ignored): a stand-in for a full disk that works as root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default this signal ends the process. It is ignored before the limit goes down, so a
    // write past the limit just fails.
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved_;
    // The hard limit stays as it was; without privileges a lowered one could not be raised again
    // in the destructor.
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  // The limit goes back first, so it is never in force with the default signal action.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace updatertest
