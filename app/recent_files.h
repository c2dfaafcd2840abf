// The recent-file list of the File menu: the records last opened or saved,
// newest first, kept in the settings store as "Recent File List"/"File1" ..
// "File4". Paths are UTF-8 file-system paths; the store holds their CP932
// form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings_store.h"

class RecentFileList {
 public:
  static constexpr int kDefaultSize = 4;
  static constexpr char kSection[] = "Recent File List";

  explicit RecentFileList(int size = kDefaultSize);

  // Puts `path` first; an entry for the same file moves up instead of
  // repeating, and the oldest entry drops off a full list. A path that is
  // not usable (see IsUsablePath) changes nothing.
  void Add(const std::string& path);
  // Removes entry `index`; out of range does nothing.
  void Remove(std::size_t index);
  const std::vector<std::string>& Entries() const { return entries_; }
  int Size() const { return size_; }

  // Replaces the list with the stored one. Missing entries, values that are
  // not storable text, not usable paths or repeats are skipped; what is left
  // keeps its stored order.
  void Load(kvs::platform::SettingsStore& store);
  // Writes the entries as File1, File2, ... and deletes the stored ones past
  // them. An entry whose path has no CP932 form cannot be stored and is
  // left out. False when a write failed.
  bool Save(kvs::platform::SettingsStore& store) const;

  // An absolute path without control characters, within the system's path
  // length.
  static bool IsUsablePath(std::string_view path);
  // `path` made absolute against `cwd` (when relative) with "." parts and
  // repeated '/' dropped. ".." parts stay: they may pass through links.
  static std::string Absolute(std::string_view path, std::string_view cwd);
  // The menu text of entry `index`: "&N " and the path, its middle folders
  // replaced by "..." when it is longer than `width` bytes (the file name
  // always stays whole), '&' doubled and control characters shown as '?'.
  static std::string MenuLabel(std::size_t index, std::string_view path, std::size_t width = 48);

 private:
  int size_;
  std::vector<std::string> entries_;
};
