/*
 * Keeps settings in two maps from section path to values: reads and edits touch live_, and a
 * successful Flush copies it whole to durable_. Injected failures are checked before a change, so
 * a refused call leaves the data as it was.
 */
#include "platform/memory_settings_store.h"

#include <algorithm>

namespace kvs::platform {

bool MemorySettingsStore::Flush() {
  // Failed flushes are counted too.
  ++flush_count_;
  if (fail_flush_) return false;
  durable_ = live_;
  return true;
}

void MemorySettingsStore::FailValue(std::string_view section, std::string_view entry) {
  std::optional<Path> path = SplitSection(section);
  // A section that SplitSection rejects is ignored, and no failure is registered.
  if (path) failing_.emplace(std::move(*path), std::string(entry));
}

void MemorySettingsStore::ClearFailures() {
  failing_.clear();
  fail_flush_ = false;
}

bool MemorySettingsStore::Fails(const Path& section, const std::string& entry) const {
  return failing_.count({section, entry}) != 0;
}

std::optional<std::string> MemorySettingsStore::ReadValue(const Path& section,
                                                          const std::string& entry) {
  auto s = live_.find(section);
  if (s == live_.end()) return std::nullopt;
  auto v = s->second.find(entry);
  if (v == s->second.end()) return std::nullopt;
  return v->second;
}

bool MemorySettingsStore::WriteValue(const Path& section, const std::string& entry,
                                     const std::string& value) {
  if (Fails(section, entry)) return false;
  live_[section][entry] = value;
  return true;
}

bool MemorySettingsStore::EraseValue(const Path& section, const std::string& entry) {
  auto s = live_.find(section);
  // Absence is tested before the injected failure; both answer false.
  if (s == live_.end() || s->second.count(entry) == 0) return false;
  if (Fails(section, entry)) return false;
  s->second.erase(entry);
  // A section exists only through its values, so an emptied one must go or SubsectionNames would
  // still list it.
  if (s->second.empty()) live_.erase(s);
  return true;
}

std::vector<std::string> MemorySettingsStore::ValueNames(const Path& section) {
  std::vector<std::string> names;
  auto s = live_.find(section);
  if (s == live_.end()) return names;
  for (const auto& [name, value] : s->second) names.push_back(name);
  return names;
}

std::vector<std::string> MemorySettingsStore::SubsectionNames(const Path& section) {
  std::vector<std::string> names;
  for (auto it = live_.lower_bound(section); it != live_.end(); ++it) {
    const Path& p = it->first;
    // Paths below `section` follow it as one run in the map's order.
    if (p.size() < section.size() || !std::equal(section.begin(), section.end(), p.begin())) break;
    if (p.size() == section.size()) continue;
    // Equal children are neighbours, so comparing with the last name removes duplicates: under
    // {a}, the keys {a,b}, {a,b,c} and {a,d} give b and d.
    const std::string& child = p[section.size()];
    if (names.empty() || names.back() != child) names.push_back(child);
  }
  return names;
}

}  // namespace kvs::platform
