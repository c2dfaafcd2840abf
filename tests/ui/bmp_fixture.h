// Hand-made BMP files for the reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvs::ui::test {

// Builds BMP files in memory from a short description, so a reader can be tested on many shapes
// without files on disk. MakeBmp writes the header, colour table and rows with Put, taking its
// pixels from SampleColour, which a test can call as well to learn the expected colour. Header
// fields are written as given, without checks, so broken headers can be made too.
struct BmpShape {
  int width = 5;
  int height = 3;  // negative: top-down
  int depth = 24;
  int headerSize = 40;
  int clrUsed = 0;  // 8-bit: entries written (0 = 256)
  int planes = 1;
  int compression = 0;
  const char* magic = "BM";
};

// The colour of pixel (x, y), top-down, as 0x00RRGGBB; 8-bit files map it
// through their table, so only a few colours are used there.
inline std::uint32_t SampleColour(int x, int y, int depth, int tableSize) {
  if (depth == 8) {
    // Must match the index MakeBmp stores for 8-bit pixels, and the formula below its colour
    // table. Index 1 gives 0x3561E0.
    const int i = (x + 2 * y) % tableSize;
    return static_cast<std::uint32_t>((i * 53 % 256) << 16 | (i * 97 % 256) << 8 | (255 - i * 31 % 256));
  }
  return static_cast<std::uint32_t>(((x * 40 + 8) & 255) << 16 | ((y * 70 + 16) & 255) << 8 | ((x * y * 9 + 24) & 255));
}

inline void Put(std::vector<std::uint8_t>& v, std::uint32_t value, int bytes) {
  // Low byte first, so three bytes of 0x00RRGGBB come out as blue, green, red, the order BMP uses.
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline std::vector<std::uint8_t> MakeBmp(const BmpShape& s) {
  const int rows = s.height < 0 ? -s.height : s.height;
  const int tableSize = s.depth == 8 ? (s.clrUsed == 0 ? 256 : s.clrUsed) : 0;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and become 16.
  const int stride = 4 * ((s.depth / 8 * s.width + 3) / 4);
  const std::uint32_t off = static_cast<std::uint32_t>(14 + s.headerSize + 4 * tableSize);
  std::vector<std::uint8_t> v;
  v.push_back(static_cast<std::uint8_t>(s.magic[0]));
  v.push_back(static_cast<std::uint8_t>(s.magic[1]));
  Put(v, off + static_cast<std::uint32_t>(stride * rows), 4);
  Put(v, 0, 4);
  Put(v, off, 4);
  Put(v, static_cast<std::uint32_t>(s.headerSize), 4);
  Put(v, static_cast<std::uint32_t>(s.width), 4);
  // A negative height goes out in two's complement, -3 as FD FF FF FF.
  Put(v, static_cast<std::uint32_t>(s.height), 4);
  Put(v, static_cast<std::uint32_t>(s.planes), 2);
  Put(v, static_cast<std::uint32_t>(s.depth), 2);
  Put(v, static_cast<std::uint32_t>(s.compression), 4);
  Put(v, 0, 4);
  Put(v, 0, 4);
  Put(v, 0, 4);
  Put(v, static_cast<std::uint32_t>(s.clrUsed), 4);
  Put(v, 0, 4);
  // Fills a longer header with non-zero bytes, so a reader that assumes 40 bytes picks up wrong
  // data.
  for (int i = 40; i < s.headerSize; ++i) v.push_back(0xEE);
  for (int i = 0; i < tableSize; ++i) {
    const std::uint32_t c = static_cast<std::uint32_t>((i * 53 % 256) << 16 | (i * 97 % 256) << 8 | (255 - i * 31 % 256));
    Put(v, c & 0xFFFFFF, 4);
  }
  for (int r = 0; r < rows; ++r) {
    const int y = s.height < 0 ? r : rows - 1 - r;  // stored row -> top-down y
    std::size_t start = v.size();
    for (int x = 0; x < s.width; ++x) {
      const std::uint32_t c = SampleColour(x, y, s.depth, tableSize);
      const std::uint32_t red = c >> 16, green = (c >> 8) & 255, blue = c & 255;
      switch (s.depth) {
        case 8: v.push_back(static_cast<std::uint8_t>((x + 2 * y) % tableSize)); break;
        // Keeps the top five bits per channel, so colours read back differ from SampleColour in
        // the low three.
        case 16: Put(v, ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3), 2); break;
        case 24: Put(v, c, 3); break;
        default: Put(v, c, 4); break;
      }
    }
    while (v.size() - start < static_cast<std::size_t>(stride)) v.push_back(0);
  }
  return v;
}

// Copies by range, so zero bytes do not end the string.
inline std::string AsString(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace kvs::ui::test
