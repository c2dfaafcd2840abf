/*
 * Keeps a short list of distinct paths, newest first, and moves it between memory and numbered
 * store values. Add and Load both pass every path through IsUsablePath and drop repeats, which
 * keeps the list valid wherever an entry came from. Save numbers what it can store without gaps
 * and then clears the leftover numbers. MenuLabel only formats text and never touches the list.
 */
#include "app/recent_files.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/charset.h"

namespace {

std::string EntryName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "File%d", number);
  return name;
}

// The parts are views into `path`, so the caller's text must outlive them. Empty parts are
// dropped: "/a//b/" gives "a" and "b".
std::vector<std::string_view> SplitParts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

}  // namespace

RecentFileList::RecentFileList(int size) : size_(std::max(size, 1)) {}

bool RecentFileList::IsUsablePath(std::string_view path) {
  // A length of PATH_MAX is refused as well, since that limit counts the terminating zero.
  if (path.empty() || path.front() != '/' || path.size() >= PATH_MAX) return false;
  return std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string RecentFileList::Absolute(std::string_view path, std::string_view cwd) {
  std::string joined;
  if (path.empty() || path.front() != '/') {
    joined.append(cwd);
    joined += '/';
  }
  joined.append(path);
  std::string out;
  for (std::string_view part : SplitParts(joined)) {
    if (part == ".") continue;
    out += '/';
    out.append(part);
  }
  if (out.empty()) out.push_back('/');
  return out;
}

void RecentFileList::Add(const std::string& path) {
  if (!IsUsablePath(path)) return;
  // The old copy goes before the new one is inserted, so re-adding a path to a full list pushes
  // nothing out.
  entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
  entries_.insert(entries_.begin(), path);
  if (entries_.size() > static_cast<std::size_t>(size_)) entries_.resize(static_cast<std::size_t>(size_));
}

void RecentFileList::Remove(std::size_t index) {
  if (index < entries_.size()) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

void RecentFileList::Load(kvs::platform::SettingsStore& store) {
  entries_.clear();
  for (int number = 1; number <= size_; ++number) {
    const std::string value = store.GetProfileString(kSection, EntryName(number), "");
    if (value.empty() || !kvs::platform::SettingsStore::IsStorableText(value)) continue;
    std::string path = kvs::platform::Cp932ToUtf8(value);
    if (!IsUsablePath(path) || std::find(entries_.begin(), entries_.end(), path) != entries_.end()) continue;
    entries_.push_back(std::move(path));
  }
}

bool RecentFileList::Save(kvs::platform::SettingsStore& store) const {
  bool ok = true;
  int number = 1;
  for (const std::string& path : entries_) {
    std::string stored;
    if (!kvs::platform::Utf8ToCp932(path, &stored)) continue;
    // The write stands before `&& ok` so that one failure does not keep the later entries from
    // being written.
    ok = store.WriteProfileString(kSection, EntryName(number), stored) && ok;
    // The number advances only past a storable path, so a skipped entry leaves no gap.
    ++number;
  }
  for (; number <= size_; ++number) {
    const std::string name = EntryName(number);
    if (!store.GetProfileString(kSection, name, "").empty()) ok = store.DeleteValue(kSection, name) && ok;
  }
  return ok;
}

std::string RecentFileList::MenuLabel(std::size_t index, std::string_view path, std::size_t width) {
  std::string shown(path);
  const std::vector<std::string_view> parts = SplitParts(path);
  // With two parts or fewer there is no middle folder to leave out.
  if (path.size() > width && parts.size() > 2 && path.front() == '/') {
    // "/first/.../last folders/name": as many trailing folders as fit.
    std::string head(1, '/');
    head.append(parts.front());
    head.append("/...");
    std::string tail(1, '/');
    tail.append(parts.back());
    // Folders are added from the right while the result fits. For "/home/user/games/shogi/a.kif"
    // at width 20, "shogi" would make 9 + 1 + 5 + 6 = 21, so "/home/.../a.kif" is shown; at width
    // 21 it stays in.
    for (std::size_t i = parts.size() - 1; i > 1; --i) {
      if (head.size() + 1 + parts[i - 1].size() + tail.size() > width) break;
      std::string longer(1, '/');
      longer.append(parts[i - 1]);
      longer.append(tail);
      tail = std::move(longer);
    }
    // "/..." takes four bytes itself, so dropping a very short folder may gain nothing; the full
    // path is then kept.
    if (head.size() + tail.size() < path.size()) shown = head + tail;
  }
  char number[16];
  std::snprintf(number, sizeof number, "&%zu ", index + 1);
  std::string label = number;
  for (char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '&') {
      label.append("&&");
    } else if (byte < 0x20 || byte == 0x7F) {
      label += '?';
    } else {
      label += c;
    }
  }
  return label;
}
