/*
 * Holds a bitmap of 8, 16, 24 or 32 bits per pixel in memory and loads, fills, copies, shades and
 * converts it. Create or Read supplies the pixel block and the size, and the drawing methods clip
 * their rectangle to that size before touching a row. Copy, CopyTransparent, Fill and Pixel work
 * with raw values in the surface's own format, while Encode, PixelColour and ToRgb translate to or
 * from RGB. On 8-bit surfaces pixels are indices into the colour table, which MergePalette can fit
 * into a table shared by several pictures.
 */
#include "ui/dib_surface.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <new>

#include "platform/gui/screen.h"

namespace kvs::ui {

namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// The casts come before the shifts because a byte of 128 or more shifted by 24 would overflow a
// signed int.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A short read counts as failure, so callers do not work on half-filled buffers.
bool ReadExact(std::istream& in, void* dst, std::size_t n) {
  in.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
  return in && static_cast<std::size_t>(in.gcount()) == n;
}

// Index and brightness are equal here. The zero in reserved marks an entry as taken for
// MergePalette.
void GreyRamp(ColourTable& table) {
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    table[i] = RgbQuad{v, v, v, 0};
  }
}

// Decodes one pixel of a row at depth d to 0x00RRGGBB.
std::uint32_t DecodeRgb(const std::uint8_t* p, int d, const ColourTable& table) {
  switch (d) {
    case 8: {
      const RgbQuad& q = table[p[0]];
      return (static_cast<std::uint32_t>(q.red) << 16) | (q.green << 8) | q.blue;
    }
    case 16: {
      const std::uint32_t w = Le16(p);
      // Five bits per channel, with the top bit ignored. The low three bits stay zero, so full
      // white decodes to 0xF8F8F8; ToRgb uses a different expansion that reaches 255.
      const std::uint32_t r = ((w >> 10) & 31) << 3, g = ((w >> 5) & 31) << 3, b = (w & 31) << 3;
      return (r << 16) | (g << 8) | b;
    }
    // Serves 24 and 32 bits: both store blue, green, red in that order, and a fourth byte is
    // ignored.
    default:
      return (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
  }
}

// The reverse of DecodeRgb, except that depth 8 writes nothing: an index needs a colour table
// search, which Encode does.
void EncodeRgb(std::uint8_t* p, int d, std::uint32_t rgb) {
  const std::uint32_t r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  switch (d) {
    case 16: {
      // For example 0xFF8040 gives 31, 16 and 8, packed as 0x7E08 and stored as the bytes 08 7E.
      // Decoding it returns 0xF88040, as the low three bits of each channel are lost.
      const std::uint32_t w = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      p[0] = static_cast<std::uint8_t>(w);
      p[1] = static_cast<std::uint8_t>(w >> 8);
      break;
    }
    case 24:
      p[0] = static_cast<std::uint8_t>(b);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(r);
      break;
    case 32:
      p[0] = static_cast<std::uint8_t>(b);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(r);
      p[3] = 0;
      break;
    default:
      break;
  }
}

}  // namespace

// Any other depth becomes 8. The small initial bitmap gives a new surface valid pixels and a size
// before anything is loaded, provided the allocation succeeds.
DibSurface::DibSurface(int bitsPerPixel)
    : m_nBitsPerPixel(bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32 ? bitsPerPixel : 8),
      m_pInfo(std::make_unique<BitmapInfo>()) {
  m_pInfo->bmiHeader.biBitCount = static_cast<std::uint16_t>(m_nBitsPerPixel);
  Create(16, 16);
}

DibSurface::~DibSurface() { FreeBits(); }

// A block passed in to Create stays the caller's and is merely forgotten here. Clearing the
// pointer lets this run again without a second delete.
void DibSurface::FreeBits() {
  if (m_bOwnsBits) delete[] m_pBits;
  m_pBits = nullptr;
  m_bOwnsBits = 0;
}

