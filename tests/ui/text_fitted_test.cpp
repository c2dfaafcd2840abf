// Fitted text: the font follows the box height and the line count.
#include <gtest/gtest.h>

#include "ui/picture_static.h"

namespace kvs::ui {
namespace {

// Rows of the surface that hold any ink (not white).
std::vector<int> InkRows(const DibSurface& s) {
  std::vector<int> rows;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x)
      if (s.PixelColour(x, y) != 0xFFFFFF) {
        rows.push_back(y);
        break;
      }
  return rows;
}

TEST(DrawTextFitted, TwoLinesWithoutACountUseHalfTheHeight) {
  DibSurface one(24), two(24);
  for (DibSurface* s : {&one, &two}) {
    s->Create(120, 80);
    s->Fill(0, 0, 120, 80, 0xFFFFFF);
  }
  TextRect box{10, 0, 110, 80};
  ASSERT_TRUE(DrawTextFitted(one, &box, false, "十", nullptr, false, DT_CENTER, 1));
  ASSERT_TRUE(DrawTextFitted(two, &box, false, "十\n十", "ＭＳ Ｐ明朝", false, DT_CENTER, 0));
  const std::vector<int> a = InkRows(one), b = InkRows(two);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const int tall = a.back() - a.front() + 1;
  // Two glyphs, each about half as tall as the single one, one per half.
  int firstHalf = 0, secondHalf = 0;
  for (int y : b) (y < 40 ? firstHalf : secondHalf)++;
  EXPECT_GT(firstHalf, 0);
  EXPECT_GT(secondHalf, 0);
  EXPECT_NEAR(firstHalf * 2.0 / tall, 1.0, 0.3);
  EXPECT_GT(tall, 40);
}

TEST(DrawTextFitted, FacesMapToTheIpaexFamilies) {
  for (const char* face : {"ＭＳ明朝", "ＭＳ Ｐ明朝", "ＭＳ 明朝", "MS Mincho"}) EXPECT_STREQ(FittedFontFamily(face), "IPAexMincho") << face;
  for (const char* face : {"ＭＳＰゴシック", "ＭＳ Ｐゴシック", "ＭＳ ゴシック", "MS PGothic"})
    EXPECT_STREQ(FittedFontFamily(face), "IPAexGothic") << face;
  EXPECT_STREQ(FittedFontFamily(nullptr), "IPAexGothic");
}

TEST(DrawTextFitted, MeasuresWithoutDrawingAndRefusesEmptyBoxes) {
  DibSurface s(8);
  s.Fill(0, 0, 16, 16, 255);
  TextRect box{0, 0, 200, 20};
  ASSERT_TRUE(DrawTextFitted(s, &box, true, "貴殿は認定所において", nullptr, false, DT_CALCRECT | DT_WORDBREAK, 1));
  EXPECT_GT(box.right, 40);
  EXPECT_LE(box.right, 200);
  EXPECT_EQ(s.Pixel(5, 5), 255u);
  TextRect flat{0, 0, 50, 0};
  EXPECT_FALSE(DrawTextFitted(s, &flat, false, "x", nullptr, false, 0, 1));
  // Drawing partly outside the surface is clipped to it.
  TextRect outside{-30, -10, 30, 20};
  EXPECT_TRUE(DrawTextFitted(s, &outside, false, "将棋", nullptr, false, DT_LEFT, 1));
}

}  // namespace
}  // namespace kvs::ui
