// The index of a record collection: a text file (CP932) that arranges the
// collection's record files in a tree of named groups.
//
//   %node <title> TAB <count>   a group of <count> direct entries
//   %leaf <title> TAB <file>    a record, <file> relative to the kifu folder
//
// Other lines are ignored. A group stays open until its count of entries
// has been read; a group that closes counts as one entry of its parent.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvs::ui {

struct KifuIndexItem {
  std::string title;  // CP932
  int parent = -1;    // the group's position in items; -1 at the top
  int leaf = -1;      // a record's position in files; -1 for a group
};

struct KifuIndex {
  // In file order; every item was the last child of its parent when read,
  // so a group comes before its entries.
  std::vector<KifuIndexItem> items;
  // The records' file names (CP932, as written), in file order.
  std::vector<std::string> files;
};

// Open groups at most; a group line deeper than this is ignored and its
// entries land in the innermost open group.
inline constexpr int kKifuIndexMaxGroups = 31;
// Entries of the top level; reading stops when they are used up.
inline constexpr std::int32_t kKifuIndexTopEntries = 1 << 20;

// Reads the index lines (LF or CR LF ends a line).
KifuIndex ReadKifuIndex(std::istream& in, std::int32_t topEntries = kKifuIndexTopEntries);
// The index file at a file-system path; nothing when it cannot be opened.
std::optional<KifuIndex> LoadKifuIndex(const std::string& path);

// A record's file-system path: the CP932 name converted to UTF-8, '\' taken
// as '/', joined to the kifu folder (file-system text).
std::string KifuRecordPath(std::string_view kifuFolder, std::string_view cp932Name);

// The item of the last record whose path equals `path` byte for byte; -1
// when none does.
int FindKifuRecord(const KifuIndex& index, std::string_view kifuFolder, std::string_view path);

// The path of the record at `leaf` in files; nothing for a group (-1) or a
// position outside the list.
std::optional<std::string> KifuLeafPath(const std::vector<std::string>& files, int leaf,
                                        std::string_view kifuFolder);

}  // namespace kvs::ui
