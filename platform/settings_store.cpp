/*
 * Checks and splits section paths for the settings back ends and leaves the storage itself to
 * their virtual primitives. A value call goes through CheckKey, which takes the parsed path from
 * Split's one-entry cache and returns a pointer into it, and then to ReadValue, WriteValue or
 * EraseValue. Listing calls and DeleteSection parse a path of their own and leave the cache alone.
 * Even a read may change the cache, so calls on one store must not overlap.
 */
#include "platform/settings_store.h"

#include <cstdio>

#include "platform/charset.h"
#include "platform/number_text.h"

namespace kvs::platform {

bool SettingsStore::IsStorableText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  // ASCII is the same in CP932 and UTF-8.
  bool ascii = true;
  // Pure ASCII needs no conversion, so the common case returns before the round trip below.
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return true;
  std::string back;
  if (!Utf8ToCp932(Cp932ToUtf8(text), &back)) return false;
  // The round trip must give the same bytes: a code that converts to UTF-8 but comes back as
  // another CP932 code would change the stored name.
  return back == text;
}

std::optional<SettingsStore::Path> SettingsStore::SplitSection(std::string_view section) {
  Path path;
  if (section.empty()) return path;
  std::string part;
  for (size_t i = 0; i < section.size(); ++i) {
    const auto c = static_cast<unsigned char>(section[i]);
    // Taking both bytes at once keeps a trail byte 0x5C from being seen as a separator: 41 5C 95
    // 5C 5C 42 splits into "A", "表" and "B". A lead byte without a valid trail byte is added alone
    // and left to the check below.
    if (IsCp932LeadByte(c) && i + 1 < section.size() &&
        IsCp932TrailByte(static_cast<unsigned char>(section[i + 1]))) {
      part += section[i];
      part += section[++i];
    } else if (c == '\\') {
      path.push_back(std::move(part));
      // A moved-from string has no defined content, so it is cleared before the next part is
      // gathered.
      part.clear();
    } else {
      part += section[i];
    }
  }
  // The last part has no separator after it; "A\" therefore ends in an empty part and is refused
  // below.
  path.push_back(std::move(part));
  for (const std::string& p : path) {
    if (p.empty() || !IsStorableText(p)) return std::nullopt;
  }
  return path;
}

const std::optional<SettingsStore::Path>& SettingsStore::Split(std::string_view section) {
  // Without split_known_, a first call with the empty section would match the empty split_text_
  // and return the unset path as if the root were invalid.
  if (!split_known_ || section != split_text_) {
    split_path_ = SplitSection(section);
    split_text_.assign(section);
    split_known_ = true;
  }
  return split_path_;
}

const SettingsStore::Path* SettingsStore::CheckKey(std::string_view section, std::string_view entry) {
  const std::optional<Path>& path = Split(section);
  if (!path || path->empty()) return nullptr;
  if (entry.empty() || !IsStorableText(entry)) return nullptr;
  // Points into split_path_, so a call with another section replaces what it points to.
  return &*path;
}

int SettingsStore::GetProfileInt(std::string_view section, std::string_view entry,
                                 int default_value) {
  const Path* path = CheckKey(section, entry);
  if (path == nullptr) return default_value;
  std::optional<std::string> text = ReadValue(*path, std::string(entry));
  if (!text) return default_value;
  return ParseInt32(*text).value_or(default_value);
}

bool SettingsStore::WriteProfileInt(std::string_view section, std::string_view entry, int value) {
  char text[16];
  // The longest text, "-2147483648", takes 11 characters and the closing NUL.
  std::snprintf(text, sizeof text, "%d", value);
  return WriteProfileString(section, entry, text);
}

std::string SettingsStore::GetProfileString(std::string_view section, std::string_view entry,
                                            std::string_view default_value) {
  const Path* path = CheckKey(section, entry);
  if (path == nullptr) return std::string(default_value);
  std::optional<std::string> text = ReadValue(*path, std::string(entry));
  return text ? *text : std::string(default_value);
}

bool SettingsStore::WriteProfileString(std::string_view section, std::string_view entry,
                                       std::string_view value) {
  const Path* path = CheckKey(section, entry);
  if (path == nullptr || !IsStorableText(value)) return false;
  return WriteValue(*path, std::string(entry), std::string(value));
}

std::vector<std::string> SettingsStore::ListValues(std::string_view section) {
  std::optional<Path> path = SplitSection(section);
  if (!path || path->empty()) return {};
  return ValueNames(*path);
}

std::vector<std::string> SettingsStore::ListSubsections(std::string_view section) {
  std::optional<Path> path = SplitSection(section);
  // The root is accepted here, unlike in ListValues: it has subsections but can hold no values.
  if (!path) return {};
  return SubsectionNames(*path);
}

bool SettingsStore::DeleteValue(std::string_view section, std::string_view entry) {
  const Path* path = CheckKey(section, entry);
  if (path == nullptr) return false;
  return EraseValue(*path, std::string(entry));
}

bool SettingsStore::DeleteTree(const Path& section) {
  // The names are a returned copy, so deletions during the loop do not disturb it.
  for (const std::string& child : SubsectionNames(section)) {
    Path below = section;
    below.push_back(child);
    if (!DeleteTree(below)) return false;
  }
  for (const std::string& entry : ValueNames(section)) {
    if (!EraseValue(section, entry)) return false;
  }
  return true;
}

bool SettingsStore::DeleteSection(std::string_view section) {
  std::optional<Path> path = SplitSection(section);
  // Refusing the root keeps an empty section text from deleting the whole store.
  if (!path || path->empty()) return false;
  return DeleteTree(*path);
}

namespace {

void Collect(SettingsStore& store, const std::string& section,
             std::map<std::string, std::string>* out) {
  if (!section.empty()) {
    for (const std::string& entry : store.ListValues(section)) {
      (*out)[section + "\\" + entry] = store.GetProfileString(section, entry);
    }
  }
  for (const std::string& child : store.ListSubsections(section)) {
    // A top-level name gets no leading '\', which would make an empty first part that SplitSection
    // refuses.
    Collect(store, section.empty() ? child : section + "\\" + child, out);
  }
}

}  // namespace

std::map<std::string, std::string> SettingsContents(SettingsStore& store) {
  std::map<std::string, std::string> out;
  Collect(store, "", &out);
  return out;
}

// The '%' is escaped as well, so "50%" becomes "50%25" and cannot be confused with an escape; a
// user named "(null)" becomes "%28null%29".
std::string SettingsKeyWord(std::string_view name) {
  if (name.empty()) return "(null)";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // A pair that does not survive the round trip is not kept whole: its lead byte is written as
    // hex and the next byte is judged by itself.
    if (IsCp932LeadByte(c) && i + 1 < name.size() &&
        IsCp932TrailByte(static_cast<unsigned char>(name[i + 1])) &&
        SettingsStore::IsStorableText(name.substr(i, 2))) {
      out += name[i];
      out += name[++i];
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace kvs::platform
