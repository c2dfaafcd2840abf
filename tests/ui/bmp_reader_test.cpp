// The BMP reader against hand-made files: every variant it accepts gives
// the right picture at every surface depth, and damaged files are refused
// without touching the surface.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/ui/bmp_fixture.h"
#include "ui/bmp_write.h"
#include "ui/dib_surface.h"

namespace kvs::ui {
namespace {

using test::BmpShape;
using test::MakeBmp;

// Puts the bytes in a fresh stream at position 0 and hands back the raw result of Read: 1 for a
// picture taken over, 0 for a refusal.
int ReadBytes(DibSurface& s, const std::string& bytes) {
  std::istringstream in(bytes);
  return s.Read(in);
}

// Colour of (x, y) within 5-5-5 precision of the expected one.
void ExpectColour(const DibSurface& s, int x, int y, std::uint32_t want) {
  // Channels are compared one at a time, so an error in red cannot hide in green. A 5-bit channel
  // that drops its three low bits loses up to 7, as when 255 comes back as 248. The ASSERT leaves
  // this helper, not the test that called it.
  const std::uint32_t got = s.PixelColour(x, y);
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((got >> shift) & 255), b = static_cast<int>((want >> shift) & 255);
    ASSERT_LE(std::abs(a - b), 7) << "at " << x << "," << y << " got " << std::hex << got << " want " << want;
  }
}

// A snapshot of everything a refused read must leave alone.
struct Snapshot {
  // Keeps the address of the pixel block as well as a copy of its Stride times Height bytes. Same
  // therefore also fails when a refused read swapped the block for an equal one.
  explicit Snapshot(const DibSurface& s)
      : width(s.Width()), height(s.Height()), bits(s.Bits()), colours(s.Colours()),
        pixels(s.Bits(), s.Bits() + static_cast<std::size_t>(s.Stride()) * s.Height()) {}
  bool Same(const DibSurface& s) const {
    // Size and address come first: std::equal walks as many bytes as the copy holds, so the
    // surface must still have its old block when it runs.
    return s.Width() == width && s.Height() == height && s.Bits() == bits && s.Colours() == colours &&
           std::equal(pixels.begin(), pixels.end(), s.Bits());
  }
  int width, height;
  const std::uint8_t* bits;
  ColourTable colours;
  std::vector<std::uint8_t> pixels;
};

// Eleven shapes: two for each of the four depths, then a short colour table and two files with a
// 124-byte information header.
std::vector<BmpShape> Variants() {
  std::vector<BmpShape> v;
  for (int depth : {8, 16, 24, 32}) {
    BmpShape s;
    s.depth = depth;
    v.push_back(s);
    // push_back has copied the first shape, so s can be changed for the second. Width 3 gives rows
    // that need padding to four bytes: 9 bytes become 12 at 24 bits.
    s.height = -4;  // top-down
    s.width = 3;
    v.push_back(s);
  }
  BmpShape few;  // 8 bits, four colours in the table
  few.depth = 8;
  few.clrUsed = 4;
  few.width = 7;
  v.push_back(few);
  BmpShape longer;  // a longer information header
  longer.headerSize = 124;
  longer.depth = 8;
  longer.clrUsed = 16;
  v.push_back(longer);
  longer.depth = 32;
  // The same object serves again at 32 bits, so the 16 colours of the 8-bit shape must be taken
  // back first.
  longer.clrUsed = 0;
  v.push_back(longer);
  return v;
}

TEST(BmpReader, EveryVariantReadsIntoEverySurfaceDepthThatTakesIt) {
  for (const BmpShape& shape : Variants()) {
    const std::string bytes = test::AsString(MakeBmp(shape));
    // The sign of the height tells the row order only; -4 still means four rows.
    const int rows = shape.height < 0 ? -shape.height : shape.height;
    // At 8 bits a colour count of 0 stands for the full 256, while the shape with clrUsed 4 gives
    // 4. Other depths have no table to sample from.
    const int table = shape.depth == 8 ? (shape.clrUsed == 0 ? 256 : shape.clrUsed) : 0;
    for (int surfaceDepth : {8, 16, 24, 32}) {
      SCOPED_TRACE(testing::Message() << "file " << shape.depth << " bits, header " << shape.headerSize << ", height "
                                      << shape.height << ", surface " << surfaceDepth);
      DibSurface s(surfaceDepth);
      // An 8-bit surface takes 8-bit files and refuses deeper ones; the other surfaces take all
      // four file depths.
      const bool takes = surfaceDepth != 8 || shape.depth == 8;
      ASSERT_EQ(ReadBytes(s, bytes), takes ? 1 : 0);
      if (!takes) continue;
      ASSERT_EQ(s.Width(), shape.width);
      ASSERT_EQ(s.Height(), rows);
      // The surface's own header holds a positive height even after a top-down file, so -4 in the
      // file is 4 here.
      EXPECT_EQ(s.Info().bmiHeader.biHeight, rows);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < shape.width; ++x) ExpectColour(s, x, y, test::SampleColour(x, y, shape.depth, table));
    }
  }
}

