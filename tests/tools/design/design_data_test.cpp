// Walks the built design file: every bitmap it implies exists, reads with
// the program's reader at its size, keeps its key colour to itself, and the
// 8-bit sets share one palette that fits the free palette entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <sstream>

#include "ui/design_config.h"
#include "ui/dib_surface.h"

namespace kvs::ui {
namespace {

const std::string kRoot = KVS_DATA_ROOT;

std::string Two(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

class DesignData : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = new DesignConfig;
    loaded_ = config_->Load(kRoot + "/data/configQ3.dat");
  }
  static void TearDownTestSuite() { delete config_; }

  static std::unique_ptr<DibSurface> Open(const std::string& rel, int depth) {
    auto s = std::make_unique<DibSurface>(depth);
    EXPECT_EQ(s->Load(kRoot + "/bitmaps/" + rel), 1) << rel;
    return s;
  }

  // The key is the first stored pixel; every other pixel differs from it
  // even when both are cut to 5-5-5.
  static void ExpectKeyAlone(const DibSurface& s, const std::string& what) {
    const std::uint32_t key = s.PixelColour(0, s.Height() - 1);
    const std::uint32_t key555 = key & 0xF8F8F8;
    int stray = 0;
    for (int y = 0; y < s.Height(); ++y)
      for (int x = 0; x < s.Width(); ++x) {
        const std::uint32_t c = s.PixelColour(x, y);
        if (c != key && (c & 0xF8F8F8) == key555) ++stray;
        if (s.BitsPerPixel() == 8 && c == key && s.Pixel(x, y) != s.Pixel(0, s.Height() - 1)) ++stray;
      }
    EXPECT_EQ(stray, 0) << what;
  }

  static DesignConfig* config_;
  static bool loaded_;
};
DesignConfig* DesignData::config_ = nullptr;
bool DesignData::loaded_ = false;

TEST_F(DesignData, DesignFileLoadsAndItsLayoutsFitTheirPictures) {
  ASSERT_TRUE(loaded_) << config_->ErrorText();
  ASSERT_GE(config_->backgroundCount, 1);
  ASSERT_GE(config_->komaCount, 1);
  EXPECT_EQ(config_->menus[0].count, 10);
  for (const DesignMenu& menu : config_->menus)
    for (const DesignRect& r : menu.rects) {
      EXPECT_LT(r.left, r.right);
      EXPECT_LT(r.top, r.bottom);
      EXPECT_LE(r.right, menu.width);
      EXPECT_LE(r.bottom, menu.height);
    }
  for (const DesignBackground& bg : config_->backgrounds) {
    SCOPED_TRACE(bg.name);
    ASSERT_GE(bg.layoutCount, 1);
    EXPECT_EQ(bg.layouts[0][kPieceSize], 32);
    std::set<int> sizes;
    for (const DesignLayout& l : bg.layouts) {
      const int a = l[kPieceSize];
      SCOPED_TRACE(a);
      EXPECT_TRUE(sizes.insert(a).second) << "piece size used twice";
      const int w = l[1], h = l[2];
      EXPECT_GE(w, l[kMinWidth]);
      EXPECT_GE(h, l[kMinHeight]);
      // Everything stays clear of the plain 32-pixel ring that the view cuts
      // off or repeats into a larger client area.
      auto inside = [&](int x, int y, int rw, int rh) {
        return x >= 32 && y >= 32 && x + rw <= w - 32 && y + rh <= h - 32;
      };
      EXPECT_TRUE(inside(l[kBoardX], l[kBoardY], 9 * l[kSquareWidth], 9 * l[kSquareHeight]));
      EXPECT_GE(l[kSquareWidth], a);
      EXPECT_GE(l[kSquareHeight], a);
      EXPECT_GE(l[kHandWidth], 4 * a);
      EXPECT_GE(l[kHandHeight], 5 * a);
      for (int i : {kLowerHandX, kUpperHandX}) EXPECT_TRUE(inside(l[i], l[i + 1], l[kHandWidth], l[kHandHeight]));
      for (int i : {kLowerClockX, kUpperClockX}) EXPECT_TRUE(inside(l[i], l[i + 1], l[kClockWidth] + 4, l[kClockHeight]));
      for (int i : {kLowerNameX, kUpperNameX}) EXPECT_TRUE(inside(l[i], l[i + 1], l[kNameWidth], l[kNameHeight]));
      EXPECT_TRUE(inside(l[kRecordX], l[kRecordY], l[kPaneWidth], l[kPaneHeight]));
      EXPECT_GT(l[kPaneHeight], a);
      // The comment window stands above the lower hand, the record window
      // below the upper one.
      EXPECT_TRUE(inside(l[kLowerHandX], l[kUpperHandY], l[kPaneWidth], l[kPaneHeight]));
      EXPECT_LE(l[kUpperHandY] + l[kPaneHeight], l[kLowerHandY]);
      EXPECT_GE(l[kRecordY], l[kUpperHandY] + l[kHandHeight]);
      // A clock panel holds a caption, the arrow and a long time in large
      // digits, in three rows.
      EXPECT_LE(l[kCaptionWidth] + l[kArrowWidth] + 7 * l[kLargeDigitWidth], l[kClockWidth]);
      EXPECT_LE(3 * l[kAccessoryRow], l[kClockHeight]);
    }
  }
  // Each window size gets the layout made for its client area.
  const std::pair<int, int> clients[] = {{624, 368}, {784, 466}, {1008, 634}, {1264, 826}, {1264, 890}, {1584, 1066}};
  const int want[] = {32, 40, 52, 64, 66, 82};
  for (int i = 0; i < 6; ++i)
    for (int b = 0; b < config_->backgroundCount; ++b) {
      const DesignLayout& l = config_->backgrounds[static_cast<std::size_t>(b)]
                                  .layouts[static_cast<std::size_t>(config_->FindLayout(b, clients[i].first, clients[i].second))];
      EXPECT_EQ(l[kPieceSize], want[i]);
      // The picture is the client area with the ring round it.
      EXPECT_EQ(l[1], clients[i].first + 64);
      EXPECT_EQ(l[2], clients[i].second + 64);
    }
}

TEST_F(DesignData, DamagedCopiesOfTheShippedFileFailNamingTheirLine) {
  std::ifstream in(kRoot + "/data/configQ3.dat", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  ASSERT_GT(lines.size(), 10u);
  // Cut after any whole line: the end comes too early, one line further.
  for (std::size_t keep = 0; keep < lines.size(); ++keep) {
    std::string text;
    for (std::size_t i = 0; i < keep; ++i) text += lines[i];
    std::istringstream cut(text);
    DesignConfig c;
    ASSERT_FALSE(c.Parse(cut)) << keep;
    EXPECT_EQ(c.ErrorLine(), static_cast<int>(keep) + 1) << c.ErrorText();
  }
  // A layout number past 32 bits on any line of numbers names that line.
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (lines[n].rfind("%item", 0) != 0 && lines[n].rfind("  ", 0) != 0) continue;
    // The number goes first on the line, where the reader still needs it.
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i != n) {
        text += lines[i];
        continue;
      }
      const std::size_t at = lines[i].rfind("%item", 0) == 0 ? 5 : 0;
      text += lines[i].substr(0, at) + " 4294967296" + lines[i].substr(at);
    }
    std::istringstream bad(text);
    DesignConfig c;
    EXPECT_FALSE(c.Parse(bad)) << n;
    EXPECT_EQ(c.ErrorLine(), static_cast<int>(n) + 1) << c.ErrorText();
  }
}

