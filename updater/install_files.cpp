/*
 * Confines names from data files to a folder and swaps files there with a way back. The replace
 * steps need their order: BeginReplace moves the old file aside and records its state in a
 * Replacement, CreateReplacement opens the new file from that record, and WriteAll can then fill
 * the descriptor. UndoReplace uses the same record to return to the old file.
 */
#include "updater/install_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/charset.h"
#include "platform/paths.h"
#include "updater/update_result.h"

namespace kvs::updater {

namespace {

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::string();
  return buf;
}

// Both paths must already be resolved. The slash test keeps "/opt/kvs2" from counting as inside
// "/opt/kvs".
bool IsWithin(const std::string& root, const std::string& path) {
  if (path == root) return true;
  if (root == "/") return true;
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

}  // namespace

bool ReadNameField(const uint8_t* field, size_t size, std::string* name) {
  const void* nul = std::memchr(field, 0, size);
  if (nul == nullptr) return false;
  size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - field);
  if (len == 0) return false;
  name->assign(reinterpret_cast<const char*>(field), len);
  return true;
}

bool ResolveInside(const std::string& folder, const std::string& cp932_name, std::string* path) {
  // Convert first: 0x5C is also the second byte of some CP932 characters.
  std::string utf8 = kvs::platform::Cp932ToUtf8(cp932_name);
  if (utf8.find("\xEF\xBF\xBD") != std::string::npos) return false;
  for (char& c : utf8) {
    if (c == '\\') c = '/';
  }
  if (utf8.empty() || utf8[0] == '/' || utf8.back() == '/') return false;
  if (utf8.find(':') != std::string::npos) return false;  // drive and stream forms
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= utf8.size()) {
    size_t end = utf8.find('/', start);
    if (end == std::string::npos) end = utf8.size();
    std::string part = utf8.substr(start, end - start);
    if (part == "..") return false;
    // Empty and "." parts vanish, so "a//./b" becomes a and b.
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) return false;

  const std::string root = RealPath(folder);
  if (root.empty()) return false;
  std::string walk = folder;
  for (size_t i = 0; i < parts.size(); ++i) {
    walk = kvs::platform::JoinPath(walk, parts[i]);
    struct stat st;
    if (::lstat(walk.c_str(), &st) != 0) {
      if (errno == ENOENT) break;  // nothing below exists yet
      return false;
    }
    // A link may stay if its final destination lies in the root; a dangling one has no real path
    // and is refused. The stat lets the folder test below judge the destination instead of the
    // link.
    if (S_ISLNK(st.st_mode)) {
      std::string real = RealPath(walk);
      if (real.empty() || !IsWithin(root, real)) return false;
      if (::stat(walk.c_str(), &st) != 0) return false;
    }
    if (i + 1 < parts.size() && !S_ISDIR(st.st_mode)) return false;
  }
  // The walk may have stopped at a missing part, so the path is rebuilt from all of them.
  std::string full = folder;
  for (const std::string& p : parts) full = kvs::platform::JoinPath(full, p);
  *path = full;
  return true;
}

bool MakeParentFolders(const std::string& folder, const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash <= folder.size()) return true;
  std::string parent = path.substr(0, slash);
  // Starts past the folder and its slash: for "/g" and "/g/a/b/f" the steps are "/g/a" and
  // "/g/a/b".
  size_t pos = folder.size() + 1;
  while (pos <= parent.size()) {
    size_t next = parent.find('/', pos);
    if (next == std::string::npos) next = parent.size();
    std::string step = parent.substr(0, next);
    // EEXIST also covers a plain file of that name, hence the stat.
    if (::mkdir(step.c_str(), 0755) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::stat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    pos = next + 1;
  }
  return true;
}

int BeginReplace(const std::string& target, Replacement* r) {
  r->target = target;
  r->backup = target + ".bak";
  r->had_target = false;
  r->mode = 0644;
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return kUpdAccessDenied;
    struct stat followed;
    // For a link, the file it points to supplies the mode; a dangling link leaves 0644.
    if (::stat(target.c_str(), &followed) == 0) r->mode = followed.st_mode & 07777;
    struct stat old_backup;
    if (::lstat(r->backup.c_str(), &old_backup) == 0) {
      if (S_ISDIR(old_backup.st_mode) || ::unlink(r->backup.c_str()) != 0) return kUpdAccessDenied;
    }
    if (::rename(target.c_str(), r->backup.c_str()) != 0) return kUpdAccessDenied;
    r->had_target = true;
  } else if (errno != ENOENT) {
    return kUpdAccessDenied;
  }
  return kUpdOk;
}

int CreateReplacement(const Replacement& r) {
  int fd = ::open(r.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // The umask trims the mode given to open, but not the one given to fchmod.
  if (::fchmod(fd, r.mode) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(r.target.c_str());
    errno = e;
    return -1;
  }
  return fd;
}

// Call it only after BeginReplace returned kUpdOk: after a failure the target may still be the old
// file, and it would be deleted here. Without had_target, a leftover .bak from earlier is not
// restored.
void UndoReplace(const Replacement& r) {
  ::unlink(r.target.c_str());
  if (r.had_target) ::rename(r.backup.c_str(), r.target.c_str());
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Treating this as a full disk avoids looping forever and gives the caller an errno.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace kvs::updater