// Records the size without touching the pixels, so it must go together with a block of matching
// size. The positive biHeight declares the rows bottom-up.
void DibSurface::SetSize(int width, int height) {
  m_nWidth = width;
  m_nHeight = height;
  m_pInfo->bmiHeader.biWidth = width;
  m_pInfo->bmiHeader.biHeight = height;
}

// Returns 1 on success and 0 on refusal. A bad size is refused before the old block is freed, so
// the picture survives. A failed allocation comes later and leaves no pixels, which is why the
// drawing methods test m_pBits.
int DibSurface::Create(int width, int height, std::uint8_t* bits) {
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return 0;
  // Refuse a size whose pixel block cannot be addressed.
  const long long stride = 4LL * ((static_cast<long long>(m_nBitsPerPixel / 8) * width + 3) / 4);
  // The stride is rounded up to four bytes: 5 pixels at 24 bits need 15 bytes, and 4 * (18 / 4)
  // gives 16. The product is formed in 64 bits so that it can be compared with INT_MAX before it
  // is narrowed.
  const long long size = stride * height;
  if (size > INT_MAX) return 0;
  FreeBits();
  SetSize(width, height);
  // The caller's block is used in place, not copied. It must hold the full size and outlive its
  // use here, and its contents are cleared below.
  if (bits != nullptr) {
    m_pBits = bits;
    m_bOwnsBits = 0;
  } else {
    m_pBits = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)];
    if (m_pBits == nullptr) return 0;
    m_bOwnsBits = 1;
  }
  GreyRamp(m_pInfo->bmiColors);
  std::memset(m_pBits, 0, static_cast<std::size_t>(size));
  return 1;
}

