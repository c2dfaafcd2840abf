// Icon descriptions: malformed steps are refused with their line, and what
// is drawn lands where the description puts it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tools/design/design_source.h"
#include "tools/design/icons.h"

namespace kvs::design {
namespace {

// Reads the whole description through the stream buffer, so line breaks come through unchanged and
// the line counts below match the file. A file that cannot be opened gives an empty string rather
// than an error here.
std::string Shipped() {
  std::ifstream in(KVS_DESIGN_SOURCE);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Counts newline characters, so text after the last newline would not count. Each case below ends
// in a newline, which makes the count equal the number of its last line.
int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Reads the shipped description with `extra` appended.
bool Read(const std::string& extra, DesignSource* out, std::string* error) {
  // mkstemp writes the unique name over the X's, so the path has to be a writable array and not a
  // string literal.
  char path[] = "/tmp/kvs-design-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  {
    // The inner scope closes the stream, and so flushes it, before the reader opens the same path.
    std::ofstream file(path);
    file << Shipped() << extra;
  }
  const bool ok = ReadDesignSource(path, out, error);
  std::remove(path);
  return ok;
}

// Pixels are stored row by row, kIconSize to a row, with alpha in the top byte and the colour in
// the low 24 bits.
unsigned Alpha(const std::vector<unsigned>& pixels, int x, int y) { return pixels[static_cast<std::size_t>(y * kIconSize + x)] >> 24; }
unsigned Rgb(const std::vector<unsigned>& pixels, int x, int y) { return pixels[static_cast<std::size_t>(y * kIconSize + x)] & 0xFFFFFF; }

TEST(IconSource, MalformedStepsAreRefusedWithTheirLine) {
  const struct {
    const char* text;  // the last line is the faulty one
  } cases[] = {
      {"icon a\nink 12345\n"},
      {"icon a\nink 123456 150\n"},
      {"icon a\npen 0\n"},
      {"icon a\nline 1 2 3\n"},
      {"icon a\nline 1 2 3 x\n"},
      {"icon a\nline 1 2 3 1e9\n"},
      {"icon a\npoly fill 1 2 3 4\n"},
      {"icon a\npoly maybe 1 2 3 4 5 6\n"},
      {"icon a\nbox fill 1 2 0 4\n"},
      {"icon a\nring outline 1 2 -3\n"},
      {"icon a\narc 1 2 3 4\n"},
      {"icon a\npiece 1 2 3 4 0\n"},
      {"icon a\nglyph 1 2 3 4 0 ?\n"},
      {"icon Bad-Name\n"},
      {"icon a\nink 101010\nicon a\n"},
  };
  // The shipped text comes first, so a fault on the second line of a case must be reported at base
  // + 2.
  const int base = Lines(Shipped());
  for (const auto& c : cases) {
    DesignSource src;
    std::string error;
    EXPECT_FALSE(Read(c.text, &src, &error)) << c.text;
    // The colons on both sides keep a number from matching as the tail of a longer one, such as 12
    // within 112.
    char where[32];
    std::snprintf(where, sizeof where, ":%d: ", base + Lines(c.text));
    EXPECT_NE(error.find(where), std::string::npos) << c.text << " -> " << error;
  }
  // An icon that draws nothing is found at the end.
  DesignSource src;
  std::string error;
  // No single step is at fault here, so the message is checked for the icon's name instead of a
  // line number.
  EXPECT_FALSE(Read("icon empty\n", &src, &error));
  EXPECT_NE(error.find("empty"), std::string::npos) << error;
}

TEST(IconSource, StepsDrawWhereTheyAreDescribed) {
  DesignSource src;
  std::string error;
  ASSERT_TRUE(Read("icon halves\nink ff0000\nbox fill 0 0 12 24\n"
                   "icon hoop\nink 0000ff\npen 2\nring outline 12 12 8\n"
                   "icon lying\nink 101010\npiece 5 2 14 20 90 \xe7\x8e\x8b\n"
                   "icon faint\nink 00ff00 50\nbox fill 0 0 24 24\n",
                   &src, &error))
      << error;
  ASSERT_GE(src.icons.size(), 4u);
  // The appended icons are the last four, in the order written, so mine[0] is halves and mine[3]
  // is faint.
  const std::vector<IconSpec> mine(src.icons.end() - 4, src.icons.end());

  const auto halves = DrawIcon(mine[0]);
  EXPECT_EQ(Alpha(halves, 3, 10), 255u);
  EXPECT_EQ(Rgb(halves, 3, 10), 0xFF0000u);
  EXPECT_EQ(Alpha(halves, 18, 10), 0u);

  const auto hoop = DrawIcon(mine[1]);
  EXPECT_EQ(Alpha(hoop, 12, 12), 0u);
  // Column 20 is 8 right of the centre, on the ring itself. The bound of 200 leaves room for a
  // partly covered pixel.
  EXPECT_GE(Alpha(hoop, 20, 12), 200u);
  EXPECT_EQ(Rgb(hoop, 20, 12) & 0xFFFF00u, 0u);
  EXPECT_EQ(Alpha(hoop, 1, 1), 0u);

  // A piece (14 x 20 standing) laid on its side: wood across the middle
  // row, none above or below it; its face in the ink.
  const auto lying = DrawIcon(mine[2]);
  EXPECT_EQ(Alpha(lying, 4, 12), 255u);
  EXPECT_EQ(Alpha(lying, 19, 12), 255u);
  EXPECT_EQ(Alpha(lying, 12, 2), 0u);
  EXPECT_EQ(Alpha(lying, 12, 21), 0u);
  int dark = 0, wood = 0;
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x) {
      // Partly transparent edge pixels are left out, so only solid ones count as ink or wood.
      if (Alpha(lying, x, y) != 255) continue;
      const unsigned c = Rgb(lying, x, y);
      const unsigned r = c >> 16, g = (c >> 8) & 255, b = c & 255;
      // The ink 101010 is 16 in each channel, well below 80. Each comparison adds 0 or 1 to its
      // count.
      dark += r < 80 && g < 80 && b < 80;
      wood += r > 180 && g > 130 && b < 140;
    }
  EXPECT_GT(dark, 8);
  EXPECT_GT(wood, 40);

  const auto faint = DrawIcon(mine[3]);
  // An ink of 50 percent gives 127.5 of 255, so 127, 128 and 129 all pass.
  EXPECT_NEAR(static_cast<int>(Alpha(faint, 5, 5)), 128, 1);
}

TEST(IconSource, TheShippedIconsAreAllDifferent) {
  DesignSource src;
  std::string error;
  ASSERT_TRUE(Read("", &src, &error)) << error;
  EXPECT_GE(src.icons.size(), 17u);
  std::set<std::vector<unsigned>> seen;
  for (const IconSpec& icon : src.icons) {
    // The set compares whole pictures, not names: insert reports false when an earlier icon drew
    // exactly the same pixels.
    EXPECT_TRUE(seen.insert(DrawIcon(icon)).second) << icon.name;
  }
}

}  // namespace
}  // namespace kvs::design
