// Opening and saving record files: the format by code or extension, the
// stream, the reader or writer, and the game state around them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "records/game_state.h"
#include "records/kifu_stream.h"

namespace {

struct Extension {
  const char* name;
  int format;
};

constexpr Extension kExtensions[] = {
    {"bkf", KIFU_FORMAT_KIF}, {"kif", KIFU_FORMAT_KIF}, {"ki2", KIFU_FORMAT_KI2},
    {"csa", KIFU_FORMAT_CSA}, {"kvs", KIFU_FORMAT_KVS}, {"vqk", KIFU_FORMAT_VQK},
    {"ckf", KIFU_FORMAT_CKF}, {"vqf", KIFU_FORMAT_VQF},
};

bool IsStandardStream(const char* path) {
  return std::strcmp(path, "-") == 0 || std::strcmp(path, "--") == 0;
}

// The permissions a new file gets: 0666 less the process's umask, read
// from /proc so that the umask itself is never changed (other threads may
// be creating files).
mode_t NewFileMode() {
  mode_t mask = 022;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned int value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(status);
  }
  return static_cast<mode_t>(0666 & ~mask);
}

// Flushes the folder's entry of a renamed file; a failure is not an error
// (not every file system can).
void SyncFolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes through a fresh stream of type Stream into a private temporary file
// beside the target (mkstemp: a new name that nothing else, no planted link
// included, can hold), flushes it to the disk, and only then renames it over
// the target. The file gets the old file's permissions, or those of a new
// file. On any failure the temporary file is removed and the target is left
// as it was. The standard streams ("-", "--") are written directly.
template <typename Stream, typename Writer>
bool WriteFile(const char* path, Writer write) {
  if (IsStandardStream(path)) {
    Stream out;
    if (out.Open(path) != 0) return false;
    const int result = write(out);
    return out.Close() == 0 && result != -1;
  }
  // Saving through a symbolic link replaces the file it points at, not the link.
  std::string target = path;
  std::error_code link_error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, link_error))) {
    const auto resolved = std::filesystem::canonical(target, link_error);
    if (!link_error) target = resolved.string();
  }
  struct stat old_file {};
  const bool replaces = ::stat(target.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode);
  const mode_t mode = replaces ? static_cast<mode_t>(old_file.st_mode & 07777) : NewFileMode();

  std::string temporary = target + ".tmpXXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  if (::fchmod(fd, mode) != 0) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  bool written = false;
  {
    Stream out;
    if (out.OpenFd(fd) == 0) {
      const int result = write(out);
      const bool failed = out.Failed();
      written = out.Close() == 0 && !failed && result != -1;
    }
  }
  if (written) written = std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!written) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolderOf(target);
  return true;
}

// Code 0 takes the extension's code; false without a path or an extension.
bool ChooseFormat(const char* path, int& format) {
  if (path == nullptr) return false;
  if (format == 0) {
    const int found = KifuFormatFromPath(path);
    if (found < 0) return false;
    format = found;
  }
  return true;
}

bool HasRecordWriter(int format) {
  return format >= KIFU_FORMAT_KIF && format <= KIFU_FORMAT_CKF && format != KIFU_FORMAT_KVS;
}

// The whole record (no position given) or the header with the position, in
// a format that has a writer.
bool WriteRecordFile(KifuRecord& record, const KifuPosition* position, const char* path,
                     int format) {
  auto write = [&record, position, format](KifuOutputStream& out) {
    switch (format) {
      case KIFU_FORMAT_KI2:
        return position != nullptr ? record.WriteKi2Position(out, *position) : record.WriteKi2(out);
      case KIFU_FORMAT_CSA:
        return position != nullptr ? record.WriteCsaPosition(out, *position) : record.WriteCsa(out);
      case KIFU_FORMAT_VQK:
        return position != nullptr ? record.WriteVqkPosition(out, *position) : record.WriteVqk(out);
      default:
        return position != nullptr ? record.WriteBkfPosition(out, *position) : record.WriteBkf(out);
    }
  };
  return format == KIFU_FORMAT_CKF ? WriteFile<KifuEncodedOutput>(path, write)
                                   : WriteFile<KifuFileOutput>(path, write);
}

}  // namespace

int KifuFormatFromPath(const char* path) {
  if (path == nullptr) return -1;
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr || std::strlen(dot + 1) != 3) return -1;
  char extension[4] = {};
  for (int i = 0; i < 3; ++i) {
    const char c = dot[1 + i];
    extension[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (const Extension& e : kExtensions) {
    if (std::strcmp(extension, e.name) == 0) return e.format;
  }
  return 0;
}

bool GameState::OpenFile(const char* file_path, int& format, bool merge) {
  if (!ChooseFormat(file_path, format)) return false;
  int result = -1;
  if (format == KIFU_FORMAT_CKF) {
    KifuEncodedInput in;
    if (in.Open(file_path) != 0) return false;
    result = record->ReadKif(in, merge);
    in.Close();
  } else {
    if (format < KIFU_FORMAT_KIF || format > KIFU_FORMAT_VQF) return false;
    KifuFileInput in;
    if (in.Open(file_path) != 0) return false;
    switch (format) {
      case KIFU_FORMAT_KIF:
        result = record->ReadKif(in, merge);
        if (result == -1) {
          in.Rewind();
          result = record->ReadVqf(in, merge);
        }
        break;
      case KIFU_FORMAT_VQF: result = record->ReadVqf(in, merge); break;
      case KIFU_FORMAT_KI2: result = record->ReadKi2(in, merge); break;
      case KIFU_FORMAT_CSA: result = record->ReadCsa(in, merge); break;
      case KIFU_FORMAT_VQK: result = record->ReadVqk(in, merge); break;
      case KIFU_FORMAT_KVS: result = record->ReadKvs(in, merge); break;
      default: break;
    }
    in.Close();
  }
  if (result == -1) return false;

  current = record->root;
  *position = record->root->next->position;
  modified = 0;
  path.Assign(file_path);
  record->EnableListUpdates(true);
  record->NotifyPly(0);
  return true;
}

bool GameState::SaveFile(const char* file_path, int& format) {
  if (!ChooseFormat(file_path, format) || !HasRecordWriter(format)) return false;
  record->OrderJoins();
  if (!WriteRecordFile(*record, nullptr, file_path, format)) return false;
  modified = 0;
  path.Assign(file_path);
  return true;
}

bool GameState::SavePositionFile(const char* file_path, int& format) {
  if (!ChooseFormat(file_path, format) || !HasRecordWriter(format)) return false;
  return WriteRecordFile(*record, position, file_path, format);
}