// Reads an uncompressed BMP from the stream's current position and converts it to the surface's
// depth. The members change after the last check has passed, so a failed read keeps the old
// picture.
int DibSurface::Read(std::istream& file) {
  // The pixel offset in the file header counts from the start of the bitmap, which need not be the
  // start of the stream.
  const std::streamoff start = file.tellg();
  if (start < 0) return 0;
  std::uint8_t fileHeader[14];
  if (!ReadExact(file, fileHeader, sizeof fileHeader)) return 0;
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return 0;
  const std::uint32_t offBits = Le32(fileHeader + 10);

  std::uint8_t info[40];
  if (!ReadExact(file, info, sizeof info)) return 0;
  const std::uint32_t headerSize = Le32(info);
  const std::int32_t width = static_cast<std::int32_t>(Le32(info + 4));
  const std::int32_t rawHeight = static_cast<std::int32_t>(Le32(info + 8));
  const std::uint16_t planes = Le16(info + 12);
  const int depth = Le16(info + 14);
  const std::uint32_t compression = Le32(info + 16);
  const std::uint32_t clrUsed = Le32(info + 32);
  if (headerSize < 40 || headerSize > 4096 || planes != 1 || compression != 0) return 0;
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return 0;
  // There is no conversion down to a palette, so an 8-bit surface accepts 8-bit files alone.
  if (m_nBitsPerPixel == 8 && depth != 8) return 0;
  if (width < 1 || width > kMaxSurfaceSide) return 0;
  // Checking the range before the sign is turned keeps -rawHeight from overflowing.
  if (rawHeight == 0 || rawHeight < -kMaxSurfaceSide || rawHeight > kMaxSurfaceSide) return 0;
  // At 256 entries of four bytes the table exactly fills the 1024-byte buffer below.
  if (clrUsed > 256) return 0;
  const bool topDown = rawHeight < 0;
  const int height = topDown ? -rawHeight : rawHeight;

  // The rest of a longer information header, then the colour table.
  if (headerSize > 40) {
    file.seekg(static_cast<std::streamoff>(headerSize - 40), std::ios::cur);
    if (!file) return 0;
  }
  // In an 8-bit file a count of zero means the full 256 entries. At other depths the table is
  // counted for the offset check but not read.
  const std::uint32_t tableEntries = depth == 8 ? (clrUsed == 0 ? 256 : clrUsed) : clrUsed;
  ColourTable fileTable{};
  if (depth == 8) {
    std::uint8_t raw[1024];
    if (!ReadExact(file, raw, tableEntries * 4)) return 0;
    for (std::uint32_t i = 0; i < tableEntries; ++i)
      fileTable[i] = RgbQuad{raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2], 0};
  }
  const std::uint64_t headersEnd = 14ULL + headerSize + 4ULL * tableEntries;
  // Pixel data may not start inside the headers. With a 40-byte header and 256 colours the
  // earliest offset is 14 + 40 + 1024 = 1078.
  if (offBits < headersEnd) return 0;

  // The pixel rows must all be there; measure before allocating.
  const int fileStride = StrideFor(depth, width);
  const std::uint64_t need = static_cast<std::uint64_t>(fileStride) * height;
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (!file || end < 0) return 0;
  const std::uint64_t dataStart = static_cast<std::uint64_t>(start) + offBits;
  // The first comparison must come before the subtraction, which is unsigned and would wrap for a
  // file that ends too early.
  if (static_cast<std::uint64_t>(end) < dataStart || static_cast<std::uint64_t>(end) - dataStart < need) return 0;
  file.seekg(static_cast<std::streamoff>(dataStart), std::ios::beg);
  if (!file) return 0;

  std::vector<std::uint8_t> data;
  // The file and the surface can differ in depth, so their rows have separate strides.
  const int stride = StrideFor(m_nBitsPerPixel, width);
  const std::uint64_t blockSize = static_cast<std::uint64_t>(stride) * height;
  std::uint8_t* block = nullptr;
  try {
    data.resize(static_cast<std::size_t>(need));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!ReadExact(file, data.data(), data.size())) return 0;
  block = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(blockSize)];
  if (block == nullptr) return 0;

  // Rows are stored bottom-up in the surface; a top-down file is turned.
  const int pixelBytes = depth / 8;
  const int outBytes = m_nBitsPerPixel / 8;
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* srcRow = data.data() + static_cast<std::size_t>(topDown ? height - 1 - row : row) * fileStride;
    std::uint8_t* dstRow = block + static_cast<std::size_t>(row) * stride;
    // Equal depth means equal stride, so the whole row is copied with its padding.
    if (depth == m_nBitsPerPixel) {
      std::memcpy(dstRow, srcRow, static_cast<std::size_t>(stride));
      continue;
    }
    // Clears the padding bytes, which the pixel loop does not write.
    std::memset(dstRow, 0, static_cast<std::size_t>(stride));
    for (int x = 0; x < width; ++x)
      EncodeRgb(dstRow + x * outBytes, m_nBitsPerPixel, DecodeRgb(srcRow + x * pixelBytes, depth, fileTable));
  }

  // Nothing below can fail, so the old block can go now.
  FreeBits();
  SetSize(width, height);
  m_pBits = block;
  m_bOwnsBits = 1;
  // Deeper surfaces have already resolved the file's colours into their pixels and keep their own
  // table.
  if (m_nBitsPerPixel == 8) m_pInfo->bmiColors = fileTable;
  return 1;
}

int DibSurface::Load(const std::string& path) {
  if (path.empty()) return 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) return 0;
  return Read(file);
}

