// A local X display number that no server holds: neither its socket nor its
// lock file is there.
#pragma once

#include <filesystem>
#include <string>

namespace kvs::test {

inline std::string FreeDisplayName() {
  for (int n = 90; n < 1000; ++n) {
    const std::string number = std::to_string(n);
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
        !std::filesystem::exists("/tmp/.X" + number + "-lock")) {
      return ":" + number;
    }
  }
  return ":999";
}

}  // namespace kvs::test
