/*
 * Writes a surface as a BMP in one forward pass, headers, colour table for 8-bit surfaces, then
 * pixels, so the sizes and offsets are worked out before the first byte goes out. The pixel memory
 * is copied as it stands, so the surface must already keep its rows in BMP order and padding.
 * SaveBmp puts the same bytes into a file.
 */
#include "ui/bmp_write.h"

#include <cstdint>
#include <fstream>

namespace kvs::ui {

namespace {
void Put16(std::ostream& out, std::uint32_t v) {
  const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
  out.write(b, 2);
}
void Put32(std::ostream& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  out.write(b, 4);
}
}  // namespace

bool WriteBmp(const DibSurface& surface, std::ostream& out) {
  if (surface.Bits() == nullptr) return false;
  const int depth = surface.BitsPerPixel();
  const std::uint32_t table = depth == 8 ? 1024 : 0;
  // The pixels start after the 14-byte file header, the 40-byte info header and the table: at 1078
  // for 8-bit, otherwise at 54.
  const std::uint32_t offBits = 14 + 40 + table;
  const std::uint32_t image = static_cast<std::uint32_t>(surface.Stride()) * static_cast<std::uint32_t>(surface.Height());
  out.write("BM", 2);
  Put32(out, offBits + image);
  Put32(out, 0);
  Put32(out, offBits);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(surface.Width()));
  Put32(out, static_cast<std::uint32_t>(surface.Height()));
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(depth));
  Put32(out, 0);
  Put32(out, image);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, depth == 8 ? 256 : 0);
  Put32(out, 0);
  if (depth == 8) {
    for (const RgbQuad& q : surface.Colours()) {
      const char b[4] = {static_cast<char>(q.blue), static_cast<char>(q.green), static_cast<char>(q.red), 0};
      out.write(b, 4);
    }
  }
  out.write(reinterpret_cast<const char*>(surface.Bits()), static_cast<std::streamsize>(image));
  return static_cast<bool>(out);
}

bool SaveBmp(const DibSurface& surface, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  if (!WriteBmp(surface, out)) return false;
  // Closing flushes what is still buffered, so a failure at that last write reaches the result.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace kvs::ui
