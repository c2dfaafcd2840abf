// Checked reading of numbers from stored texts. A malformed number or
// one outside 32 bits is a failed read, never undefined behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kvs::platform {

// The whole text as one decimal number: blanks around it, an optional sign,
// at least one digit, nothing else.
std::optional<int32_t> ParseInt32(std::string_view text);

// The decimal number at the front of *text, read as "%d" reads it (leading
// blanks, an optional sign, digits); on success *text is moved past it. On a
// failure (no digits, beyond 32 bits) *text is left as it was.
std::optional<int32_t> ScanInt32(std::string_view* text);

// The same as "%i" reads it: after the sign, "0x" (or "0X") and a hex digit
// start a hexadecimal number, a leading 0 an octal one (its first non-octal
// digit ends it), anything else a decimal one. A value outside the signed
// 32-bit range fails as it does for ScanInt32.
std::optional<int32_t> ScanInt32AnyBase(std::string_view* text);

// At least `count` numbers at the front of the text with `separator` between
// them, as a scan with a format such as "%d:%d:%d" delivers them: what follows
// the last one is ignored. `any_base` reads each as "%i" does.
std::optional<std::vector<int32_t>> ScanInt32List(std::string_view text, char separator,
                                                  std::size_t count, bool any_base = false);

// Exactly `count` numbers, each as ScanInt32 reads it, with `separator`
// between them; one separator after the last is accepted only when
// `trailing_separator` is set; nothing may follow.
std::optional<std::vector<int32_t>> ParseInt32List(std::string_view text, char separator,
                                                   std::size_t count,
                                                   bool trailing_separator = false);

}  // namespace kvs::platform
