#include "platform/charset.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace kvs::platform {
namespace {

// Runs iconv over the whole input; on an invalid or unconvertible sequence
// the replacement text is written and `skip` input bytes are stepped over.
bool Convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
             std::string* out) {
  out->clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool clean = true;
  std::vector<char> buf(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  while (src_left > 0) {
    char* dst = buf.data();
    size_t dst_left = buf.size();
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out->append(buf.data(), static_cast<size_t>(dst - buf.data()));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: replace one input character and go on.
    clean = false;
    out->append(replacement);
    // UTF-8: the lead byte and the continuation bytes that follow it, up to
    // the length the lead byte announces; the next byte that is no
    // continuation starts the next character.
    size_t skip = 1;
    if (std::string_view(from) == "UTF-8") {
      const unsigned char c = static_cast<unsigned char>(*src);
      const size_t announced = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      while (skip < announced && skip < src_left &&
             (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) {
        ++skip;
      }
    }
    src += skip;
    src_left -= skip;
  }
  char* dst = buf.data();
  size_t dst_left = buf.size();
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  out->append(buf.data(), static_cast<size_t>(dst - buf.data()));
  iconv_close(cd);
  return clean;
}

// ASCII is the same bytes in CP932 and in UTF-8: most names and values of
// the settings and records are, and they need no converter.
bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  if (IsAscii(cp932)) return std::string(cp932);
  std::string out;
  Convert("UTF-8", "CP932", cp932, "\xEF\xBF\xBD", &out);
  return out;
}

bool Utf8ToCp932(std::string_view utf8, std::string* out) {
  if (IsAscii(utf8)) {
    out->assign(utf8);
    return true;
  }
  return Convert("CP932", "UTF-8", utf8, "?", out);
}

std::string Utf8ToCp932(std::string_view utf8) {
  std::string out;
  Utf8ToCp932(utf8, &out);
  return out;
}

}  // namespace kvs::platform
