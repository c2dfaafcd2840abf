// The settings store kept in one text file, ~/.config/kvshogi/settings.ini
// (under $XDG_CONFIG_HOME when that is an absolute path), read and written
// with wxFileConfig. Sections are groups, values are entries.
//
// Group and entry names in the file are UTF-8 with every character that is
// not a lower-case ASCII letter, a digit, '-', '_', '(', ')' or a caseless
// Japanese character written as %XX bytes, and an upper-case ASCII letter as
// '@' and its lower-case letter: the toolkit compares names without regard
// to case, and names like "..", "a/b" or " x" would change the tree.
//
// A file whose lines cannot all be read (not UTF-8, NUL bytes, broken group
// or entry lines) loads what can be read; the first flush keeps the old file
// as settings.ini.damaged before it is replaced. So does a file that cannot
// be read at all (no permission, not a plain file, beyond 16 MB); a flush
// that cannot keep it fails. A flush writes a temporary
// file beside the settings file and renames it over the old one, so the file
// is never left half written; its folder is made on the first flush.
#pragma once

#include <memory>
#include <string>

#include "platform/settings_store.h"

class wxFileConfig;
class wxString;

namespace kvs::platform {

class FileSettingsStore : public SettingsStore {
 public:
  // The settings file for the user running the program.
  static std::string DefaultPath();

  // Reads the file at `path` (UTF-8); a missing or unreadable file gives an
  // empty store.
  explicit FileSettingsStore(std::string path = DefaultPath());
  ~FileSettingsStore() override;
  FileSettingsStore(const FileSettingsStore&) = delete;
  FileSettingsStore& operator=(const FileSettingsStore&) = delete;

  bool Flush() override;

  const std::string& path() const { return path_; }
  // True while the file that was read had lines that could not be read and
  // has not been kept as the .damaged copy yet.
  bool damaged() const { return damaged_; }

  // The file's form of a section part or value name (CP932 in), and back;
  // nullopt when `file_name` is not a name this store writes.
  static std::string EncodeName(const std::string& cp932);
  static std::optional<std::string> DecodeName(const std::string& file_name);

 protected:
  std::optional<std::string> ReadValue(const Path& section, const std::string& entry) override;
  bool WriteValue(const Path& section, const std::string& entry,
                  const std::string& value) override;
  bool EraseValue(const Path& section, const std::string& entry) override;
  std::vector<std::string> ValueNames(const Path& section) override;
  std::vector<std::string> SubsectionNames(const Path& section) override;

 private:
  bool HasGroup(const Path& section);
  // The file's group path of the section, remembered for the last section.
  const wxString& Group(const Path& section);
  // Makes the section the toolkit's current group; false when it does not
  // exist (reads never create a group).
  bool EnterExisting(const Path& section);
  bool KeepDamaged();

  Path group_section_;
  std::unique_ptr<wxString> group_;

  std::string path_;
  std::unique_ptr<wxFileConfig> config_;
  bool damaged_ = false;
  // The damaged file as read (empty when it could not be read).
  std::string damaged_bytes_;
};

// Removes the lines of a settings file that cannot be read: invalid UTF-8,
// NUL bytes, group lines without their closing ']' or with text after it,
// entry lines without a name or '=', values ending in a lone escape. Line
// ends become '\n'; a leading byte-order mark is dropped. *damaged tells
// whether a line was removed.
std::string CleanSettingsText(std::string_view bytes, bool* damaged);

}  // namespace kvs::platform