// Moves an 8-bit picture onto a shared colour table and returns how many entries it added. A
// nonzero reserved marks a free entry and 0 a taken one. New colours go into the count entries
// from first on, while existing ones may be shared anywhere in the table.
int DibSurface::MergePalette(ColourTable& table, int first, int count, int tolerance) {
  if (m_nBitsPerPixel != 8 || m_pBits == nullptr) return 0;
  if (first < 0 || count < 0 || first > 256 || count > 256 - first) return 0;
  // Frees the whole range, so colours placed there earlier are lost unless the caller starts after
  // them.
  for (int i = first; i < first + count; ++i) table[i].reserved = 1;

  // Table space goes to colours that occur in the pixels, not to unused entries of the picture's
  // own table.
  bool used[256] = {};
  for (int y = 0; y < m_nHeight; ++y) {
    const std::uint8_t* row = RowPtr(y);
    for (int x = 0; x < m_nWidth; ++x) used[row[x]] = true;
  }
  // The limit applies to each channel separately, and squaring removes the sign. With a tolerance
  // of 2, a difference of 2 passes (4 <= 4) and one of 3 does not (9 > 4).
  const long long tol2 = static_cast<long long>(tolerance) * tolerance;
  std::uint8_t map[256];
  int next = first;
  const int end = first + count;
  int added = 0;
  for (int u = 0; u < 256; ++u) {
    map[u] = static_cast<std::uint8_t>(u);
    if (!used[u]) continue;
    const RgbQuad c = m_pInfo->bmiColors[u];
    int found = -1;
    // Takes the first taken entry within the tolerance, which need not be the closest.
    for (int e = 0; e < 256; ++e) {
      if (table[e].reserved != 0) continue;
      const long long db = table[e].blue - c.blue, dg = table[e].green - c.green, dr = table[e].red - c.red;
      if (db * db <= tol2 && dg * dg <= tol2 && dr * dr <= tol2) {
        found = e;
        break;
      }
    }
    if (found < 0) {
      while (next < end && table[next].reserved == 0) ++next;
      if (next < end) {
        // Setting reserved to 0 marks the entry as taken, so later colours of this picture can
        // share it.
        table[next] = RgbQuad{c.blue, c.green, c.red, 0};
        found = next++;
        ++added;
      } else {
        // With the range full, the remaining colours fall back to entry 0, whatever colour it
        // holds.
        found = 0;
      }
    }
    map[u] = static_cast<std::uint8_t>(found);
  }
  // Pixels are changed in one pass once the map is complete. Replacing colour by colour could map
  // a pixel twice, as new indices overlap old ones.
  for (int y = 0; y < m_nHeight; ++y) {
    std::uint8_t* row = RowPtr(y);
    for (int x = 0; x < m_nWidth; ++x) row[x] = map[row[x]];
  }
  // This is a copy: colours merged into the table later do not reach this surface until its table
  // is set again.
  m_pInfo->bmiColors = table;
  return added;
}

// Trims a copy to both surfaces and moves source and target together, so the remaining pixels keep
// their places. Returns false when nothing is left.
bool DibSurface::ClipCopy(int& dx, int& dy, int& w, int& h, const DibSurface& src, int& sx, int& sy) const {
  // With dx = -3, w = 10 and sx = 0, the copy becomes dx = 0, w = 7 and sx = 3.
  if (dx < 0) { w += dx; sx -= dx; dx = 0; }
  if (dy < 0) { h += dy; sy -= dy; dy = 0; }
  if (sx < 0) { w += sx; dx -= sx; sx = 0; }
  if (sy < 0) { h += sy; dy -= sy; sy = 0; }
  if (sx + w > src.m_nWidth) w = src.m_nWidth - sx;
  if (sy + h > src.m_nHeight) h = src.m_nHeight - sy;
  if (dx + w > m_nWidth) w = m_nWidth - dx;
  if (dy + h > m_nHeight) h = m_nHeight - dy;
  // A rectangle wholly outside leaves a zero or negative size, so both are tested.
  return w > 0 && h > 0;
}

bool DibSurface::ClipRect(int& x, int& y, int& w, int& h) const {
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  if (x + w > m_nWidth) w = m_nWidth - x;
  if (y + h > m_nHeight) h = m_nHeight - y;
  return w > 0 && h > 0 && m_pBits != nullptr;
}

