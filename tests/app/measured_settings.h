// The settings file of a user who started the program before: the machine's
// speed is stored and the start menu is off, so a start goes straight to
// the board. Tests of the whole program write it into their fresh config
// folder; the first start's measurement and menu are tested on their own.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace testapp {

inline constexpr char kMeasuredSettings[] = "[@user]\n@machine@speed=1000\n[@user/(null)]\n@auto@menu=0\n";

// Writes it under the XDG config folder given.
inline void WriteMeasuredSettings(const std::string& config_home) {
  std::filesystem::create_directories(config_home + "/kvshogi");
  std::ofstream(config_home + "/kvshogi/settings.ini", std::ios::binary) << kMeasuredSettings;
}

}  // namespace testapp
