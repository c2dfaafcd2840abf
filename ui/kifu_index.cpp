/*
 * Turns the index text into two flat lists in one pass, with a stack of open groups supplying each
 * new item's parent and counting the entries still expected. Paths are built only later, from a
 * stored name and the kifu folder. KifuLeafPath and FindKifuRecord both build them with
 * KifuRecordPath, so a path from the one matches in the other for the same folder.
 */
#include "ui/kifu_index.h"

#include <fstream>

#include "platform/charset.h"
#include "platform/number_text.h"
#include "platform/paths.h"

namespace kvs::ui {

namespace {

constexpr std::string_view kNode = "%node";
constexpr std::string_view kLeaf = "%leaf";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool EndsField(char c) { return c == '\t' || c == '\r' || c == '\n'; }

void SkipSpace(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  s.remove_prefix(i);
}

// The text up to the next TAB, CR or LF; the rest keeps that character.
std::string_view TakeField(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && !EndsField(s[i])) ++i;
  const std::string_view field = s.substr(0, i);
  s.remove_prefix(i);
  return field;
}

// Garbage, nothing, a number beyond 32 bits or one below 1 all count 1.
std::int64_t EntryCount(std::string_view text) {
  const std::optional<std::int32_t> n = platform::ScanInt32(&text);
  return n && *n >= 1 ? *n : 1;
}

struct Level {
  int item;                // the group's item; -1 for the top
  std::int64_t remaining;  // entries still to come
};

}  // namespace

KifuIndex ReadKifuIndex(std::istream& in, std::int32_t topEntries) {
  KifuIndex index;
  std::vector<Level> levels;
  levels.reserve(kKifuIndexMaxGroups + 1);
  levels.push_back({-1, topEntries});
  std::string buffer;
  while (levels.back().remaining >= 1 && std::getline(in, buffer)) {
    std::string_view line = buffer;
    // A stray NUL ends the line's text.
    line = line.substr(0, line.find('\0'));
    const bool node = line.starts_with(kNode);
    if (!node && !line.starts_with(kLeaf)) continue;
    // Both markers are five characters long, so one length serves for either.
    line.remove_prefix(kNode.size());
    SkipSpace(line);
    const std::string_view title = TakeField(line);
    // Skips the TAB that TakeField left in place. Runs of blanks collapse, so %node TAB TAB 3
    // gives the title 3 and an empty count, which reads as 1.
    SkipSpace(line);
    const std::string_view second = TakeField(line);

    if (node) {
      // The size includes the top level: with 31 groups open it is 32, and the line is dropped.
      if (static_cast<int>(levels.size()) > kKifuIndexMaxGroups) continue;
      index.items.push_back({std::string(title), levels.back().item, -1});
      levels.push_back({static_cast<int>(index.items.size()) - 1, EntryCount(second)});
      continue;
    }
    // The size is taken before the name is appended, so it is the position the name is about to
    // get.
    index.items.push_back({std::string(title), levels.back().item, static_cast<int>(index.files.size())});
    index.files.emplace_back(second);
    --levels.back().remaining;
    // Completed groups close; the top level never does, its end stops the loop.
    while (levels.size() > 1 && levels.back().remaining < 1) {
      // Closing can cascade: if a group of 1 is the last entry of its parent, one leaf closes
      // both, as each pop takes an entry from the level beneath.
      levels.pop_back();
      --levels.back().remaining;
    }
  }
  return index;
}

std::optional<KifuIndex> LoadKifuIndex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return ReadKifuIndex(in);
}

std::string KifuRecordPath(std::string_view kifuFolder, std::string_view cp932Name) {
  return platform::JoinPath(kifuFolder, platform::Cp932ToUtf8(cp932Name));
}

int FindKifuRecord(const KifuIndex& index, std::string_view kifuFolder, std::string_view path) {
  int found = -1;
  for (std::size_t i = 0; i < index.items.size(); ++i) {
    const int leaf = index.items[i].leaf;
    if (leaf >= 0 && KifuRecordPath(kifuFolder, index.files[static_cast<std::size_t>(leaf)]) == path)
      found = static_cast<int>(i);
  }
  return found;
}

std::optional<std::string> KifuLeafPath(const std::vector<std::string>& files, int leaf,
                                        std::string_view kifuFolder) {
  // The sign is tested first, because a negative leaf would turn into a huge unsigned position.
  if (leaf < 0 || static_cast<std::size_t>(leaf) >= files.size()) return std::nullopt;
  return KifuRecordPath(kifuFolder, files[static_cast<std::size_t>(leaf)]);
}

}  // namespace kvs::ui
