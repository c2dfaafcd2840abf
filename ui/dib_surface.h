// Off-screen device-independent bitmaps: every picture of the program is
// composed in one of these and then copied to the screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

class wxDC;

namespace kvs::ui {

struct RgbQuad {
  std::uint8_t blue = 0, green = 0, red = 0, reserved = 0;
  friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};
using ColourTable = std::array<RgbQuad, 256>;

struct BitmapInfoHeader {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 8;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};

struct BitmapInfo {
  BitmapInfoHeader bmiHeader;
  ColourTable bmiColors{};
};

// Largest side a surface or a read picture may have.
constexpr int kMaxSurfaceSide = 16384;

class DibSurface {
 public:
  // Any depth other than 16, 24 or 32 becomes 8. A new surface is 16 x 16,
  // black, with a grey colour table.
  explicit DibSurface(int bitsPerPixel);
  ~DibSurface();
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;

  // Sizes the surface (each side 1 .. kMaxSurfaceSide) and clears its pixels. With `bits` the caller's block
  // (at least Stride() x height bytes) is used and not freed. 1 / 0.
  int Create(int width, int height, std::uint8_t* bits = nullptr);

  // Reads one BMP image at the stream's position, converting it to the
  // surface's depth. A refused file leaves the surface as it was. 1 / 0.
  int Read(std::istream& file);
  // Reads the BMP file at a UTF-8 path. 1 / 0.
  int Load(const std::string& path);

  // Makes an 8-bit surface use colours of a shared table, adding new ones to
  // the free entries first .. first + count - 1. Returns the entries added.
  int MergePalette(ColourTable& table, int first, int count, int tolerance);

  void Copy(int dx, int dy, int w, int h, const DibSurface& src, int sx, int sy);
  void CopyTransparent(int dx, int dy, int w, int h, const DibSurface& src,
                       int sx, int sy, std::uint32_t key);
  void Fill(int x, int y, int w, int h, std::uint32_t colour);
  void Darken(int x, int y, int w, int h);
  void Lighten(int x, int y, int w, int h);

  // Copies the whole surface, or the w x h area at (sx, sy), to a device
  // context one to one. True when something was drawn.
  bool Draw(wxDC& dc, int x, int y) const;
  bool DrawPart(wxDC& dc, int dx, int dy, int sx, int sy, int w, int h) const;

  // The area (clipped to the surface) as 8-bit red, green, blue triples,
  // top row first: what Draw and DrawPart hand to the screen. Fills in the
  // clipped area; false when nothing is left.
  bool ToRgb(int* sx, int* sy, int* w, int* h, std::vector<std::uint8_t>* rgb) const;

  // The pixel value at top-down (x, y), as Fill and CopyTransparent take it.
  std::uint32_t Pixel(int x, int y) const;
  // The colour at (x, y) as 0x00RRGGBB, whatever the depth.
  std::uint32_t PixelColour(int x, int y) const;
  // The pixel value that encodes an 0x00RRGGBB colour at this depth (8 bits:
  // the nearest entry of the colour table).
  std::uint32_t Encode(std::uint32_t rgb) const;

  int Stride() const { return StrideFor(m_nBitsPerPixel, m_nWidth); }
  static int StrideFor(int bitsPerPixel, int width) {
    return 4 * ((bitsPerPixel / 8 * width + 3) / 4);
  }
  std::uint8_t* RowPtr(int y) { return m_pBits + static_cast<std::size_t>(m_nHeight - 1 - y) * Stride(); }
  const std::uint8_t* RowPtr(int y) const {
    return m_pBits + static_cast<std::size_t>(m_nHeight - 1 - y) * Stride();
  }

  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  int BitsPerPixel() const { return m_nBitsPerPixel; }
  const BitmapInfo& Info() const { return *m_pInfo; }
  ColourTable& Colours() { return m_pInfo->bmiColors; }
  const ColourTable& Colours() const { return m_pInfo->bmiColors; }
  std::uint8_t* Bits() { return m_pBits; }
  const std::uint8_t* Bits() const { return m_pBits; }
  bool OwnsBits() const { return m_bOwnsBits != 0; }

 private:
  void SetSize(int width, int height);
  void FreeBits();
  bool ClipCopy(int& dx, int& dy, int& w, int& h, const DibSurface& src, int& sx, int& sy) const;
  bool ClipRect(int& x, int& y, int& w, int& h) const;

  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  std::int32_t m_nBitsPerPixel = 8;
  std::unique_ptr<BitmapInfo> m_pInfo;
  std::uint8_t* m_pBits = nullptr;
  std::int32_t m_bOwnsBits = 0;
};

// A logical palette as the screen would realise it.
class Palette {
 public:
  bool IsCreated() const { return m_created; }
  const std::array<RgbQuad, 256>& Entries() const { return m_entries; }
  void Attach(const std::array<RgbQuad, 256>& entries) {
    m_entries = entries;
    m_created = true;
  }
  void Delete() { m_created = false; }

 private:
  std::array<RgbQuad, 256> m_entries{};
  bool m_created = false;
};

// Builds the 256-colour identity palette from a colour table, keeping the
// screen's static colours at both ends, and writes the result back into the
// table (reserved bytes 0).
void CreateIdentityPalette(Palette& palette, ColourTable& table);

}  // namespace kvs::ui
