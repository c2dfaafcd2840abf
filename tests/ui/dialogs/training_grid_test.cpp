// The problem grid with its selection dialog and the two dojo level
// dialogs as real windows under an X server (Xvfb when no display is set),
// their messages answered by a script. The grid's pictures are written
// into a temporary folder by the test itself.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "dialog_test_util.h"
#include "platform/gui/screen.h"
#include "platform/message_box.h"
#include "ui/bmp_write.h"
#include "ui/dialogs/dojo_level_dlg.h"
#include "ui/dialogs/problem_select_dlg.h"

namespace kvs::ui {
namespace {

namespace fs = std::filesystem;
using namespace wintest;
using platform::ScriptedMessageBoxService;

// The message texts below are compared character for character with what the scripted box service
// recorded, so a changed wording in the dialogs has to be changed here as well.
const std::string kNoPicture =
    "背景画像を読み込めません。bitmaps フォルダ以下か、設定ファイルが壊れている可能性があります。";
const std::string kNotChoosable = "その問題は選択できません";
const std::string kResetQuestion = "初期状態（１問も解いていない状態）に戻します。よろしいですか。";
const std::string kDaidoResetQuestion =
    "初級・上級の全問題が解いていない状態に設定され、所持金も最初の状態に戻ります。本当によろしいですか";
// Combined with MB_OK for plain messages and with MB_YESNO for questions when an expected box is
// built.
constexpr unsigned kExclamation = platform::MB_ICONEXCLAMATION;

// Four cells of 90 pixels make the side of 360; the cell helpers and pixel loops below rely on
// that ratio.
constexpr int kSide = 360, kCell = 90;

// ---- the pictures ----

// The true-colour picture: no two neighbours alike, nothing button grey.
std::uint32_t Pattern24(int x, int y) {
  // Packs 0xRRGGBB, the layout that PixelColour is compared with. For x = 1, y = 2 the parts are
  // 7, 10 and 3 + 64 = 67, giving 0x070A43. The last part stays between 64 and 191, so no pixel is
  // pure black or white.
  return static_cast<std::uint32_t>(((x * 7) & 255) << 16 | ((y * 5) & 255) << 8 | (((x + y) & 127) + 64));
}
// The 8-bit picture: 200 table colours, so that all of them fit into the
// colour table's free entries on an 8-bit screen.
RgbQuad Table8(int i) {
  // The third member is i itself, so the 200 entries are all different. Entry 100 is {45, 155,
  // 100}, the first value being 301 & 255.
  return RgbQuad{static_cast<std::uint8_t>((i * 3 + 1) & 255), static_cast<std::uint8_t>(255 - i),
                 static_cast<std::uint8_t>(i), 0};
}
// Blocks of 3 x 5 pixels share an index. Integer division comes first: x = 10, y = 12 gives 3 + 2
// * 7 = 17, and the far corner 359, 359 gives 119 + 497 = 616, wrapped to 16.
int Index8(int x, int y) { return (x / 3 + y / 5 * 7) % 200; }
std::uint32_t Pattern8(int x, int y) {
  // Goes through the table so that the result is a colour, not an index, and can be compared with
  // what a surface of another depth shows.
  const RgbQuad q = Table8(Index8(x, y));
  return static_cast<std::uint32_t>(q.red << 16 | q.green << 8 | q.blue);
}

// An install folder holding some of the pictures.
class PictureFolder {
 public:
  // mkdtemp writes the final name over the X characters, so the template has to be a writable
  // array. If it fails, a fixed path is used, which Save creates on demand.
  PictureFolder() {
    char name[] = "/tmp/t48g-gridXXXXXX";
    root_ = mkdtemp(name) != nullptr ? name : "/tmp/t48g-grid-fallback";
  }
  // The overload with an error code reports a failed removal there instead of throwing out of a
  // destructor.
  ~PictureFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A copy would delete the folder in its destructor while the other object still uses it.
  PictureFolder(const PictureFolder&) = delete;
  PictureFolder& operator=(const PictureFolder&) = delete;

  // The ASSERT macros return from this void method alone, so a test goes on after a failed one,
  // though it is already marked as failed.
  void Add24(int number) {
    DibSurface s(24);
    ASSERT_TRUE(s.Create(kSide, kSide));
    // Encode turns the 0xRRGGBB colour into the surface's own pixel value; each pixel is filled as
    // a 1 x 1 rectangle.
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) s.Fill(x, y, 1, 1, s.Encode(Pattern24(x, y)));
    Save(s, 24, number);
  }
  void Add8(int number) {
    DibSurface s(8);
    ASSERT_TRUE(s.Create(kSide, kSide));
    // All 256 entries are filled by starting over after 199, so entry 200 equals entry 0 and the
    // file never holds more than 200 different colours.
    for (int i = 0; i < 256; ++i) s.Colours()[i] = Table8(i % 200);
    // On an 8-bit surface the pixel value is the table index, so it is passed on without Encode.
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) s.Fill(x, y, 1, 1, static_cast<std::uint32_t>(Index8(x, y)));
    Save(s, 8, number);
  }
  std::string Install() const { return root_ + "/"; }

 private:
  // Depth 24 and number 0 give bitmaps/bpp24/sq00.bmp under the root. Existing folders are no
  // error for create_directories, so several pictures can be saved side by side.
  void Save(const DibSurface& s, int depth, int number) {
    char name[64];
    std::snprintf(name, sizeof name, "bitmaps/bpp%02d/sq%02d.bmp", depth, number);
    const fs::path path = fs::path(root_) / name;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(SaveBmp(s, path.string()));
  }
  std::string root_;
};

// ---- the grid and the mouse ----

wxPoint CellOrigin(int i) { return {(i % 4) * kCell, (i / 4) * kCell}; }
// Cell 6 lies in column 2, row 1, so its origin is 180, 90 and its centre 225, 135.
wxPoint CellCentre(int i) { return CellOrigin(i) + wxPoint(kCell / 2, kCell / 2); }

// The dojo's grid: 4 x 4 cells of 360 x 360 pixels, `states` from cell 0.
void Prepare(CProblemSelectDlg& dlg, const std::vector<int>& states, int allowRetry = 0, int count = 16) {
  // Has to run before DoModal, and tests that need other values overwrite them afterwards. In the
  // states, 0 is untried, 1 failed and 2 solved; slots not listed keep what the constructor left
  // in them.
  dlg.m_nCount = count;
  // The two score texts differ on purpose: the reset test tells by the label whether the dialog
  // switched from the first to the second.
  dlg.m_strScore = "3 問中 1 問正解";
  dlg.m_strResetScore = "0 問中 0 問正解";
  CProblemGrid& grid = *dlg.m_grid;
  grid.m_nColumns = 4;
  grid.m_nRows = 4;
  grid.m_nCount = count;
  grid.m_bAllowRetry = allowRetry;
  // Writes as many entries as the caller passes, without a check against the count; the reset test
  // uses this to fill slot 16, just past the 16 cells.
  for (std::size_t i = 0; i < states.size(); ++i) grid.m_nState[i] = states[i];
  // Even cells get two lines of text, odd ones start with an empty line and end with a line break,
  // so both forms go through the title drawing.
  for (int i = 0; i < 16; ++i) grid.m_strTitle[i] = i % 2 == 0 ? "5分\n初段" : "\n1000Ｇ\n";
}

