// The shipped piece sheets as the board view draws them: each king shows
// its own side's picture whichever side sits below.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/ui/view/view_test_support.h"

namespace kvs::ui {
namespace {

using namespace kvs::ui::testing;

std::string Two(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

class KingsInTheView : public ::testing::TestWithParam<int> {
 protected:
  KingsInTheView() : depth_(GetParam()), view_(InstallFolder(), ShippedDesign()) {}

  // The square shows the sheet file's cell (as shipped, not the view's copy).
  void ExpectShows(int column, int row, int sheetColumn, int sheetRow, const char* what) {
    const DesignLayout& L = *view_.m_pLayout;
    const int a = L[kPieceSize];
    DibSurface file(GetParam());
    ASSERT_EQ(file.Load(InstallFolder() + (GetParam() == 8 ? "bitmaps/bpp08/km" : "bitmaps/bpp24/km") + Two(a) +
                        Two(view_.m_nPieceSet) + ".bmp"),
              1);
    const int x = view_.m_originX + L[kBoardX] + column * L[kSquareWidth] + (L[kSquareWidth] - a) / 2;
    const int y = view_.m_originY + L[kBoardY] + row * L[kSquareHeight] + (L[kSquareHeight] - a) / 2;
    EXPECT_TRUE(ShowsSprite(*view_.m_pBackBuffer, x, y, file, sheetColumn * a, sheetRow * a,
                            file.Pixel(0, file.Height() - 1), *view_.m_pBoardBitmap, x - view_.m_originX,
                            y - view_.m_originY, a, a))
        << what << ", size " << a << ", pieces " << view_.m_nPieceSet;
  }

  // Sente's king on 5i, gote's on 5a.
  void ExpectKings() {
    if (view_.m_bSenteBelow) {
      ExpectShows(4, 8, 8, 0, "sente's king below");
      ExpectShows(4, 0, 8, 1, "gote's king above");
    } else {
      ExpectShows(4, 0, 13, 1, "sente's king above");
      ExpectShows(4, 8, 13, 0, "gote's king below");
    }
  }

  ForcedDepth depth_;
  CShogiViewBase view_;
};

TEST_P(KingsInTheView, EachKingKeepsItsSidesPictureThroughTurnsAndReloads) {
  ASSERT_GE(ShippedDesign().komaCount, 2);
  ASSERT_TRUE(view_.InitGraphics(0, 0));
  view_.SetDesign(800, 600);
  ASSERT_NE(view_.m_pLayout, nullptr);
  TestPosition p;
  p.board[8 * 9 + 4] = 8;
  p.board[0 * 9 + 4] = 8 | 0x10;
  view_.SetPosition(p.board, p.hands);
  ExpectKings();
  view_.FlipBoard(1);
  ExpectKings();
  // Sheets loaded while the board is turned: another set, another size.
  view_.SetPieceAndBoardType(0, 1);
  ExpectKings();
  view_.SetDesign(1024, 768);
  ExpectKings();
  view_.FlipBoard(2);
  ASSERT_TRUE(view_.m_bSenteBelow);
  ExpectKings();
}

INSTANTIATE_TEST_SUITE_P(Depths, KingsInTheView, ::testing::Values(8, 24));

}  // namespace
}  // namespace kvs::ui
