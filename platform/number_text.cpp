#include "platform/number_text.h"

namespace kvs::platform {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Reads blanks, a sign and digits in `base` (0: the base from the prefix, as
// "%i" takes it).
std::optional<int32_t> Scan(std::string_view* text, int base) {
  std::string_view s = *text;
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (base == 0) {
    base = 10;
    if (i < s.size() && s[i] == '0') {
      base = 8;
      // "0x" counts as the prefix only when a hex digit follows; otherwise
      // the 0 is an octal zero and the 'x' is left to the caller.
      if (i + 2 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X') && DigitValue(s[i + 2]) < 16) {
        base = 16;
        i += 2;
      }
    }
  }
  const size_t first_digit = i;
  // Accumulated as a magnitude in 64 bits and stopped as soon as it leaves
  // the 32-bit range, so no digit count can overflow.
  int64_t magnitude = 0;
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  while (i < s.size() && DigitValue(s[i]) < base) {
    magnitude = magnitude * base + DigitValue(s[i]);
    if (magnitude > limit) return std::nullopt;
    ++i;
  }
  if (i == first_digit) return std::nullopt;
  text->remove_prefix(i);
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// count numbers with the separator between them, from the front of *text.
std::optional<std::vector<int32_t>> ScanList(std::string_view* text, char separator, size_t count, int base) {
  std::vector<int32_t> values;
  values.reserve(count);
  for (size_t n = 0; n < count; ++n) {
    if (n > 0) {
      if (text->empty() || text->front() != separator) return std::nullopt;
      text->remove_prefix(1);
    }
    std::optional<int32_t> value = Scan(text, base);
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

}  // namespace

std::optional<int32_t> ScanInt32(std::string_view* text) { return Scan(text, 10); }

std::optional<int32_t> ScanInt32AnyBase(std::string_view* text) { return Scan(text, 0); }

std::optional<std::vector<int32_t>> ScanInt32List(std::string_view text, char separator,
                                                  size_t count, bool any_base) {
  return ScanList(&text, separator, count, any_base ? 0 : 10);
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  std::optional<int32_t> value = ScanInt32(&text);
  if (!value) return std::nullopt;
  for (char c : text) {
    if (!IsBlank(c)) return std::nullopt;
  }
  return value;
}

std::optional<std::vector<int32_t>> ParseInt32List(std::string_view text, char separator,
                                                   size_t count, bool trailing_separator) {
  std::optional<std::vector<int32_t>> values = ScanList(&text, separator, count, 10);
  if (!values) return std::nullopt;
  if (trailing_separator && !text.empty() && text.front() == separator) text.remove_prefix(1);
  if (!text.empty()) return std::nullopt;
  return values;
}

}  // namespace kvs::platform
