// The picture control in a real frame under an X server (Xvfb when no
// display is set): it paints, renders once, and its back buffer has the
// client size at each screen depth.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include "dialogs/dialog_test_util.h"
#include "platform/gui/screen.h"
#include "ui/picture_static.h"

namespace kvs::ui {
namespace {

using wintest::DestroyAndWait;
using wintest::Pump;
using wintest::PumpUntil;
using wintest::Settle;

// Stands in for a real dialog picture: it counts its renders in drawn, so a test can tell a fresh
// render from a repaint, and sets loaded only when the bitmap file was found.
class CountingPicture : public PictureStatic {
 public:
  CountingPicture(wxWindow* parent, const wxSize& size) : PictureStatic(parent, wxID_ANY, wxPoint(0, 0), size) {}
  void DrawItem() override {
    ++drawn;
    DibSurface menu(m_pSurface->BitsPerPixel());
    if (menu.Load(std::string(KVS_DATA_ROOT) + "/bitmaps/bpp" + (m_nScreenBits == 8 ? "08" : "24") + "/mm00q3.bmp")) {
      // Only an 8-bit surface needs its colours reconciled. Entries 11 to 245 are marked and
      // merged, which is 245 - 11 + 1 = 235 entries, matching the count passed below. The merges
      // come before the copy, so the table is settled when pixels move.
      if (m_pSurface->BitsPerPixel() == 8) {
        for (int i = 11; i <= 245; ++i) m_colourTable[i].reserved = 1;
        menu.MergePalette(m_colourTable, 11, 235, 0);
        m_pSurface->MergePalette(m_colourTable, 0, 0, 0);
      }
      m_pSurface->Copy(0, 0, m_nWidth, m_nHeight, menu, 0, 0);
      loaded = true;
    } else {
      // A missing bitmap still gives a painted control, but loaded stays false and the test
      // reports it.
      m_pSurface->Fill(0, 0, m_nWidth, m_nHeight, m_pSurface->Encode(0x204060));
    }
    // The box hangs from the bottom edge: at 480 x 360 it is (10, 338) to (470, 356), 18 pixels
    // high.
    TextRect box{10, m_nHeight - 22, m_nWidth - 10, m_nHeight - 4};
    DrawTextFitted(*m_pSurface, &box, true, "ピクチャ", nullptr, false, DT_RIGHT, 1, 0xFFFFFF);
  }
  int drawn = 0;
  bool loaded = false;
};

TEST(PictureStatic, PaintsOnceRenderedAtTheClientSize) {
  for (int depth : {24, 8}) {
    SCOPED_TRACE(depth);
    // The depth is forced before the frame and control are created, so both live entirely under
    // it.
    platform::gui::ForceScreenDepth(depth);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "picture", wxPoint(0, 0), wxSize(520, 420));
    frame->SetClientSize(480, 360);
    auto* picture = new CountingPicture(frame, wxSize(480, 360));
    EXPECT_TRUE(picture->IsPaletteDisplay());
    frame->Show();
    // Mapped and painted once; then repaints must not render again.
    ASSERT_TRUE(PumpUntil([&] { return picture->drawn > 0; }));
    ASSERT_TRUE(Settle(*frame));
    // Refresh invalidates the window and Update paints it at once, so these are three separate
    // repaints. The count must still be 1 afterwards.
    for (int i = 0; i < 3; ++i) {
      picture->Refresh();
      picture->Update();
      ASSERT_TRUE(Settle(*frame));
    }
    EXPECT_EQ(picture->drawn, 1);
    ASSERT_NE(picture->m_pSurface, nullptr);
    const wxSize client = picture->GetClientSize();
    EXPECT_EQ(picture->m_pSurface->Width(), client.GetWidth());
    EXPECT_EQ(picture->m_pSurface->Height(), client.GetHeight());
    EXPECT_EQ(picture->m_pSurface->BitsPerPixel(), depth);
    EXPECT_TRUE(picture->loaded);
    EXPECT_FALSE(picture->m_pSurface->OwnsBits());
    if (depth == 8) {
      ASSERT_NE(picture->m_pPalette, nullptr);
      // Entry 255 lies outside the merged range 11 to 245, so it has to remain white.
      EXPECT_EQ(picture->m_pSurface->Colours()[255], (RgbQuad{255, 255, 255, 0}));
      EXPECT_TRUE(picture->OnQueryNewPalette());
    }
    if (const char* hold = std::getenv("KVS_UI_HOLD_MS")) Pump(std::atoi(hold));
    // The frame owns the picture as its child window, so neither pointer may be used after this.
    ASSERT_TRUE(DestroyAndWait(frame));
  }
  platform::gui::ForceScreenDepth(0);
}

TEST(DibSurfaceDevice, DrawPartPutsTheClippedAreaInPlace) {
  // The device path against the surface's own colours: an area reaching
  // past the top-left corner lands shifted by the part that was cut.
  for (int depth : {8, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    DibSurface s(depth);
    s.Create(40, 30);
    if (depth == 8)
      for (int i = 0; i < 256; ++i)
        s.Colours()[i] = RgbQuad{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i), 0};
    // Above 8 bits, x goes into red and y into green. The largest values are 39 * 6 = 234 and 29 *
    // 8 = 232, so no channel carries into the next.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        s.Fill(x, y, 1, 1, depth == 8 ? static_cast<std::uint32_t>(x * 6 + y) : s.Encode(static_cast<std::uint32_t>(x * 0x060000 + y * 0x000800 + 0x40)));
    wxBitmap target(60, 50, 24);
    wxMemoryDC dc(target);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    // Columns -4 to 15 lose 4, leaving 16 placed at 10 + 4 = 14. Rows -3 to 56 lose 3 at the top
    // and 27 below, leaving 30 at 10 + 3 = 13.
    EXPECT_TRUE(s.DrawPart(dc, 10, 10, -4, -3, 20, 60));  // cut to (0, 0) 16 x 30 at (14, 13)
    // Source column 40 is one past the last, so nothing remains to draw and the call reports
    // false.
    EXPECT_FALSE(s.DrawPart(dc, 0, 0, 40, 0, 5, 5));
    // The bitmap is released from the DC before its pixels are read back.
    dc.SelectObject(wxNullBitmap);
    const wxImage image = target.ConvertToImage();
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 60; ++x) {
        const bool inside = x >= 14 && x < 30 && y >= 13 && y < 43;
        // Pixels outside the area must keep the cleared black, which catches drawing that spills
        // over.
        const std::uint32_t want = inside ? s.PixelColour(x - 14, y - 13) : 0;
        const std::uint32_t got = static_cast<std::uint32_t>(image.GetRed(x, y) << 16 | image.GetGreen(x, y) << 8 | image.GetBlue(x, y));
        // Channels are compared separately with a slack of 7, the most that three lost low bits
        // can change: 0xE8 passes against 0xEF.
        for (int shift : {0, 8, 16})
          ASSERT_LE(std::abs(static_cast<int>((got >> shift) & 255) - static_cast<int>((want >> shift) & 255)), 7)
              << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace kvs::ui