// A mouse event as the window under the pointer gets it.
void Send(wxWindow* window, wxEventType type, wxPoint p) {
  // ProcessEvent runs the handlers before it returns, so a test can check the dialog's state on
  // the very next line. The position is in the window's own client coordinates, and the real
  // pointer does not move.
  wxMouseEvent event(type);
  event.SetPosition(p);
  event.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(event);
}

// The user's mouse at a point of the grid's client area; while the dialog
// holds the capture its events go to the dialog.
void Mouse(CProblemSelectDlg& dlg, wxEventType type, wxPoint gridPoint) {
  // The dialog and the grid have different client origins, so the point goes through screen
  // coordinates. The capture flag is read anew on every call: a press goes to the grid, and the
  // release after it to the dialog once the press has taken the capture.
  if (dlg.m_bCaptured != 0) Send(&dlg, type, dlg.ScreenToClient(dlg.m_grid->ClientToScreen(gridPoint)));
  else Send(dlg.m_grid, type, gridPoint);
}

// Press and release are routed separately, which lets the release follow a capture taken by the
// press.
void Click(CProblemSelectDlg& dlg, wxPoint down, wxPoint up) {
  Mouse(dlg, wxEVT_LEFT_DOWN, down);
  Mouse(dlg, wxEVT_LEFT_UP, up);
}

// The same 0xRRGGBB layout as PixelColour, so screen and back buffer can be compared as plain
// numbers.
std::uint32_t Rgb(const wxImage& image, int x, int y) {
  return static_cast<std::uint32_t>(image.GetRed(x, y) << 16 | image.GetGreen(x, y) << 8 | image.GetBlue(x, y));
}

// The picture has pixels that pass as well: Pattern24(29, 103) is 203, 3, 68. Use this on cells
// covered by a grey button, or compare with the picture too, as the hover test does.
bool IsRed(std::uint32_t c) { return (c >> 16) > 200 && ((c >> 8) & 255) < 90 && (c & 255) < 90; }
// The button face 0xC0C0C0 has 192 in each part and fails the test, while black text passes.
bool IsDark(std::uint32_t c) { return (c >> 16) < 100 && ((c >> 8) & 255) < 100 && (c & 255) < 100; }

// What the X server shows of the grid's client area.
wxImage Screen(CProblemGrid& grid) {
  // Loading a PNG needs its handler, and this helper runs many times in one process, so the
  // handler is added just once. wxImage takes over the object and deletes it.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  EXPECT_TRUE(Settle(grid));
  const wxPoint origin = grid.ClientToScreen(wxPoint(0, 0));
  // The process id keeps test programs running at the same time from overwriting each other's
  // capture.
  const std::string file = "/tmp/t48g-screen-" + std::to_string(getpid()) + ".png";
  Capture(wxRect(origin, grid.GetClientSize()), file);
  // The constructor reads the whole file, so the file can go right after. A failed load leaves an
  // image that is not ok, which callers have to check before reading pixels.
  wxImage image(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
  std::remove(file.c_str());
  return image;
}

// The back buffer's colours, row by row.
std::vector<std::uint32_t> BackBuffer(const CProblemGrid& grid) {
  // Returns a copy, so a later repaint cannot change it. Pixel x, y lands at index y * width + x,
  // which the hover test uses to compare it with the screen.
  std::vector<std::uint32_t> out;
  const DibSurface& s = *grid.m_pSurface;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) out.push_back(s.PixelColour(x, y));
  return out;
}

// Counts the cell's pixels (frame lines left out) that pass `test`.
int CountIn(const DibSurface& s, int cell, int top, int bottom, const std::function<bool(std::uint32_t)>& test) {
  // Rows run from top up to but not including bottom, counted from the cell's origin. With 1 and
  // kCell - 1 this covers the 88 x 88 pixels inside the frame.
  const wxPoint o = CellOrigin(cell);
  int n = 0;
  for (int y = o.y + top; y < o.y + bottom; ++y)
    for (int x = o.x + 1; x < o.x + kCell - 1; ++x) n += test(s.PixelColour(x, y)) ? 1 : 0;
  return n;
}

// Whether every pixel of the cell shows the picture.
bool ShowsPicture(const DibSurface& s, int cell, const std::function<std::uint32_t(int, int)>& picture) {
  // The picture function gets grid coordinates, not cell ones, since each cell uncovers its own
  // part of one large picture. The outermost lines are included, so a leftover button frame is
  // enough to fail.
  const wxPoint o = CellOrigin(cell);
  for (int y = o.y; y < o.y + kCell; ++y)
    for (int x = o.x; x < o.x + kCell; ++x)
      if (s.PixelColour(x, y) != picture(x, y)) return false;
  return true;
}

// A raised button: light top and left lines, black bottom and right ones.
// Sunken: the other way round.
void ExpectFrame(const DibSurface& s, int cell, bool sunken) {
  // Samples one point near the middle of each side and avoids the corners, where a light and a
  // dark line meet.
  const wxPoint o = CellOrigin(cell);
  const std::uint32_t light = 0xFFFFFF, dark = 0;
  EXPECT_EQ(s.PixelColour(o.x + 40, o.y), sunken ? dark : light);
  EXPECT_EQ(s.PixelColour(o.x, o.y + 40), sunken ? dark : light);
  EXPECT_EQ(s.PixelColour(o.x + 40, o.y + kCell - 1), sunken ? light : dark);
  EXPECT_EQ(s.PixelColour(o.x + kCell - 1, o.y + 40), sunken ? light : dark);
}

// Gives each test its own picture folder and an empty message script, so neither files nor
// recorded boxes carry over from one test to the next.
class TrainingGrid : public MainFrameTest {
 protected:
  void SetUp() override {
    // Set before the base class starts up, so that everything made from then on sees 24 bits, the
    // depth at which the true-colour pattern can be compared exactly.
    platform::gui::ForceScreenDepth(24);
    MainFrameTest::SetUp();
    // Picture 0 is the one that tests get when they leave m_nPictureNo alone.
    pictures_.Add24(0);
  }
  // Undoes SetUp in reverse order. The forced depth lives outside the fixture and would otherwise
  // still hold for the tests that follow.
  void TearDown() override {
    MainFrameTest::TearDown();
    platform::gui::ForceScreenDepth(0);
  }
  // Steps that wait until the grid has painted its back buffer.
  static StepList Painted(CProblemSelectDlg& dlg, StepList steps) {
    // The condition keeps a reference to the dialog, so the dialog has to outlive the steps.
    // Waiting for the surface matters because the steps dereference m_pSurface without a check of
    // their own.
    return WaitingFor([&dlg] { return dlg.IsShown() && dlg.m_grid->m_pSurface != nullptr; }, std::move(steps));
  }
  PictureFolder pictures_;
  // Tests that expect no message use this one and check at the end that it stayed empty; those
  // that expect some per case make a local service instead.
  ScriptedMessageBoxService boxes_;
};

