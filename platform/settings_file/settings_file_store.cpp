/*
 * Holds the settings in an in-memory wxFileConfig that is filled once by the constructor and
 * reaches the disk only through Flush. Loading drops the lines the toolkit could not parse and
 * marks the store damaged, and the next Flush then keeps the old file under another name before
 * replacing it. Section and entry names pass through EncodeName and DecodeName, and texts are
 * CP932 outside and UTF-8 inside. The accessors share the config's current path, so each one sets
 * the path it needs before touching entries.
 */
#include "platform/settings_file/settings_file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/user_folders.h"

namespace kvs::platform {
namespace {

// ---- names -----------------------------------------------------------------

// Length of the UTF-8 sequence at s[i] and its code point; 0 when invalid
// (overlong forms, surrogates and code points beyond U+10FFFF included).
size_t Utf8Sequence(std::string_view s, size_t i, char32_t* code) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *code = b0;
    return 1;
  }
  size_t len;
  char32_t cp;
  // C0 and C1 could only begin overlong forms, so two-byte leads start at C2. The mask leaves the
  // lead's payload bits, and each later byte adds six: E3 81 82 gives 0x3, 0xC1, then U+3042.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 and F0 can still begin overlong forms, ED a
  // surrogate, and F4 a value beyond U+10FFFF.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  *code = cp;
  return len;
}

// Japanese characters that have no upper and lower case: kana, ideographs,
// CJK punctuation and the full-width signs and digits.
bool IsCaselessJapanese(char32_t c) {
  // The gaps at FF21 to FF3A and FF41 to FF5A are the full-width Latin letters, which do have
  // case; EncodeName writes those as percent codes.
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF01 && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
         (c >= 0xFF5B && c <= 0xFF9F) || (c >= 0xFFE0 && c <= 0xFFEF);
}

wxString Wx(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }

std::string Utf8(const wxString& s) {
  const wxScopedCharBuffer buf = s.utf8_str();
  return std::string(buf.data(), buf.length());
}

// The absolute group path of a section ("/" for the root).
wxString GroupPath(const SettingsStore::Path& section) {
  // Encoding each part keeps its characters from acting as path syntax: the parts "Main" and "a/b"
  // give "/@main/a%2Fb", and a dot becomes %2E.
  std::string path;
  for (const std::string& part : section) {
    path += '/';
    path += FileSettingsStore::EncodeName(part);
  }
  return Wx(path.empty() ? "/" : path);
}

// ---- file text -------------------------------------------------------------

bool IsAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// A zero character is refused although UTF-8 allows it. Both file lines and decoded names are
// checked here.
bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const size_t len = Utf8Sequence(s, i, &c);
    if (len == 0 || c == 0) return false;
    i += len;
  }
  return true;
}

// Whether wxFileConfig reads the line as a blank line, a comment, a whole
// group line or an entry with a name, without complaint.
bool LineReadable(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && IsAsciiBlank(line[i])) ++i;
  if (i == line.size() || line[i] == '#' || line[i] == ';') return true;
  if (line[i] == '[') {
    size_t end = i + 1;
    while (end < line.size() && line[end] != ']') {
      // A backslash takes the next character with it, so "[a\]b]" closes at the last bracket. The
      // test that follows keeps end within the line when the backslash is its last character.
      if (line[end] == '\\') ++end;
      if (end < line.size()) ++end;
    }
    if (end >= line.size()) return false;
    for (size_t k = end + 1; k < line.size(); ++k) {
      if (line[k] == '#' || line[k] == ';') return true;
      if (!IsAsciiBlank(line[k])) return false;
    }
    return true;
  }
  size_t end = i;
  while (end < line.size() && line[end] != '=') {
    // An escaped '=' belongs to the name and does not end it.
    if (line[end] == '\\') {
      if (++end == line.size()) return false;
    }
    ++end;
  }
  if (end == line.size()) return false;
  size_t name_end = end;
  while (name_end > i && IsAsciiBlank(line[name_end - 1])) --name_end;
  if (name_end == i) return false;
  // The value's escapes: a '\' must have a character after it.
  for (size_t k = end + 1; k < line.size(); ++k) {
    // The increment steps over the escaped character, so a value ending in two backslashes passes
    // and one ending in a single backslash fails.
    if (line[k] == '\\' && ++k == line.size()) return false;
  }
  return true;
}

