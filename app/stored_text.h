// Helpers shared by the per-mode records: the section of a mode, and the
// ':'-separated number lists they store.
#pragma once

#include <string>
#include <string_view>

namespace kvs::app {

// "User\\<key word>\\<mode section>".
inline std::string ModeSection(std::string_view user_section, std::string_view mode) {
  std::string section(user_section);
  section += '\\';
  section += mode;
  return section;
}

// The numbers written "%d" each, joined by ':' (and one ':' after the last
// when `trailing`).
template <typename It>
std::string NumberList(It first, It last, bool trailing = false) {
  std::string text;
  for (It it = first; it != last; ++it) {
    if (it != first) text += ':';
    text += std::to_string(static_cast<int>(*it));
  }
  if (trailing && first != last) text += ':';
  return text;
}

}  // namespace kvs::app
