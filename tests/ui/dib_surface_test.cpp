// Surfaces at every depth: construction, clipped copies, keyed copies,
// fills, darkening, palette merging and the identity palette.
#include <gtest/gtest.h>

#include <climits>

#include "platform/gui/screen.h"
#include "ui/dib_surface.h"

namespace kvs::ui {
namespace {

// The tests build small surfaces, change them through one operation at a time and read single
// pixels back, so a wrong clip or a wrong row offset shows up at a known coordinate. Expected
// values are worked out by hand or by a plain per-pixel rule inside the test. In 8-bit surfaces a
// pixel is an index into the surface's own colour table; deeper ones hold the colour itself, which
// is why tests that loop over depths choose their values by depth. The last test also changes the
// screen depth, which is shared state and is set again at its end.
const int kDepths[] = {8, 16, 24, 32};

TEST(DibSurface, NewSurfaceIsSixteenSquareBlackWithGreyTable) {
  for (int asked : {12, 0, 8, 16, 24, 32}) {
    DibSurface s(asked);
    // 12 and 0 are not supported depths and fall back to 8, so the constructor yields a usable
    // surface for them too.
    const int want = asked == 16 || asked == 24 || asked == 32 ? asked : 8;
    EXPECT_EQ(s.BitsPerPixel(), want);
    EXPECT_EQ(s.Width(), 16);
    EXPECT_EQ(s.Height(), 16);
    EXPECT_EQ(s.Info().bmiHeader.biBitCount, want);
    EXPECT_EQ(s.Info().bmiHeader.biHeight, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(s.Pixel(x, y), 0u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(s.Colours()[i], (RgbQuad{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0}));
  }
}

TEST(DibSurface, StrideAndCreateLimits) {
  DibSurface s24(24), s8(8);
  ASSERT_EQ(s24.Create(3, 2), 1);
  ASSERT_EQ(s8.Create(3, 2), 1);
  // Rows are padded to a multiple of four bytes: three 24-bit pixels take 9 bytes and get 12,
  // three 8-bit pixels take 3 and get 4.
  EXPECT_EQ(s24.Stride(), 12);
  EXPECT_EQ(s8.Stride(), 4);
  // Refused sizes leave the surface as it was.
  for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {INT_MAX, 2}, {40000, 40000}, {(INT_MAX - 3) / 4 + 1, 1}, {kMaxSurfaceSide + 1, 1}}) {
    // The sizes cover zero, a negative side, a side over the limit and products too large for an
    // int. 40000 x 40000 at 24 bits would need rows of 120000 bytes, 4,800,000,000 bytes in total.
    EXPECT_EQ(s24.Create(w, h), 0) << w << "x" << h;
    EXPECT_EQ(s24.Width(), 3);
    EXPECT_EQ(s24.Height(), 2);
    EXPECT_NE(s24.Bits(), nullptr);
  }
  // Caller memory is cleared and not freed by the surface.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(DibSurface::StrideFor(32, 4)) * 3, 0xAB);
  DibSurface s32(32);
  // The block is 16 bytes a row times 3 rows, prefilled with 0xAB so that clearing is visible. It
  // is declared before s32 and therefore outlives the surface that points into it.
  ASSERT_EQ(s32.Create(4, 3, block.data()), 1);
  EXPECT_FALSE(s32.OwnsBits());
  for (std::uint8_t b : block) ASSERT_EQ(b, 0);
}

// Fills each pixel of a surface with a value unique to (x, y).
void Pattern(DibSurface& s) {
  // At 8 bits the index x + 16 * y stays unique while both sides are at most 16. At other depths
  // red is 8 * x and green 8 * y; steps of 8 survive the five bits a channel has at 16 bits, so
  // neighbours stay distinct after encoding.
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x)
      s.Fill(x, y, 1, 1, s.BitsPerPixel() == 8 ? static_cast<std::uint32_t>(x + 16 * y) & 255 : s.Encode(static_cast<std::uint32_t>(0x080000 * x + 0x000800 * y + 0x40)));
}

TEST(DibSurface, CopyClipsAgainstBothSurfaces) {
  struct Case {
    int dx, dy, w, h, sx, sy;
  };
  const Case cases[] = {{-5, 0, 10, 10, 0, 0}, {0, -3, 10, 10, 2, 0}, {4, 4, 10, 10, -2, -1},
                        {10, 10, 8, 8, 0, 0},  {0, 0, 40, 40, 5, 5}, {12, 0, 6, 6, 0, 0}};
  for (int depth : kDepths) {
    // The source is smaller than the destination in both directions, so the two surfaces clip at
    // different places. Case (0,0) 40x40 from (5,5) is stopped by the source and writes columns 0
    // to 8 and rows 0 to 6.
    DibSurface src(depth);
    ASSERT_EQ(src.Create(14, 12), 1);
    Pattern(src);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << depth << " bits, case " << c.dx << "," << c.dy << " " << c.w << "x" << c.h
                                      << " from " << c.sx << "," << c.sy);
      DibSurface dst(depth);
      dst.Create(16, 13);
      dst.Copy(c.dx, c.dy, c.w, c.h, src, c.sx, c.sy);
      // Reference: a destination pixel is written when its offset in the
      // area is inside the area and both pixels lie inside their surfaces.
      for (int y = 0; y < dst.Height(); ++y)
        for (int x = 0; x < dst.Width(); ++x) {
          // i and j are offsets into the unclipped area. For the case (4,4) from (-2,-1), x = 4
          // gives sx = -2 and stays black; the first pixel written is (6,5), from source (0,0).
          const int i = x - c.dx, j = y - c.dy, sx = c.sx + i, sy = c.sy + j;
          const bool fromArea = i >= 0 && j >= 0 && i < c.w && j < c.h && sx >= 0 && sy >= 0 &&
                                sx < src.Width() && sy < src.Height();
          ASSERT_EQ(dst.Pixel(x, y), fromArea ? src.Pixel(sx, sy) : 0u) << x << "," << y;
        }
    }
  }
}

