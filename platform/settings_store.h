// The settings store: a tree of sections holding named text values, reached
// with the four profile calls. Section paths are CP932 texts whose parts are
// separated by '\' ("User\\%s\\棋譜鑑賞"); a '\' that is the second byte of a
// double-byte character (ソ, 十, 表) does not separate. Names and values are
// CP932 text; back ends convert at their own edge.
//
// A section exists while it or a section below it holds a value: writing a
// value makes the sections on its path, and deleting the last value below a
// section removes it. Names are compared byte for byte (case counts).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvs::platform {

class SettingsStore {
 public:
  using Path = std::vector<std::string>;

  virtual ~SettingsStore() = default;

  // A missing value, a value that is not a decimal number within 32 bits and
  // an invalid section or name give `default_value`.
  int GetProfileInt(std::string_view section, std::string_view entry, int default_value);
  // Stores the value as its decimal text.
  bool WriteProfileInt(std::string_view section, std::string_view entry, int value);
  std::string GetProfileString(std::string_view section, std::string_view entry,
                               std::string_view default_value = {});
  // Fails for an invalid section or name and for a value holding a NUL byte
  // or bytes that are not CP932 text the store can give back unchanged.
  bool WriteProfileString(std::string_view section, std::string_view entry,
                          std::string_view value);

  // Names of the values in a section and of its direct subsections, in byte
  // order. The empty section path lists the top-level sections.
  std::vector<std::string> ListValues(std::string_view section);
  std::vector<std::string> ListSubsections(std::string_view section);

  // False when there is no such value or its deletion failed.
  bool DeleteValue(std::string_view section, std::string_view entry);
  // Deletes the section with everything below it: each subsection (the same
  // way, depth first), then the section's values. It stops at the first
  // deletion that fails, so what was not deleted stays in place. True when
  // nothing is left below the section (also when there was nothing).
  bool DeleteSection(std::string_view section);

  // Makes every change since the last flush durable. A store whose flush
  // fails keeps the changes in memory and may be flushed again.
  virtual bool Flush() = 0;

  // Splits a section path at its '\' characters; nullopt when a part is
  // empty or is not text the store can hold. The empty text is the root.
  static std::optional<Path> SplitSection(std::string_view section);
  // True when a section part, a value name or a value can be stored: no NUL
  // byte, and CP932 text that survives the conversion to UTF-8 and back.
  static bool IsStorableText(std::string_view text);

 protected:
  // The back end's primitives; paths and names are already checked, and
  // value and subsection listings are in byte order.
  virtual std::optional<std::string> ReadValue(const Path& section, const std::string& entry) = 0;
  virtual bool WriteValue(const Path& section, const std::string& entry,
                          const std::string& value) = 0;
  virtual bool EraseValue(const Path& section, const std::string& entry) = 0;
  virtual std::vector<std::string> ValueNames(const Path& section) = 0;
  virtual std::vector<std::string> SubsectionNames(const Path& section) = 0;

 private:
  bool DeleteTree(const Path& section);
  // SplitSection of the section asked for last: a block's values are read
  // and written one section after another.
  const std::optional<Path>& Split(std::string_view section);
  // The checked section path of a value call (valid until the next call), or
  // null when the section or the name cannot be stored.
  const Path* CheckKey(std::string_view section, std::string_view entry);

  std::string split_text_;
  std::optional<Path> split_path_;
  bool split_known_ = false;
};

// Every value of the store as "section\\name" -> value, walked through the
// listing calls (for comparing two stores).
std::map<std::string, std::string> SettingsContents(SettingsStore& store);

// The key word of a user's section: the name with every byte outside ASCII
// letters, digits, '-' and '_' written as %XX (upper-case hex), CP932
// double-byte characters kept whole; the empty name is "(null)", which no
// escaped name can equal. Distinct names give distinct key words, and no key
// word holds a '\' separator, "." or "..", or '/'.
std::string SettingsKeyWord(std::string_view cp932_name);

// True for a CP932 lead byte (the first byte of a double-byte character).
inline bool IsCp932LeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
// True for a byte that may follow a lead byte.
inline bool IsCp932TrailByte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

}  // namespace kvs::platform