TEST(BmpReader, WrittenSurfaceReadsBackAtEveryDepth) {
  // Write then read: a made picture at each file depth, read into each
  // surface depth that takes it, converted for the screen, keeps its colours.
  for (int fileDepth : {8, 16, 24, 32}) {
    DibSurface made(fileDepth);
    // Width 13 makes padded rows at 8, 16 and 24 bits, for instance 39 bytes stored as 40, so a
    // wrong stride shows up as shifted colours.
    ASSERT_EQ(made.Create(13, 6), 1);
    // The three channels run differently along the table, so swapped channels or a wrong index are
    // noticed. The product with 7 wraps at 256: entry 37 becomes 37, 218, 3.
    if (fileDepth == 8)
      for (int i = 0; i < 256; ++i)
        made.Colours()[i] = RgbQuad{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                    static_cast<std::uint8_t>(i * 7), 0};
    // At 8 bits the value is a table index, at most 12 * 19 + 5 = 233. At other depths the sum may
    // carry between channels, which does no harm because the wanted colours are later read from
    // the made surface.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 13; ++x)
        made.Fill(x, y, 1, 1, fileDepth == 8 ? static_cast<std::uint32_t>(x * 19 + y) : made.Encode(0x102030u * (x + 1) + 0x0F0703u * y));
    std::stringstream file;
    ASSERT_TRUE(WriteBmp(made, file));
    for (int surfaceDepth : {8, 16, 24, 32}) {
      SCOPED_TRACE(testing::Message() << "file " << fileDepth << ", surface " << surfaceDepth);
      DibSurface s(surfaceDepth);
      // The read before may have left the stream in a failed or end state, and seekg does nothing
      // on a failed stream. The flags must go first.
      file.clear();
      file.seekg(0);
      ASSERT_EQ(s.Read(file), surfaceDepth != 8 || fileDepth == 8 ? 1 : 0);
      if (surfaceDepth == 8 && fileDepth != 8) continue;
      int sx = 0, sy = 0, w = 13, h = 6;
      std::vector<std::uint8_t> rgb;
      ASSERT_TRUE(s.ToRgb(&sx, &sy, &w, &h, &rgb));
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 13; ++x) {
          // The RGB bytes come without row padding, top row first and red first: pixel (2, 1)
          // starts at (13 + 2) * 3 = 45.
          const std::uint8_t* p = &rgb[static_cast<std::size_t>((y * 13 + x) * 3)];
          const std::uint32_t got = static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
          const std::uint32_t want = made.PixelColour(x, y);
          for (int shift : {0, 8, 16})
            ASSERT_LE(std::abs(static_cast<int>((got >> shift) & 255) - static_cast<int>((want >> shift) & 255)), 7)
                << x << "," << y;
        }
    }
  }
}

