// Clock panels glyph by glyph against the accessory sheet, and the glide of
// a move on a recording device with a clock of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "view_test_support.h"

namespace kvs::ui {
namespace {

using namespace kvs::ui::testing;

class ClockPanels : public ::testing::TestWithParam<int> {
 protected:
  ClockPanels() : depth_(GetParam()), view_(InstallFolder(), ShippedDesign()) {
    EXPECT_TRUE(view_.InitGraphics(0, 0));
    view_.SetDesign(1024, 768);
  }
  int L(int i) const { return (*view_.m_pLayout)[i]; }

  struct Panel {
    int x, y, right, t;
  };
  // The lower panel and the top of its first row for a number of rows.
  Panel Lower(int rows) const {
    const int x = view_.m_originX + L(kLowerClockX), y = view_.m_originY + L(kLowerClockY);
    return {x, y, x + L(kClockWidth), y + (L(kClockHeight) - rows * L(kAccessoryRow)) / 2};
  }

  // The w x R area at (x, y) shows the accessory picture at (sx, sy) over
  // the board picture.
  bool Shows(int x, int y, int w, int sx, int sy) const {
    return ShowsSprite(*view_.m_pBackBuffer, x, y, *view_.m_pAccessorySheet, sx, sy, view_.m_accessoryKey,
                       *view_.m_pBoardBitmap, x - view_.m_originX, y - view_.m_originY, w, L(kAccessoryRow));
  }
  bool Empty(int x, int y, int w) const {
    return SameArea(*view_.m_pBackBuffer, x, y, *view_.m_pBoardBitmap, x - view_.m_originX, y - view_.m_originY, w,
                    L(kAccessoryRow));
  }
  bool Small(int glyph, int x, int y, int w = -1) const {
    return Shows(x, y, w < 0 ? L(kSmallDigitWidth) : w, glyph * L(kSmallDigitWidth), L(kAccessoryRow));
  }
  bool Large(int glyph, int x, int y, int w = -1) const {
    return Shows(x, y, w < 0 ? L(kLargeDigitWidth) : w, glyph * L(kLargeDigitWidth), 2 * L(kAccessoryRow));
  }
  // A time in the form h:mm:ss (large) or mm:ss (small), digit by digit.
  void ExpectTime(int right, int y, const std::string& digits, bool large) {
    const int e = large ? L(kLargeDigitWidth) : L(kSmallDigitWidth);
    auto glyph = [&](int g, int x, int w = -1) { return large ? Large(g, x, y, w) : Small(g, x, y, w); };
    const int x = right - e / 2 - 4 * e;
    const std::string mmss = digits.substr(digits.size() - 4);
    EXPECT_TRUE(glyph(mmss[0] - '0', x)) << digits;
    EXPECT_TRUE(glyph(mmss[1] - '0', x + e)) << digits;
    EXPECT_TRUE(glyph(11, x + 2 * e, e / 2)) << digits;
    EXPECT_TRUE(glyph(mmss[2] - '0', right - 2 * e)) << digits;
    EXPECT_TRUE(glyph(mmss[3] - '0', right - e)) << digits;
    if (!large) return;
    const int x0 = right - 7 * e;
    if (digits.size() == 6) EXPECT_TRUE(glyph(digits[0] - '0', x0)) << digits;
    else EXPECT_TRUE(Empty(x0, y, e)) << digits;
    EXPECT_TRUE(glyph(digits[digits.size() - 5] - '0', x0 + e)) << digits;
    EXPECT_TRUE(glyph(11, x0 + 2 * e, e / 2)) << digits;
  }

