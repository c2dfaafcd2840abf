// The design file reader: layouts spread over lines, skipped lines, the
// section errors with their line, and the layout choice.
#include <gtest/gtest.h>

#include <sstream>

#include "ui/design_config.h"

namespace kvs::ui {
namespace {

// Gives count consecutive numbers with single spaces between and none at the end: Numbers(100, 3)
// is "100 101 102".
std::string Numbers(int from, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i) s += ' ';
    s += std::to_string(from + i);
  }
  return s;
}

// What a file needs after its backgrounds: two koma names, a menu with two rectangles and a menu
// with one. It has eight lines, so what stands before it decides the line numbers in errors.
const std::string kTail =
    "%koma 2\n%data Mincho\n%data Gothic\n"
    "%menu 2 400 300\n%data 0 0 10 10\n%data 5 5 20 20\n"
    "%menu 1 10 10\n%data 1 2 3 4\n";

std::string OneBackground(const std::string& item) {
  return "%background 1\n%data 1 wood\n" + item + kTail;
}

bool ParseText(DesignConfig& c, const std::string& text) {
  std::istringstream in(text);
  return c.Parse(in);
}

TEST(DesignConfig, LayoutNumbersSpreadOverLinesReadAsOne) {
  DesignConfig one, spread, long_line, skipped;
  ASSERT_TRUE(ParseText(one, OneBackground("%item " + Numbers(100, 37) + "\n")));
  // 10, 12 and 15 numbers make the 37 of a layout, running from 100 to 136 across a comment and an
  // empty line. What follows the 37th on its line is dropped.
  ASSERT_TRUE(ParseText(spread, OneBackground("%item " + Numbers(100, 10) + "\n" + Numbers(110, 12) +
                                               "\n# a comment\n\n" + Numbers(122, 15) + " 999 extra\n")));
  // Three numbers too many and a CR before the line feed; neither may reach the layout or the
  // lines after it.
  ASSERT_TRUE(ParseText(long_line, OneBackground("%item " + Numbers(100, 40) + "\r\n")));
  ASSERT_TRUE(ParseText(skipped, OneBackground("stray words\n\n# note\n%item " + Numbers(100, 37) + "\n")));
  for (const DesignConfig* c : {&one, &spread, &long_line, &skipped}) {
    ASSERT_EQ(c->backgrounds.size(), 1u);
    ASSERT_EQ(c->backgrounds[0].layoutCount, 1);
    for (int i = 0; i < 37; ++i) EXPECT_EQ(c->backgrounds[0].layouts[0][i], 100 + i);
    EXPECT_EQ(c->backgrounds[0].name, "wood");
  }
  EXPECT_EQ(one.komaNames, (std::vector<std::string>{"Mincho", "Gothic"}));
  EXPECT_EQ(one.menus[0].width, 400);
  EXPECT_EQ(one.menus[0].count, 2);
  EXPECT_EQ(one.menus[0].rects[1].right, 20);
  EXPECT_EQ(one.menus[1].rects[0].bottom, 4);
}

TEST(DesignConfig, NumbersReadFromTheTokenStart) {
  DesignConfig c;
  // The four odd tokens and 33 numbers make 37. Digits count up to the first other character, so
  // 12px is 12, and a token without leading digits is 0.
  ASSERT_TRUE(ParseText(c, OneBackground("%item -5 +7 12px abc " + Numbers(0, 33) + "\n")));
  EXPECT_EQ(c.backgrounds[0].layouts[0][0], -5);
  EXPECT_EQ(c.backgrounds[0].layouts[0][1], 7);
  EXPECT_EQ(c.backgrounds[0].layouts[0][2], 12);
  EXPECT_EQ(c.backgrounds[0].layouts[0][3], 0);
  // Numbers as long as a whole 8192-byte buffer stay one number.
  DesignConfig wide;
  // With "%item " in front, the digits begin at offset 8196 of their line, beyond the first 8192
  // bytes. The checks on the first two values show that the number is neither cut nor doubled.
  const std::string padded = "%item " + std::string(8190, ' ') + "123456 " + Numbers(0, 36) + "\n";
  ASSERT_TRUE(ParseText(wide, OneBackground(padded)));
  EXPECT_EQ(wide.backgrounds[0].layouts[0][0], 123456);
  EXPECT_EQ(wide.backgrounds[0].layouts[0][1], 0);
}