void DibSurface::Copy(int dx, int dy, int w, int h, const DibSurface& src, int sx, int sy) {
  // Raw bytes are copied without conversion, so the depths must match. For 8 bits the two colour
  // tables should match as well, or the indices show other colours.
  if (src.m_nBitsPerPixel != m_nBitsPerPixel || m_pBits == nullptr || src.m_pBits == nullptr) return;
  if (!ClipCopy(dx, dy, w, h, src, sx, sy)) return;
  const int bytes = m_nBitsPerPixel / 8;
  for (int row = 0; row < h; ++row)
    std::memmove(RowPtr(dy + row) + dx * bytes, src.RowPtr(sy + row) + sx * bytes,
                 static_cast<std::size_t>(w) * bytes);
}

// The key is a raw pixel value, as Encode or Pixel returns it, and not an RGB colour. Source
// pixels equal to it leave the target unchanged.
void DibSurface::CopyTransparent(int dx, int dy, int w, int h, const DibSurface& src, int sx, int sy,
                                 std::uint32_t key) {
  if (src.m_nBitsPerPixel != m_nBitsPerPixel || m_pBits == nullptr || src.m_pBits == nullptr) return;
  if (!ClipCopy(dx, dy, w, h, src, sx, sy)) return;
  for (int row = 0; row < h; ++row) {
    std::uint8_t* d = RowPtr(dy + row);
    const std::uint8_t* s = src.RowPtr(sy + row);
    switch (m_nBitsPerPixel) {
      case 8: {
        const auto k = static_cast<std::uint8_t>(key);
        for (int x = 0; x < w; ++x)
          if (s[sx + x] != k) d[dx + x] = s[sx + x];
        break;
      }
      case 16: {
        const auto k = static_cast<std::uint16_t>(key);
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* p = s + (sx + x) * 2;
          if (Le16(p) != k) std::memcpy(d + (dx + x) * 2, p, 2);
        }
        break;
      }
      case 24: {
        // The key's lowest byte is compared with the first stored byte, which is blue.
        const auto k0 = static_cast<std::uint8_t>(key), k1 = static_cast<std::uint8_t>(key >> 8),
                   k2 = static_cast<std::uint8_t>(key >> 16);
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* p = s + (sx + x) * 3;
          if (p[0] != k0 || p[1] != k1 || p[2] != k2) std::memcpy(d + (dx + x) * 3, p, 3);
        }
        break;
      }
      default:
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* p = s + (sx + x) * 4;
          // All four bytes count here: a pixel with the right colour but a different fourth byte
          // is still copied.
          if (Le32(p) != key) std::memcpy(d + (dx + x) * 4, p, 4);
        }
        break;
    }
  }
}

void DibSurface::Fill(int x, int y, int w, int h, std::uint32_t colour) {
  if (!ClipRect(x, y, w, h)) return;
  const int bytes = m_nBitsPerPixel / 8;
  std::uint8_t* first = RowPtr(y) + x * bytes;
  // The raw value is laid out lowest byte first, and as many bytes as the depth needs are used.
  // The first row is built pixel by pixel, then copied to the others.
  std::uint8_t px[4] = {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                        static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 24)};
  for (int i = 0; i < w; ++i) std::memcpy(first + i * bytes, px, static_cast<std::size_t>(bytes));
  for (int row = 1; row < h; ++row)
    std::memcpy(RowPtr(y + row) + x * bytes, first, static_cast<std::size_t>(w) * bytes);
}

void DibSurface::Darken(int x, int y, int w, int h) {
  if (!ClipRect(x, y, w, h)) return;
  for (int row = 0; row < h; ++row) {
    std::uint8_t* p = RowPtr(y + row);
    for (int i = 0; i < w; ++i) {
      switch (m_nBitsPerPixel) {
        case 8:
          // Indices cannot be halved, so every second pixel is set to index 0 in a checkerboard.
          if (((i + row) & 1) == 0) p[x + i] = 0;
          break;
        case 16: {
          std::uint8_t* q = p + (x + i) * 2;
          // The mask drops the bit that each channel shifts into its neighbour: white 0x7FFF
          // becomes 0x3FFF and then 0x3DEF, which is 15 in each channel.
          const std::uint16_t v = static_cast<std::uint16_t>((Le16(q) >> 1) & 0x3DEF);
          q[0] = static_cast<std::uint8_t>(v);
          q[1] = static_cast<std::uint8_t>(v >> 8);
          break;
        }
        case 24: {
          std::uint8_t* q = p + (x + i) * 3;
          for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(q[c] >> 1);
          break;
        }
        default: {
          std::uint8_t* q = p + (x + i) * 4;
          for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(q[c] >> 1);
          q[3] = 0;
          break;
        }
      }
    }
  }
}