TEST_F(DesignData, EveryBitmapOpensAtItsSizeWithItsKeyAlone) {
  ASSERT_TRUE(loaded_);
  std::set<int> sizes;
  for (int b = 0; b < config_->backgroundCount; ++b)
    for (const DesignLayout& l : config_->backgrounds[static_cast<std::size_t>(b)].layouts) {
      const int a = l[kPieceSize];
      sizes.insert(a);
      for (const char* dir : {"bpp24/", "bpp08/"}) {
        auto bg = Open(std::string(dir) + "bg" + Two(a) + Two(b) + ".bmp", dir[3] == '2' ? 24 : 8);
        EXPECT_EQ(bg->Width(), l[1]);
        EXPECT_EQ(bg->Height(), l[2]);
      }
      if (b == 0) {
        auto acc = Open("acc" + Two(a) + ".bmp", 8);
        EXPECT_EQ(acc->Height(), 3 * l[kAccessoryRow]);
        EXPECT_GE(acc->Width(), std::max({5 * l[kCaptionWidth], 14 * l[kSmallDigitWidth], 12 * l[kLargeDigitWidth]}));
        ExpectKeyAlone(*acc, "acc" + Two(a));
        // Read into a 16-bit surface too: the key stays alone in 5-5-5.
        auto acc16 = Open("acc" + Two(a) + ".bmp", 16);
        ExpectKeyAlone(*acc16, "acc" + Two(a) + " at 16 bits");
      }
    }
  for (int k = 0; k < config_->komaCount; ++k)
    for (int a : sizes)
      for (const char* dir : {"bpp24/", "bpp08/"}) {
        const std::string name = std::string(dir) + "km" + Two(a) + Two(k) + ".bmp";
        auto km = Open(name, dir[3] == '2' ? 24 : 8);
        ASSERT_EQ(km->Width(), 16 * a);
        ASSERT_EQ(km->Height(), 2 * a);
        ExpectKeyAlone(*km, name);
        auto km16 = Open(name, 16);
        ExpectKeyAlone(*km16, name + " at 16 bits");
        // Drawn cells hold a piece (column 13 the kings of the turned
        // board); column 0, the view's scratch cell, is empty.
        const std::uint32_t key = km->Pixel(0, km->Height() - 1);
        for (int col = 0; col < 16; ++col)
          for (int row = 0; row < 2; ++row) {
            int ink = 0;
            for (int y = row * a; y < row * a + a; ++y)
              for (int x = col * a; x < col * a + a; ++x) ink += km->Pixel(x, y) != key;
            if (col == 0)
              EXPECT_EQ(ink, 0) << name << " column " << col;
            else
              EXPECT_GT(ink, a * a / 3) << name << " column " << col << " row " << row;
          }
      }
  struct Fixed {
    std::string name;
    int w, h;
  };
  std::vector<Fixed> fixed = {{"mm00q3.bmp", config_->menus[0].width, config_->menus[0].height},
                              {"mm01q3.bmp", config_->menus[0].width, config_->menus[0].height}};
  for (int i = 0; i < 5; ++i) fixed.push_back({"sq" + Two(i) + ".bmp", 360, 360});
  for (int i = 0; i < 3; ++i) fixed.push_back({"ct" + Two(i) + ".bmp", 260, 172});
  for (const Fixed& f : fixed)
    for (const char* dir : {"bpp24/", "bpp08/"}) {
      auto s = Open(std::string(dir) + f.name, dir[3] == '2' ? 24 : 8);
      EXPECT_EQ(s->Width(), f.w) << dir << f.name;
      EXPECT_EQ(s->Height(), f.h) << dir << f.name;
    }
}