TEST(DibSurface, CopyToNegativeXTakesTheRightHandColumns) {
  DibSurface src(24), dst(24);
  src.Create(10, 10);
  Pattern(src);
  dst.Create(10, 10);
  dst.Copy(-5, 0, 10, 10, src, 0, 0);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 5; ++x) ASSERT_EQ(dst.Pixel(x, y), src.Pixel(x + 5, y));
    for (int x = 5; x < 10; ++x) ASSERT_EQ(dst.Pixel(x, y), 0u);
  }
}

TEST(DibSurface, CopyTransparentSkipsTheKeyAtEveryDepth) {
  for (int depth : kDepths) {
    SCOPED_TRACE(depth);
    DibSurface src(depth), dst(depth);
    src.Create(4, 4);
    dst.Create(4, 4);
    // At 8 bits the key is compared as a palette index, so plain numbers serve; elsewhere it has
    // to be in the surface's own pixel format.
    const std::uint32_t key = depth == 8 ? 7u : src.Encode(0xFF00FF);
    const std::uint32_t ink = depth == 8 ? 3u : src.Encode(0x204080);
    const std::uint32_t back = depth == 8 ? 200u : dst.Encode(0xC0C0C0);
    src.Fill(0, 0, 4, 4, key);
    // The ink square leaves a one-pixel border of key colour, where the destination's background
    // must survive.
    src.Fill(1, 1, 2, 2, ink);
    dst.Fill(0, 0, 4, 4, back);
    dst.CopyTransparent(0, 0, 4, 4, src, 0, 0, key);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        ASSERT_EQ(dst.Pixel(x, y), (x == 1 || x == 2) && (y == 1 || y == 2) ? ink : back) << x << "," << y;
  }
  // 24 bits compares bytes 0, 1, 2 of the key: blue, green, red.
  DibSurface src(24), dst(24);
  src.Create(2, 1);
  dst.Create(2, 1);
  src.Fill(0, 0, 1, 1, 0xFF00FF);
  src.Fill(1, 0, 1, 1, 0xFF0000);
  // The second pixel, 0xFF0000, shares red and green with the key and differs in blue alone. It is
  // copied, so a match needs all three bytes.
  dst.CopyTransparent(0, 0, 2, 1, src, 0, 0, 0x00FF00FF);
  EXPECT_EQ(dst.PixelColour(0, 0), 0u);
  EXPECT_EQ(dst.PixelColour(1, 0), 0xFF0000u);
}