void DibSurface::Lighten(int x, int y, int w, int h) {
  if (!ClipRect(x, y, w, h)) return;
  for (int row = 0; row < h; ++row) {
    std::uint8_t* p = RowPtr(y + row);
    for (int i = 0; i < w; ++i) {
      switch (m_nBitsPerPixel) {
        case 8:
          // The same checkerboard as in Darken, with index 255.
          if (((i + row) & 1) == 0) p[x + i] = 255;
          break;
        case 16: {
          std::uint8_t* q = p + (x + i) * 2;
          const std::uint32_t v = Le16(q);
          // Takes the midpoint between the channel and its maximum of 31, so 0 becomes 15 and 31
          // stays 31.
          const std::uint32_t r = (((v >> 10) & 31) + 31) >> 1, g = (((v >> 5) & 31) + 31) >> 1,
                              b = ((v & 31) + 31) >> 1;
          const std::uint32_t out = (v & 0x8000) | (r << 10) | (g << 5) | b;
          q[0] = static_cast<std::uint8_t>(out);
          q[1] = static_cast<std::uint8_t>(out >> 8);
          break;
        }
        default: {
          std::uint8_t* q = p + (x + i) * (m_nBitsPerPixel / 8);
          // Halfway to white: 100 becomes (100 + 255) >> 1 = 177. A fourth byte is left as it is,
          // whereas Darken clears it.
          for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>((q[c] + 255) >> 1);
          break;
        }
      }
    }
  }
}