  ForcedDepth depth_;
  CShogiViewBase view_;
};

TEST_P(ClockPanels, MainTimeShowsHoursArrowByoyomiAndCounts) {
  ClockState clocks[2];
  clocks[0].phase = 2;
  clocks[0].time = 3725;
  clocks[0].byoyomi = 30;
  clocks[0].counts_left = 2;
  const int ux = view_.m_originX + L(kUpperClockX), uy = view_.m_originY + L(kUpperClockY);
  DibSurface upper(view_.m_pBackBuffer->BitsPerPixel());
  upper.Create(L(kClockWidth), L(kClockHeight));
  upper.Colours() = view_.m_pBackBuffer->Colours();
  upper.Copy(0, 0, L(kClockWidth), L(kClockHeight), *view_.m_pBackBuffer, ux, uy);
  view_.DrawInfoPanels(0, clocks);
  const Panel p = Lower(3);
  const int R = L(kAccessoryRow), C = L(kCaptionWidth), S = L(kSmallDigitWidth), m = L(kCountMarkWidth);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(Shows(p.x, p.t + k * R, C, (2 + k) * C, 0));
  ExpectTime(p.right, p.t, "10205", true);
  EXPECT_TRUE(Shows(p.x + C, p.t, L(kArrowWidth), 13 * S, R));
  const int row2 = p.t + R, row3 = p.t + 2 * R;
  const int expected2[5] = {0, 0, 10, 3, 0};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Small(expected2[i], p.right - (5 - i) * S, row2)) << i;
  EXPECT_TRUE(Small(0, p.right - 2 * S, row3));
  EXPECT_TRUE(Small(0, p.right - S, row3));
  const int mark = p.right - 2 * S - 3 * m;
  EXPECT_TRUE(Small(12, mark, row3, m));
  EXPECT_TRUE(Small(12, mark - m, row3, m));
  EXPECT_TRUE(Empty(mark - 2 * m, row3, m));
  // The second player's panel was not touched.
  EXPECT_TRUE(SameArea(*view_.m_pBackBuffer, ux, uy, upper, 0, 0, L(kClockWidth), L(kClockHeight)));
}

TEST_P(ClockPanels, TimesPickTheirGlyphsAndStayInRange) {
  struct Case {
    int seconds;
    const char* shown;
    bool large;
  };
  const Case cases[] = {
      {36000, "100000", true}, {3599, "5959", false},  {0, "0000", false},     {-5, "0000", false},
      {359999, "995959", true}, {360000, "995959", true}, {2000000000, "995959", true}, {3600, "10000", true},
  };
  const Panel p = Lower(1);
  for (const Case& c : cases) {
    ClockState clocks[2];
    clocks[0].phase = 1;
    clocks[0].time = c.seconds;
    view_.DrawInfoPanels(0, clocks);
    EXPECT_TRUE(Shows(p.x, p.t, L(kCaptionWidth), L(kCaptionWidth), 0)) << c.seconds;
    ExpectTime(p.right, p.t, c.shown, c.large);
  }
}

TEST_P(ClockPanels, FreeTimeShowsThisMoveAndTheTotal) {
  ClockState clocks[2];
  clocks[1].phase = 0;
  clocks[1].last_charge = 75;
  clocks[1].time = 400000;  // a record's summed times beyond 99 hours
  view_.FlipBoard(1);       // the second player sits below
  view_.DrawInfoPanels(1, clocks);
  const Panel p = Lower(2);
  const int R = L(kAccessoryRow), C = L(kCaptionWidth);
  EXPECT_TRUE(Shows(p.x, p.t, C, 0, 0));
  EXPECT_TRUE(Shows(p.x, p.t + R, C, C, 0));
  ExpectTime(p.right, p.t, "0115", false);
  ExpectTime(p.right, p.t + R, "995959", true);
}

TEST_P(ClockPanels, OutOfRangeCountsStayInsideThePanel) {
  ClockState clocks[2];
  clocks[0].phase = 3;
  clocks[0].time = -7;
  clocks[0].byoyomi = 1234;
  clocks[0].counts_left = 2000000000;
  view_.DrawInfoPanels(0, clocks);
  const Panel p = Lower(3);
  const int R = L(kAccessoryRow), C = L(kCaptionWidth), S = L(kSmallDigitWidth);
  // Units of -7 and of 1234 as digits 0..9; the arrow on row 2.
  EXPECT_TRUE(Shows(p.x + C, p.t + R, L(kArrowWidth), 13 * S, R));
  EXPECT_TRUE(Small(3, p.right - 2 * S, p.t + R));
  EXPECT_TRUE(Small(4, p.right - S, p.t + R));
  EXPECT_TRUE(Small(0, p.right - 5 * S, p.t + R));
  EXPECT_TRUE(Small(3, p.right - 4 * S, p.t + R));
  // The captions and the arrow's column are not painted over by marks.
  EXPECT_TRUE(Shows(p.x, p.t + 2 * R, C, 4 * C, 0));
  EXPECT_TRUE(Empty(p.x + C, p.t + 2 * R, L(kArrowWidth)));
  // Outside the panel: nothing, also left of it.
  EXPECT_TRUE(Empty(p.x - 40, p.t + 2 * R, 40));
}

INSTANTIATE_TEST_SUITE_P(Depths, ClockPanels, ::testing::Values(8, 16, 24, 32));

class Animation : public ::testing::TestWithParam<int> {
 protected:
  Animation() : depth_(GetParam()), view_(InstallFolder(), ShippedDesign()), ticks_(5000) {
    EXPECT_TRUE(view_.InitGraphics(0, 0));
    view_.SetDesign(1024, 768);
    view_.SetTickSource(&ticks_);
    const TestPosition p = StartPosition();
    view_.SetPosition(p.board, p.hands);
    device_ = std::make_unique<RecordingDevice>(view_.m_pBackBuffer->BitsPerPixel(), 1024, 768, &ticks_,
                                                view_.m_pPieceSheet.get());
    view_.OnDraw(*device_);
    device_->copies.clear();
  }
  int L(int i) const { return (*view_.m_pLayout)[i]; }
  std::vector<std::uint8_t> Snapshot() const {
    const DibSurface& b = *view_.m_pBackBuffer;
    return {b.Bits(), b.Bits() + static_cast<std::size_t>(b.Stride()) * b.Height()};
  }
  std::vector<std::uint32_t> Sleeps() const { return ticks_.SleepsOf(std::this_thread::get_id()); }
  // The sprite copies of the piece sheet's scratch cell, in order.
  std::vector<RecordingDevice::Copy> Sprites() const {
    std::vector<RecordingDevice::Copy> out;
    for (const auto& c : device_->copies)
      if (c.fromSheet) out.push_back(c);
    return out;
  }

