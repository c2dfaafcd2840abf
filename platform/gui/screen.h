// What the screen offers for drawing: its depth and, on a palette device,
// its static colours. Tests force a depth to run the palette paths.
#pragma once

#include <array>
#include <cstdint>

namespace kvs::platform::gui {

struct ScreenColour {
  std::uint8_t red = 0, green = 0, blue = 0;
};

struct ScreenInfo {
  int bitsPerPixel = 24;
  bool paletteDevice = false;
  int numColors = -1;    // static colours of a palette device; -1 otherwise
  int sizePalette = 0;   // entries of the hardware palette; 0 without one
  // The system palette as it stands after a reset (palette devices only).
  std::array<ScreenColour, 256> systemPalette{};
};

// The facts of the screen in use, or of the forced depth.
ScreenInfo GetScreenInfo();

// Forces the depth GetScreenInfo reports: 8 is a palette device with the
// sixteen standard static colours at the palette's ends; 16, 24 and 32 are
// true-colour screens; 0 returns to the real screen.
void ForceScreenDepth(int bitsPerPixel);

// The sixteen standard static colours, eight at each end of a palette.
const std::array<ScreenColour, 16>& StandardStaticColours();

}  // namespace kvs::platform::gui
