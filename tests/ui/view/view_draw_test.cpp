// The board view's back buffer at forced screen depths, checked against the
// board picture and the piece sheet it is composed from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "ui/bmp_write.h"
#include "ui/picture_static.h"
#include "view_test_support.h"

namespace kvs::ui {
namespace {

using namespace kvs::ui::testing;

// The parameter is the screen depth in bits. A test calls Start first, which builds the graphics
// and picks a layout; the helpers then turn columns, rows and piece codes into pixel places in the
// back buffer. Columns and rows count from the top left of the screen, 0 to 8, whichever way the
// board is turned.
class ViewAtDepth : public ::testing::TestWithParam<int> {
 protected:
  ViewAtDepth() : depth_(GetParam()), view_(InstallFolder(), ShippedDesign()) {}

  // The ASSERT_ macros work only in functions returning void, so these checks cannot move into the
  // constructor. Both calls are needed before L, SquareX or SquareY, which read the layout through
  // m_pLayout.
  void Start(int width, int height) {
    ASSERT_TRUE(view_.InitGraphics(0, 0));
    view_.SetDesign(width, height);
    ASSERT_NE(view_.m_pLayout, nullptr);
  }
  // Reads the layout in use now: a value kept from before another SetDesign may belong to a
  // different layout.
  int L(int i) const { return (*view_.m_pLayout)[i]; }
  int SquareX(int column) const { return view_.m_originX + L(kBoardX) + column * L(kSquareWidth); }
  int SquareY(int row) const { return view_.m_originY + L(kBoardY) + row * L(kSquareHeight); }

  // The square's piece area shows the sheet cell of the code over the board.
  bool SquareShows(int column, int row, int code) {
    // The piece cell is centred in its square, with the spare pixels halved and rounded down.
    const int a = L(kPieceSize);
    const int x = SquareX(column) + (L(kSquareWidth) - a) / 2, y = SquareY(row) + (L(kSquareHeight) - a) / 2;
    // The low four bits of a code pick the sheet's column and bit 0x10 its lower row. With a = 40,
    // code 0x1E is read at (560, 40) and code 1 at (40, 0).
    const int sx = (code & 15) * a, sy = (code & 0x10) != 0 ? a : 0;
    // The board picture lies at the origin within the back buffer, so taking the origin off a
    // buffer coordinate gives the matching picture coordinate.
    return ShowsSprite(*view_.m_pBackBuffer, x, y, *view_.m_pPieceSheet, sx, sy, view_.m_pieceKey,
                       *view_.m_pBoardBitmap, x - view_.m_originX, y - view_.m_originY, a, a);
  }

