// Shared pieces of the board view tests: the shipped design, a recording
// device and pixel comparisons against the sheets.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/screen.h"
#include "platform/ticks.h"
#include "ui/shogi_view_base.h"

namespace kvs::ui::testing {

inline std::string InstallFolder() { return std::string(KVS_DATA_ROOT) + "/"; }

inline const DesignConfig& ShippedDesign() {
  static const DesignConfig config = [] {
    DesignConfig c;
    EXPECT_TRUE(c.Load(InstallFolder() + "data/configQ3.dat")) << c.ErrorText();
    return c;
  }();
  return config;
}

// The screen the device shows: every copy lands in a surface of its own,
// with the tick it was made at.
class RecordingDevice : public ViewDevice {
 public:
  struct Copy {
    int dx, dy, sx, sy, w, h;
    bool fromSheet;          // from the piece sheet's scratch cell
    std::uint32_t tick;
    std::vector<std::uint32_t> colours;  // what was copied, row by row
  };

  RecordingDevice(int bits, int width, int height, platform::TickSource* ticks, const DibSurface* sheet)
      : screen(bits), m_ticks(ticks), m_sheet(sheet) {
    screen.Create(width, height);
  }

  void Blit(const DibSurface& src, int dx, int dy, int sx, int sy, int w, int h) override {
    if (src.BitsPerPixel() == 8) screen.Colours() = src.Colours();
    screen.Copy(dx, dy, w, h, src, sx, sy);
    Copy c{dx, dy, sx, sy, w, h, &src == m_sheet, m_ticks != nullptr ? m_ticks->Tick() : 0u, {}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) c.colours.push_back(src.PixelColour(sx + x, sy + y));
    copies.push_back(std::move(c));
  }

  DibSurface screen;
  std::vector<Copy> copies;

 private:
  platform::TickSource* m_ticks;
  const DibSurface* m_sheet;
};

inline bool SameArea(const DibSurface& a, int ax, int ay, const DibSurface& b, int bx, int by, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (a.PixelColour(ax + x, ay + y) != b.PixelColour(bx + x, by + y)) return false;
  return true;
}

inline bool SameBuffer(const DibSurface& a, const DibSurface& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != b.BitsPerPixel()) return false;
  return std::memcmp(a.Bits(), b.Bits(), static_cast<std::size_t>(a.Stride()) * a.Height()) == 0;
}

// True when the w x h area at (x, y) of the buffer shows the sheet's area at
// (sx, sy) over the board picture's area at (bx, by): keyed pixels of the
// sheet show the board (or anything, when only the ink is checked).
inline bool ShowsSprite(const DibSurface& buffer, int x, int y, const DibSurface& sheet, int sx, int sy,
                        std::uint32_t key, const DibSurface& board, int bx, int by, int w, int h,
                        bool inkOnly = false) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      if (inkOnly && sheet.Pixel(sx + i, sy + j) == key) continue;
      const std::uint32_t want = sheet.Pixel(sx + i, sy + j) != key ? sheet.PixelColour(sx + i, sy + j)
                                                                     : board.PixelColour(bx + i, by + j);
      if (buffer.PixelColour(x + i, y + j) != want) return false;
    }
  return true;
}

// The starting position with a few pieces in hand: codes rank by rank from
// rank 1, file 1 first; second player's pieces carry 0x10.
struct TestPosition {
  int board[81] = {};
  int hands[18] = {};
};

inline TestPosition StartPosition() {
  TestPosition p;
  const int back[9] = {2, 3, 4, 5, 8, 5, 4, 3, 2};
  for (int f = 0; f < 9; ++f) {
    p.board[0 * 9 + f] = back[f] | 0x10;
    p.board[2 * 9 + f] = 1 | 0x10;
    p.board[6 * 9 + f] = 1;
    p.board[8 * 9 + f] = back[f];
  }
  // Rank 2: rook at file 8, bishop at file 2 for the second player.
  p.board[1 * 9 + 7] = 7 | 0x10;
  p.board[1 * 9 + 1] = 6 | 0x10;
  p.board[7 * 9 + 1] = 7;
  p.board[7 * 9 + 7] = 6;
  return p;
}

class ForcedDepth {
 public:
  explicit ForcedDepth(int bits) { platform::gui::ForceScreenDepth(bits); }
  ~ForcedDepth() { platform::gui::ForceScreenDepth(0); }
};

}  // namespace kvs::ui::testing