// ---- the selection dialog ----

TEST_F(TrainingGrid, GridTakesItsClientSizeWithTheButtonsAboveItsRightEnd) {
  // Runs two square grids, with and without the reset button, and one of 300 x 240 with 5 x 3
  // cells of 60 x 80, so the layout cannot depend on fixed numbers.
  struct Case {
    int width, height, columns, rows, showReset;
    const char* picture;
  };
  const Case cases[] = {
      {360, 360, 4, 4, 1, "problem_select_tsume"},
      {360, 360, 4, 4, 0, "problem_select_daido"},
      {300, 240, 5, 3, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " reset " + std::to_string(c.showReset));
    CProblemSelectDlg dlg(frame_, boxes_, pictures_.Install());
    Prepare(dlg, {2, 1, 0, 2, 0, 2});
    // Replaces what Prepare set; size and cell counts have to be in place before DoModal shows the
    // window.
    dlg.m_nGridWidth = c.width;
    dlg.m_nGridHeight = c.height;
    dlg.m_grid->m_nColumns = c.columns;
    dlg.m_grid->m_nRows = c.rows;
    dlg.m_bShowReset = c.showReset;
    dlg.m_strScore = "所持金：10000Ｇ　16問中16問正解";
    // The script is set up before DoModal because that call blocks until the dialog ends; the
    // steps run while it is modal, and the last one closes it.
    Steps steps(dlg, Painted(dlg, {[&] {
                                     EXPECT_EQ(FromWx(dlg.GetTitle()), "問題選択");
                                     EXPECT_EQ(Labels(dlg), (std::vector<std::string>{"下のボタンから問題を選択してください",
                                                                                       "所持金：10000Ｇ　16問中16問正解"}));
                                     auto* reset = Child<wxButton>(dlg, CProblemSelectDlg::IDC_RESET);
                                     auto* quit = Child<wxButton>(dlg, wxID_CANCEL);
                                     // A failed ASSERT leaves just this step. The next one still
                                     // presses the quit button, so the dialog does not hang.
                                     ASSERT_TRUE(reset != nullptr && quit != nullptr);
                                     EXPECT_EQ(FromWx(reset->GetLabel()), "リセット(&R)");
                                     EXPECT_EQ(FromWx(quit->GetLabel()), "終了(&Q)");
                                     // The reset button exists in both variants and is merely
                                     // hidden, so looking it up never depends on the flag.
                                     EXPECT_EQ(reset->IsShown(), c.showReset != 0);
                                     // Without a default button, Enter cannot trigger the quit
                                     // button; a later test expects it to answer 1.
                                     EXPECT_EQ(dlg.GetDefaultItem(), nullptr);

                                     const wxRect grid = dlg.m_grid->GetRect();
                                     const wxSize client = dlg.GetClientSize();
                                     EXPECT_EQ(dlg.m_grid->GetClientSize(), wxSize(c.width, c.height));
                                     EXPECT_EQ(dlg.m_grid->GetId(), CProblemSelectDlg::IDC_GRID);
                                     EXPECT_EQ(grid.x, 0);
                                     EXPECT_EQ(grid.width, client.x);
                                     // GetBottom and GetRight name the last pixel inside a
                                     // rectangle, so one is added to get the edge.
                                     EXPECT_EQ(grid.GetBottom() + 1, client.y);
                                     const wxRect q = quit->GetRect(), r = reset->GetRect();
                                     // The quit button ends 8 pixels before the grid's right edge
                                     // and 2 above its top: with an edge at 360 it ends at 352.
                                     EXPECT_EQ(q.GetRight() + 1, grid.GetRight() + 1 - 8);
                                     EXPECT_EQ(q.GetBottom() + 1, grid.y - 2);
                                     EXPECT_EQ(r.GetRight(), q.GetRight());
                                     // The reset button sits 2 pixels above the quit button, right
                                     // edges aligned. This is checked even when it is hidden.
                                     EXPECT_EQ(r.GetBottom() + 1, q.y - 2);
                                     ExpectInsideWithoutOverlaps(dlg, c.width == 360);
                                     // Centred on the main window.
                                     const wxRect d = dlg.GetScreenRect(), m = frame_->GetScreenRect();
                                     // One pixel of tolerance covers the halves lost when an odd
                                     // width or height is divided by two.
                                     EXPECT_NEAR(d.x + d.width / 2, m.x + m.width / 2, 1);
                                     EXPECT_NEAR(d.y + d.height / 2, m.y + m.height / 2, 1);
                                     ASSERT_NE(dlg.m_grid->m_pSurface, nullptr);
                                     EXPECT_EQ(dlg.m_grid->m_pSurface->Width(), c.width);
                                     EXPECT_EQ(dlg.m_grid->m_pSurface->Height(), c.height);
                                     if (c.picture != nullptr) Picture(dlg.GetScreenRect(), c.picture);
                                   },
                                   [&] { Press(dlg, wxID_CANCEL); }}));
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_TRUE(boxes_.Boxes().empty());
  }
}

// Solved cells and cells past the count show the picture; the others are
// raised grey buttons with their number and title, a failed one with a red
// cross; the screen shows the back buffer.
TEST_F(TrainingGrid, ButtonsCoverTheUnsolvedCellsOnly) {
  CProblemSelectDlg dlg(frame_, boxes_, pictures_.Install());
  // The count of 14 puts cells 14 and 15 past the end. They are not marked as solved here, yet
  // have to show the picture, while cell 13 is the last one that counts.
  Prepare(dlg, {2, 1, 0, 2, 0, 1, 2, 0, 0, 0, 0, 0, 0, 2}, 0, 14);
  // An empty title shows that the number is drawn on its own: below the top third of cell 4 there
  // must not be one dark pixel.
  dlg.m_grid->m_strTitle[4] = "";
  Steps steps(dlg, Painted(dlg, {[&] {
                                   const DibSurface& s = *dlg.m_grid->m_pSurface;
                                   EXPECT_EQ(s.BitsPerPixel(), 24);
                                   for (int cell : {0, 3, 6, 13, 14, 15}) EXPECT_TRUE(ShowsPicture(s, cell, Pattern24)) << cell;
                                   for (int cell : {1, 2, 4, 5, 7, 12}) {
                                     SCOPED_TRACE(cell);
                                     EXPECT_FALSE(ShowsPicture(s, cell, Pattern24));
                                     ExpectFrame(s, cell, false);
                                     const wxPoint o = CellOrigin(cell);
                                     // Three pixels in from the corner is inside the frame and
                                     // outside number, title and cross, so this is the plain
                                     // button face.
                                     EXPECT_EQ(s.PixelColour(o.x + 3, o.y + 3), 0xC0C0C0u);
                                     // The number in the top third, the title below it.
                                     EXPECT_GT(CountIn(s, cell, 1, kCell / 3, IsDark), 10);
                                     // Rows 30 to 88 of the cell; the number was counted in rows 1
                                     // to 29.
                                     const int title = CountIn(s, cell, kCell / 3, kCell - 1, IsDark);
                                     // The button hides the picture completely, so red can come
                                     // from the cross alone, and the count is exactly 0 where the
                                     // cell has not failed.
                                     const int red = CountIn(s, cell, 1, kCell - 1, IsRed);
                                     if (cell == 4) EXPECT_EQ(title, 0);
                                     else EXPECT_GT(title, 10);
                                     if (cell == 1 || cell == 5) EXPECT_GT(red, 100);
                                     else EXPECT_EQ(red, 0);
                                   }
                                   const wxImage screen = Screen(*dlg.m_grid);
                                   ASSERT_TRUE(screen.IsOk());
                                   int differ = 0;
                                   // Compares all 360 x 360 pixels, so a part of the window that
                                   // was not repainted shows up here.
                                   for (int y = 0; y < kSide; ++y)
                                     for (int x = 0; x < kSide; ++x) differ += Rgb(screen, x, y) != s.PixelColour(x, y);
                                   EXPECT_EQ(differ, 0);
                                   Picture(dlg.GetScreenRect(), "problem_select_states");
                                 },
                                 [&] { Press(dlg, wxID_CANCEL); }}));
  EXPECT_EQ(dlg.DoModal(), 2);
}