TEST(DesignConfig, DamagedFilesFailNamingTheirLine) {
  const std::string item = "%item " + Numbers(0, 37) + "\n";
  struct Case {
    const char* what;
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"no backgrounds", "%background 0\n" + kTail, 1},
      {"comment then a bad section", "# c\n%backgrounds 1\n", 2},
      {"empty line for a section", "\n%background 1\n", 1},
      {"layout count 0", "%background 1\n%data 0 wood\n" + item + kTail, 2},
      {"background without a name", "%background 1\n%data 1\n" + item + kTail, 2},
      {"number beyond 32 bits", OneBackground("%item 4294967296 " + Numbers(0, 36) + "\n"), 3},
      {"negative number beyond 32 bits", OneBackground("%item -2147483649 " + Numbers(0, 36) + "\n"), 3},
      {"layout cut by the end", "%background 1\n%data 1 wood\n%item 1 2 3\n", 4},
      {"NUL line in a layout", "%background 1\n%data 1 wood\n%item 1 2 3\n" + std::string(1, '\0') + "4 5\n", 4},
      {"koma set without a name", OneBackground(item).replace(OneBackground(item).find("%data Gothic"), 12, "%data"), 6},
      {"menu width 0", "%background 1\n%data 1 wood\n" + item + "%koma 1\n%data M\n%menu 1 0 10\n", 6},
      {"negative menu rectangle",
       "%background 1\n%data 1 wood\n" + item + "%koma 1\n%data M\n%menu 1 10 10\n%data 0 -1 3 3\n", 7},
      {"ends after the first menu", "%background 1\n%data 1 wood\n" + item + "%koma 1\n%data M\n%menu 1 10 10\n%data 0 0 3 3\n", 8},
      {"huge count and a short file", "%background 2000000000\n%data 1 wood\n" + item, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DesignConfig config;
    EXPECT_FALSE(ParseText(config, c.text));
    EXPECT_EQ(config.ErrorLine(), c.line) << config.ErrorText();
    EXPECT_NE(config.ErrorText().find("line " + std::to_string(c.line) + ": expected"), std::string::npos);
  }
  DesignConfig parts;
  // The first background is complete; the second fails because its line has no name.
  EXPECT_FALSE(ParseText(parts, "%background 2\n%data 1 wood\n" + item + "%data 1\n"));
  EXPECT_EQ(parts.backgrounds.size(), 1u);  // what was read stays
  DesignConfig missing;
  EXPECT_FALSE(missing.Load("/nonexistent/kvs/configQ3.dat"));
  EXPECT_FALSE(missing.ErrorText().empty());
}

TEST(DesignConfig, FindLayoutTakesTheLastThatFits) {
  DesignConfig c;
  // 32, two zeros, the size and 32 more numbers make up the 37, so the width and height sit at
  // indexes 3 and 4 of the layout.
  auto item = [](int w, int h) {
    std::ostringstream s;
    s << "%item 32 0 0 " << w << ' ' << h << ' ' << Numbers(0, 32) << '\n';
    return s.str();
  };
  ASSERT_TRUE(ParseText(c, "%background 2\n%data 3 wood\n" + item(0, 0) + item(800, 600) + item(1024, 768) +
                               "%data 1 single\n" + item(5000, 5000) + kTail));
  struct Case {
    int background, w, h, want;
  };
  // Taking {0, 1000, 700}: 0 x 0 and 800 x 600 fit, 1024 x 768 does not, so the answer is 1. If
  // nothing fits, as for 10 x 10 against 5000 x 5000, it is 0. Backgrounds 7 and -1 do not exist
  // and are treated as background 0.
  const Case cases[] = {{0, 1000, 700, 1}, {0, 1024, 700, 1}, {0, 640, 480, 0}, {0, 1024, 768, 2}, {0, 4000, 4000, 2},
                        {1, 10, 10, 0},    {1, 9000, 9000, 0}, {7, 1000, 700, 1}, {-1, 1024, 768, 2}};
  for (const Case& k : cases) EXPECT_EQ(c.FindLayout(k.background, k.w, k.h), k.want) << k.background << " " << k.w;
  EXPECT_EQ(c.BackgroundIndex(1), 1);
  // An index past the end or below zero falls back to 0, for backgrounds and koma sets alike.
  EXPECT_EQ(c.BackgroundIndex(2), 0);
  EXPECT_EQ(c.BackgroundIndex(-3), 0);
  EXPECT_EQ(c.KomaIndex(1), 1);
  EXPECT_EQ(c.KomaIndex(2), 0);
}

}  // namespace
}  // namespace kvs::ui