// ---- files -----------------------------------------------------------------

// Larger files are not settings this program wrote; they are kept, not read.
constexpr off_t kMaxSettingsFile = 16 * 1024 * 1024;

// kMissing is an ordinary start with no settings; kUnreadable makes the constructor mark the store
// damaged unless a folder is in the way.
enum class FileRead { kRead, kMissing, kUnreadable };

FileRead ReadSettingsFile(const std::string& path, std::string* out) {
  out->clear();
  // Without O_NONBLOCK, opening a named pipe would wait for a writer before the file type could be
  // checked.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kUnreadable;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSettingsFile) {
    close(fd);
    return FileRead::kUnreadable;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The size is tested again here because the file may grow after fstat.
    if (n < 0 || out->size() > static_cast<size_t>(kMaxSettingsFile)) {
      close(fd);
      out->clear();
      return FileRead::kUnreadable;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return FileRead::kRead;
}

// A folder itself, not a link to one (a link is replaced by the rename).
bool IsFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare name gives ".".
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// mkdir -p, new folders readable by the user only.
bool MakeFolders(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = ParentFolder(folder);
  // Missing parents are made first. The recursion ends at the latest at "/" or ".", each of which
  // is its own parent.
  if (parent != folder && !MakeFolders(parent)) return false;
  if (mkdir(folder.c_str(), 0700) == 0) return true;
  // Another process may have made the folder between the stat and the mkdir; that counts as
  // success.
  return errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes `bytes` to a new file beside `path` and renames it over `path`.
bool ReplaceFile(const std::string& path, std::string_view bytes) {
  // The temporary file must share the folder because rename cannot cross file systems. Readers of
  // the path see either the old content or the whole new one.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the name pointing at an
  // incomplete file.
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself last through a crash. Its result is ignored because
  // the new file is already in place.
  const int dir = open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace

// Lines may end in LF, CR or CR LF, and each kept line is written with LF. For example "a=1",
// "bad", "b=2" becomes "a=1", "b=2" with damaged set, because "bad" has no '='.
std::string CleanSettingsText(std::string_view bytes, bool* damaged) {
  *damaged = false;
  // A byte order mark is dropped without counting as damage; left in place, it would become part
  // of the first line.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string out;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = start;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    const std::string_view line = bytes.substr(start, end - start);
    if (ValidUtf8(line) && LineReadable(line)) {
      out.append(line);
      out += '\n';
    } else {
      *damaged = true;
    }
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  return out;
}

// Capitals become '@' and the small letter, so names that differ only in case stay distinct even
// where case is ignored. Other characters outside the plain set become percent codes byte by byte:
// "Size 1" gives "@size%201". As '@' and '%' are themselves encoded, decoding is unambiguous.
std::string FileSettingsStore::EncodeName(const std::string& cp932) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string utf8 = Cp932ToUtf8(cp932);
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    size_t len = Utf8Sequence(utf8, i, &c);
    // An invalid byte leaves c at 0 and is encoded alone as a percent code, so the loop always
    // advances.
    if (len == 0) len = 1;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '(' ||
        c == ')') {
      out += static_cast<char>(c);
    } else if (c >= 'A' && c <= 'Z') {
      out += '@';
      out += static_cast<char>(c - 'A' + 'a');
    } else if (len > 1 && IsCaselessJapanese(c)) {
      out.append(utf8, i, len);
    } else {
      for (size_t k = 0; k < len; ++k) {
        const auto b = static_cast<unsigned char>(utf8[i + k]);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
    }
    i += len;
  }
  return out;
}

std::optional<std::string> FileSettingsStore::DecodeName(const std::string& file_name) {
  auto hex = [](char h) -> int {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  std::string utf8;
  for (size_t i = 0; i < file_name.size(); ++i) {
    const char c = file_name[i];
    if (c == '%') {
      if (i + 2 >= file_name.size()) return std::nullopt;
      const int hi = hex(file_name[i + 1]);
      const int lo = hex(file_name[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      utf8 += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '@') {
      if (i + 1 >= file_name.size() || file_name[i + 1] < 'a' || file_name[i + 1] > 'z')
        return std::nullopt;
      utf8 += static_cast<char>(file_name[++i] - 'a' + 'A');
    } else {
      utf8 += c;
    }
  }
  if (utf8.empty() || !ValidUtf8(utf8)) return std::nullopt;
  std::string cp932;
  if (!Utf8ToCp932(utf8, &cp932) || !IsStorableText(cp932)) return std::nullopt;
  // Only the exact spelling EncodeName produces is accepted. "%61" decodes to "a" but encodes back
  // as "a", so it is refused and no two file names can stand for the same name.
  if (EncodeName(cp932) != file_name) return std::nullopt;
  return cp932;
}

std::string FileSettingsStore::DefaultPath() {
  return JoinPath(ConfigHome(), "kvshogi/settings.ini");
}

FileSettingsStore::FileSettingsStore(std::string path) : path_(std::move(path)) {
  // Silences the toolkit's log messages for this scope; callers learn of failures from return
  // values.
  wxLogNull quiet;
  std::string bytes;
  std::string text;
  switch (ReadSettingsFile(path_, &bytes)) {
    case FileRead::kRead:
      text = CleanSettingsText(bytes, &damaged_);
      // Kept for KeepDamaged, which writes these bytes when the old file cannot be linked to a
      // second name.
      if (damaged_) damaged_bytes_ = bytes;
      break;
    case FileRead::kMissing:
      break;
    case FileRead::kUnreadable:
      // A folder in the file's place makes every flush fail; anything else
      // that cannot be read is kept aside by the first flush.
      damaged_ = !IsFolder(path_);
      break;
  }
  wxMemoryInputStream in(text.data(), text.size());
  config_ = std::make_unique<wxFileConfig>(in, wxConvUTF8);
  // With expansion on, a stored value containing text such as $HOME would be read back changed.
  config_->SetExpandEnvVars(false);
  config_->SetRecordDefaults(false);
}

FileSettingsStore::~FileSettingsStore() {
  wxLogNull quiet;
  // Destroyed here, while quiet is still in force; as a member it would go only after that.
  // Nothing here calls Flush, so pending changes must be flushed earlier.
  config_.reset();
}

// Remembers the path of the last section, sparing repeated encoding. The returned reference holds
// only until a call with another section.
const wxString& FileSettingsStore::Group(const Path& section) {
  if (!group_ || section != group_section_) {
    group_ = std::make_unique<wxString>(GroupPath(section));
    group_section_ = section;
  }
  return *group_;
}

bool FileSettingsStore::HasGroup(const Path& section) {
  return section.empty() || config_->HasGroup(Group(section));
}

bool FileSettingsStore::EnterExisting(const Path& section) {
  const wxString& group = Group(section);
  // Already there: the toolkit leaves a group that is deleted.
  if (!section.empty() && config_->GetPath() == group) return true;
  // SetPath creates groups that are missing, so existence is tested first; otherwise a mere read
  // would add empty groups.
  if (!HasGroup(section)) return false;
  config_->SetPath(group);
  return true;
}

std::optional<std::string> FileSettingsStore::ReadValue(const Path& section,
                                                        const std::string& entry) {
  wxLogNull quiet;
  if (!EnterExisting(section)) return std::nullopt;
  wxString value;
  if (!config_->Read(Wx(EncodeName(entry)), &value)) return std::nullopt;
  return Utf8ToCp932(Utf8(value));
}

bool FileSettingsStore::WriteValue(const Path& section, const std::string& entry,
                                   const std::string& value) {
  wxLogNull quiet;
  // Here the creation of missing groups is wanted: a write makes its section.
  config_->SetPath(Group(section));
  return config_->Write(Wx(EncodeName(entry)), Wx(Cp932ToUtf8(value)));
}

bool FileSettingsStore::EraseValue(const Path& section, const std::string& entry) {
  wxLogNull quiet;
  if (!EnterExisting(section)) return false;
  const wxString name = Wx(EncodeName(entry));
  if (!config_->HasEntry(name)) return false;
  // The false keeps a group that has lost its last entry, so the current path stays valid; Flush
  // removes such groups later.
  return config_->DeleteEntry(name, false);
}

std::vector<std::string> FileSettingsStore::ValueNames(const Path& section) {
  wxLogNull quiet;
  std::vector<std::string> names;
  if (!HasGroup(section)) return names;
  config_->SetPath(GroupPath(section));
  wxString name;
  long cookie = 0;
  for (bool more = config_->GetFirstEntry(name, cookie); more;
       more = config_->GetNextEntry(name, cookie)) {
    // Names not in EncodeName's form are left out of the list but remain in the config.
    if (std::optional<std::string> decoded = DecodeName(Utf8(name))) names.push_back(*decoded);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> FileSettingsStore::SubsectionNames(const Path& section) {
  wxLogNull quiet;
  std::vector<std::string> names;
  if (!HasGroup(section)) return names;
  // All names are collected before any is examined, because the calls below move the current path
  // and would upset the enumeration.
  std::vector<std::string> groups;
  config_->SetPath(GroupPath(section));
  wxString name;
  long cookie = 0;
  for (bool more = config_->GetFirstGroup(name, cookie); more;
       more = config_->GetNextGroup(name, cookie)) {
    groups.push_back(Utf8(name));
  }
  for (const std::string& group : groups) {
    std::optional<std::string> decoded = DecodeName(group);
    if (!decoded) continue;
    Path below = section;
    below.push_back(*decoded);
    // Only sections that hold a value somewhere below them exist.
    if (!ValueNames(below).empty() || !SubsectionNames(below).empty()) names.push_back(*decoded);
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Deletes the groups below the current path that hold no entry; true when
// the current group is then empty itself.
bool PruneEmptyGroups(wxFileConfig* config) {
  // Copied first, since the recursion changes the path and deletes groups while this list is being
  // worked through.
  std::vector<wxString> groups;
  wxString name;
  long cookie = 0;
  for (bool more = config->GetFirstGroup(name, cookie); more;
       more = config->GetNextGroup(name, cookie)) {
    groups.push_back(name);
  }
  const wxString here = config->GetPath();
  size_t kept = 0;
  for (const wxString& group : groups) {
    const wxString below = here + "/" + group;
    config->SetPath(below);
    const bool empty = PruneEmptyGroups(config);
    // Back to the parent before deleting, so the group being removed is not the current one. The
    // root's path reads as an empty string and is spelled out as "/".
    config->SetPath(here.empty() ? wxString("/") : here);
    if (empty) config->DeleteGroup(below);
    else ++kept;
  }
  return kept == 0 && config->GetNumberOfEntries(false) == 0;
}

}  // namespace

// The whole text is built in memory before the disk is touched. A failure at any step returns
// false with damaged_ unchanged, so a later call goes through the same steps again.
bool FileSettingsStore::Flush() {
  wxLogNull quiet;
  config_->SetPath("/");
  PruneEmptyGroups(config_.get());
  wxMemoryOutputStream out;
  if (!config_->Save(out, wxConvUTF8)) return false;
  std::string bytes(out.GetLength(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  if (!MakeFolders(ParentFolder(path_))) return false;
  if (IsFolder(path_)) return false;
  if (damaged_ && !KeepDamaged()) return false;
  if (!ReplaceFile(path_, bytes)) return false;
  // Cleared only after the new file is in place; later flushes then leave the kept copy alone
  // rather than replacing it with a good file.
  damaged_ = false;
  damaged_bytes_.clear();
  return true;
}

bool FileSettingsStore::KeepDamaged() {
  // A second name for the old file keeps it whole, whatever it holds; where
  // the file system has no links, the bytes read at the start are written.
  const std::string kept = path_ + ".damaged";
  const std::string fresh = kept + ".new";
  // A leftover from an interrupted attempt would make link fail, as link never overwrites.
  unlink(fresh.c_str());
  if (link(path_.c_str(), fresh.c_str()) == 0) {
    // The rename replaces an earlier kept copy in one step, while path_ keeps its own name until
    // ReplaceFile runs.
    if (rename(fresh.c_str(), kept.c_str()) == 0) return true;
    unlink(fresh.c_str());
    return false;
  }
  if (errno == ENOENT) return true;  // gone meanwhile: nothing left to keep
  // A file that could not be read left no bytes, so this gives false and Flush stops before
  // replacing it.
  return !damaged_bytes_.empty() && ReplaceFile(kept, damaged_bytes_);
}

}  // namespace kvs::platform