TEST(BmpReader, DamagedHeadersAreRefusedAndLeaveTheSurface) {
  struct Case {
    const char* what;
    BmpShape shape;
    // Offset of the first byte to overwrite, counted from the start of the file; patchValue goes
    // there with its low byte first, over patchBytes bytes.
    int patchAt;  // -1 none
    std::uint32_t patchValue;
    int patchBytes;
  };
  BmpShape base;
  BmpShape eight;
  eight.depth = 8;
  std::vector<Case> cases;
  {
    // Each shape starts again from base, so a case carries one fault and not those of the cases
    // before it.
    BmpShape s = base; s.magic = "MB"; cases.push_back({"not BM", s, -1, 0, 0});
    s = base; s.planes = 2; cases.push_back({"two planes", s, -1, 0, 0});
    s = base; s.compression = 1; cases.push_back({"compressed", s, -1, 0, 0});
    s = base; s.depth = 4; cases.push_back({"4 bits", s, -1, 0, 0});
  }
  // The information header starts at byte 14, which puts the width at 18, the height at 22 and the
  // number of colours used at 46. Byte 10 holds the offset of the pixels.
  cases.push_back({"width 0", base, 18, 0, 4});
  cases.push_back({"height 0", base, 22, 0, 4});
  cases.push_back({"width past the cap", base, 18, kMaxSurfaceSide + 1, 4});
  cases.push_back({"height past the cap", base, 22, 0x7FFFFFFF, 4});
  // Read as signed, this is the one 32-bit height whose positive counterpart does not fit, so
  // turning it round for a top-down picture would overflow.
  cases.push_back({"most negative height", base, 22, 0x80000000u, 4});
  cases.push_back({"over 256 colours", eight, 46, 257, 4});
  cases.push_back({"pixels inside the headers", base, 10, 40, 4});
  cases.push_back({"pixels past the end", base, 10, 200, 4});
  cases.push_back({"short information header", base, 14, 12, 4});
  cases.push_back({"huge information header", base, 14, 0xFFFFFFF0u, 4});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = MakeBmp(c.shape);
    // Writes the value little-endian, as BMP files store numbers: 257 becomes the bytes 1, 1, 0,
    // 0.
    if (c.patchAt >= 0)
      for (int i = 0; i < c.patchBytes; ++i) bytes[static_cast<std::size_t>(c.patchAt + i)] = static_cast<std::uint8_t>(c.patchValue >> (8 * i));
    // The 8-bit surface would turn away a 24-bit file for its depth alone. For those cases the
    // 24-bit surface is the one that shows the header check at work.
    for (int depth : {8, 24}) {
      DibSurface s(depth);
      // Marks the surface, so that clearing it would differ from the snapshot too.
      s.Fill(0, 0, 16, 16, 5);
      const Snapshot before(s);
      EXPECT_EQ(ReadBytes(s, test::AsString(bytes)), 0);
      EXPECT_TRUE(before.Same(s));
    }
  }
}

TEST(BmpReader, EveryPrefixAndByteFlipIsRefusedOrRead) {
  for (const BmpShape& shape : Variants()) {
    const std::vector<std::uint8_t> good = MakeBmp(shape);
    for (int depth : {8, 24}) {
      DibSurface s(depth);
      s.Fill(2, 2, 4, 4, 9);
      const Snapshot before(s);
      // Every proper prefix lacks pixel rows: refused.
      for (std::size_t n = 0; n < good.size(); ++n) {
        // One surface goes through all the prefixes, which also shows that a long run of refusals
        // leaves nothing behind.
        ASSERT_EQ(ReadBytes(s, std::string(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))), 0) << n;
        ASSERT_TRUE(before.Same(s)) << n;
      }
      // Flips: either refused with the surface untouched or a whole picture.
      for (std::size_t i = 0; i < good.size(); ++i)
        for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
          std::string bad = test::AsString(good);
          bad[i] = static_cast<char>(bad[i] ^ mask);
          // A flip in the pixel bytes can still give a readable file and replace the picture, so
          // every flip gets a new surface and a new snapshot.
          DibSurface t(depth);
          t.Fill(2, 2, 4, 4, 9);
          const Snapshot tb(t);
          if (ReadBytes(t, bad) == 0) {
            ASSERT_TRUE(tb.Same(t)) << i;
          } else {
            ASSERT_GE(t.Width(), 1);
            ASSERT_GE(t.Height(), 1);
            ASSERT_LE(t.Width(), kMaxSurfaceSide);
            // Touch every pixel so that the sanitizer sees a short block.
            std::uint32_t sum = 0;
            for (int y = 0; y < t.Height(); ++y)
              for (int x = 0; x < t.Width(); ++x) sum += t.Pixel(x, y);
            (void)sum;
          }
        }
    }
  }
}

TEST(BmpReader, ReadsAtTheStreamPosition) {
  const std::string bmp = test::AsString(MakeBmp(BmpShape{}));
  std::istringstream in("junk-" + bmp);
  // Skips the five bytes of "junk-". A reader that took the pixel offset from the start of the
  // stream would land five bytes too early.
  in.seekg(5);
  DibSurface s(24);
  ASSERT_EQ(s.Read(in), 1);
  EXPECT_EQ(s.Width(), 5);
  // A 24-bit file on a 24-bit surface loses no precision, so the colour must match exactly here.
  EXPECT_EQ(s.PixelColour(1, 2), test::SampleColour(1, 2, 24, 0));
}

TEST(BmpReader, LoadFailsForMissingOrEmptyPaths) {
  DibSurface s(24);
  EXPECT_EQ(s.Load(""), 0);
  EXPECT_EQ(s.Load("/nonexistent/kvs/none.bmp"), 0);
  // 16 is the side of a new surface; both failed loads left it as it was.
  EXPECT_EQ(s.Width(), 16);
}

}  // namespace
}  // namespace kvs::ui