// A sheet cell's ink, row by row: 255 less its grey level, none on the key.
std::vector<int> CellInk(const DibSurface& sheet, int col, int row, int a) {
  const std::uint32_t key = sheet.Pixel(0, sheet.Height() - 1);
  std::vector<int> ink(static_cast<std::size_t>(a) * a, 0);
  for (int y = 0; y < a; ++y)
    for (int x = 0; x < a; ++x) {
      const int sx = col * a + x, sy = row * a + y;
      if (sheet.Pixel(sx, sy) == key) continue;
      const std::uint32_t c = sheet.PixelColour(sx, sy);
      const int grey = static_cast<int>(((c >> 16) & 255) * 30 + ((c >> 8) & 255) * 59 + (c & 255) * 11) / 100;
      ink[static_cast<std::size_t>(y) * a + x] = 255 - grey;
    }
  return ink;
}

// Pixels where `p` is clearly darker than `q` anywhere within one pixel:
// what `p` draws that `q` lacks, past smoothing and one-pixel shifts.
int InkBeyond(const std::vector<int>& p, const std::vector<int>& q, int a) {
  int n = 0;
  for (int y = 0; y < a; ++y)
    for (int x = 0; x < a; ++x) {
      int near = 0;
      for (int j = std::max(0, y - 1); j <= std::min(a - 1, y + 1); ++j)
        for (int i = std::max(0, x - 1); i <= std::min(a - 1, x + 1); ++i)
          near = std::max(near, q[static_cast<std::size_t>(j) * a + i]);
      n += p[static_cast<std::size_t>(y) * a + x] - near > 96;
    }
  return n;
}

// Sente's king is 玉 and gote's 王, and 玉 is 王 with a dot. Column 8 holds
// the kings as seen with sente below (sente's upright, gote's turned),
// column 13 as seen with gote below; in each row sente's king draws a dot
// that gote's lacks and nothing else differs.
TEST_F(DesignData, SentesKingCarriesTheDotThatGotesLacksInEverySetAndSize) {
  ASSERT_TRUE(loaded_);
  std::set<int> sizes;
  for (const DesignBackground& bg : config_->backgrounds)
    for (const DesignLayout& l : bg.layouts) sizes.insert(l[kPieceSize]);
  for (int k = 0; k < config_->komaCount; ++k)
    for (int a : sizes)
      for (const char* dir : {"bpp24/", "bpp08/"}) {
        const std::string name = std::string(dir) + "km" + Two(a) + Two(k) + ".bmp";
        auto km = Open(name, dir[3] == '2' ? 24 : 8);
        ASSERT_EQ(km->Width(), 16 * a) << name;
        for (int row = 0; row < 2; ++row) {
          SCOPED_TRACE(testing::Message() << name << (row == 0 ? " upright" : " turned") << " row");
          const int senteColumn = row == 0 ? 8 : 13, goteColumn = row == 0 ? 13 : 8;
          const std::vector<int> sente = CellInk(*km, senteColumn, row, a), gote = CellInk(*km, goteColumn, row, a);
          const int dot = InkBeyond(sente, gote, a);
          EXPECT_GE(dot, 3);
          EXPECT_LE(dot, a * a / 32) << "more than a dot apart";
          EXPECT_EQ(InkBeyond(gote, sente, a), 0);
        }
      }
}

