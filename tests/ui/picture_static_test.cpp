// The picture control in a real frame under an X server (Xvfb when no
// display is set): it paints, renders once, and its back buffer has the
// client size at each screen depth.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include "platform/gui/screen.h"
#include "ui/picture_static.h"

namespace kvs::ui {
namespace {

class CountingPicture : public PictureStatic {
 public:
  CountingPicture(wxWindow* parent, const wxSize& size) : PictureStatic(parent, wxID_ANY, wxPoint(0, 0), size) {}
  void DrawItem() override {
    ++drawn;
    DibSurface menu(m_pSurface->BitsPerPixel());
    if (menu.Load(std::string(KVS_DATA_ROOT) + "/bitmaps/bpp" + (m_nScreenBits == 8 ? "08" : "24") + "/mm00q3.bmp")) {
      if (m_pSurface->BitsPerPixel() == 8) {
        for (int i = 11; i <= 245; ++i) m_colourTable[i].reserved = 1;
        menu.MergePalette(m_colourTable, 11, 235, 0);
        m_pSurface->MergePalette(m_colourTable, 0, 0, 0);
      }
      m_pSurface->Copy(0, 0, m_nWidth, m_nHeight, menu, 0, 0);
      loaded = true;
    } else {
      m_pSurface->Fill(0, 0, m_nWidth, m_nHeight, m_pSurface->Encode(0x204060));
    }
    TextRect box{10, m_nHeight - 22, m_nWidth - 10, m_nHeight - 4};
    DrawTextFitted(*m_pSurface, &box, true, "ピクチャ", nullptr, false, DT_RIGHT, 1, 0xFFFFFF);
  }
  int drawn = 0;
  bool loaded = false;
};

void Pump(int ms) {
  wxStopWatch watch;
  while (watch.Time() < ms) {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
}

TEST(PictureStatic, PaintsOnceRenderedAtTheClientSize) {
  for (int depth : {24, 8}) {
    SCOPED_TRACE(depth);
    platform::gui::ForceScreenDepth(depth);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "picture", wxPoint(0, 0), wxSize(520, 420));
    frame->SetClientSize(480, 360);
    auto* picture = new CountingPicture(frame, wxSize(480, 360));
    EXPECT_TRUE(picture->IsPaletteDisplay());
    frame->Show();
    Pump(300);
    for (int i = 0; i < 3; ++i) {
      picture->Refresh();
      picture->Update();
      Pump(50);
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
      EXPECT_EQ(picture->m_pSurface->Colours()[255], (RgbQuad{255, 255, 255, 0}));
      EXPECT_TRUE(picture->OnQueryNewPalette());
    }
    if (const char* hold = std::getenv("KVS_UI_HOLD_MS")) Pump(std::atoi(hold));
    frame->Destroy();
    Pump(50);
  }
  platform::gui::ForceScreenDepth(0);
}

}  // namespace
}  // namespace kvs::ui

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  const char* display = std::getenv("DISPLAY");
  if (!listing && (display == nullptr || *display == '\0') && std::getenv("KVS_UNDER_XVFB") == nullptr) {
    // No X server: run again under a private Xvfb.
    setenv("KVS_UNDER_XVFB", "1", 1);
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), argv[0]};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "cannot start the toolkit\n");
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  wxEntryCleanup();
  return result;
}