// Returns the stored value, which for 8 bits is the index. A point outside gives 0, which cannot
// be told from a stored 0.
std::uint32_t DibSurface::Pixel(int x, int y) const {
  if (m_pBits == nullptr || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return 0;
  const std::uint8_t* p = RowPtr(y) + x * (m_nBitsPerPixel / 8);
  switch (m_nBitsPerPixel) {
    case 8: return p[0];
    case 16: return Le16(p);
    case 24: return (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
    default: return Le32(p);
  }
}

// Unlike Pixel, resolves the value to 0x00RRGGBB, through the colour table at 8 bits.
std::uint32_t DibSurface::PixelColour(int x, int y) const {
  if (m_pBits == nullptr || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return 0;
  return DecodeRgb(RowPtr(y) + x * (m_nBitsPerPixel / 8), m_nBitsPerPixel, m_pInfo->bmiColors);
}

std::uint32_t DibSurface::Encode(std::uint32_t rgb) const {
  if (m_nBitsPerPixel == 8) {
    const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    int best = 0;
    long best2 = LONG_MAX;
    for (int i = 0; i < 256; ++i) {
      const RgbQuad& q = m_pInfo->bmiColors[i];
      const long d = (q.red - r) * (q.red - r) + (q.green - g) * (q.green - g) + (q.blue - b) * (q.blue - b);
      // The strict comparison keeps the lowest index when several entries are equally near.
      if (d < best2) {
        best2 = d;
        best = i;
      }
    }
    return static_cast<std::uint32_t>(best);
  }
  // Starts at zero because 24-bit encoding writes three bytes while four are read back.
  std::uint8_t p[4] = {};
  EncodeRgb(p, m_nBitsPerPixel, rgb);
  return m_nBitsPerPixel == 16 ? Le16(p) : Le32(p);
}

// Writes the clipped area as packed red, green, blue bytes without row padding. The clipped
// position and size go back through the pointers, and DrawPart uses them to shift its target.
bool DibSurface::ToRgb(int* sx, int* sy, int* w, int* h, std::vector<std::uint8_t>* rgb) const {
  if (m_pBits == nullptr) return false;
  if (*sx < 0) { *w += *sx; *sx = 0; }
  if (*sy < 0) { *h += *sy; *sy = 0; }
  if (*sx + *w > m_nWidth) *w = m_nWidth - *sx;
  if (*sy + *h > m_nHeight) *h = m_nHeight - *sy;
  if (*w <= 0 || *h <= 0) return false;
  rgb->resize(static_cast<std::size_t>(*w) * *h * 3);
  std::uint8_t* out = rgb->data();
  const int bytes = m_nBitsPerPixel / 8;
  // Colour-table lookups of an 8-bit row resolved once per call.
  std::uint8_t lut[256][3];
  if (m_nBitsPerPixel == 8)
    for (int i = 0; i < 256; ++i) {
      lut[i][0] = m_pInfo->bmiColors[i].red;
      lut[i][1] = m_pInfo->bmiColors[i].green;
      lut[i][2] = m_pInfo->bmiColors[i].blue;
    }
  for (int row = 0; row < *h; ++row) {
    const std::uint8_t* p = RowPtr(*sy + row) + *sx * bytes;
    switch (m_nBitsPerPixel) {
      case 8:
        for (int x = 0; x < *w; ++x, out += 3) std::memcpy(out, lut[p[x]], 3);
        break;
      case 16:
        for (int x = 0; x < *w; ++x, out += 3) {
          const std::uint32_t v = Le16(p + x * 2);
          const std::uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
          // Spread five bits over the full byte range.
          out[0] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
          // Repeating the top bits fills the low ones: 31 becomes 248 | 7 = 255 and 16 becomes 128
          // | 4 = 132.
          out[1] = static_cast<std::uint8_t>((g << 3) | (g >> 2));
          out[2] = static_cast<std::uint8_t>((b << 3) | (b >> 2));
        }
        break;
      // Reverses the stored blue, green, red order and skips a fourth byte.
      default:
        for (int x = 0; x < *w; ++x, out += 3) {
          const std::uint8_t* q = p + x * bytes;
          out[0] = q[2];
          out[1] = q[1];
          out[2] = q[0];
        }
        break;
    }
  }
  return true;
}

// Places the system's colours at both ends of the table and gives the same entries to the palette,
// so that pixel indices and palette indices agree. The colours the table held at those positions
// are replaced.
void CreateIdentityPalette(Palette& palette, ColourTable& table) {
  std::array<RgbQuad, 256> entries{};
  for (int i = 0; i < 256; ++i) entries[i] = RgbQuad{table[i].blue, table[i].green, table[i].red, 0};
  const platform::gui::ScreenInfo screen = platform::gui::GetScreenInfo();
  auto put = [&](int index, const platform::gui::ScreenColour& c) {
    entries[index] = RgbQuad{c.blue, c.green, c.red, 0};
  };
  if (screen.paletteDevice) {
    if (screen.numColors >= 0 && screen.numColors <= 256 && screen.sizePalette > 0 && screen.sizePalette <= 256) {
      // With 20 system colours and 256 entries, half is 10, covering 0 to 9 and 246 to 255. The
      // second limit keeps the two ends from overlapping.
      const int half = std::min(screen.numColors / 2, screen.sizePalette / 2);
      for (int i = 0; i < half; ++i) {
        put(i, screen.systemPalette[i]);
        put(screen.sizePalette - half + i, screen.systemPalette[screen.sizePalette - half + i]);
      }
    }
  } else {
    const auto& statics = platform::gui::StandardStaticColours();
    // Without a palette device the sixteen standard colours go to entries 0 to 7 and 248 to 255.
    for (int i = 0; i < 8; ++i) {
      put(i, statics[i]);
      put(248 + i, statics[8 + i]);
    }
  }
  // The entries carry 0 in reserved, so MergePalette sees them as taken until a range is freed
  // again.
  table = entries;
  palette.Attach(entries);
}

}  // namespace kvs::ui