// The true-colour picture first, else the 8-bit one; without either the
// message, and the grid is drawn over black.
TEST_F(TrainingGrid, PictureFallsBackTo8BitsAndReportsWhenMissing) {
  pictures_.Add8(0);  // beside the true-colour one, which wins
  pictures_.Add8(1);  // alone
  // Number 0 has both files, number 1 has just the 8-bit one, and number 2 has none, which gives
  // the three outcomes in order.
  struct Case {
    int number;
    std::function<std::uint32_t(int, int)> shown;
    bool message;
  };
  const Case cases[] = {
      {0, Pattern24, false},
      {1, Pattern8, false},
      {2, [](int, int) { return 0u; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // A fresh service per case, because the recorded boxes are compared as a whole list and would
    // otherwise add up.
    ScriptedMessageBoxService boxes;
    CProblemSelectDlg dlg(frame_, boxes, pictures_.Install());
    Prepare(dlg, {2, 0, 1});
    dlg.m_grid->m_nPictureNo = c.number;
    Steps steps(dlg, Painted(dlg, {[&] {
                                     // The picture pointer is null exactly in the case that
                                     // reports a message.
                                     EXPECT_EQ(dlg.m_grid->m_pPicture == nullptr, c.message);
                                     EXPECT_TRUE(ShowsPicture(*dlg.m_grid->m_pSurface, 0, c.shown));
                                     // The untried cell keeps its button even when there is no
                                     // picture behind it.
                                     ExpectFrame(*dlg.m_grid->m_pSurface, 1, false);
                                     if (c.message) Picture(dlg.GetScreenRect(), "problem_select_no_picture");
                                   },
                                   [&] { Press(dlg, wxID_CANCEL); }}));
    EXPECT_EQ(dlg.DoModal(), 2);
    std::vector<ScriptedMessageBoxService::Box> want;
    // Comparing the whole list also proves that the message comes once and not again with a
    // repaint.
    if (c.message) want.push_back({kNoPicture, platform::MB_OK | kExclamation});
    EXPECT_EQ(boxes.Boxes(), want);
  }
}

// The other screen depths: the 8-bit screen merges the picture's colours
// into the shared table; the button colours are the depth's own values.
TEST_F(TrainingGrid, OtherDepthsKeepThePictureAndTheButtonColours) {
  pictures_.Add8(0);
  // The two colours are raw pixel values at the given depth, read with Pixel and not with
  // PixelColour.
  struct Case {
    int depth;
    std::uint32_t face, highlight;
  };
  // At 16 bits each part has five bits: 0xC0 >> 3 is 24, and 24 in all three places gives 0x6318,
  // while 31 in all three gives 0x7FFF. At 8 bits the values are colour table indexes.
  for (const Case& c : {Case{8, 7, 255}, Case{16, 0x6318, 0x7FFF}, Case{32, 0xC0C0C0, 0xFFFFFF}}) {
    SCOPED_TRACE(c.depth);
    // Has to come before the dialog is built and painted, since its surfaces are expected to have
    // this depth.
    platform::gui::ForceScreenDepth(c.depth);
    CProblemSelectDlg dlg(frame_, boxes_, pictures_.Install());
    Prepare(dlg, {2, 0, 1});
    Steps steps(dlg, Painted(dlg, {[&] {
                                     const CProblemGrid& grid = *dlg.m_grid;
                                     const DibSurface& s = *grid.m_pSurface;
                                     ASSERT_NE(grid.m_pPicture, nullptr);
                                     EXPECT_EQ(s.BitsPerPixel(), c.depth);
                                     EXPECT_EQ(grid.m_pPicture->BitsPerPixel(), c.depth);
                                     // 8 bits: the 8-bit file's colours exactly; else the
                                     // true-colour file at this depth.
                                     EXPECT_TRUE(ShowsPicture(s, 0, [&](int x, int y) {
                                       // At 16 bits the low bits of Pattern24 are lost, so the
                                       // cell is compared with the loaded picture itself. That
                                       // proves the copy to the back buffer; the exact colours are
                                       // checked at 8 and 32 bits.
                                       return c.depth == 8 ? Pattern8(x, y) : grid.m_pPicture->PixelColour(x, y);
                                     }));
                                     if (c.depth == 32) {
                                       EXPECT_TRUE(ShowsPicture(s, 0, Pattern24));
                                     }
                                     if (c.depth == 8) {
                                       // Only the table's free middle took the picture's colours.
                                       for (int y = 0; y < kCell; ++y)
                                         for (int x = 0; x < kCell; ++x) {
                                           // Indexes 16 to 239 are 224 entries, enough for the
                                           // picture's 200 colours. A value outside would mean
                                           // that a pixel was mapped to one of the reserved ends
                                           // of the table.
                                           const std::uint32_t v = s.Pixel(x, y);
                                           ASSERT_TRUE(v >= 16 && v < 240) << x << "," << y << " " << v;
                                         }
                                     }
                                     const wxPoint o = CellOrigin(1);
                                     EXPECT_EQ(s.Pixel(o.x + 3, o.y + 3), c.face);
                                     EXPECT_EQ(s.Pixel(o.x + 40, o.y), c.highlight);
                                     EXPECT_EQ(s.Pixel(o.x + 40, o.y + kCell - 1), 0u);
                                     // Decoded to a colour, the face is the same grey at every
                                     // depth, however different the raw values are.
                                     EXPECT_EQ(s.PixelColour(o.x + 3, o.y + 3), 0xC0C0C0u);
                                   },
                                   [&] { Press(dlg, wxID_CANCEL); }}));
    EXPECT_EQ(dlg.DoModal(), 2);
  }
  // Back to the depth that SetUp chose, so that the base class shuts down under the same setting
  // it started with.
  platform::gui::ForceScreenDepth(24);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// A press and a release in the same cell choose it, whatever its state.
TEST_F(TrainingGrid, PressAndReleaseInOneCellChooseIt) {
  struct Case {
    wxPoint down, up;
    int chosen;
  };
  // Cell 6 spans 180, 90 to 269, 179, and both corners still belong to it. The last case presses
  // on the grid's very last pixel, 359, 359, which is column 3, row 3 and so cell 15.
  const Case cases[] = {
      {CellCentre(1), CellCentre(1), 1},
      {CellOrigin(6), CellOrigin(6) + wxPoint(kCell - 1, kCell - 1), 6},  // corner to corner
      {CellCentre(0), CellOrigin(0), 0},                                // solved
      {wxPoint(kSide - 1, kSide - 1), CellCentre(15), 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    CProblemSelectDlg dlg(frame_, boxes_, pictures_.Install());
    Prepare(dlg, {2});
    bool captured = false;
    Steps steps(dlg, Painted(dlg, {[&] {
                                     Mouse(dlg, wxEVT_LEFT_DOWN, c.down);
                                     // Read between press and release, because the release gives
                                     // the capture back and ends the dialog. The result is kept in
                                     // a variable and checked after DoModal.
                                     captured = dlg.m_bCaptured == 1 && dlg.HasCapture() && dlg.m_grid->m_bPressed == 1;
                                     Mouse(dlg, wxEVT_LEFT_UP, c.up);
                                   },
                                   [&] { Press(dlg, wxID_CANCEL); }}));  // only when still open
    // An answer of 1 also shows that the release itself ended the dialog; the cancel step would
    // have made it 2.
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_TRUE(captured);
    // The dialog is a local object that outlives DoModal, so its fields can still be read here.
    EXPECT_EQ(dlg.m_grid->m_nChosenItem, c.chosen);
    EXPECT_EQ(dlg.m_bCaptured, 0);
    EXPECT_FALSE(dlg.HasCapture());
  }
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// A release elsewhere, or a press outside the grid, chooses nothing; the
// pressed cell is sunken in between and raised again after.
TEST_F(TrainingGrid, ReleaseElsewhereOrPressOutsideChoosesNothing) {
  CProblemSelectDlg dlg(frame_, boxes_, pictures_.Install());
  Prepare(dlg, {2});
  // The state expected after every failed attempt: dialog open, nothing chosen, no pressed cell
  // and no capture left behind.
  const auto stays = [&] {
    EXPECT_TRUE(dlg.IsModal());
    EXPECT_EQ(dlg.m_grid->m_nChosenItem, -1);
    EXPECT_EQ(dlg.m_grid->m_bPressed, 0);
    EXPECT_EQ(dlg.m_bCaptured, 0);
    EXPECT_FALSE(dlg.HasCapture());
  };
  // In order: a neighbour in the same row, the cell above in the same column, then points left of,
  // above and right of the grid. Each is tried after a press in cell 5.
  const wxPoint releases[] = {CellCentre(6), CellCentre(1), wxPoint(-3, 100), wxPoint(100, -3), wxPoint(kSide + 40, 100)};
  StepList list;
  for (const wxPoint up : releases)
    list.push_back([&, up] {
      SCOPED_TRACE(std::to_string(up.x) + "," + std::to_string(up.y));
      Mouse(dlg, wxEVT_LEFT_DOWN, CellCentre(5));
      // The press redraws the back buffer before the event call returns, so the sunken frame can
      // be checked without waiting.
      ExpectFrame(*dlg.m_grid->m_pSurface, 5, true);
      // Cell 5 is row 1, column 1, as 1 * 4 + 1 = 5.
      EXPECT_EQ(dlg.m_grid->m_nPressedColumn, 1);
      EXPECT_EQ(dlg.m_grid->m_nPressedRow, 1);
      Mouse(dlg, wxEVT_LEFT_UP, up);
      ExpectFrame(*dlg.m_grid->m_pSurface, 5, false);
      stays();
    });
  // A press on the dialog above the grid, released in a cell.
  list.push_back([&] {
    // Ten pixels above the grid, expressed in the dialog's coordinates. It is sent straight to the
    // dialog because the Mouse helper would hand it to the grid while nothing is captured.
    const wxPoint above = dlg.ScreenToClient(dlg.m_grid->ClientToScreen(wxPoint(20, -10)));
    Send(&dlg, wxEVT_LEFT_DOWN, above);
    EXPECT_EQ(dlg.m_grid->m_bPressed, 0);
    // No capture was taken, so this release reaches the grid as one without a press before it, and
    // it must not choose cell 0.
    Mouse(dlg, wxEVT_LEFT_UP, CellCentre(0));
    stays();
  });
  list.push_back([&] { Press(dlg, wxID_CANCEL); });
  Steps steps(dlg, Painted(dlg, std::move(list)));
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_EQ(dlg.m_grid->m_nChosenItem, -1);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// With retries refused, a failed cell waits until every problem was tried;
// cells past the count do not count.
TEST_F(TrainingGrid, FailedCellsFollowTheRetryRule) {
  struct Case {
    int allowRetry, count;
    std::vector<int> states;
    bool refused;
  };
  // Cell 0 has failed and is the one clicked; cell 2 is the single untried one. In the second list
  // cell 2 has failed too, so nothing is left untried.
  const std::vector<int> someUntried = {1, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  const std::vector<int> allTried = {1, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  const Case cases[] = {
      {0, 16, someUntried, true},
      {0, 16, allTried, false},
      {1, 16, someUntried, false},
      {0, 2, someUntried, false},  // the untried cell 2 lies past the count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.allowRetry) + " count " + std::to_string(c.count) + (c.refused ? " refused" : ""));
    ScriptedMessageBoxService boxes;
    CProblemSelectDlg dlg(frame_, boxes, pictures_.Install());
    Prepare(dlg, c.states, c.allowRetry, c.count);
    // Set to true only by the extra step of a refused case, which is why it can be compared with
    // the expected refusal at the end.
    bool open = false;
    StepList list{[&] { Click(dlg, CellCentre(0), CellCentre(0)); }};
    // The extra step goes between the first click and the cancel step. It picks the solved cell 1,
    // which shows that a refusal leaves the dialog usable.
    if (c.refused)
      list.push_back([&] {
        open = dlg.IsModal();
        EXPECT_EQ(dlg.m_grid->m_nChosenItem, -1);
        Click(dlg, CellCentre(1), CellCentre(1));  // a solved one is fine
      });
    list.push_back([&] { Press(dlg, wxID_CANCEL); });  // only when still open
    Steps steps(dlg, Painted(dlg, std::move(list)));
    // Refused cases end with 1 as well, by way of the second click; the chosen cell tells the two
    // apart.
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_EQ(open, c.refused);
    EXPECT_EQ(dlg.m_grid->m_nChosenItem, c.refused ? 1 : 0);
    std::vector<ScriptedMessageBoxService::Box> want;
    if (c.refused) want.push_back({kNotChoosable, platform::MB_OK | kExclamation});
    EXPECT_EQ(boxes.Boxes(), want);
    // Choosing a cell does not alter the states; they come back as they were passed in.
    EXPECT_EQ(std::vector<int>(dlg.m_grid->m_nState, dlg.m_grid->m_nState + 16), c.states);
  }
}

// A solved cell under the pointer gets a red frame and a red number on the
// screen; the back buffer stays as it was and the mark goes when the pointer
// moves on.
TEST_F(TrainingGrid, HoverMarksSolvedCellsOnTheScreenOnly) {
  CProblemSelectDlg dlg(frame_, boxes_, pictures_.Install());
  Prepare(dlg, {2, 0, 1, 2});
  // Filled by the first step, since there is no back buffer before the first paint. The helpers
  // refer to it and must not run earlier.
  std::vector<std::uint32_t> before;
  const auto marked = [&](int cell) {
    SCOPED_TRACE(cell);
    const wxImage screen = Screen(*dlg.m_grid);
    ASSERT_TRUE(screen.IsOk());
    const wxPoint o = CellOrigin(cell);
    // The middle of all four sides plus two opposite corners, each exactly pure red, unlike the
    // looser test used for the number.
    for (const wxPoint p : {o + wxPoint(40, 0), o + wxPoint(0, 40), o + wxPoint(40, kCell - 1), o + wxPoint(kCell - 1, 40),
                            o, o + wxPoint(kCell - 1, kCell - 1)})
      EXPECT_EQ(Rgb(screen, p.x, p.y), 0xFF0000u) << p.x << "," << p.y;
    int redNumber = 0, changedBelow = 0;
    for (int y = o.y + 1; y < o.y + kCell - 1; ++y)
      for (int x = o.x + 1; x < o.x + kCell - 1; ++x) {
        const std::uint32_t c = Rgb(screen, x, y);
        // The picture has reds of its own, so in the top 30 rows a pixel counts only if it also
        // differs from the picture. Below that no pixel may differ at all.
        if (y < o.y + kCell / 3) redNumber += IsRed(c) && c != Pattern24(x, y);
        else changedBelow += c != Pattern24(x, y);
      }
    EXPECT_GT(redNumber, 10);
    EXPECT_EQ(changedBelow, 0);
    // The mark is drawn on the window alone. If it got into the back buffer, later repaints would
    // bring it back after the pointer has left.
    EXPECT_EQ(BackBuffer(*dlg.m_grid), before);
  };
  // Compares the whole screen with the first back buffer, so a remnant of the mark in any cell is
  // found.
  const auto unmarked = [&] {
    const wxImage screen = Screen(*dlg.m_grid);
    ASSERT_TRUE(screen.IsOk());
    int differ = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) differ += Rgb(screen, x, y) != before[static_cast<std::size_t>(y * kSide + x)];
    EXPECT_EQ(differ, 0);
  };
  // Moves the pointer by a sent event and checks which cell is marked; -1 stands for none, which
  // is also expected over cells that are not solved.
  const auto hover = [&](wxPoint p, int want) {
    Mouse(dlg, wxEVT_MOTION, p);
    EXPECT_EQ(dlg.m_grid->m_nHoverItem, want) << p.x << "," << p.y;
  };
  Steps steps(dlg, Painted(dlg, {[&] {
                                   before = BackBuffer(*dlg.m_grid);
                                   EXPECT_EQ(dlg.m_grid->m_nHoverItem, -1);
                                   hover(CellCentre(0), 0);
                                   marked(0);
                                   Picture(dlg.GetScreenRect(), "problem_select_hover");
                                   // Column 89 is the last one of cell 0, so the mark has to stay
                                   // where it is.
                                   hover(CellOrigin(0) + wxPoint(kCell - 1, 3), 0);
                                   hover(CellCentre(1), -1);  // untried
                                   unmarked();
                                   hover(CellCentre(3), 3);
                                   hover(CellCentre(2), -1);  // failed
                                   unmarked();
                                   hover(CellCentre(3), 3);
                                   marked(3);
                                   // Onto the dialog above the grid.
                                   Send(&dlg, wxEVT_MOTION, dlg.ScreenToClient(dlg.m_grid->ClientToScreen(wxPoint(300, -10))));
                                   EXPECT_EQ(dlg.m_grid->m_nHoverItem, -1);
                                   unmarked();
                                   hover(CellCentre(0), 0);
                                   // The pointer can leave the grid without another motion event
                                   // inside it, so the leave event has to clear the mark as well.
                                   Send(dlg.m_grid, wxEVT_LEAVE_WINDOW, wxPoint(-1, 5));
                                   EXPECT_EQ(dlg.m_grid->m_nHoverItem, -1);
                                   unmarked();
                                 },
                                 [&] { Press(dlg, wxID_CANCEL); }}));
  EXPECT_EQ(dlg.DoModal(), 2);
}

// The real pointer: moves, presses and releases reach the grid through the
// X server, and a release outside the dialog comes back by the capture.
TEST_F(TrainingGrid, RealPointerHoversPressesAndReleasesThroughTheCapture) {
  CProblemSelectDlg dlg(frame_, boxes_, pictures_.Install());
  Prepare(dlg, {0, 0, 0, 2});
  // Input made this way travels through the X server and arrives later, so each following step
  // waits for a state in the dialog before it acts.
  wxUIActionSimulator sim;
  // Worked out when a step runs, not now, because the grid has its final place on the screen only
  // once the dialog is shown.
  const auto at = [&](int cell) { return dlg.m_grid->ClientToScreen(CellCentre(cell)); };
  int pressedCell = -1;
  Steps steps(dlg,
              Painted(dlg, {[&] {
                              // Brings the dialog to the front, since the server delivers pointer
                              // events to whatever window is on top at that place.
                              dlg.Raise();
                              sim.MouseMove(at(3));
                            },
                            Step([&] { return dlg.m_grid->m_nHoverItem == 3; }, [&] { sim.MouseDown(); }),
                            Step([&] { return dlg.m_grid->m_bPressed == 1; },
                                 [&] {
                                   // Stored during the press and compared after DoModal; row 0 and
                                   // column 3 give cell 3.
                                   pressedCell = dlg.m_grid->m_nPressedRow * 4 + dlg.m_grid->m_nPressedColumn;
                                   // A point on the main window near its corner. That the hover
                                   // mark then drops to -1 shows that the motion still arrived,
                                   // which it can do only through the capture.
                                   sim.MouseMove(frame_->GetScreenRect().GetTopLeft() + wxPoint(5, 5));
                                 }),
                            Step([&] { return dlg.m_grid->m_nHoverItem == -1; }, [&] { sim.MouseUp(); }),
                            Step([&] { return dlg.m_bCaptured == 0; },
                                 [&] {
                                   EXPECT_EQ(dlg.m_grid->m_bPressed, 0);
                                   // The release far outside must not choose the pressed cell,
                                   // even though that cell is solved.
                                   EXPECT_EQ(dlg.m_grid->m_nChosenItem, -1);
                                   sim.MouseMove(at(2));
                                 }),
                            [&] { sim.MouseClick(); },
                            Step([&] { return false; }, [&] { Press(dlg, wxID_CANCEL); })}));  // only when still open
  // The script's last step has a condition that is never true and would cancel with 2, so 1 means
  // that the real click on cell 2 ended the dialog.
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(pressedCell, 3);
  EXPECT_EQ(dlg.m_grid->m_nChosenItem, 2);
}

TEST_F(TrainingGrid, ResetAsksOnlyWhenSomethingIsSetAndClearsOnYes) {
  struct Case {
    std::vector<int> states;
    int answer;  // 0: no question expected
  };
  // The first case has 17 states with the only set one in slot 16. With a count of 16 it must not
  // lead to a question.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 0},  // only past the count
      {{2, 1, 0, 2}, platform::IDNO},
      {{2, 1, 0, 2}, platform::IDYES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedMessageBoxService boxes;
    // An answer is queued only where a question is expected; the list of recorded boxes below
    // shows whether one really came.
    if (c.answer != 0) boxes.Answer(c.answer);
    CProblemSelectDlg dlg(frame_, boxes, pictures_.Install());
    Prepare(dlg, c.states);
    const bool cleared = c.answer == platform::IDYES;
    Steps steps(dlg, Painted(dlg, {[&] {
                                     // Taken inside the step, after the first paint, so that the
                                     // refused reset can be checked for having drawn nothing
                                     // different.
                                     const std::vector<std::uint32_t> before = BackBuffer(*dlg.m_grid);
                                     Press(dlg, CProblemSelectDlg::IDC_RESET);
                                     EXPECT_TRUE(dlg.IsModal());
                                     EXPECT_EQ(dlg.m_bResetDone, cleared ? 1 : 0);
                                     EXPECT_EQ(FromWx(Child<wxStaticText>(dlg, CProblemSelectDlg::IDC_SCORE)->GetLabel()),
                                               cleared ? "0 問中 0 問正解" : "3 問中 1 問正解");
                                     const DibSurface& s = *dlg.m_grid->m_pSurface;
                                     if (!cleared) {
                                       EXPECT_EQ(BackBuffer(*dlg.m_grid), before);
                                       // Leaves this step alone; the next one still closes the
                                       // dialog.
                                       return;
                                     }
                                     // Every button is back, none with a cross.
                                     for (int cell = 0; cell < 16; ++cell) {
                                       ExpectFrame(s, cell, false);
                                       EXPECT_EQ(CountIn(s, cell, 1, kCell - 1, IsRed), 0) << cell;
                                     }
                                     // Cell 3 was solved and showed the picture. Button grey at
                                     // this point proves that the reset reached the window and not
                                     // just the back buffer.
                                     EXPECT_EQ(Screen(*dlg.m_grid).GetRed(CellOrigin(3).x + 3, 3), 0xC0);
                                     Picture(dlg.GetScreenRect(), "problem_select_after_reset");
                                   },
                                   [&] { Press(dlg, wxID_CANCEL); }}));
    EXPECT_EQ(dlg.DoModal(), 2);
    std::vector<int> want = c.states;
    // Pads the shorter lists with zeros to 17 entries, so that the slot behind the last cell is
    // compared too and a reset running too far or a stray write is noticed.
    want.resize(17);
    if (cleared) std::fill(want.begin(), want.begin() + 16, 0);
    EXPECT_EQ(std::vector<int>(dlg.m_grid->m_nState, dlg.m_grid->m_nState + 17), want);
    std::vector<ScriptedMessageBoxService::Box> asked;
    if (c.answer != 0) asked.push_back({kResetQuestion, platform::MB_YESNO | kExclamation});
    EXPECT_EQ(boxes.Boxes(), asked);
  }
}

// Enter ends the dialog with 1 and nothing chosen; the quit button, Escape
// and the close box with 2.
TEST_F(TrainingGrid, EnterAnswers1WithNothingChosenTheWaysOut2) {
  // Each entry has to end the dialog by itself; unlike in the other tests no cancel step follows.
  const std::pair<std::function<void(CProblemSelectDlg&)>, int> ends[] = {
      {[](CProblemSelectDlg& d) { Key(&d, WXK_RETURN); }, 1},
      {[](CProblemSelectDlg& d) { Key(&d, WXK_NUMPAD_ENTER); }, 1},
      {[](CProblemSelectDlg& d) { Press(d, wxID_CANCEL); }, 2},
      {[](CProblemSelectDlg& d) { Key(&d, WXK_ESCAPE); }, 2},
      {[](CProblemSelectDlg& d) { Close(d); }, 2},
  };
  for (const auto& [end, answer] : ends) {
    CProblemSelectDlg dlg(frame_, boxes_, pictures_.Install());
    Prepare(dlg, {2, 1});
    Steps steps(dlg, Painted(dlg, {[&] { end(dlg); }}));
    // An answer of 1 alone does not mean that a problem was picked: after Enter the chosen item is
    // still -1, so callers have to look at it.
    EXPECT_EQ(dlg.DoModal(), answer);
    EXPECT_EQ(dlg.m_grid->m_nChosenItem, -1);
    EXPECT_EQ(dlg.m_bResetDone, 0);
  }
}

// ---- the level dialogs ----

using DojoLevels = MainFrameTest;

// Takes the common base class, so the same three ways out serve both level dialogs.
const std::function<void(wxDialog&)> kCancels[] = {
    [](wxDialog& d) { Press(d, wxID_CANCEL); },
    [](wxDialog& d) { Key(&d, WXK_ESCAPE); },
    [](wxDialog& d) { Close(d); },
};

// The checked one among the radio buttons of those ids, -1 for none.
int Checked(wxWindow& dialog, const std::vector<int>& ids) {
  // Returns the position in the list, which is the level number, and not the control's id.
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (Child<wxRadioButton>(dialog, ids[i])->GetValue()) return static_cast<int>(i);
  return -1;
}

void ExpectLabels(wxWindow& dialog, const std::vector<std::pair<int, std::string>>& labels) {
  for (const auto& [id, text] : labels) {
    wxWindow* control = dialog.FindWindow(id);
    ASSERT_NE(control, nullptr) << id;
    EXPECT_EQ(FromWx(control->GetLabel()), text) << id;
    // A control narrower than its best size would cut off its text.
    EXPECT_GE(control->GetSize().x, control->GetBestSize().x) << id;
  }
}

// The level the caller passed comes back untouched, a clicked one comes
// back as chosen, and every way out answers 2 without touching it.
template <typename Dialog>
void RunLevels(const std::function<Dialog*()>& make, const std::vector<int>& ids) {
  // Tries every passed level with every click. Three levels give 5 passed values times 4 clicks
  // plus 5 times 3 ways out, 35 dialogs in all.
  const int levels = static_cast<int>(ids.size());
  // Starts at -1, for no level, and ends one past the last, a value without a radio button.
  // Neither may check a button, and both must come back unchanged after OK.
  for (int passed = -1; passed <= levels; ++passed) {
    SCOPED_TRACE("passed " + std::to_string(passed));
    for (int clicked = -1; clicked < levels; ++clicked) {
      SCOPED_TRACE("clicked " + std::to_string(clicked));
      // Takes ownership of the new dialog. The script is declared later and so is destroyed first,
      // while the dialog it refers to still exists.
      std::unique_ptr<Dialog> dlg(make());
      dlg->m_nLevel = passed;
      // A value that the lookup cannot return, so the check below fails if the step never ran.
      int shown = -2;
      Steps steps(*dlg, {[&] {
                            shown = Checked(*dlg, ids);
                            if (clicked >= 0) Select(Child<wxRadioButton>(*dlg, ids[static_cast<std::size_t>(clicked)]));
                          },
                          [&] { Press(*dlg, wxID_OK); }});
      EXPECT_EQ(dlg->DoModal(), 1);
      EXPECT_EQ(shown, passed < levels ? passed : -1);
      EXPECT_EQ(dlg->m_nLevel, clicked >= 0 ? clicked : passed);
    }
    for (const auto& end : kCancels) {
      std::unique_ptr<Dialog> dlg(make());
      dlg->m_nLevel = passed;
      Steps steps(*dlg, {[&] {
                            // Selects the last level before leaving, so that a dialog that stored
                            // its selection on cancel would be caught for every passed value but
                            // that last level itself.
                            Select(Child<wxRadioButton>(*dlg, ids.back()));
                            end(*dlg);
                          }});
      EXPECT_EQ(dlg->DoModal(), 2);
      EXPECT_EQ(dlg->m_nLevel, passed);
    }
  }
}

TEST_F(DojoLevels, TsumeDojoShowsItsLevelsAndAnswersTheChosenOne) {
  {
    // The block destroys this dialog before the level runs make their own on the same main window.
    CTsumeDojoDlg dlg(frame_);
    // A new dialog starts with no level, which the caller may replace before showing it.
    EXPECT_EQ(dlg.m_nLevel, -1);
    EXPECT_EQ(FromWx(dlg.GetTitle()), "詰将棋道場");
    ExpectLabels(dlg, {{CTsumeDojoDlg::IDC_LEVEL0, "初級（３～５手詰）"},
                       {CTsumeDojoDlg::IDC_LEVEL1, "中級（７～９手詰）"},
                       {CTsumeDojoDlg::IDC_LEVEL2, "上級（１１～１７手詰）"},
                       {wxID_OK, "対戦開始"},
                       {wxID_CANCEL, "ｷｬﾝｾﾙ"}});
    ExpectInsideWithoutOverlaps(dlg, true);
    Steps steps(dlg, {[&] {
                        const wxRect d = dlg.GetScreenRect(), m = frame_->GetScreenRect();
                        EXPECT_NEAR(d.x + d.width / 2, m.x + m.width / 2, 1);
                        EXPECT_NEAR(d.y + d.height / 2, m.y + m.height / 2, 1);
                        Picture(dlg.GetScreenRect(), "tsume_dojo");
                      },
                      [&] { Press(dlg, wxID_CANCEL); }});
    EXPECT_EQ(dlg.DoModal(), 2);
  }
  RunLevels<CTsumeDojoDlg>([this] { return new CTsumeDojoDlg(frame_); },
                           {CTsumeDojoDlg::IDC_LEVEL0, CTsumeDojoDlg::IDC_LEVEL1, CTsumeDojoDlg::IDC_LEVEL2});
}

TEST_F(DojoLevels, DaidoDojoShowsItsLevelsAndMoneyAndAnswersTheChosenOne) {
  ScriptedMessageBoxService boxes;
  {
    CDaidoDojoDlg dlg(frame_, boxes);
    EXPECT_EQ(dlg.m_nLevel, -1);
    EXPECT_EQ(dlg.m_strMoney, "");
    // Set after the constructor and before DoModal; the label check at the end proves that the
    // text still reaches the window.
    dlg.m_strMoney = "10000 Ｇ";
    EXPECT_EQ(FromWx(dlg.GetTitle()), "大道棋道場");
    ExpectLabels(dlg, {{CDaidoDojoDlg::IDC_LEVEL0, "初級　（懸賞金：１０００Ｇ）"},
                       {CDaidoDojoDlg::IDC_LEVEL1, "上級　（懸賞金：２０００Ｇ）"},
                       {CDaidoDojoDlg::IDC_RESET, "リセット"},
                       {wxID_OK, "対戦開始"},
                       {wxID_CANCEL, "ｷｬﾝｾﾙ"}});
    // Declared outside the step so that the texts collected while the dialog is open can be
    // compared after it has closed.
    std::vector<std::string> labels;
    Steps steps(dlg, {[&] {
                        labels = Labels(dlg);
                        ExpectInsideWithoutOverlaps(dlg, true);
                        Picture(dlg.GetScreenRect(), "daido_dojo");
                      },
                      [&] { Press(dlg, wxID_CANCEL); }});
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_EQ(labels, (std::vector<std::string>{"所持金：", "10000 Ｇ"}));
  }
  RunLevels<CDaidoDojoDlg>([&] { return new CDaidoDojoDlg(frame_, boxes); },
                           {CDaidoDojoDlg::IDC_LEVEL0, CDaidoDojoDlg::IDC_LEVEL1});
  // Neither choosing a level nor leaving asks anything; the service is shared by all these
  // dialogs, so one check covers them.
  EXPECT_TRUE(boxes.Boxes().empty());
}

// The reset asks first: yes answers 6, no leaves the dialog open.
TEST_F(DojoLevels, DaidoResetAnswers6OnlyAfterYes) {
  ScriptedMessageBoxService boxes;
  // The answers are used up in the order they are queued: the first reset is declined, the second
  // confirmed.
  boxes.Answer(platform::IDNO);
  boxes.Answer(platform::IDYES);
  CDaidoDojoDlg dlg(frame_, boxes);
  // A level is set beforehand to show that the reset answers 6 without changing it.
  dlg.m_nLevel = 1;
  bool open = false;
  Steps steps(dlg, {[&] { Press(dlg, CDaidoDojoDlg::IDC_RESET); },
                    [&] {
                      // True only if the declined question left the dialog open, and without that
                      // the second press would have no dialog to act on.
                      open = dlg.IsModal();
                      Press(dlg, CDaidoDojoDlg::IDC_RESET);
                    }});
  EXPECT_EQ(dlg.DoModal(), 6);
  EXPECT_TRUE(open);
  EXPECT_EQ(dlg.m_nLevel, 1);
  const ScriptedMessageBoxService::Box asked{kDaidoResetQuestion, platform::MB_YESNO | kExclamation};
  // Two identical entries: the question is asked anew on each press, whatever the answer was
  // before.
  EXPECT_EQ(boxes.Boxes(), (std::vector<ScriptedMessageBoxService::Box>{asked, asked}));
}

}  // namespace
}  // namespace kvs::ui
