// kvs_make_design DESCRIPTION OUT_ROOT
// Writes OUT_ROOT/data/configQ3.dat, every bitmap of OUT_ROOT/bitmaps and
// the tool-bar icons of OUT_ROOT/bitmaps/toolbar from the design description.
// kvs_make_design --icon DESCRIPTION NAME SIZE OUT.png
// Draws one icon of the description SIZE pixels square (the program's icon
// for the desktop's menus and file managers).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "tools/design/design_source.h"
#include "tools/design/render.h"
#include "ui/bmp_write.h"
#include "ui/dib_surface.h"

namespace kvs::design {
namespace {

constexpr std::uint32_t kKey = 0xFF00FF;
constexpr int kMaxColours = 235;  // the key among them

// True for colours that read as the key once cut to 5-5-5.
bool NearKey(std::uint32_t rgb) {
  // The limits are the edges of 5-bit cells: 248 is 31 * 8, and green below 8 is cell 0. 0xFA05FF
  // therefore counts as the key, and AwayFromKey turns it into 0xFA08FF, one green cell away.
  return ((rgb >> 16) & 255) >= 248 && ((rgb >> 8) & 255) < 8 && (rgb & 255) >= 248;
}
// Moves a colour out of the key's 5-5-5 cell.
std::uint32_t AwayFromKey(std::uint32_t rgb) { return NearKey(rgb) ? (rgb & 0xFF00FF) | 0x000800 : rgb; }

// Packs the top five bits of each channel into an index from 0 to 32767, red highest. 0x804020
// gives 16, 8 and 4, so 16 * 1024 + 8 * 32 + 4 = 16644.
int Cell(std::uint32_t rgb) {
  return static_cast<int>((((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) | ((rgb >> 3) & 31));
}

// One shared palette by median cut over the 5-5-5 histogram of all
// pictures, plus the key colour.
class SharedPalette {
 public:
  // Counts the pixels that are not key. Every picture must be added before Build, which reads the
  // histogram once.
  void Add(const Picture& p) {
    for (std::size_t i = 0; i < p.rgb.size(); ++i)
      if (!p.key[i]) ++m_histogram[static_cast<std::size_t>(Cell(p.rgb[i]))];
  }

  // Splits the used cells into at most 234 boxes, averages each box into a colour, puts the key
  // last and then fills the lookup table. Index, Colour, KeyIndex and Fill give useful results
  // only after this.
  void Build() {
    struct Box {
      std::vector<int> cells;
    };
    std::vector<Box> boxes(1);
    for (int c = 0; c < 32768; ++c)
      if (m_histogram[static_cast<std::size_t>(c)]) boxes[0].cells.push_back(c);
    // Axis 0 is red, 1 green and 2 blue, matching the bit order of Cell.
    auto channel = [](int cell, int axis) { return (cell >> (10 - 5 * axis)) & 31; };
    // Stops one short of the limit, because the key takes the last entry.
    while (static_cast<int>(boxes.size()) < kMaxColours - 1) {
      // Split the box with the most weight times spread.
      int best = -1, bestAxis = 0;
      double bestScore = 0;
      for (std::size_t b = 0; b < boxes.size(); ++b) {
        if (boxes[b].cells.size() < 2) continue;
        long long weight = 0;
        for (int cell : boxes[b].cells) weight += m_histogram[static_cast<std::size_t>(cell)];
        for (int axis = 0; axis < 3; ++axis) {
          int lo = 31, hi = 0;
          for (int cell : boxes[b].cells) {
            lo = std::min(lo, channel(cell, axis));
            hi = std::max(hi, channel(cell, axis));
          }
          // Weight is the number of pixels in the box. 1000 pixels spread over 10 steps score
          // 10000 and are split before 3000 pixels spread over 3, which score 9000.
          const double score = static_cast<double>(hi - lo) * static_cast<double>(weight);
          if (hi > lo && score > bestScore) {
            bestScore = score;
            best = static_cast<int>(b);
            bestAxis = axis;
          }
        }
      }
      // Two different cells always differ on some axis, so this means that each box is down to a
      // single cell and the pictures need fewer colours than allowed.
      if (best < 0) break;
      std::vector<int>& cells = boxes[static_cast<std::size_t>(best)].cells;
      std::sort(cells.begin(), cells.end(), [&](int x, int y) { return channel(x, bestAxis) < channel(y, bestAxis); });
      long long total = 0, run = 0;
      for (int cell : cells) total += m_histogram[static_cast<std::size_t>(cell)];
      // The cut goes after the cell that brings the run to half the weight, but not between cells
      // of equal value on the axis. Weights 1, 5, 4 at values 3, 7, 9 are cut after the second,
      // where 6 of 10 is reached. If no such place is found, the last cell alone is split off, so
      // neither part is ever empty.
      std::size_t cut = 1;
      for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
        run += m_histogram[static_cast<std::size_t>(cells[i])];
        cut = i + 1;
        if (run * 2 >= total && channel(cells[i], bestAxis) != channel(cells[i + 1], bestAxis)) break;
      }
      Box other;
      // The tail is copied out and the box shortened before push_back, which may move the boxes
      // and leave the reference `cells` dangling.
      other.cells.assign(cells.begin() + static_cast<std::ptrdiff_t>(cut), cells.end());
      cells.resize(cut);
      boxes.push_back(std::move(other));
    }
    m_colours.clear();
    for (const Box& box : boxes) {
      // A box is empty only when no picture had a pixel outside the key; skipping it avoids a
      // division by zero.
      if (box.cells.empty()) continue;
      double r = 0, g = 0, b = 0, n = 0;
      for (int cell : box.cells) {
        const double w = static_cast<double>(m_histogram[static_cast<std::size_t>(cell)]);
        // Each cell stands for its middle value, so red step 16 counts as 16 * 8 + 4 = 132,
        // weighted by its pixels.
        r += w * (((cell >> 10) & 31) * 8 + 4);
        g += w * (((cell >> 5) & 31) * 8 + 4);
        b += w * ((cell & 31) * 8 + 4);
        n += w;
      }
      const auto rgb = (static_cast<std::uint32_t>(r / n) << 16) | (static_cast<std::uint32_t>(g / n) << 8) |
                       static_cast<std::uint32_t>(b / n);
      // An average can itself land in the key's cell, so it is moved out before it enters the
      // palette.
      m_colours.push_back(AwayFromKey(rgb));
    }
    // The key's index equals the number of real colours, so the search below can leave it out by
    // stopping before it. It is at most 234 and fits the byte of an 8-bit pixel.
    m_keyIndex = static_cast<int>(m_colours.size());
    m_colours.push_back(kKey);
    // Nearest palette colour (never the key) of every 5-5-5 cell.
    for (int cell = 0; cell < 32768; ++cell) {
      const int r = ((cell >> 10) & 31) * 8 + 4, g = ((cell >> 5) & 31) * 8 + 4, b = (cell & 31) * 8 + 4;
      int best = 0;
      // -1 means that nothing has been compared yet. Green differences weigh most and blue least,
      // and on a tie the lower index stays.
      long bestD = -1;
      for (int i = 0; i < m_keyIndex; ++i) {
        const std::uint32_t c = m_colours[static_cast<std::size_t>(i)];
        const long dr = static_cast<long>((c >> 16) & 255) - r, dg = static_cast<long>((c >> 8) & 255) - g,
                   db = static_cast<long>(c & 255) - b;
        const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (bestD < 0 || d < bestD) {
          bestD = d;
          best = i;
        }
      }
      m_lookup[static_cast<std::size_t>(cell)] = static_cast<std::uint8_t>(best);
    }
  }

  void Fill(ui::DibSurface& s) const {
    for (std::size_t i = 0; i < m_colours.size(); ++i) {
      const std::uint32_t c = m_colours[i];
      // The low byte of 0xRRGGBB is blue, and RgbQuad takes blue first.
      s.Colours()[i] = ui::RgbQuad{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                   static_cast<std::uint8_t>(c >> 16), 0};
    }
  }
  std::uint8_t Index(std::uint32_t rgb) const { return m_lookup[static_cast<std::size_t>(Cell(rgb))]; }
  std::uint32_t Colour(int index) const { return m_colours[static_cast<std::size_t>(index)]; }
  int KeyIndex() const { return m_keyIndex; }
  std::size_t Size() const { return m_colours.size(); }

 private:
  std::vector<long long> m_histogram = std::vector<long long>(32768, 0);
  std::vector<std::uint32_t> m_colours;
  std::array<std::uint8_t, 32768> m_lookup{};
  int m_keyIndex = 0;
};

// Writes the key colour for key pixels and moves real colours out of its cell, so that a picture's
// own magenta is not taken for the key, even at 5-5-5. The bytes of a pixel go blue, green, red.
bool Write24(const Picture& p, const std::filesystem::path& path) {
  ui::DibSurface s(24);
  if (!s.Create(p.width, p.height)) return false;
  for (int y = 0; y < p.height; ++y) {
    std::uint8_t* row = s.RowPtr(y);
    for (int x = 0; x < p.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * p.width + x;
      const std::uint32_t c = p.key[i] ? kKey : AwayFromKey(p.rgb[i]);
      row[x * 3] = static_cast<std::uint8_t>(c);
      row[x * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<std::uint8_t>(c >> 16);
    }
  }
  return ui::SaveBmp(s, path.string());
}

// Sheets map each pixel to its nearest colour, so that edges stay clean
// against the key; other pictures are diffused (Floyd-Steinberg) so that
// gradients do not band.
bool Write8(const Picture& p, const SharedPalette& palette, const std::filesystem::path& path) {
  ui::DibSurface s(8);
  if (!s.Create(p.width, p.height)) return false;
  palette.Fill(s);
  const std::size_t w = static_cast<std::size_t>(p.width);
  // Three floats per pixel, with a spare pixel at either end, so that the first and last columns
  // can pass error sideways without a bounds test. `here` holds the error for the current row and
  // `below` for the next.
  std::vector<float> here((w + 2) * 3, 0.0f), below((w + 2) * 3, 0.0f);
  for (int y = 0; y < p.height; ++y) {
    std::uint8_t* row = s.RowPtr(y);
    // After the swap at the end of a row this buffer still holds the errors just used, so it is
    // cleared before new ones are added.
    std::fill(below.begin(), below.end(), 0.0f);
    for (int x = 0; x < p.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
      // Key pixels keep the exact key index and pass no error on; whatever had been carried to
      // them is dropped.
      if (p.key[i]) {
        row[x] = static_cast<std::uint8_t>(palette.KeyIndex());
        continue;
      }
      if (p.keyed) {
        row[x] = palette.Index(p.rgb[i]);
        continue;
      }
      float c[3];
      std::uint32_t want = 0;
      for (int k = 0; k < 3; ++k) {
        const int shift = 16 - 8 * k;
        // The carried error can push a channel outside the byte range; clamping it keeps the
        // rounding and packing below from spilling into the neighbouring channel.
        c[k] = std::clamp(static_cast<float>((p.rgb[i] >> shift) & 255) + here[(static_cast<std::size_t>(x) + 1) * 3 + static_cast<std::size_t>(k)], 0.0f, 255.0f);
        want |= static_cast<std::uint32_t>(c[k] + 0.5f) << shift;
      }
      const std::uint8_t index = palette.Index(want);
      row[x] = index;
      const std::uint32_t got = palette.Colour(index);
      for (int k = 0; k < 3; ++k) {
        // The error is measured against the palette colour actually written. If 100 was wanted and
        // 92 given, 8 is shared out as 3.5 to the right and 1.5, 2.5 and 0.5 to the row below,
        // from left to right.
        const float e = c[k] - static_cast<float>((got >> (16 - 8 * k)) & 255);
        const std::size_t at = (static_cast<std::size_t>(x) + 1) * 3 + static_cast<std::size_t>(k);
        here[at + 3] += e * 7 / 16;
        below[at - 3] += e * 3 / 16;
        below[at] += e * 5 / 16;
        below[at + 3] += e * 1 / 16;
      }
    }
    std::swap(here, below);
  }
  return ui::SaveBmp(s, path.string());
}

std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// Writes the design file as text with CR LF line ends: sizes within each background, then the
// piece sets and the menu tables. Names are converted from UTF-8 to code page 932.
bool WriteConfig(const DesignSource& src, const std::filesystem::path& path) {
  std::ostringstream out;
  out << "# kvshogi design file, made by kvs_make_design\r\n";
  out << "%background " << src.backgrounds.size() << "\r\n";
  for (const BackgroundSpec& bg : src.backgrounds) {
    out << "%data " << src.sizes.size() << ' ' << platform::Utf8ToCp932(bg.name) << "\r\n";
    for (const SizeSpec& size : src.sizes) {
      const LayoutValues v = ComputeLayout(size);
      out << "%item";
      for (int i = 0; i < 37; ++i) {
        out << ' ' << v[static_cast<std::size_t>(i)];
        // Breaks the 37 numbers into lines of 5, 16 and 16; they still form one %item entry.
        if (i == 4 || i == 20) out << "\r\n     ";
      }
      out << "\r\n";
    }
  }
  out << "%koma " << src.pieceSets.size() << "\r\n";
  for (const PieceSetSpec& set : src.pieceSets) out << "%data " << platform::Utf8ToCp932(set.name) << "\r\n";
  // The start menu's table, then the second table, kept equal to it.
  for (int t = 0; t < 2; ++t) {
    out << "%menu " << src.menuItems.size() << ' ' << src.menuWidth << ' ' << src.menuHeight << "\r\n";
    for (const MenuItemSpec& m : src.menuItems)
      out << "%data " << m.left << ' ' << m.top << ' ' << m.right << ' ' << m.bottom << "\r\n";
  }
  // Binary mode keeps the line ends exactly as written on platforms that would translate them.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << out.str();
  // Closing before the test flushes the buffer, so a full disk is reported as a failure too.
  file.close();
  return static_cast<bool>(file);
}

// Reads the description, renders all the pictures into memory, builds one palette from them and
// only then writes files. Returns 0 on success and 1 at the first failure, leaving the files
// written so far in place.
int Run(const std::string& description, const std::filesystem::path& root) {
  DesignSource src;
  std::string error;
  if (!ReadDesignSource(description, &src, &error)) {
    std::fprintf(stderr, "kvs_make_design: %s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  // The error code is not looked at; a folder that could not be made shows up when the first file
  // in it cannot be written.
  for (const char* dir : {"data", "bitmaps/bpp24", "bitmaps/bpp08"}) std::filesystem::create_directories(root / dir, ec);

  struct Item {
    std::string name;  // file name
    // True writes a 24-bit and an 8-bit copy into the two depth folders; false writes a single
    // 8-bit file directly into bitmaps.
    bool inDepthFolders;
    Picture picture;
  };
  std::vector<Item> items;
  // Names carry the piece size and then the index in the description, so size 32 with the first
  // background is bg3200.bmp. Reordering the backgrounds or piece sets therefore renames their
  // files.
  for (std::size_t b = 0; b < src.backgrounds.size(); ++b)
    for (const SizeSpec& size : src.sizes)
      items.push_back({"bg" + TwoDigits(size.piece) + TwoDigits(static_cast<int>(b)) + ".bmp", true,
                       RenderBoard(src, src.backgrounds[b], ComputeLayout(size))});
  for (std::size_t k = 0; k < src.pieceSets.size(); ++k)
    for (const SizeSpec& size : src.sizes)
      items.push_back({"km" + TwoDigits(size.piece) + TwoDigits(static_cast<int>(k)) + ".bmp", true,
                       RenderPieces(src, src.pieceSets[k], size.piece)});
  for (const SizeSpec& size : src.sizes)
    items.push_back({"acc" + TwoDigits(size.piece) + ".bmp", false, RenderAccessories(src, ComputeLayout(size))});
  items.push_back({"mm00q3.bmp", true, RenderMenu(src, false)});
  items.push_back({"mm01q3.bmp", true, RenderMenu(src, true)});
  for (std::size_t g = 0; g < src.grids.size(); ++g)
    items.push_back({"sq" + TwoDigits(static_cast<int>(g)) + ".bmp", true, RenderGrid(src.grids[g], static_cast<int>(g))});
  for (std::size_t c = 0; c < src.certificates.size(); ++c)
    items.push_back({"ct" + TwoDigits(static_cast<int>(c)) + ".bmp", true, RenderCertificate(src.certificates[c])});

  // The 8-bit files share one palette, so every picture is counted, and the palette built, before
  // the first is written.
  SharedPalette palette;
  for (const Item& item : items) palette.Add(item.picture);
  palette.Build();
  for (const Item& item : items) {
    bool ok = true;
    if (item.inDepthFolders) {
      ok = Write24(item.picture, root / "bitmaps/bpp24" / item.name) &&
           Write8(item.picture, palette, root / "bitmaps/bpp08" / item.name);
    } else {
      ok = Write8(item.picture, palette, root / "bitmaps" / item.name);
    }
    if (!ok) {
      std::fprintf(stderr, "kvs_make_design: cannot write %s\n", item.name.c_str());
      return 1;
    }
  }
  // The tool-bar icons keep their alpha: PNG files of their own.
  std::filesystem::create_directories(root / "bitmaps/toolbar", ec);
  for (const IconSpec& icon : src.icons) {
    if (!WriteIconPng(icon, (root / "bitmaps/toolbar" / (icon.name + ".png")).string())) {
      std::fprintf(stderr, "kvs_make_design: cannot write icon %s\n", icon.name.c_str());
      return 1;
    }
  }
  // Written last, so a run that fails on a picture or icon does not replace the design file.
  if (!WriteConfig(src, root / "data/configQ3.dat")) {
    std::fprintf(stderr, "kvs_make_design: cannot write the design file\n");
    return 1;
  }
  std::printf("kvs_make_design: %zu pictures, %zu shared colours, %zu icons\n", items.size(), palette.Size(),
              src.icons.size());
  return 0;
}

constexpr int kMaxIconSize = 1024;

// Draws a single icon without touching the other output. Returns 2 for a bad size, and 1 when the
// description, the icon or the output file fails.
int RunIcon(const std::string& description, const std::string& name, const std::string& size_text,
            const std::string& out) {
  char* end = nullptr;
  const long size = std::strtol(size_text.c_str(), &end, 10);
  // *end catches trailing characters such as 48px, and the empty text is refused separately. A
  // number too large for long is clamped by strtol and so still fails the upper limit, which also
  // makes the later cast to int lossless.
  if (size_text.empty() || *end != '\0' || size < 1 || size > kMaxIconSize) {
    std::fprintf(stderr, "kvs_make_design: the icon size runs from 1 to %d, not '%s'\n", kMaxIconSize,
                 size_text.c_str());
    return 2;
  }
  DesignSource src;
  std::string error;
  if (!ReadDesignSource(description, &src, &error)) {
    std::fprintf(stderr, "kvs_make_design: %s\n", error.c_str());
    return 1;
  }
  // The reader refuses duplicate icon names, so the first match is the only one.
  const auto icon = std::find_if(src.icons.begin(), src.icons.end(), [&](const IconSpec& i) { return i.name == name; });
  if (icon == src.icons.end()) {
    std::fprintf(stderr, "kvs_make_design: no icon %s in %s\n", name.c_str(), description.c_str());
    return 1;
  }
  const std::filesystem::path path(out);
  std::error_code ec;
  // A bare file name has no parent path, and there is then no folder to make.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (!WriteIconPng(*icon, out, static_cast<int>(size))) {
    std::fprintf(stderr, "kvs_make_design: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace kvs::design

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--icon") return kvs::design::RunIcon(argv[2], argv[3], argv[4], argv[5]);
  // The count is tested first, so argv[1] exists when it is read. An incomplete --icon call with
  // three entries gets the usage text and is not taken for a description named --icon.
  if (argc != 3 || std::string(argv[1]) == "--icon") {
    std::fprintf(stderr,
                 "usage: kvs_make_design DESCRIPTION OUT_ROOT\n"
                 "       kvs_make_design --icon DESCRIPTION NAME SIZE OUT.png\n");
    return 2;
  }
  return kvs::design::Run(argv[1], argv[2]);
}