  // Declared before view_, so the depth is forced before the view is built and released only after
  // the view is gone.
  ForcedDepth depth_;
  CShogiViewBase view_;
};

// The position is set once and then turned, so the second pass checks that FlipBoard converts the
// stored squares and redraws them, not just that SetPosition works on a turned board.
TEST_P(ViewAtDepth, SquaresShowTheSheetCellsOfThePositionInBothOrientations) {
  Start(800, 600);
  EXPECT_EQ(view_.m_nPieceSize, 40);
  EXPECT_EQ(view_.m_nBackWidth, 800);
  const TestPosition p = StartPosition();
  view_.SetPosition(p.board, p.hands);
  for (bool turned : {false, true}) {
    if (turned) view_.FlipBoard(1);
    for (int rank = 0; rank < 9; ++rank)
      for (int file = 0; file < 9; ++file) {
        int code = p.board[rank * 9 + file];
        // The test position is stored rank by rank, the view's squares column by column. Rank 6,
        // file 6 is column 2, row 6 the normal way, index 24 of m_squares; turned it is column 6,
        // row 2, index 56.
        const int column = turned ? file : 8 - file, row = turned ? 8 - rank : rank;
        // A turned piece points the other way, which flips bit 0x10. Zero is left alone, since an
        // empty square would otherwise become code 16.
        if (turned && code != 0) code ^= 0x10;
        ASSERT_EQ(view_.m_squares[column * 9 + row], code) << rank << "," << file;
        if (code != 0) {
          ASSERT_TRUE(SquareShows(column, row, code)) << column << "," << row << " turned " << turned;
        }
      }
  }
  // An empty square is the board picture.
  const int x = SquareX(4), y = SquareY(4);
  // The board is still turned here, but column 4, row 4 is the centre square, which turning maps
  // to itself.
  EXPECT_TRUE(SameArea(*view_.m_pBackBuffer, x, y, *view_.m_pBoardBitmap, x - view_.m_originX,
                       y - view_.m_originY, L(kSquareWidth), L(kSquareHeight)));
  if (GetParam() == 8) {
    // The sheets share the back buffer's palette.
    EXPECT_EQ(view_.m_pBackBuffer->Colours(), view_.m_colourTable);
    EXPECT_EQ(view_.m_pPieceSheet->Colours(), view_.m_colourTable);
    ASSERT_NE(view_.m_pPalette, nullptr);
  } else {
    EXPECT_EQ(view_.m_pPalette, nullptr);
  }
}

// One view gets the position and is then turned, the other is turned first; both must end with the
// same pixels. The argument 2 toggles the orientation, so a second call with it must bring back
// the first picture byte for byte.
TEST_P(ViewAtDepth, TurningAndSettingThePositionCommute) {
  const TestPosition p = StartPosition();
  Start(1024, 768);
  CShogiViewBase other(InstallFolder(), ShippedDesign());
  ASSERT_TRUE(other.InitGraphics(0, 0));
  other.SetDesign(1024, 768);
  view_.SetNames("先手さん", "後手さん");
  other.SetNames("先手さん", "後手さん");

  view_.SetPosition(p.board, p.hands);
  // A copy of the bytes is needed because the calls below draw over the buffer. Its size is the
  // stride times the 768 rows set by SetDesign.
  const std::vector<std::uint8_t> normal(view_.m_pBackBuffer->Bits(),
                                         view_.m_pBackBuffer->Bits() + view_.m_pBackBuffer->Stride() * 768);
  view_.FlipBoard(0);  // already so: nothing changes
  EXPECT_TRUE(std::equal(normal.begin(), normal.end(), view_.m_pBackBuffer->Bits()));
  view_.FlipBoard(2);
  other.FlipBoard(2);
  other.SetPosition(p.board, p.hands);
  EXPECT_TRUE(SameBuffer(*view_.m_pBackBuffer, *other.m_pBackBuffer));
  // Entry 0 belongs to the lower plate, which shows the second player once the board is turned.
  EXPECT_EQ(view_.m_names[0], "後手さん");
  // Without this check a FlipBoard that did nothing would pass the comparison after the second
  // turn.
  EXPECT_FALSE(std::equal(normal.begin(), normal.end(), view_.m_pBackBuffer->Bits()));
  view_.FlipBoard(2);
  EXPECT_TRUE(std::equal(normal.begin(), normal.end(), view_.m_pBackBuffer->Bits()));
}

// First a window larger than the picture, whose margins are filled from the 32 pixels nearest each
// edge, then one smaller than the picture, where the origin becomes negative.
TEST_P(ViewAtDepth, MarginsRepeatTheEdgeStripsAndALargerPictureIsCut) {
  Start(1000, 700);  // the 40 layout's 784 x 466 picture, centred
  const DibSurface& back = *view_.m_pBackBuffer;
  const DibSurface& board = *view_.m_pBoardBitmap;
  const int left = view_.m_originX, top = view_.m_originY;
  EXPECT_EQ(left, (1000 - board.Width()) / 2);
  EXPECT_EQ(top, (700 - board.Height()) / 2);
  // Above: the top strip again; below: the bottom strip.
  EXPECT_TRUE(SameArea(back, left, top - 32, board, 0, 0, board.Width(), 32));
  EXPECT_TRUE(SameArea(back, left, top + board.Height(), board, 0, board.Height() - 32, board.Width(), 32));
  // Left and right: the picture's edge columns, margins above and below
  // included.
  const int W = board.Width(), H = board.Height();
  for (int x = 0; x < left; ++x) {
    // The remainder of a negative number is negative in C++, hence the added 32. With left = 108,
    // x = 0 gives -108 % 32 = -12, so picture column 20; x = 107 gives column 31, and column 0
    // follows at the picture's own edge.
    const int sx = ((x - left) % 32 + 32) % 32;
    ASSERT_TRUE(SameArea(back, x, top, board, sx, 0, 1, H)) << x;
    ASSERT_TRUE(SameArea(back, x, top - 32, board, sx, 0, 1, 32)) << x;
  }
  for (int x = left + W; x < 1000; ++x) {
    // The right margin repeats the last 32 columns, starting at W - 32. With W = 784, x = 892
    // shows column 752 and x = 924 shows it again.
    const int sx = W - 32 + (x - left - W) % 32;
    ASSERT_TRUE(SameArea(back, x, top, board, sx, 0, 1, H)) << x;
    ASSERT_TRUE(SameArea(back, x, top + H, board, sx, H - 32, 1, 32)) << x;
  }

  // SetDesign is called on a view already in use, so the layout, origin and buffer must all change
  // together.
  view_.SetDesign(600, 300);  // only the general layout fits; its picture is larger
  EXPECT_EQ(view_.m_nPieceSize, 32);
  EXPECT_LT(view_.m_originX, 0);
  EXPECT_LT(view_.m_originY, 0);
  EXPECT_EQ(view_.m_originX, (600 - view_.m_pBoardBitmap->Width()) / 2);
  // The squares still sit where the layout puts them.
  const TestPosition p = StartPosition();
  view_.SetPosition(p.board, p.hands);
  EXPECT_TRUE(SquareShows(0, 6, 1));
  // The empty lower-left hand area: the picture, shifted by the cut.
  EXPECT_TRUE(SameArea(*view_.m_pBackBuffer, 0, 100, *view_.m_pBoardBitmap, -view_.m_originX, 100 - view_.m_originY,
                       100, 100));
}

// Pixels that the labels changed around a box, as a mask.
std::vector<bool> InkMask(const DibSurface& back, const DibSurface& board, int ox, int oy, int x, int y, int side) {
  // The scan starts one row above and two columns left of the box, so a mask has (side + 1) *
  // (side + 2) entries in a fixed order. Masks of the same side can therefore be compared entry by
  // entry, wherever their boxes stand.
  std::vector<bool> mask;
  for (int j = -1; j < side; ++j)
    for (int i = -2; i < side; ++i)
      mask.push_back(back.PixelColour(x + i, y + j) != board.PixelColour(x + i - ox, y + j - oy));
  return mask;
}

TEST_P(ViewAtDepth, LabelsOfTheTurnedBoardStandBelowAndLeft) {
  Start(800, 600);
  // The label box follows from the piece size: 40 gives a side of 16.
  const int l = L(kPieceSize) / 2 - 4, w = L(kSquareWidth), h = L(kSquareHeight);
  const int sx = view_.m_originX + L(kBoardX), sy = view_.m_originY + L(kBoardY);
  // These references are read again after FlipBoard, so the test relies on the turn redrawing the
  // same surfaces instead of replacing them.
  const DibSurface& back = *view_.m_pBackBuffer;
  const DibSurface& board = *view_.m_pBoardBitmap;
  const int ox = view_.m_originX, oy = view_.m_originY;
  // File 1 above the rightmost column; rank 1 right of the top row.
  const auto file1 = InkMask(back, board, ox, oy, sx + 8 * w + (w - l) / 2 + 1, sy - 2 - l + 1, l);
  const auto file2 = InkMask(back, board, ox, oy, sx + 7 * w + (w - l) / 2 + 1, sy - 2 - l + 1, l);
  const auto rank1 = InkMask(back, board, ox, oy, sx + 9 * w + 4, sy + (h - l) / 2 + 1, l);
  // Guards the comparisons below: masks without ink would match each other and prove nothing about
  // the labels.
  EXPECT_GT(std::count(file1.begin(), file1.end(), true), l);
  EXPECT_NE(file1, file2);
  view_.FlipBoard(1);
  // The same glyphs in their new places; faint edges may vanish in the
  // coarser depths on another background.
  auto alike = [](const std::vector<bool>& a, const std::vector<bool>& b) {
    // The allowed difference is a tenth of the ink in the first mask, so the order of arguments
    // matters: 60 inked pixels there allow 6 differing entries, and none allow no difference at
    // all.
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i] ? 1 : 0;
    return differ * 10 <= static_cast<std::size_t>(std::count(a.begin(), a.end(), true));
  };
  EXPECT_TRUE(alike(InkMask(back, board, ox, oy, sx + (w - l) / 2 + 1, sy + 9 * h + 3, l), file1));
  // Turned, rank 1 belongs to the bottom row, 8, and its label stands left of the board.
  EXPECT_TRUE(alike(InkMask(back, board, ox, oy, sx - l, sy + 8 * h + (h - l) / 2 + 1, l), rank1));
  // Shows that the tolerance is still tight enough to tell two different labels apart.
  EXPECT_FALSE(alike(file1, file2));
  // Nothing is left where the labels stood the normal way.
  const auto gone = InkMask(back, board, ox, oy, sx + 8 * w + (w - l) / 2 + 1, sy - 2 - l + 1, l);
  EXPECT_EQ(std::count(gone.begin(), gone.end(), true), 0);
}

// Hands are indexed by side * 9 + kind. Pieces that fit side by side are centred as a group; where
// they do not fit, they spread from one end of the slot to the other and overlap, the leftmost on
// top.
TEST_P(ViewAtDepth, HandsSpreadAsTheSlotsAllow) {
  Start(800, 600);
  const int a = L(kPieceSize);
  TestPosition p;
  p.hands[1] = 2;       // first player: two pawns
  p.hands[6] = 2;       // and two bishops
  p.hands[9 + 1] = 5;   // second player: five pawns
  p.hands[9 + 7] = 1;   // and a rook
  view_.SetPosition(p.board, p.hands);
  const DibSurface& back = *view_.m_pBackBuffer;
  const DibSurface& sheet = *view_.m_pPieceSheet;
  const DibSurface& board = *view_.m_pBoardBitmap;
  const std::uint32_t key = view_.m_pieceKey;
  const int ox = view_.m_originX, oy = view_.m_originY;

  const ViewRect pawns = view_.m_handSlots[0][1];
  EXPECT_EQ(pawns.Width(), 7 * a / 2);
  // With a = 40 the slot is 140 wide and the two pawns take 80, so the first starts 30 pixels in
  // and the same space is left on the right.
  const int first = pawns.left + pawns.Width() / 2 - a;
  EXPECT_EQ(view_.m_handPieceRects[0][1], (ViewRect{first, pawns.top, first + 2 * a, pawns.bottom}));
  for (int x : {first, first + a})
    EXPECT_TRUE(ShowsSprite(back, x, pawns.top, sheet, a, 0, key, board, x - ox, pawns.top - oy, a, a));

  // Two bishops at the two ends of their slot; the left one over the right.
  const ViewRect bishops = view_.m_handSlots[0][6];
  EXPECT_EQ(view_.m_handPieceRects[0][6], bishops);
  EXPECT_TRUE(ShowsSprite(back, bishops.left, bishops.top, sheet, 6 * a, 0, key, board, bishops.left - ox,
                          bishops.top - oy, a, a, true));
  // The left bishop hides this many columns of the right one, so only the rest of the right one is
  // compared, starting as many columns into its sheet cell.
  const int overlap = 2 * a - bishops.Width();
  EXPECT_TRUE(ShowsSprite(back, bishops.right - a + overlap, bishops.top, sheet, 6 * a + overlap, 0, key, board,
                          bishops.right - a + overlap - ox, bishops.top - oy, a - overlap, a));

  // Five pawns from the right edge to the left, the leftmost on top, drawn
  // from the upper side's row.
  const ViewRect upper = view_.m_handSlots[1][1];
  EXPECT_EQ(upper.top, view_.m_handSlots[1][0].top + a / 2);
  EXPECT_TRUE(
      ShowsSprite(back, upper.left, upper.top, sheet, a, a, key, board, upper.left - ox, upper.top - oy, a, a, true));
  // Five pawns leave four equal steps across the width less one piece. With a = 40 and a slot 140
  // wide, the rightmost starts at 100 (x0) and its neighbour at 75, ending at 115 (x1). The
  // rightmost thus shows only its last 25 columns, read from column 15 of its cell.
  const int x1 = upper.left + 3 * (upper.Width() - a) / 4 + a, x0 = upper.right - a;
  // Otherwise the strip compared next would hold no pixels.
  ASSERT_GT(upper.right, x1);
  EXPECT_TRUE(ShowsSprite(back, x1, upper.top, sheet, a + (x1 - x0), a, key, board, x1 - ox, upper.top - oy,
                          upper.right - x1, a));
  // One rook in the middle of its slot.
  const ViewRect rook = view_.m_handSlots[1][7];
  const int rx = rook.left + (rook.Width() - a) / 2;
  EXPECT_EQ(view_.m_handPieceRects[1][7], (ViewRect{rx, rook.top, rx + a, rook.bottom}));
  EXPECT_TRUE(ShowsSprite(back, rx, rook.top, sheet, 7 * a, a, key, board, rx - ox, rook.top - oy, a, a));
  // The upper area is the lower one turned: rook and bishop swap places.
  EXPECT_EQ(view_.m_handSlots[1][7].left - view_.m_handSlots[1][0].left, 2 * a);
  EXPECT_EQ(view_.m_handSlots[0][7].left - view_.m_handSlots[0][0].left, a / 4);
}

// Rows of the plate whose pixels the name changed.
std::pair<int, int> InkRows(const CShogiViewBase& v, int plate) {
  // Compares the plate with the bare board picture and returns the first and last changed row,
  // counted from the plate's top, or -1 twice when nothing was drawn. Plate 0 is the lower one.
  const DesignLayout& L = *v.m_pLayout;
  const int x = v.m_originX + (plate == 0 ? L[kLowerNameX] : L[kUpperNameX]);
  const int y = v.m_originY + (plate == 0 ? L[kLowerNameY] : L[kUpperNameY]);
  int lo = -1, hi = -1;
  for (int j = 0; j < L[kNameHeight]; ++j)
    for (int i = 0; i < L[kNameWidth]; ++i)
      if (v.m_pBackBuffer->PixelColour(x + i, y + j) !=
          v.m_pBoardBitmap->PixelColour(x + i - v.m_originX, y + j - v.m_originY)) {
        if (lo < 0) lo = j;
        hi = j;
      }
  return {lo, hi};
}

TEST_P(ViewAtDepth, LongNamesUseThreeQuartersOfThePlate) {
  Start(1600, 1200);
  const int h = L(kNameHeight);
  view_.SetNames("羽生善治名人", "ａｂｃｄｅｆｇ");  // 12 and 14 bytes
  const auto six = InkRows(view_, 0), seven = InkRows(view_, 1);
  ASSERT_GE(six.first, 0);
  ASSERT_GE(seven.first, 0);
  // An eighth of the plate stays clear above and below the longer name: with h = 40 its ink may
  // use rows 5 to 34. The shorter name must be taller.
  EXPECT_GE(seven.first, h / 8);
  EXPECT_LT(seven.second, h - h / 8);
  EXPECT_GT(six.second - six.first, seven.second - seven.first);
  // Turned, the first player's name moves to the upper plate.
  view_.FlipBoard(1);
  EXPECT_EQ(InkRows(view_, 1), six);
  // A null name and an empty one must both wipe what the plates showed before.
  view_.SetNames(nullptr, "");
  EXPECT_EQ(InkRows(view_, 0).first, -1);
  EXPECT_EQ(InkRows(view_, 1).first, -1);
}

// A second layout for piece size 40 is added that asks for a larger window. Growing the window
// past its minimum must not switch to it, as that would shift the board by 10 pixels.
TEST_P(ViewAtDepth, ResizingKeepsTheLayoutOfTheSamePieceSize) {
  DesignConfig config = ShippedDesign();
  auto& layouts = config.backgrounds[0].layouts;
  ASSERT_GE(layouts.size(), 3u);
  ASSERT_EQ(layouts[1][kPieceSize], 40);
  DesignLayout wider = layouts[1];
  wider[kMinWidth] = 900;
  wider[kMinHeight] = 600;
  wider[kBoardX] += 10;
  layouts.insert(layouts.begin() + 2, wider);
  // The count is kept apart from the vector and has to grow with it.
  ++config.backgrounds[0].layoutCount;
  CShogiViewBase view(InstallFolder(), config);
  ASSERT_TRUE(view.InitGraphics(0, 0));
  view.SetDesign(800, 600);
  // The view points into the caller's configuration, so the configuration must outlive the view,
  // and layouts may not be inserted once the view exists, since that can move them.
  EXPECT_EQ(view.m_pLayout, &layouts[1]);
  view.SetDesign(950, 650);  // the inserted layout would fit: same piece size
  EXPECT_EQ(view.m_pLayout, &layouts[1]);
  // Keeping the layout does not keep the buffer: it still follows the window size.
  EXPECT_EQ(view.m_nBackWidth, 950);
}

// The layouts of sizes 32 and 40 are spoiled through different fields, so the choice has to look
// at more than the piece size. Once each layout has a zero digit width none is left, and
// InitGraphics must fail.
TEST_P(ViewAtDepth, LayoutsWithZeroSizesAreNeverUsed) {
  DesignConfig config = ShippedDesign();
  for (auto& l : config.backgrounds[0].layouts) {
    if (l[kPieceSize] == 32) l[kSquareWidth] = 0;
    if (l[kPieceSize] == 40) l[kPieceSize] = 0;
  }
  {
    // This view lives in a block of its own, so it is gone before the layouts it points into are
    // changed again.
    CShogiViewBase view(InstallFolder(), config);
    ASSERT_TRUE(view.InitGraphics(0, 0));
    ASSERT_NE(view.m_pLayout, nullptr);
    EXPECT_GT((*view.m_pLayout)[kSquareWidth], 0);
    view.SetDesign(800, 600);  // the 40 layout would fit but is unusable
    EXPECT_GT((*view.m_pLayout)[kPieceSize], 0);
    EXPECT_GT((*view.m_pLayout)[kSquareWidth], 0);
    const TestPosition p = StartPosition();
    view.SetPosition(p.board, p.hands);
  }
  for (auto& l : config.backgrounds[0].layouts) l[kSmallDigitWidth] = 0;
  CShogiViewBase none(InstallFolder(), config);
  EXPECT_FALSE(none.InitGraphics(0, 0));
  EXPECT_EQ(none.m_bGraphicsReady, 0);
  none.SetDesign(800, 600);  // not ready: nothing happens
  EXPECT_EQ(none.m_pBackBuffer, nullptr);
}

// Covers the empty plate twice: through SetNames with a layout of name height 0, and by calling
// DrawFittedText directly with a box of no height and then one of no width.
TEST_P(ViewAtDepth, AZeroHeightNamePlateDrawsNothing) {
  DesignConfig config = ShippedDesign();
  for (auto& l : config.backgrounds[0].layouts) l[kNameHeight] = 0;
  CShogiViewBase view(InstallFolder(), config);
  ASSERT_TRUE(view.InitGraphics(0, 0));
  view.SetDesign(800, 600);
  const std::vector<std::uint8_t> before(view.m_pBackBuffer->Bits(),
                                         view.m_pBackBuffer->Bits() + view.m_pBackBuffer->Stride() * 600);
  view.SetNames("先手", "後手");
  EXPECT_TRUE(std::equal(before.begin(), before.end(), view.m_pBackBuffer->Bits()));
  ViewRect flat{10, 10, 200, 10};
  DrawFittedText(*view.m_pBackBuffer, "先手", 4, flat, true, DT_CENTER | DT_VCENTER, 0);
  flat = {10, 10, 10, 40};
  DrawFittedText(*view.m_pBackBuffer, "先手", 4, flat, true, DT_CENTER | DT_VCENTER, 0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), view.m_pBackBuffer->Bits()));
}