// Where each used index first occurs and its colour: a merge maps all
// pixels of one index alike, so one pixel per index shows where it went.
struct UsedColours {
  explicit UsedColours(const DibSurface& s) {
    bool seen[256] = {};
    for (int y = 0; y < s.Height(); ++y) {
      const std::uint8_t* row = s.RowPtr(y);
      for (int x = 0; x < s.Width(); ++x)
        if (!seen[row[x]]) {
          seen[row[x]] = true;
          const RgbQuad& q = s.Colours()[row[x]];
          at.push_back({x, y, static_cast<std::uint32_t>(q.red << 16 | q.green << 8 | q.blue)});
        }
    }
  }
  // True when every colour kept its colour after the merge.
  bool Kept(const DibSurface& s) const {
    for (const auto& [x, y, colour] : at)
      if (s.PixelColour(x, y) != colour) return false;
    return true;
  }
  std::vector<std::tuple<int, int, std::uint32_t>> at;
};

TEST_F(DesignData, EveryEightBitCombinationFitsTheFreeEntries) {
  ASSERT_TRUE(loaded_);
  for (int b = 0; b < config_->backgroundCount; ++b)
    for (const DesignLayout& l : config_->backgrounds[static_cast<std::size_t>(b)].layouts)
      for (int k = 0; k < config_->komaCount; ++k) {
        const int a = l[kPieceSize];
        SCOPED_TRACE(testing::Message() << "size " << a << " background " << b << " pieces " << k);
        auto km = Open("bpp08/km" + Two(a) + Two(k) + ".bmp", 8);
        auto bg = Open("bpp08/bg" + Two(a) + Two(b) + ".bmp", 8);
        auto acc = Open("acc" + Two(a) + ".bmp", 8);
        const UsedColours kmBefore(*km), bgBefore(*bg), accBefore(*acc);
        ColourTable table{};
        for (int i = 11; i <= 245; ++i) table[i].reserved = 1;
        const int p = km->MergePalette(table, 11, 235, 0);
        const int used = bg->MergePalette(table, 11 + p, 235 - p, 0);
        acc->MergePalette(table, 11 + p + used, 235 - p - used, 0);
        for (DibSurface* s : {km.get(), bg.get(), acc.get()}) s->MergePalette(table, 0, 0, 0);
        // Every colour found an entry of its own colour: nothing fell back.
        EXPECT_TRUE(kmBefore.Kept(*km));
        EXPECT_TRUE(bgBefore.Kept(*bg));
        EXPECT_TRUE(accBefore.Kept(*acc));
        for (int y = 0; y < bg->Height(); y += 7)
          for (int x = 0; x < bg->Width(); x += 7) ASSERT_GE(bg->Pixel(x, y), 11u);
      }
}

TEST_F(DesignData, ShippedBitmapsSurvivePrefixesAndFlips) {
  for (const std::string rel : {"acc32.bmp", "bpp08/km3200.bmp", "bpp24/ct00.bmp"}) {
    std::ifstream in(kRoot + "/bitmaps/" + rel, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 1100u) << rel;
    DibSurface reference(24);
    {
      std::istringstream s(good);
      ASSERT_EQ(reference.Read(s), 1);
    }
    DibSurface s(24);
    s.Fill(0, 0, 16, 16, 0x123456);
    // Every prefix through the headers and table, then a spread of longer
    // ones: all lack pixel rows.
    for (std::size_t n = 0; n < good.size(); n += n < 1100 ? 1 : 499) {
      std::istringstream cut(good.substr(0, n));
      ASSERT_EQ(s.Read(cut), 0) << rel << " " << n;
      ASSERT_EQ(s.Width(), 16);
      ASSERT_EQ(s.PixelColour(3, 3), 0x123456u);
    }
    // Flips of every header byte and of a spread of table and pixel bytes.
    const std::size_t spread = std::max<std::size_t>(37, good.size() / 64);
    for (std::size_t i = 0; i < good.size(); i += i < 60 ? 1 : spread)
      for (unsigned char mask : {0x01, 0x10, 0xFF}) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ mask);
        std::istringstream f(bad);
        DibSurface t(24);
        t.Fill(0, 0, 16, 16, 0x654321);
        if (t.Read(f) == 0) {
          ASSERT_EQ(t.Width(), 16);
          ASSERT_EQ(t.PixelColour(3, 3), 0x654321u);
        } else {
          ASSERT_LE(t.Width(), kMaxSurfaceSide);
          ASSERT_GE(t.Height(), 1);
        }
      }
  }
}

}  // namespace
}  // namespace kvs::ui
