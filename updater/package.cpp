/*
 * Creates a private temporary folder, fills it from a tar package and deletes it again. The folder
 * has to exist before unpacking starts, and its removal is a separate call that is needed after a
 * failed unpack too. Unpacking streams each member from libarchive straight into a new file; a
 * failure part way deletes the files written so far. No state is kept between calls.
 */
#include "updater/package.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/charset.h"
#include "platform/paths.h"
#include "updater/install_files.h"
#include "updater/update_result.h"

namespace kvs::updater {

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

// The name becomes the last part of a path in the work folder, so one that could lead elsewhere is
// refused: "a.dat" passes, while "..", "x/a.dat" and "x\a.dat" do not. The longest name accepted
// is 255 bytes.
bool PlainMemberName(const std::string& name) {
  return !name.empty() && name.size() < 256 && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

}  // namespace

int MakeWorkFolder(const std::string& temp_root, std::string* path) {
  std::string root = temp_root;
  if (root.empty()) {
    const char* env = std::getenv("TMPDIR");
    root = (env != nullptr && env[0] != '\0') ? env : "/tmp";
  }
  std::string pattern = kvs::platform::JoinPath(root, "kvupdXXXXXX");
  // mkdtemp overwrites the six X's in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return kUpdFolderFailed;
  *path = buf.data();
  return kUpdOk;
}

bool RemoveWorkFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return !ec && !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

int UnpackPackage(const std::string& package, const std::string& work_folder,
                  std::vector<std::string>* members, std::string* detail) {
  members->clear();
  const std::string shown = kvs::platform::Utf8ToCp932(package);
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) return kUpdNoMemory;
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), package.c_str(), 10240) != ARCHIVE_OK) {
    const char* why = archive_error_string(a.get());
    *detail = shown + ": " + (why != nullptr ? why : "cannot be opened");
    return kUpdUnpackFailed;
  }
  auto fail = [&](const std::string& what) {
    *detail = shown + ": " + what;
    for (const std::string& m : *members) ::unlink(kvs::platform::JoinPath(work_folder, m).c_str());
    members->clear();
    return kUpdUnpackFailed;
  };
  std::vector<char> block(64 * 1024);
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Anything but a clean header stops the unpacking, including the ARCHIVE_WARN that libarchive
    // gives for an entry it could still read.
    if (r != ARCHIVE_OK) {
      const char* why = archive_error_string(a.get());
      return fail(why != nullptr ? why : "damaged archive");
    }
    const char* raw = archive_entry_pathname(entry);
    std::string name = raw != nullptr ? raw : "";
    const std::string shown_name = kvs::platform::Utf8ToCp932(name);
    // One leading "./" is dropped: "./a.dat" becomes "a.dat" and the folder entry "./" becomes
    // empty, while "././a.dat" keeps a slash and is refused below.
    if (name.rfind("./", 0) == 0) name.erase(0, 2);
    if (archive_entry_filetype(entry) == AE_IFDIR && name.empty()) continue;  // the archive's own root
    if (!PlainMemberName(name)) return fail("member \"" + shown_name + "\" is not a plain name");
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
      return fail("member \"" + shown_name + "\" is not a regular file");
    }
    const std::string path = kvs::platform::JoinPath(work_folder, name);
    // O_EXCL makes a second member of the same name fail with EEXIST instead of overwriting the
    // first.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail("member \"" + shown_name + "\": " + std::strerror(errno));
    // Listed before its data is written, so that fail also deletes a member that was cut short.
    members->push_back(name);
    for (;;) {
      la_ssize_t got = archive_read_data(a.get(), block.data(), block.size());
      if (got == 0) break;
      if (got < 0) {
        ::close(fd);
        const char* why = archive_error_string(a.get());
        return fail("member \"" + shown_name + "\": " + (why != nullptr ? why : "damaged"));
      }
      if (!WriteAll(fd, block.data(), static_cast<size_t>(got))) {
        // close can change errno, so the write's error is kept first.
        int e = errno;
        ::close(fd);
        return fail("member \"" + shown_name + "\": " + std::strerror(e));
      }
    }
    if (::close(fd) != 0) return fail("member \"" + shown_name + "\": " + std::strerror(errno));
  }
  return kUpdOk;
}

}  // namespace kvs::updater