  ForcedDepth depth_;
  CShogiViewBase view_;
  platform::FakeTicks ticks_;
  std::unique_ptr<RecordingDevice> device_;
};

TEST_P(Animation, NegativeDurationIsOneStepWithoutWaiting) {
  // Pawn of file 7 (column 2) one square up.
  ASSERT_EQ(view_.m_squares[2 * 9 + 6], 1);
  EXPECT_EQ(view_.AnimateMove(*device_, 2, 6, 2, 5, 0, 1, -1), 1);
  EXPECT_TRUE(Sleeps().empty());
  EXPECT_EQ(view_.m_squares[2 * 9 + 6], 0);
  EXPECT_EQ(view_.m_squares[2 * 9 + 5], 1);
  const auto sprites = Sprites();
  ASSERT_EQ(sprites.size(), 2u);  // at the start and at the end
  const int a = L(kPieceSize);
  const int endY = view_.m_originY + L(kBoardY) + 5 * L(kSquareHeight) + (L(kSquareHeight) - a) / 2;
  EXPECT_EQ(sprites.back().dy, endY);
  // The screen ends as the back buffer, which never held the glide.
  EXPECT_TRUE(SameBuffer(device_->screen, *view_.m_pBackBuffer));
}

TEST_P(Animation, GlidesWakeOnTheTickAndDurationIsBounded) {
  const std::uint32_t t0 = ticks_.Tick();
  EXPECT_EQ(view_.AnimateMove(*device_, 2, 6, 2, 5, 0, 1, 200), 1);
  EXPECT_EQ(Sleeps(), std::vector<std::uint32_t>(20, 10));
  const auto sprites = Sprites();
  ASSERT_EQ(sprites.size(), 21u);
  for (int k = 1; k <= 20; ++k) EXPECT_EQ(sprites[static_cast<std::size_t>(k)].tick, t0 + 10u * k);
  // Positions close in on the end and land exactly on it.
  for (std::size_t k = 1; k < sprites.size(); ++k) EXPECT_LE(sprites[k].dy, sprites[k - 1].dy);
  EXPECT_TRUE(SameBuffer(device_->screen, *view_.m_pBackBuffer));

  // A hand-edited speed of a billion milliseconds glides for the longest
  // valid time.
  const std::size_t before = Sleeps().size();
  EXPECT_EQ(view_.AnimateMove(*device_, 3, 6, 3, 5, 0, 1, 1000000000), 1);
  std::uint32_t slept = 0;
  for (std::size_t i = before; i < Sleeps().size(); ++i) slept += Sleeps()[i];
  EXPECT_EQ(slept, static_cast<std::uint32_t>(kMaxAnimationDuration));
}

TEST_P(Animation, ACaptureGlidesIntoTheHandAndTakingItBackRestoresTheBuffer) {
  // Lower bishop (column 1, row 7) takes an upper promoted bishop placed at
  // column 3, row 5 (the diagonal is opened first).
  view_.m_squares[2 * 9 + 6] = 0;
  view_.m_squares[3 * 9 + 5] = 14 | 0x10;
  view_.DrawBoardPieces(nullptr);
  view_.OnDraw(*device_);
  device_->copies.clear();
  const auto original = Snapshot();
  int hands[2][9];
  std::memcpy(hands, view_.m_hands, sizeof hands);

  EXPECT_EQ(view_.AnimateMove(*device_, 1, 7, 3, 5, 0, 3, 100), 1);
  EXPECT_EQ(view_.m_squares[3 * 9 + 5], 6);
  EXPECT_EQ(view_.m_hands[0][6], hands[0][6] + 1);
  const int a = L(kPieceSize);
  const auto sprites = Sprites();
  ASSERT_EQ(sprites.size(), 42u);  // two glides of 20 steps and their starts
  // The captured piece glides unpromoted, still pointing down, and lands in
  // the bishop slot's centre.
  const ViewRect slot = view_.m_handSlots[0][6];
  const auto& last = sprites.back();
  EXPECT_EQ(last.dx, slot.left + (slot.Width() - a) / 2);
  EXPECT_EQ(last.dy, slot.top + (slot.Height() - a) / 2);
  const DibSurface& sheet = *view_.m_pPieceSheet;
  int inked = 0;
  for (int y = 0; y < a; ++y)
    for (int x = 0; x < a; ++x)
      if (sheet.Pixel(6 * a + x, a + y) != view_.m_pieceKey) {
        ++inked;
        ASSERT_EQ(last.colours[static_cast<std::size_t>(y * a + x)], sheet.PixelColour(6 * a + x, a + y));
      }
  EXPECT_GT(inked, a * a / 8);
  EXPECT_TRUE(SameBuffer(device_->screen, *view_.m_pBackBuffer));
  // Its hand slot shows one more bishop.
  EXPECT_EQ(view_.m_handPieceRects[0][6].Width(), a);

  // Back: the bishop returns, then the horse from the hand, turned back to
  // its side and promoted again.
  EXPECT_EQ(view_.AnimateMove(*device_, 3, 5, 1, 7, 0, 3, 100), 1);
  EXPECT_EQ(view_.AnimateMove(*device_, VIEW_AREA_LOWERHAND, 6, 3, 5, 1, 7, 100), 1);
  EXPECT_EQ(view_.m_squares[3 * 9 + 5], 14 | 0x10);
  EXPECT_EQ(std::memcmp(hands, view_.m_hands, sizeof hands), 0);
  EXPECT_EQ(Snapshot(), original);
  EXPECT_TRUE(SameBuffer(device_->screen, *view_.m_pBackBuffer));
}

TEST_P(Animation, NothingToMoveAnswersZeroAndChangesNothing) {
  view_.m_squares[4 * 9 + 4] = 9;  // a lower tokin
  view_.DrawBoardPieces(nullptr);
  const auto before = Snapshot();
  int squares[81];
  std::memcpy(squares, view_.m_squares, sizeof squares);
  struct Case {
    int fa, fr, ta, tr;
  };
  const Case cases[] = {
      {4, 4, VIEW_AREA_UPPERHAND, 1},  // a promoted piece into a hand
      {4, 3, 4, 2},                    // an empty square
      {VIEW_AREA_LOWERHAND, 3, 4, 3},  // a kind the hand does not hold
      {12, 0, 4, 3},                   // no such area
      {4, 9, 4, 3},                    // no such row
      {-1, 0, 4, 3},
      {VIEW_AREA_LOWERHAND, 9, 4, 3},
      {VIEW_AREA_LOWERHAND, 0, 4, 3},
      {4, 6, 12, 1},
      {4, 6, 4, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view_.AnimateMove(*device_, c.fa, c.fr, c.ta, c.tr, 0, 3, 200), 0) << c.fa << "," << c.fr;
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(std::memcmp(squares, view_.m_squares, sizeof squares), 0);
  EXPECT_TRUE(Sleeps().empty());
}

INSTANTIATE_TEST_SUITE_P(Depths, Animation, ::testing::Values(8, 16, 24, 32));

}  // namespace
}  // namespace kvs::ui
