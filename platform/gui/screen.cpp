#include "platform/gui/screen.h"

#include <atomic>

#include <wx/app.h>
#include <wx/gdicmn.h>

namespace kvs::platform::gui {

namespace {
std::atomic<int> g_forcedDepth{0};

ScreenInfo InfoForDepth(int bits) {
  ScreenInfo info;
  info.bitsPerPixel = bits;
  if (bits <= 8) {
    info.paletteDevice = true;
    info.numColors = 16;
    info.sizePalette = 256;
    const auto& statics = StandardStaticColours();
    for (int i = 0; i < 8; ++i) {
      info.systemPalette[i] = statics[i];
      info.systemPalette[248 + i] = statics[8 + i];
    }
  }
  return info;
}
}  // namespace

const std::array<ScreenColour, 16>& StandardStaticColours() {
  static const std::array<ScreenColour, 16> kColours = {{
      {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0},
      {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
      {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
      {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
  }};
  return kColours;
}

void ForceScreenDepth(int bitsPerPixel) { g_forcedDepth = bitsPerPixel; }

ScreenInfo GetScreenInfo() {
  const int forced = g_forcedDepth.load();
  if (forced > 0) return InfoForDepth(forced);
  int depth = 24;
  if (wxTheApp != nullptr) {
    depth = wxDisplayDepth();
    // GTK reports 24 or 32 for true-colour visuals; anything odd is served
    // as 24 bits.
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) depth = 24;
  }
  // The X server gives no palette device to a GTK 3 program: an 8-bit
  // report is handled with the in-memory palette all the same.
  return InfoForDepth(depth);
}

}  // namespace kvs::platform::gui