TEST(DibSurface, CopiesAcrossDepthsDoNothing) {
  DibSurface src(8), dst(24);
  // Both surfaces have the default 16 x 16 size and index 9 is neither black nor the key 1, so the
  // difference in depth is the one thing that can keep dst black.
  src.Fill(0, 0, 16, 16, 9);
  dst.Copy(0, 0, 16, 16, src, 0, 0);
  dst.CopyTransparent(0, 0, 16, 16, src, 0, 0, 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(dst.Pixel(x, y), 0u);
}

TEST(DibSurface, FillDarkenLightenPerDepth) {
  struct Case {
    int depth;
    std::uint32_t fill, dark, light;
  };
  // Darkening halves each channel, rounding down: 0xFF gives 0x7F and 1 gives 0. Lightening goes
  // halfway to the maximum: 0x80 gives (128 + 255) / 2 = 0xBF, and at 16 bits 20 gives (20 + 31) /
  // 2 = 25.
  const Case cases[] = {
      {16, (20u << 10) | (9u << 5) | 31u, (10u << 10) | (4u << 5) | 15u, (25u << 10) | (20u << 5) | 31u},
      {24, 0x80FF01, 0x407F00, 0xBFFF80},
      {32, 0x80FF01, 0x407F00, 0xBFFF80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    DibSurface s(c.depth);
    s.Create(5, 4);
    s.Fill(-2, -1, 4, 3, c.fill);  // clipped to (0,0) 2x2
    EXPECT_EQ(s.Pixel(1, 1), c.fill);
    EXPECT_EQ(s.Pixel(2, 1), 0u);
    EXPECT_EQ(s.Pixel(1, 2), 0u);
    s.Darken(0, 0, 1, 1);
    EXPECT_EQ(s.Pixel(0, 0), c.dark);
    s.Lighten(1, 0, 1, 1);
    EXPECT_EQ(s.Pixel(1, 0), c.light);
    EXPECT_EQ(s.Pixel(1, 1), c.fill);
  }
  DibSurface s8(8);
  s8.Fill(0, 0, 16, 16, 100);
  // An index cannot be halved, so 8-bit surfaces get a checkerboard: pixels whose x and y offsets
  // add up to an even number become 0, or 255 when lightening, and the others keep their value.
  s8.Darken(3, 3, 2, 2);
  EXPECT_EQ(s8.Pixel(3, 3), 0u);
  EXPECT_EQ(s8.Pixel(4, 4), 0u);
  EXPECT_EQ(s8.Pixel(4, 3), 100u);
  EXPECT_EQ(s8.Pixel(3, 4), 100u);
  s8.Lighten(-1, 0, 3, 1);  // clipped: offsets start at x = 0
  EXPECT_EQ(s8.Pixel(0, 0), 255u);
  EXPECT_EQ(s8.Pixel(1, 0), 100u);
}

TEST(DibSurface, MergePaletteSharesAndRunsOut) {
  DibSurface s(8);
  s.Create(4, 1);
  s.Colours()[1] = RgbQuad{10, 20, 30, 0};
  s.Colours()[2] = RgbQuad{11, 21, 31, 0};  // within tolerance 1 of entry 1
  s.Colours()[3] = RgbQuad{200, 100, 50, 0};
  s.Fill(0, 0, 1, 1, 1);
  s.Fill(1, 0, 1, 1, 2);
  s.Fill(2, 0, 1, 1, 3);
  s.Fill(3, 0, 1, 1, 3);
  {
    ColourTable table{};
    DibSurface t(8);
    t.Create(4, 1);
    t.Copy(0, 0, 4, 1, s, 0, 0);
    t.Colours() = s.Colours();
    for (auto& e : table) e = RgbQuad{1, 2, 3, 0};
    // Only colours that pixels use are merged, so t's grey entries take no room. Index 1 gets
    // entry 11, index 2 is within the tolerance and shares it, and index 3 gets 12: two entries
    // added.
    EXPECT_EQ(t.MergePalette(table, 11, 235, 1), 2);
    EXPECT_EQ(t.Pixel(0, 0), 11u);
    EXPECT_EQ(t.Pixel(1, 0), 11u);
    EXPECT_EQ(t.Pixel(2, 0), 12u);
    EXPECT_EQ(table[12], (RgbQuad{200, 100, 50, 0}));
    // The pixels now index the shared table, so the surface must take that table over as its own.
    EXPECT_EQ(t.Colours(), table);
    // A second picture finds the colours already in use.
    DibSurface u(8);
    u.Create(1, 1);
    u.Colours()[0] = RgbQuad{200, 100, 50, 0};
    // The colour matches entry 12 exactly, though 12 lies before the range offered for new
    // entries. Matching looks outside the range; only adding is bound to it.
    EXPECT_EQ(u.MergePalette(table, 13, 10, 0), 0);
    EXPECT_EQ(u.Pixel(0, 0), 12u);
  }
  {
    // Count 0: every colour matching no entry in use becomes entry 0.
    ColourTable table{};
    for (int i = 0; i < 256; ++i) table[i] = RgbQuad{99, 99, 99, 1};
    table[40] = RgbQuad{200, 100, 50, 0};
    DibSurface t(8);
    t.Create(4, 1);
    t.Copy(0, 0, 4, 1, s, 0, 0);
    t.Colours() = s.Colours();
    EXPECT_EQ(t.MergePalette(table, 0, 0, 0), 0);
    EXPECT_EQ(t.Pixel(0, 0), 0u);
    EXPECT_EQ(t.Pixel(2, 0), 40u);
  }
  {
    // Ranges past the table and other depths change nothing.
    ColourTable table{};
    DibSurface t(8);
    t.Fill(0, 0, 16, 16, 5);
    // 250 + 10 runs past 256, and INT_MAX + INT_MAX does not fit in an int, so a range check must
    // not simply add the two.
    for (auto [first, count] : {std::pair{250, 10}, {-1, 4}, {0, 257}, {INT_MAX, INT_MAX}}) {
      EXPECT_EQ(t.MergePalette(table, first, count, 0), 0);
      EXPECT_EQ(t.Pixel(0, 0), 5u);
      for (const RgbQuad& e : table) ASSERT_EQ(e.reserved, 0);
    }
    DibSurface deep(24);
    EXPECT_EQ(deep.MergePalette(table, 11, 235, 0), 0);
  }
}

TEST(DibSurface, ToRgbClipsTheAreaLikeCopy) {
  DibSurface s(16);
  s.Create(6, 5);
  Pattern(s);
  int sx = -2, sy = 3, w = 5, h = 9;
  std::vector<std::uint8_t> rgb;
  // The four numbers are both input and output. Two columns lie left of the surface, so sx = -2, w
  // = 5 becomes 0 and 3; from row 3 of 5 only two rows remain.
  ASSERT_TRUE(s.ToRgb(&sx, &sy, &w, &h, &rgb));
  EXPECT_EQ(sx, 0);
  EXPECT_EQ(sy, 3);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  ASSERT_EQ(rgb.size(), 3u * 3 * 2);
  const std::uint32_t c = s.PixelColour(2, 4);
  // Rows are packed without padding, red first. Surface pixel (2,4) is row 1, column 2 of the
  // area, hence byte (1 * 3 + 2) * 3 = 15. The masks keep the five bits a 16-bit pixel stores.
  const std::uint8_t* p = &rgb[(1 * 3 + 2) * 3];
  EXPECT_EQ(p[0] & 0xF8, (c >> 16) & 0xF8);
  EXPECT_EQ(p[1] & 0xF8, (c >> 8) & 0xF8);
  EXPECT_EQ(p[2] & 0xF8, c & 0xF8);
  sx = 6;
  w = 3;
  EXPECT_FALSE(s.ToRgb(&sx, &sy, &w, &h, &rgb));
}

TEST(DibSurface, IdentityPaletteKeepsStaticColoursAtBothEnds) {
  for (int depth : {8, 16, 24}) {
    SCOPED_TRACE(depth);
    platform::gui::ForceScreenDepth(depth);
    ColourTable table{};
    for (int i = 0; i < 256; ++i)
      table[i] = RgbQuad{static_cast<std::uint8_t>(i), 7, static_cast<std::uint8_t>(255 - i), 1};
    Palette palette;
    CreateIdentityPalette(palette, table);
    ASSERT_TRUE(palette.IsCreated());
    const auto& statics = platform::gui::StandardStaticColours();
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(table[i], (RgbQuad{statics[i].blue, statics[i].green, statics[i].red, 0}));
      // The sixteen static colours are split: 0 to 7 go to the start of the table and 8 to 15 to
      // entries 248 to 255. Entries between keep their colour, but their reserved byte goes from 1
      // to 0.
      EXPECT_EQ(table[248 + i], (RgbQuad{statics[8 + i].blue, statics[8 + i].green, statics[8 + i].red, 0}));
    }
    for (int i : {8, 9, 11, 100, 245, 246, 247})
      EXPECT_EQ(table[i], (RgbQuad{static_cast<std::uint8_t>(i), 7, static_cast<std::uint8_t>(255 - i), 0}));
    EXPECT_EQ(palette.Entries(), table);
  }
  // The forced depth would otherwise stay at 24 for tests that run later in the same process.
  platform::gui::ForceScreenDepth(0);
}

}  // namespace
}  // namespace kvs::ui
