// Conversion between the program's CP932 text and UTF-8 at the edges
// (GUI toolkit, file-system paths, terminal output).
#pragma once

#include <string>
#include <string_view>

namespace kvs::platform {

// Converts CP932 bytes to UTF-8. Bytes that are not valid CP932 become U+FFFD.
std::string Cp932ToUtf8(std::string_view cp932);

// Converts UTF-8 to CP932. Characters CP932 cannot hold become '?'.
// Returns false (with the best-effort text in *out) when anything was replaced.
bool Utf8ToCp932(std::string_view utf8, std::string* out);
std::string Utf8ToCp932(std::string_view utf8);

}  // namespace kvs::platform