INSTANTIATE_TEST_SUITE_P(Depths, ViewAtDepth, ::testing::Values(8, 16, 24, 32));

// An install folder holding only some depth folders.
class PartialInstall {
 public:
  // Builds the folder from symbolic links: the files lying directly in the shipped bitmaps folder,
  // plus the named subfolders. The path depends only on the process id and is cleared first, so
  // two objects must not live at the same time in one process.
  explicit PartialInstall(std::initializer_list<const char*> folders) {
    root_ = std::filesystem::temp_directory_path() / ("kvs_view_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "bitmaps");
    const std::filesystem::path shipped = std::filesystem::path(KVS_DATA_ROOT) / "bitmaps";
    for (const auto& entry : std::filesystem::directory_iterator(shipped))
      if (entry.is_regular_file()) std::filesystem::create_symlink(entry.path(), root_ / "bitmaps" / entry.path().filename());
    for (const char* folder : folders)
      std::filesystem::create_directory_symlink(shipped / folder, root_ / "bitmaps" / folder);
  }
  // remove_all deletes the links themselves and does not follow them, so the shipped files stay.
  ~PartialInstall() { std::filesystem::remove_all(root_); }
  std::string Folder() const { return root_.string() + "/"; }

 private:
  std::filesystem::path root_;
};

// Depths above 8 can fall back to a folder of another depth, even from 32 to bpp08, but an 8-bit
// screen does not accept bpp24, and with no folder loading fails.
TEST(ViewBitmaps, DepthFoldersAreTriedInTheirOrder) {
  struct Case {
    int bits;
    std::initializer_list<const char*> folders;
    bool loads;
  };
  const Case cases[] = {
      {16, {"bpp24"}, true}, {16, {"bpp08"}, true}, {32, {"bpp08"}, true},
      {8, {"bpp24"}, false}, {8, {"bpp08"}, true},  {24, {}, false},
  };
  for (const Case& c : cases) {
    ForcedDepth depth(c.bits);
    PartialInstall install(c.folders);
    CShogiViewBase view(install.Folder(), ShippedDesign());
    EXPECT_EQ(view.InitGraphics(0, 0), c.loads) << c.bits << " bits";
    if (!c.loads) continue;
    // Whichever folder the picture came from, the sheet must have been converted to the screen's
    // depth.
    EXPECT_EQ(view.m_pPieceSheet->BitsPerPixel(), c.bits);
    // Every depth of the same picture shows the same piece where it counts.
    EXPECT_NE(view.m_pPieceSheet->Pixel(32 + 16, 16), view.m_pieceKey);
  }
  {
    // The same files through both folders agree on a 16-bit screen.
    ForcedDepth depth(16);
    PartialInstall only24({"bpp24"});
    CShogiViewBase a(only24.Folder(), ShippedDesign()), b(InstallFolder(), ShippedDesign());
    ASSERT_TRUE(a.InitGraphics(0, 0));
    ASSERT_TRUE(b.InitGraphics(0, 0));
    EXPECT_TRUE(SameBuffer(*a.m_pPieceSheet, *b.m_pPieceSheet));
  }
  // Fails although the full install folder is there, so the depth itself is refused.
  for (int bits : {1, 4}) {
    ForcedDepth depth(bits);
    CShogiViewBase view(InstallFolder(), ShippedDesign());
    EXPECT_FALSE(view.InitGraphics(0, 0)) << bits;
  }
}

// Not a check: the drawn board as a picture for a person to look at, when
// KVS_VIEW_PICTURES names a folder.
TEST(ViewBitmaps, WritesPicturesWhenAsked) {
  const char* folder = std::getenv("KVS_VIEW_PICTURES");
  if (folder == nullptr) GTEST_SKIP();
  for (int bits : {8, 24}) {
    ForcedDepth depth(bits);
    CShogiViewBase view(InstallFolder(), ShippedDesign());
    ASSERT_TRUE(view.InitGraphics(0, 0));
    view.SetDesign(1024, 768);
    TestPosition p = StartPosition();
    p.hands[1] = 3;
    p.hands[6] = 2;
    p.hands[9 + 4] = 1;
    p.hands[9 + 1] = 5;
    view.SetPosition(p.board, p.hands);
    view.SetNames("先手の名前", "ｇｏｔｅプレイヤー");
    ClockState clocks[2];
    clocks[0].phase = 2;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, enough to need the hours digits.
    clocks[0].time = 3725;
    clocks[0].byoyomi = 30;
    clocks[0].counts_left = 2;
    clocks[1].phase = 3;
    clocks[1].time = 12;
    clocks[1].byoyomi = 30;
    clocks[1].counts_left = 1;
    view.DrawInfoPanels(2, clocks);
    view.DrawSquare(nullptr, 4, 4, 1);
    view.DrawSquare(nullptr, 3, 4, 2);
    view.DrawSquare(nullptr, 5, 4, 3);
    // Saved before the turn, because FlipBoard draws the turned board into the view's buffer.
    SaveBmp(*view.m_pBackBuffer, std::string(folder) + "/board" + std::to_string(bits) + ".bmp");
    view.FlipBoard(2);
    SaveBmp(*view.m_pBackBuffer, std::string(folder) + "/turned" + std::to_string(bits) + ".bmp");
  }
}

}  // namespace
}  // namespace kvs::ui
