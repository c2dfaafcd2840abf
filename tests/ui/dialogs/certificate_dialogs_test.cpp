// The certification lobby, its score table, the certificate and the list of
// certificates under an X server (Xvfb when no display is set). The
// certificate pictures are written into a folder of their own; the list's
// icons are the ones the data tool drew.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/uiaction.h>

#include "tests/ui/same_picture.h"
#include "dialog_test_util.h"
#include "platform/gui/screen.h"
#include "platform/messages/modal_run.h"
#include "ui/bmp_write.h"
#include "ui/dialogs/certificate_dlg.h"
#include "ui/dialogs/nintei_dlg.h"

namespace kvs::ui {
namespace {

using namespace wintest;
namespace fs = std::filesystem;

constexpr char kRestartPrompt[] = "全問題をやりなおすことになります。よろしいですか？";
constexpr char kNoPicture[] =
    "賞状画像を読み込めません。bitmaps フォルダ以下か、設定ファイルが壊れている可能性があります。";

// Being shown is not enough: while another modal dialog runs on top, this one is still shown but
// is not the innermost run.
bool StillOpen(wxDialog& dialog) { return dialog.IsShown() && platform::InnermostModalRun() == &dialog; }

// The last step: a run that should have ended already is cancelled, so
// that the test fails instead of hanging.
std::function<void()> EndLeftOpen(wxDialog& dialog) {
  // Holds the dialog by reference, so the dialog has to outlive the steps. The Escape makes the
  // run answer 2, which differs from the answer wanted where a click or a button should have ended
  // it.
  return [&dialog] {
    if (StillOpen(dialog)) Key(&dialog, WXK_ESCAPE);
  };
}

// Hands the event straight to the window's handler and returns when it has been dealt with, so the
// result can be checked on the next line. The position is in the window's own coordinates, and the
// real pointer does not move.
void Mouse(wxWindow* window, wxEventType type, const wxPoint& at) {
  wxMouseEvent event(type);
  event.SetPosition(at);
  event.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(event);
}
wxPoint Middle(wxWindow* window) { return wxPoint(window->GetSize().x / 2, window->GetSize().y / 2); }

// ---------------------------------------------------------------------------
// Certificate pictures: a paper colour, a frame and a seal, each picture in
// colours of its own; 24-bit and 8-bit files.

constexpr int kW = 260, kH = 172;
// Colours are written 0xRRGGBB; the index is the picture's number, 0 to 2.
constexpr std::uint32_t kPaper[3] = {0xF8F0DC, 0xEEF4E8, 0xF4E8EA};
constexpr std::uint32_t kFrame[3] = {0xB08830, 0x2E7D4F, 0x6A2C7C};
constexpr std::uint32_t kSeal = 0xA01818;

// The frame is tested first, then the seal, and paper is what remains. With a frame 6 pixels wide
// and a seal of 18 by 18 at (216, 140), the point (2, 2) is frame, (225, 150) seal and (100, 100)
// paper.
std::uint32_t FixtureColour(int picture, int x, int y) {
  if (x < 6 || y < 6 || x >= kW - 6 || y >= kH - 6) return kFrame[picture];
  if (x >= 216 && x < 234 && y >= 140 && y < 158) return kSeal;
  return kPaper[picture];
}

// Draws the picture that FixtureColour describes pixel by pixel; the two must be changed together.
void WritePicture(const std::string& file, int picture, int depth) {
  DibSurface s(depth);
  ASSERT_TRUE(s.Create(kW, kH));
  if (depth == 8) {
    // The table gets its three colours before the fills below ask Encode for them. The bytes go in
    // as blue, green, red, so the seal 0xA01818 is stored as 0x18, 0x18, 0xA0.
    const std::uint32_t colours[3] = {kPaper[picture], kFrame[picture], kSeal};
    for (int i = 0; i < 3; ++i)
      s.Colours()[static_cast<std::size_t>(i)] = RgbQuad{static_cast<std::uint8_t>(colours[i]),
                                                         static_cast<std::uint8_t>(colours[i] >> 8),
                                                         static_cast<std::uint8_t>(colours[i] >> 16), 0};
  }
  // The areas FixtureColour tells.
  s.Fill(0, 0, kW, kH, s.Encode(kFrame[picture]));
  // The order matters: the frame colour has covered everything, the paper leaves a border of 6
  // pixels, and the seal goes on top of the paper.
  s.Fill(6, 6, kW - 12, kH - 12, s.Encode(kPaper[picture]));
  s.Fill(216, 140, 18, 18, s.Encode(kSeal));
  // The temporary folder starts empty, so the folders for the depth have to be made before the
  // file can be saved.
  fs::create_directories(fs::path(file).parent_path());
  ASSERT_TRUE(SaveBmp(s, file));
}

// An install folder holding the pictures at the depths asked for.
struct PictureFolder {
  PictureFolder(bool with24, bool with8) {
    // mkdtemp writes the name it chose over the X's, so this has to be an array of its own and not
    // a pointer to a literal.
    char pattern[] = "/tmp/kvs-certificates-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    for (int p = 0; p < 3; ++p) {
      const std::string name = "/ct0" + std::to_string(p) + ".bmp";
      if (with24) WritePicture(root + "/bitmaps/bpp24" + name, p, 24);
      if (with8) WritePicture(root + "/bitmaps/bpp08" + name, p, 8);
    }
  }
  ~PictureFolder() {
    // With an error code remove_all reports a failure there instead of throwing, which a
    // destructor must not do.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string root;
};

// What the certificate shows in a rectangle: `text` drawn over the bare
// picture as the certificate draws it there.
std::unique_ptr<DibSurface> Expected(const DibSurface& picture, const ColourTable& table, TextRect rect,
                                     const std::string& text, bool bold, const char* face, unsigned format,
                                     std::uint32_t colour) {
  // Same depth and same table as the surface under test, so equal drawing gives equal colours at 8
  // bits too. The rectangle is a copy because DrawTextFitted gets its address.
  auto out = std::make_unique<DibSurface>(picture.BitsPerPixel());
  EXPECT_TRUE(out->Create(picture.Width(), picture.Height()));
  out->Colours() = table;
  out->Copy(0, 0, picture.Width(), picture.Height(), picture, 0, 0);
  DrawTextFitted(*out, &rect, bold, text.c_str(), face, false, format, 1, colour);
  return out;
}

// The pixels of the rectangle whose colours differ between a and b.
int Differing(const DibSurface& a, const DibSurface& b, int left, int top, int right, int bottom) {
  // The right and bottom edges are not included. Colours are compared, not pixel values, so two
  // table entries of the same colour count as equal.
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += a.PixelColour(x, y) != b.PixelColour(x, y);
  return n;
}

std::string Today() {
  // localtime_r counts years from 1900 and months from 0, whereas CertificateDateText takes the
  // calendar's numbers.
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return CertificateDateText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// The X server's pixels of a screen area, read by ImageMagick's import.
wxImage Screen(const wxRect& area) {
  // The process number keeps test programs running at the same time from overwriting each other's
  // capture.
  const std::string file = "/tmp/kvs-certificate-screen-" + std::to_string(getpid()) + ".png";
  Capture(area, file);
  // A handler is added once and then belongs to wxImage, so the lookup comes first.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  // Keeps a failed load from raising a log message. The caller learns of the failure from IsOk on
  // the returned image.
  wxLogNull quiet;
  image.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
  std::remove(file.c_str());
  return image;
}

// The screen shows exactly what the surface holds.
bool ScreenShows(const wxRect& area, const DibSurface& surface) {
  // A failed capture or another size counts as not shown yet rather than as an error, so the
  // function can be polled until the window has been painted.
  const wxImage image = Screen(area);
  if (!image.IsOk() || image.GetWidth() != surface.Width() || image.GetHeight() != surface.Height()) return false;
  for (int y = 0; y < surface.Height(); ++y)
    for (int x = 0; x < surface.Width(); ++x) {
      const std::uint32_t c = surface.PixelColour(x, y);
      if (image.GetRed(x, y) != ((c >> 16) & 255) || image.GetGreen(x, y) != ((c >> 8) & 255) ||
          image.GetBlue(x, y) != (c & 255))
        return false;
    }
  return true;
}

// Fixes the screen depth at 24 before the main window is made and sets it back to 0 after that
// window is gone. Tests that need 8 bits force the depth again themselves.
class Certificates : public MainFrameTest {
 protected:
  void SetUp() override {
    platform::gui::ForceScreenDepth(24);
    MainFrameTest::SetUp();
  }
  void TearDown() override {
    MainFrameTest::TearDown();
    platform::gui::ForceScreenDepth(0);
  }
  // Answers message boxes from a script and records them, so that no real box can stop a test.
  platform::ScriptedMessageBoxService boxes_;
};

// ---------------------------------------------------------------------------
// Codes and dates

TEST(CertificateText, TheCodeNamesTheCertificateAndTheAwardDay) {
  // The second number, read back: the day of the year and the year's last
  // digit, as the C library counts them.
  const struct {
    int year, month, day;
  } dates[] = {{2026, 12, 17}, {2024, 2, 29}, {2024, 12, 31}, {2023, 1, 1}, {2019, 3, 5}, {2000, 3, 1}};
  // 2024-02-29 and 2024-12-31 are days 60 and 366 of a leap year, and 2000-03-01 covers the
  // century year that is a leap year.
  for (const auto& d : dates) {
    struct tm when {};
    when.tm_year = d.year - 1900;
    when.tm_mon = d.month - 1;
    when.tm_mday = d.day;
    // mktime fills in tm_yday. Noon keeps a clock change from moving the time into a neighbouring
    // day.
    when.tm_hour = 12;
    ASSERT_NE(mktime(&when), static_cast<time_t>(-1));
    for (int n = 0; n < kCertificateCount; ++n) {
      const std::string code = CertificateCode(n, d.year, d.month, d.day);
      // Three letters, four digits of a series and four digits for the day. 2019-03-05 is day 64,
      // so its code ends in 64 * 10 + 9, written 0649; 2026-12-17 is day 351 and ends in 3516.
      ASSERT_EQ(code.size(), 11u) << code;
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(code[i] >= 'A' && code[i] <= 'Z') << code;
      EXPECT_EQ(std::stoi(code.substr(7)), (when.tm_yday + 1) * 10 + d.year % 10) << code;
      EXPECT_EQ(code.find_first_not_of("0123456789", 3), std::string::npos) << code;
    }
  }
  // Every certificate its own letters and series; the place in the first letter.
  std::vector<std::string> heads;
  // The first seven characters leave out the day, so two certificates sharing letters and series
  // would give equal heads.
  for (int n = 0; n < kCertificateCount; ++n) heads.push_back(CertificateCode(n, 2026, 12, 17).substr(0, 7));
  // unique drops only neighbouring duplicates, hence the sort before it.
  std::sort(heads.begin(), heads.end());
  EXPECT_EQ(std::unique(heads.begin(), heads.end()), heads.end());
  // The first letter goes with the place: certificate 1 is of the 詰将棋道場, 4 of the 大道棋道場 and 15 of
  // the 認定所.
  EXPECT_EQ(CertificateCode(1, 2026, 12, 17)[0], 'T');
  EXPECT_EQ(CertificateCode(4, 2026, 12, 17)[0], 'D');
  EXPECT_EQ(CertificateCode(15, 2026, 12, 17)[0], 'N');
  // A day that is not in the calendar counts as day 0.
  EXPECT_EQ(CertificateCode(5, 2023, 2, 29).substr(7), "0003");

  EXPECT_EQ(CertificateDateText(2026, 12, 17), "2026/12/17");
  EXPECT_EQ(CertificateDateText(2019, 3, 5), "2019/03/05");

  EXPECT_EQ(std::string(CertificateOf(2).place), "詰将棋道場・上級");
  EXPECT_EQ(std::string(CertificateOf(3).place), "大道棋道場・初級");
  EXPECT_EQ(std::string(CertificateOf(5).title), "７級");
  EXPECT_EQ(std::string(CertificateOf(15).title), "四段");
  // Picture 1 still serves certificate 11, and picture 2 begins with 12.
  EXPECT_EQ(CertificateOf(11).picture, 1);
  EXPECT_EQ(CertificateOf(12).picture, 2);
}

// ---------------------------------------------------------------------------
// The certificate picture and dialog

TEST_F(Certificates, PicturesLoadAtTheScreenDepthOrFallBackTo8Bits) {
  // A 24-bit screen without 24-bit files takes the 8-bit one. An 8-bit screen does not fall back
  // the other way, so 24-bit files alone leave it without a picture.
  const struct {
    int depth;
    bool with24, with8;
    bool loaded;
  } cases[] = {{24, true, true, true},   {24, false, true, true},  {8, true, true, true},
               {8, true, false, false},  {24, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << " bits, files " << c.with24 << c.with8);
    platform::gui::ForceScreenDepth(c.depth);
    PictureFolder folder(c.with24, c.with8);
    platform::ScriptedMessageBoxService boxes;
    // The window is a child of the main frame, which outlasts the loop. Destroy at the end of each
    // round keeps the windows from piling up there.
    auto* picture = new CCertificatePicture(frame_, wxID_ANY, wxPoint(0, 0), wxSize(1, 1));
    picture->installFolder = folder.root;
    picture->boxes = &boxes;
    picture->IsPaletteDisplay();
    EXPECT_EQ(picture->LoadPicture(9), c.loaded);
    // The number is kept even when the picture could not be loaded.
    EXPECT_EQ(picture->m_nCertificate, 9);
    if (c.loaded) {
      ASSERT_NE(picture->m_pPicture, nullptr);
      const DibSurface& p = *picture->m_pPicture;
      // The surface has the depth of the screen, not of the file: in the second case an 8-bit file
      // ends up in 24 bits.
      EXPECT_EQ(p.BitsPerPixel(), c.depth);
      ASSERT_EQ(p.Width(), kW);
      // Every colour exactly as drawn, also through the shared 8-bit table.
      int wrong = 0;
      // Every third pixel each way is enough to meet frame, paper and seal. The comparison is
      // exact, without the tolerance that 16-bit surfaces need.
      for (int y = 0; y < kH; y += 3)
        for (int x = 0; x < kW; x += 3) wrong += p.PixelColour(x, y) != FixtureColour(1, x, y);
      EXPECT_EQ(wrong, 0);
      if (c.depth == 8) {
        // In the middle of the table, the screen's static colours kept.
        for (int x : {3, 100, 220}) {
          // At y 150 the three points lie on frame, paper and seal, so all three colours of the
          // picture must have found a place between 11 and 245.
          EXPECT_GE(p.Pixel(x, 150), 11u);
          EXPECT_LE(p.Pixel(x, 150), 245u);
        }
        // Sixteen static colours are split over the two ends of the table: the first eight at 0 to
        // 7, the other eight at 248 to 255.
        const auto& statics = platform::gui::StandardStaticColours();
        for (int i = 0; i < 8; ++i) {
          EXPECT_EQ(picture->m_colourTable[static_cast<std::size_t>(i)].red, statics[static_cast<std::size_t>(i)].red);
          EXPECT_EQ(picture->m_colourTable[static_cast<std::size_t>(248 + i)].blue,
                    statics[static_cast<std::size_t>(8 + i)].blue);
        }
        EXPECT_EQ(p.Colours(), picture->m_colourTable);
      }
      EXPECT_TRUE(boxes.Boxes().empty());
    } else {
      EXPECT_EQ(picture->m_pPicture, nullptr);
      // Exactly one box, although two depths may have been tried.
      EXPECT_EQ(boxes.Boxes(), (std::vector<platform::ScriptedMessageBoxService::Box>{
                                   {kNoPicture, platform::MB_OK | platform::MB_ICONEXCLAMATION, false, false}}));
    }
    picture->Destroy();
  }
}

TEST_F(Certificates, TheCertificateShowsItsTextsOnThePictureAtBothDepths) {
  PictureFolder folder(true, true);
  for (int depth : {24, 8}) {
    SCOPED_TRACE(depth);
    platform::gui::ForceScreenDepth(depth);
    CCertificateDlg dlg(frame_, boxes_, folder.root);
    // What the certificate says must be set before DoModal. Number 13 is one that uses picture 2,
    // which the frame and seal checks below count on.
    dlg.m_nCertificate = 13;  // 二段, picture 2
    dlg.m_awardYear = 2019;
    dlg.m_awardMonth = 3;
    dlg.m_awardDay = 5;
    std::vector<std::string> played;
    // The sound goes into a list instead of being played, so its name and the number of times can
    // be checked at the end.
    dlg.playSound = [&](const char* file) { played.push_back(file); };
    CCertificatePicture* picture = dlg.Picture();
    bool onScreen = false;
    // A step can be a pair of a condition and an action. This one waits for the surface, because
    // its action follows the pointer at once.
    Steps steps(dlg, {{[&] { return picture->m_pSurface != nullptr; },
                       [&] {
                         EXPECT_EQ(FromWx(dlg.GetTitle()), "賞状");
                         EXPECT_EQ(dlg.GetClientSize(), wxSize(kW, kH));
                         EXPECT_EQ(picture->GetRect(), wxRect(0, 0, kW, kH));
                         EXPECT_EQ(picture->GetId(), CCertificateDlg::IDC_PICTURE);
                         ExpectInsideWithoutOverlaps(dlg, false);
                         // Centred on the main window.
                         const wxRect main = frame_->GetRect(), self = dlg.GetRect();
                         // The one pixel of slack covers halving an odd difference.
                         EXPECT_NEAR(self.x, main.x + (main.width - self.width) / 2, 1);
                         EXPECT_NEAR(self.y, main.y + (main.height - self.height) / 2, 1);

                         // shown holds the picture with its texts and bare the picture alone. The
                         // expected surfaces are drawn from bare with the table of shown.
                         const DibSurface& shown = *picture->m_pSurface;
                         const DibSurface& bare = *picture->m_pPicture;
                         ASSERT_EQ(shown.BitsPerPixel(), depth);
                         const ColourTable& table = shown.Colours();
                         // The code in dark red and the award date, exactly there.
                         const auto code = Expected(bare, table, {160, 24, 244, 36}, CertificateCode(13, 2019, 3, 5),
                                                    false, "ＭＳ Ｐゴシック", DT_SINGLELINE | DT_RIGHT, 0x800000);
                         // No difference from the expected drawing proves the text, its font and
                         // its place. The next check, at least some ink against the bare picture,
                         // is needed too: if both drawings came out empty, the first would pass.
                         EXPECT_EQ(Differing(shown, *code, 160, 24, 244, 36), 0);
                         EXPECT_GT(Differing(shown, bare, 160, 24, 244, 36), 40);
                         const auto date = Expected(bare, table, {32, 144, 244, 158}, "2019/03/05", false,
                                                    "ＭＳ Ｐ明朝", DT_SINGLELINE | DT_VCENTER, 0);
                         EXPECT_EQ(Differing(shown, *date, 32, 144, 244, 158), 0);
                         EXPECT_GT(Differing(shown, bare, 32, 144, 244, 158), 40);
                         const auto title = Expected(bare, table, {16, 36, 244, 56}, "二段", true, "ＭＳ Ｐゴシック",
                                                     DT_SINGLELINE | DT_CENTER | DT_VCENTER, 0);
                         // The same pair of checks for the rank title, which is drawn bold and
                         // centred.
                         EXPECT_EQ(Differing(shown, *title, 16, 36, 244, 56), 0);
                         EXPECT_GT(Differing(shown, bare, 16, 36, 244, 56), 60);
                         // The award text: lines of ink from y 64 on, its block centred.
                         int left = kW, right = 0, top = kH, bottom = 0;
                         // Rows 56 to 143 lie between the title, which ends at 56, and the date,
                         // which begins at 144, so only the award text is measured.
                         for (int y = 56; y < 144; ++y)
                           for (int x = 0; x < kW; ++x)
                             if (shown.PixelColour(x, y) != bare.PixelColour(x, y)) {
                               left = std::min(left, x);
                               right = std::max(right, x);
                               top = std::min(top, y);
                               bottom = std::max(bottom, y);
                             }
                         EXPECT_GE(top, 64);
                         EXPECT_LT(bottom, 136);
                         EXPECT_GT(bottom - top, 36);  // more than two lines
                         // The text block must be centred within 6 pixels of x = 130, half the
                         // picture's width.
                         EXPECT_NEAR((left + right) / 2.0, kW / 2.0, 6);
                         EXPECT_GT(right - left, kW / 2);
                         // Frame and seal untouched, in the picture's own colours.
                         for (const wxPoint& at : {wxPoint(2, 2), wxPoint(250, 100), wxPoint(10, 100), wxPoint(225, 150)})
                           EXPECT_EQ(shown.PixelColour(at.x, at.y), FixtureColour(2, at.x, at.y)) << at.x << "," << at.y;
                         // Painting reaches the X server some time after the surface is ready, so
                         // the screen is compared repeatedly while events are handled. The result
                         // is checked after the dialog has ended.
                         onScreen = PumpUntil([&] { return ScreenShows(picture->GetScreenRect(), shown); });
                         Picture(dlg.GetScreenRect(), "certificate_" + std::to_string(depth));
                       }},
                      [&] { Mouse(picture, wxEVT_LEFT_DOWN, wxPoint(100, 100)); }, EndLeftOpen(dlg)});
    // The click on the picture answers 1, as OK does.
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_TRUE(onScreen);
    EXPECT_EQ(played, std::vector<std::string>{"tada.wav"});
  }
}

TEST_F(Certificates, WithoutADateTheCertificateShowsToday) {
  PictureFolder folder(true, false);
  CCertificateDlg dlg(frame_, boxes_, folder.root);
  dlg.m_nCertificate = 0;
  std::string before, after;
  // -1 can never be a count of pixels, so the test fails if the step did not run.
  int drawnAsBefore = -1, drawnAsAfter = -1;
  CCertificatePicture* picture = dlg.Picture();
  // Read before the dialog opens and again once it has drawn, so that the date it used is one of
  // the two.
  before = Today();
  Steps steps(dlg, {{[&] { return picture->m_pSurface != nullptr; },
                     [&] {
                       after = Today();
                       const DibSurface& shown = *picture->m_pSurface;
                       // Goes through both dates, each with the counter its result belongs in.
                       for (auto [day, count] : {std::pair{&before, &drawnAsBefore}, std::pair{&after, &drawnAsAfter}}) {
                         const auto date = Expected(*picture->m_pPicture, shown.Colours(), {32, 144, 244, 158}, *day,
                                                    false, "ＭＳ Ｐ明朝", DT_SINGLELINE | DT_VCENTER, 0);
                         *count = Differing(shown, *date, 32, 144, 244, 158);
                       }
                     }},
                    [&] { Key(&dlg, WXK_ESCAPE); }, EndLeftOpen(dlg)});
  EXPECT_EQ(dlg.DoModal(), 2);
  // Midnight may pass between the two readings.
  EXPECT_TRUE(drawnAsBefore == 0 || drawnAsAfter == 0) << before << " " << drawnAsBefore << " " << drawnAsAfter;
}

TEST_F(Certificates, TheCertificateEndsLikeOKOnAClickOrEnter) {
  PictureFolder folder(true, false);
  // A click and Enter answer 1 like OK; Escape and the close box answer 2 like Cancel.
  const struct {
    const char* what;
    std::function<void(CCertificateDlg&)> act;
    int answer;
  } cases[] = {
      {"click", [](CCertificateDlg& d) { Mouse(d.Picture(), wxEVT_LEFT_DOWN, wxPoint(5, 5)); }, 1},
      {"enter", [](CCertificateDlg& d) { Key(&d, WXK_RETURN); }, 1},
      {"escape", [](CCertificateDlg& d) { Key(&d, WXK_ESCAPE); }, 2},
      {"close box", [](CCertificateDlg& d) { Close(d); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CCertificateDlg dlg(frame_, boxes_, folder.root);
    dlg.m_nCertificate = 4;
    Steps steps(dlg, {[&] { c.act(dlg); }, EndLeftOpen(dlg)});
    EXPECT_EQ(dlg.DoModal(), c.answer);
  }
}

TEST_F(Certificates, AMissingPictureIsToldAndLeavesAnEmptyCertificate) {
  PictureFolder folder(false, false);
  CCertificateDlg dlg(frame_, boxes_, folder.root);
  dlg.m_nCertificate = 7;
  int played = 0;
  dlg.playSound = [&](const char*) { ++played; };
  wxSize client(-1, -1);
  Steps steps(dlg, {[&] {
                      client = dlg.GetClientSize();
                      Picture(dlg.GetScreenRect(), "certificate_missing");
                    },
                    [&] { Key(&dlg, WXK_ESCAPE); }, EndLeftOpen(dlg)});
  EXPECT_EQ(dlg.DoModal(), 2);
  // GTK keeps a window at least one pixel wide and high.
  EXPECT_LE(client.x, 1);
  EXPECT_LE(client.y, 1);
  EXPECT_EQ(dlg.Picture()->m_pPicture, nullptr);
  // The sound comes even though there is no picture to show.
  EXPECT_EQ(played, 1);
  EXPECT_EQ(boxes_.Boxes(), (std::vector<platform::ScriptedMessageBoxService::Box>{
                                {kNoPicture, platform::MB_OK | platform::MB_ICONEXCLAMATION, false, false}}));
}

// ---------------------------------------------------------------------------
// The list of certificates

wxImage ToolIcon(const char* name) {
  // The file is read from the data folder, not from a test folder. A failed load gives an image
  // whose IsOk is false, which the list test checks before using it.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  image.LoadFile(wxString::FromUTF8(std::string(KVS_DATA_ROOT) + "/bitmaps/toolbar/" + name), wxBITMAP_TYPE_PNG);
  return image;
}

wxImage IconImage(CCertificateListDlg& dlg, int n) {
  auto* icon = dynamic_cast<CCertificateIcon*>(dlg.IconOf(n));
  EXPECT_NE(icon, nullptr) << n;
  // A missing icon gives an empty image, so the caller's comparison fails instead of the test
  // crashing.
  return icon != nullptr && icon->Bitmap().IsOk() ? icon->Bitmap().ConvertToImage() : wxImage();
}

std::string NameLine(CCertificateListDlg& dlg) {
  auto* name = Child<wxStaticText>(dlg, CCertificateListDlg::IDC_NAME);
  return name != nullptr ? FromWx(name->GetLabel()) : "<none>";
}

// The pointer moved over certificate n's icon.
void Over(CCertificateListDlg& dlg, int n) { Mouse(dlg.IconOf(n), wxEVT_MOTION, Middle(dlg.IconOf(n))); }
// Released over icon `to` after a press on icon `from`: the pressed window
// hears of it in its own coordinates.
void ReleaseOver(CCertificateListDlg& dlg, int from, int to) {
  // For two different icons the position lies outside the pressed window's own area, and that is
  // how it can tell that the release happened elsewhere.
  wxWindow* pressed = dlg.IconOf(from);
  Mouse(pressed, wxEVT_LEFT_UP, pressed->ScreenToClient(dlg.IconOf(to)->ClientToScreen(Middle(dlg.IconOf(to)))));
}

TEST_F(Certificates, TheListShowsWhatIsEarnedAndNamesItUnderThePointer) {
  PictureFolder folder(true, false);
  CCertificateListDlg dlg(frame_, KVS_DATA_ROOT);
  // A value other than 0 marks a certificate as earned. This one packs a date, with 13 above the
  // highest month and 33 above the highest day: 869567 % 33 gives 17, 869567 / 33 % 13 gives 12,
  // and dividing by 13 once more gives 2026.
  for (int n : {0, 7, 12}) dlg.m_certificates[n] = (2026 * 13 + 12) * 33 + 17;
  std::vector<int> shown;
  std::vector<std::string> names;
  bool stillOpenAfterCertificate = false;
  // Records the label and the hover number together, so that one cannot change without the other
  // going unnoticed.
  auto name = [&] { names.push_back(NameLine(dlg) + "|" + std::to_string(dlg.m_nHoverItem)); };
  // The caller's certificate dialog, over the list; a click on it closes it.
  // (The list's steps wait while it runs: it has steps of its own.)
  int certificateAnswer = 0;
  // Runs a second modal dialog from inside the list's mouse handler. Its own steps wait for its
  // surface and click it, and they go away with it when the function returns.
  dlg.showCertificate = [&](int n) {
    shown.push_back(n);
    CCertificateDlg certificate(&dlg, boxes_, folder.root);
    certificate.m_nCertificate = n;
    Steps click(certificate, {{[&] { return certificate.Picture()->m_pSurface != nullptr; },
                               [&] { Mouse(certificate.Picture(), wxEVT_LEFT_DOWN, wxPoint(30, 30)); }},
                              EndLeftOpen(certificate)});
    certificateAnswer = certificate.DoModal();
  };
  // The expected icons are scaled with the same size and quality as those in the list, so they can
  // be compared as pictures.
  const wxImage earned = ToolIcon("cert_earned.png").Scale(32, 32, wxIMAGE_QUALITY_BICUBIC);
  const wxImage none = ToolIcon("cert_none.png").Scale(32, 32, wxIMAGE_QUALITY_BICUBIC);
  ASSERT_TRUE(earned.IsOk() && none.IsOk());
  // Were the two icons alike, the comparison for each certificate below would prove nothing.
  ASSERT_FALSE(kvs::testpic::SamePicture(earned, none));

  Steps steps(
      dlg,
      {[&] {
         EXPECT_EQ(FromWx(dlg.GetTitle()), "獲得賞状一覧");
         for (int n = 0; n < kCertificateCount; ++n) {
           const bool isEarned = n == 0 || n == 7 || n == 12;
           EXPECT_TRUE(kvs::testpic::SamePicture(IconImage(dlg, n), isEarned ? earned : none)) << n;
           EXPECT_EQ(dlg.IconOf(n)->GetSize(), wxSize(32, 32));
           // The window numbers come in two runs: certificates 0 to 4 have 1075 to 1079, and 5 to
           // 15 have 1064 to 1074.
           EXPECT_EQ(dlg.IconOf(n)->GetId(), n < 5 ? 1075 + n : 1064 + n - 5);
         }
         EXPECT_EQ(NameLine(dlg), "");
         ExpectInsideWithoutOverlaps(dlg, true);
         // The icons do not overlap either, and lie inside their group boxes.
         for (int a = 0; a < kCertificateCount; ++a) {
           // An icon's parent is its group box, and the box's GetRect counts from the dialog. The
           // icon's place is therefore converted from screen to dialog coordinates before the two
           // are compared.
           const wxRect icon(dlg.ScreenToClient(dlg.IconOf(a)->GetScreenPosition()), dlg.IconOf(a)->GetSize());
           EXPECT_TRUE(dlg.IconOf(a)->GetParent()->GetRect().Contains(icon)) << a;
           for (int b = a + 1; b < kCertificateCount; ++b)
             EXPECT_FALSE(dlg.IconOf(a)->GetScreenRect().Intersects(dlg.IconOf(b)->GetScreenRect())) << a << " " << b;
         }
       },
       // Hovering: earned names, unearned clears, the bare dialog clears.
       [&] { Over(dlg, 7); name(); Over(dlg, 8); name(); Over(dlg, 0); name(); },
       [&] {
         Picture(dlg.GetScreenRect(), "certificate_list");
         // This point near the corner belongs to the dialog itself, outside the group boxes, and
         // must clear the name left by icon 0.
         Mouse(&dlg, wxEVT_MOTION, wxPoint(2, 2));
         name();
       },
       // Pressed on one earned icon, released on another: nothing.
       [&] {
         // The press is remembered in m_nPressedItem. A release ends it and sets -1, even when it
         // happens over another icon and opens nothing.
         Mouse(dlg.IconOf(0), wxEVT_LEFT_DOWN, Middle(dlg.IconOf(0)));
         EXPECT_EQ(dlg.m_nPressedItem, 0);
         ReleaseOver(dlg, 0, 7);
         EXPECT_EQ(dlg.m_nPressedItem, -1);
         // An unearned icon takes no press.
         Mouse(dlg.IconOf(8), wxEVT_LEFT_DOWN, Middle(dlg.IconOf(8)));
         EXPECT_EQ(dlg.m_nPressedItem, -1);
         Mouse(dlg.IconOf(8), wxEVT_LEFT_UP, Middle(dlg.IconOf(8)));
         EXPECT_TRUE(shown.empty());
       },
       // Pressed and released on the same: its certificate over the list.
       [&] {
         // The release is at (1, 30), far from the middle but still inside the 32 by 32 icon: it
         // is the icon that has to match, not the point.
         Mouse(dlg.IconOf(12), wxEVT_LEFT_DOWN, Middle(dlg.IconOf(12)));
         Mouse(dlg.IconOf(12), wxEVT_LEFT_UP, wxPoint(1, 30));
       },
       {[&] { return StillOpen(dlg); }, [&] { stillOpenAfterCertificate = true; }},
       [&] { Press(dlg, wxID_OK); }, EndLeftOpen(dlg)});
  EXPECT_EQ(dlg.DoModal(), 1);
  // In order: icon 7 is earned and named, icon 8 is not and clears both label and number, icon 0
  // names its place, and the bare dialog clears again.
  EXPECT_EQ(names, (std::vector<std::string>{"認定所　５級|7", "|-1", "詰将棋道場・初級　制覇|0", "|-1"}));
  EXPECT_EQ(shown, std::vector<int>{12});
  EXPECT_EQ(certificateAnswer, 1);
  // Set by a step that waits until the list is the innermost run again, so it shows that closing
  // the certificate did not close the list.
  EXPECT_TRUE(stillOpenAfterCertificate);
}

TEST_F(Certificates, TheListFollowsTheRealPointer) {
  CCertificateListDlg dlg(frame_, KVS_DATA_ROOT);
  dlg.m_certificates[3] = 1;
  dlg.m_certificates[14] = 1;
  std::vector<int> shown;
  dlg.showCertificate = [&](int n) { shown.push_back(n); };
  // Moves the X server's own pointer. Its events arrive later, so the steps below wait for
  // m_nHoverItem to change before they go on.
  wxUIActionSimulator pointer;
  auto to = [&](int n) {
    // The simulator wants screen coordinates, unlike Mouse, which takes those of the window.
    const wxRect r = dlg.IconOf(n)->GetScreenRect();
    pointer.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
  };
  std::string over14, overBox;
  Steps steps(dlg, {[&] { to(14); },
                    {[&] { return dlg.m_nHoverItem == 14; }, [&] { over14 = NameLine(dlg); to(13); }},
                    // Between two icons, over their group box.
                    {[&] { return dlg.m_nHoverItem == -1; },
                     [&] {
                       // The pointer has just been on icon 13, which is not earned. Going to an
                       // earned icon first makes the next clearing visible, as the hover number is
                       // already -1 here.
                       to(3);
                     }},
                    {[&] { return dlg.m_nHoverItem == 3; },
                     [&] {
                       const wxRect a = dlg.IconOf(3)->GetScreenRect(), b = dlg.IconOf(4)->GetScreenRect();
                       // Halfway between icons 3 and 4 at their height, the pointer is over the
                       // group box, so the motion goes to the box and not to the dialog.
                       pointer.MouseMove((a.GetRight() + b.GetLeft()) / 2, a.y + a.height / 2);
                     }},
                    {[&] { return dlg.m_nHoverItem == -1; },
                     [&] {
                       overBox = NameLine(dlg);
                       // The click follows the move without waiting for the hover, as with a quick
                       // user.
                       to(14);
                       pointer.MouseClick();
                     }},
                    {[&] { return !shown.empty(); }, [&] { Press(dlg, wxID_OK); }}, EndLeftOpen(dlg)});
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(over14, "認定所　三段");
  EXPECT_EQ(overBox, "");
  EXPECT_EQ(shown, std::vector<int>{14});
}

TEST_F(Certificates, WithNothingEarnedTheListReactsToNoClick) {
  // No certificate is set, so all of them must show the icon for none and take neither hover nor
  // press.
  CCertificateListDlg dlg(frame_, KVS_DATA_ROOT);
  int shown = 0;
  dlg.showCertificate = [&](int) { ++shown; };
  const wxImage none = ToolIcon("cert_none.png").Scale(32, 32, wxIMAGE_QUALITY_BICUBIC);
  Steps steps(dlg, {[&] {
                      for (int n = 0; n < kCertificateCount; ++n) {
                        EXPECT_TRUE(kvs::testpic::SamePicture(IconImage(dlg, n), none)) << n;
                        Over(dlg, n);
                        Mouse(dlg.IconOf(n), wxEVT_LEFT_DOWN, Middle(dlg.IconOf(n)));
                        Mouse(dlg.IconOf(n), wxEVT_LEFT_UP, Middle(dlg.IconOf(n)));
                        EXPECT_EQ(dlg.m_nHoverItem, -1);
                        EXPECT_EQ(dlg.m_nPressedItem, -1);
                      }
                      EXPECT_EQ(NameLine(dlg), "");
                    },
                    [&] { Key(&dlg, WXK_ESCAPE); }, EndLeftOpen(dlg)});
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_EQ(shown, 0);
}

// ---------------------------------------------------------------------------
// The score table

// {solved, failed} per rank and problem. Problem 3 was never tried.
void FillRecord(NinteiScores& r) {
  // Clears the table first, because NinteiScores is handed over without initial values and the
  // lines below fill just a few cells.
  for (auto& rank : r)
    for (auto& problem : rank) problem[0] = problem[1] = 0;
  r[0][0][0] = 9, r[0][0][1] = 1;  // 10 tries, 0.900
  r[1][0][0] = 1, r[1][0][1] = 1;  // 0.500
  r[2][0][0] = 1, r[2][0][1] = 2;  // 0.333
  r[3][0][0] = 3;                  // 1.000
  // Rank 5 spreads its tries over two problems: 4 of 9 and 1 of 1 make 5 of 10, so its rate is
  // taken over the sums and not averaged from the problems.
  r[4][0][0] = 4, r[4][0][1] = 5;  // 9 tries ...
  r[4][1][0] = 1;                  // ... and one more: 0.500
}
// The sums of FillRecord: 19 solved and 9 failed make 28 tries, and 19 / 28 is 0.679 when rounded.
constexpr char kSummary[] = "認定所成績：28 問挑戦中 19 問正解  正答率 0.679";

using Rows = std::vector<std::vector<std::string>>;

// Reads the cells as they stand on screen, row by row, so a sorted table gives its new order.
Rows TableRows(const CScoreTableDlg& dlg) {
  Rows rows;
  wxListCtrl* list = dlg.List();
  for (long r = 0; r < list->GetItemCount(); ++r) {
    rows.emplace_back();
    for (int c = 0; c < list->GetColumnCount(); ++c) rows.back().push_back(FromWx(list->GetItemText(r, c)));
  }
  return rows;
}

std::vector<std::string> Column(const Rows& rows, int c) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row[static_cast<std::size_t>(c)]);
  return out;
}

void ClickHeader(CScoreTableDlg& dlg, int column) {
  wxListEvent event(wxEVT_LIST_COL_CLICK, CScoreTableDlg::IDC_LIST);
  // The event goes to the list's handler as if its header had been clicked; sorting is done when
  // the call returns.
  event.m_col = column;
  event.SetEventObject(dlg.List());
  dlg.List()->GetEventHandler()->ProcessEvent(event);
}

TEST_F(Certificates, TheScoreTableListsEveryRankAndSortsByAClickedColumn) {
  NinteiScores record;
  FillRecord(record);
  CScoreTableDlg dlg(frame_);
  // The dialog works from a pointer, so the record is declared before it and outlives it.
  dlg.m_pRecord = &record;
  Rows fresh;
  std::vector<Rows> after;  // the rows after each click
  std::vector<std::string> headers;
  std::vector<int> widths, textWidths;
  std::string summary;
  Steps steps(dlg, {[&] {
                      fresh = TableRows(dlg);
                      for (int c = 0; c < dlg.List()->GetColumnCount(); ++c) {
                        wxListItem item;
                        item.SetMask(wxLIST_MASK_TEXT);
                        dlg.List()->GetColumn(c, item);
                        headers.push_back(FromWx(item.GetText()));
                        widths.push_back(dlg.List()->GetColumnWidth(c));
                        // The widest text of the column, with the cell's margins.
                        int widest = 0;
                        for (long r = 0; r < dlg.List()->GetItemCount(); ++r)
                          widest = std::max(widest, dlg.List()->GetTextExtent(dlg.List()->GetItemText(r, c)).x);
                        textWidths.push_back(widest + 8);
                      }
                      // Every row in view.
                      wxRect last;
                      // Row 10 is the last of the eleven; if its bottom edge fits in the client
                      // area, no scrolling is needed.
                      dlg.List()->GetItemRect(10, last);
                      EXPECT_LE(last.GetBottom(), dlg.List()->GetClientSize().y) << "last row cut";
                      summary = FromWx(Child<wxStaticText>(dlg, CScoreTableDlg::IDC_SUMMARY)->GetLabel());
                      ExpectInsideWithoutOverlaps(dlg, false);
                      Picture(dlg.GetScreenRect(), "score_table");
                    },
                    [&] {
                      // "問題３", all equal; "#" twice; "正答率" twice; "問題１" once.
                      for (int column : {4, 0, 0, 5, 5, 2}) {
                        // The rows are copied after each click, because a second click on the same
                        // column turns the order round.
                        ClickHeader(dlg, column);
                        after.push_back(TableRows(dlg));
                      }
                      Picture(dlg.GetScreenRect(), "score_table_sorted");
                    },
                    [&] { Press(dlg, wxID_CANCEL); }, EndLeftOpen(dlg)});
  EXPECT_EQ(dlg.DoModal(), 2);

  EXPECT_EQ(FromWx(dlg.GetTitle()), "棋力認定所成績");
  EXPECT_EQ(headers, (std::vector<std::string>{"#", "段級", "問題１", "問題２", "問題３", "正答率"}));
  // At least as wide as laid out for a small font, and wide enough for
  // every text of its column.
  const int laidOut[6] = {20, 48, 112, 112, 112, 64};
  ASSERT_EQ(widths.size(), 6u);
  for (int c = 0; c < 6; ++c) {
    EXPECT_GE(widths[static_cast<std::size_t>(c)], laidOut[c]);
    EXPECT_LE(textWidths[static_cast<std::size_t>(c)], widths[static_cast<std::size_t>(c)]) << "column " << c;
  }
  EXPECT_EQ(summary, kSummary);
  EXPECT_EQ(dlg.m_strSummary, kSummary);
  ASSERT_EQ(fresh.size(), 11u);
  const std::string zero = "0 回中 0 問正解";
  EXPECT_EQ(fresh[0], (std::vector<std::string>{"1", "７級", "10 回中 9 問正解", zero, zero, "0.900"}));
  EXPECT_EQ(fresh[2], (std::vector<std::string>{"3", "５級", "3 回中 1 問正解", zero, zero, "0.333"}));
  EXPECT_EQ(fresh[4], (std::vector<std::string>{"5", "３級", "9 回中 4 問正解", "1 回中 1 問正解", zero, "0.500"}));
  EXPECT_EQ(fresh[10], (std::vector<std::string>{"11", "四段", zero, zero, zero, "0.000"}));

  ASSERT_EQ(after.size(), 6u);
  // Rows move whole.
  for (const Rows& rows : after) {
    ASSERT_EQ(rows.size(), 11u);
    // The first cell holds the rank's number counted from 1, which leads back to the row's place
    // in the unsorted table. A row with cells from two ranks would fail here.
    for (const auto& row : rows) EXPECT_EQ(row, fresh[static_cast<std::size_t>(std::stoi(row[0]) - 1)]);
  }
  // All cells of that column are equal, so this click must leave the rows in the order they had.
  EXPECT_EQ(after[0], fresh);
  // The first click on a column sorts downwards and the second upwards, which brings the original
  // order back. The rate column does the same below.
  EXPECT_EQ(Column(after[1], 0), (std::vector<std::string>{"11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1"}));
  EXPECT_EQ(after[2], fresh);
  const std::string o = "0.000";
  EXPECT_EQ(Column(after[3], 5), (std::vector<std::string>{"1.000", "0.900", "0.500", "0.500", "0.333", o, o, o, o, o, o}));
  EXPECT_EQ(Column(after[4], 5), (std::vector<std::string>{o, o, o, o, o, o, "0.333", "0.500", "0.500", "0.900", "1.000"}));
  // As text, byte by byte: "10 回中" between "0 回中" and "2 回中".
  std::vector<std::string> problem1 = Column(fresh, 2);
  // Sorted downwards with std::string's own comparison, since this was the first click on that
  // column.
  std::sort(problem1.begin(), problem1.end(), std::greater<>());
  EXPECT_EQ(Column(after[5], 2), problem1);
  EXPECT_EQ(Column(after[5], 2)[3], "2 回中 1 問正解");
  EXPECT_EQ(Column(after[5], 2)[4], "10 回中 9 問正解");
}

TEST_F(Certificates, ScoreCellsCompareAsTheirColumnsAsk) {
  CScoreTableDlg dlg(frame_);
  // Numbers in columns 0 and 5, text in the others. That is why "2" comes before "10" in column 0,
  // while "2 回中" is greater than "10 回中" in column 2. Rates that differ by less than a millionth,
  // as in the last case, count as equal.
  const struct {
    int column;
    const char *a, *b;
    int sign;
  } cases[] = {
      {0, "2", "10", -1},  {0, "11", "11", 0},
      {1, "７級", "初段", std::string("７級") < std::string("初段") ? -1 : 1},
      {2, "2 回中 1 問正解", "10 回中 9 問正解", 1},
      {5, "0.500", "0.333", 1}, {5, "0.500", "1.000", -1}, {5, "0.5000004", "0.500", 0},
  };
  for (const auto& c : cases) {
    const int got = dlg.CompareCells(c.column, c.a, c.b);
    // Only the sign of the answer is fixed, so it is reduced to -1, 0 or 1 first.
    EXPECT_EQ(got < 0 ? -1 : got > 0 ? 1 : 0, c.sign) << c.column << " " << c.a << " " << c.b;
  }
  dlg.Destroy();
}

TEST_F(Certificates, AnotherKindOfTableIsLeftEmpty) {
  NinteiScores record;
  FillRecord(record);
  CScoreTableDlg dlg(frame_);
  // In this mode the dialog leaves its record aside: the summary set by the caller stays, the
  // score title is not used and no rows are added.
  dlg.m_nMode = 6;
  dlg.m_pRecord = &record;
  dlg.m_strSummary = "なし";
  std::string title, summary;
  int rows = -1;
  Steps steps(dlg, {[&] {
                      title = FromWx(dlg.GetTitle());
                      summary = FromWx(Child<wxStaticText>(dlg, CScoreTableDlg::IDC_SUMMARY)->GetLabel());
                      rows = dlg.List()->GetItemCount();
                      // A header click must also be harmless on a table without rows.
                      dlg.OnColumnClick(0);
                    },
                    [&] { Key(&dlg, WXK_ESCAPE); }, EndLeftOpen(dlg)});
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_NE(title, "棋力認定所成績");
  EXPECT_EQ(summary, "なし");
  EXPECT_EQ(rows, 0);
}

// ---------------------------------------------------------------------------
// The lobby

TEST_F(Certificates, TheLobbyOffersTheUnsolvedProblems) {
  CNinteiDlg dlg(frame_, boxes_);
  dlg.m_strRank = "三段";
  // State 2 is the one that disables a problem's button; 1 and 0 leave it enabled. Index 0 belongs
  // to button 1001, index 2 to 1003.
  dlg.m_nProblemState[0] = 2;
  dlg.m_nProblemState[1] = 1;
  dlg.m_nProblemState[2] = 0;
  std::vector<bool> enabled;
  std::string rank;
  Steps steps(dlg, {[&] {
                      for (int id = 1001; id <= 1003; ++id) enabled.push_back(dlg.FindWindow(id)->IsEnabled());
                      rank = FromWx(Child<wxStaticText>(dlg, CNinteiDlg::IDC_RANK)->GetLabel());
                      EXPECT_EQ(FromWx(dlg.GetTitle()), "棋力認定所");
                      for (int id : {1004, 1005, static_cast<int>(wxID_CANCEL)}) EXPECT_TRUE(dlg.FindWindow(id)->IsEnabled());
                      ExpectInsideWithoutOverlaps(dlg, true);
                      Picture(dlg.GetScreenRect(), "nintei_lobby");
                    },
                    [&] { Press(dlg, 1003); }, EndLeftOpen(dlg)});
  // The third problem answers 5; the three run from 3 to 5.
  EXPECT_EQ(dlg.DoModal(), 5);
  EXPECT_EQ(enabled, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(rank, "三段");
}

TEST_F(Certificates, TheLobbyIgnoresARealEnterOnAFocusedProblem) {
  CNinteiDlg dlg(frame_, boxes_);
  dlg.m_strRank = "７級";
  // Sends real key strokes through the X server, which go to whatever window has the focus. The
  // next step therefore waits until button 1002 has it.
  wxUIActionSimulator keys;
  bool keysLost = false;
  // Escape comes after Enter: the run ends by it only when Enter did nothing
  // (the button would answer 4).
  Steps steps(dlg, {[&] {
                      dlg.Raise();
                      dlg.FindWindow(1002)->SetFocus();
                    },
                    {[&] { return wxWindow::FindFocus() == dlg.FindWindow(1002); },
                     [&] {
                       keys.Char(WXK_RETURN);
                       keys.Char(WXK_ESCAPE);
                     }},
                    {[] { return false; },
                     [&] {
                       // This step's condition is never true, so its action is for the case where
                       // neither key arrived. It ends the dialog with the same answer 2, and the
                       // flag tells the two endings apart.
                       keysLost = true;
                       Key(&dlg, WXK_ESCAPE);
                     }}});
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_FALSE(keysLost);
}

TEST_F(Certificates, TheLobbyAnswersItsButtons) {
  using Box = platform::ScriptedMessageBoxService::Box;
  const Box restart{kRestartPrompt, platform::MB_YESNO | platform::MB_ICONEXCLAMATION, false, false};
  // Problems answer 3 to 5, leaving answers 2 and a confirmed restart 6. The steps are made by a
  // function because the dialog they act on does not exist until the loop creates it.
  const struct {
    const char* what;
    std::vector<int> answers;  // scripted for the restart prompt
    std::function<StepList(CNinteiDlg&)> steps;
    int result;
    std::vector<Box> boxes;
  } cases[] = {
      {"problem 1", {}, [](CNinteiDlg& d) { return StepList{[&d] { Press(d, 1001); }}; }, 3, {}},
      {"problem 2", {}, [](CNinteiDlg& d) { return StepList{[&d] { Press(d, 1002); }}; }, 4, {}},
      {"problem 3", {}, [](CNinteiDlg& d) { return StepList{[&d] { Press(d, 1003); }}; }, 5, {}},
      {"quit", {}, [](CNinteiDlg& d) { return StepList{[&d] { Press(d, wxID_CANCEL); }}; }, 2, {}},
      {"escape", {}, [](CNinteiDlg& d) { return StepList{[&d] { Key(&d, WXK_ESCAPE); }}; }, 2, {}},
      {"close box", {}, [](CNinteiDlg& d) { return StepList{[&d] { Close(d); }}; }, 2, {}},
      {"restart, yes", {platform::IDYES}, [](CNinteiDlg& d) { return StepList{[&d] { Press(d, 1004); }}; }, 6,
       {restart}},
      // No: the lobby stays and still answers.
      {"restart, no",
       {platform::IDNO},
       [](CNinteiDlg& d) {
         // After No the lobby must still be running; pressing problem 2 then answers 4, which
         // could not come from the restart button.
         return StepList{[&d] { Press(d, 1004); }, [&d] {
                           if (StillOpen(d)) Press(d, 1002);
                         }};
       },
       4,
       {restart}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A service of its own for each case keeps the recorded boxes and leftover answers of one case
    // out of the next.
    platform::ScriptedMessageBoxService boxes;
    for (int a : c.answers) boxes.Answer(a);
    CNinteiDlg dlg(frame_, boxes);
    dlg.m_strRank = "７級";
    StepList list = c.steps(dlg);
    // Added to each list, so that a button that does nothing gives a wrong answer and not a test
    // that hangs.
    list.push_back(EndLeftOpen(dlg));
    Steps steps(dlg, std::move(list));
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(boxes.Boxes(), c.boxes);
  }
}

TEST_F(Certificates, TheLobbyShowsTheScoresOfItsRecordAndStaysOpen) {
  NinteiScores record;
  FillRecord(record);
  CNinteiDlg dlg(frame_, boxes_);
  dlg.m_strRank = "５級";
  dlg.m_pRecord = &record;
  std::string summary, title;
  int rows = -1;
  // Looks the table up through the innermost modal run, as the lobby creates it itself. While the
  // lobby is the innermost run the cast gives null, which the waiting condition takes as not there
  // yet.
  bool lobbyOpen = false;
  // The table runs inside the lobby's step: steps of its own close it.
  auto table = [] { return dynamic_cast<CScoreTableDlg*>(platform::InnermostModalRun()); };
  // These steps belong to no dialog, since the table does not exist yet. They must be in place
  // before the lobby runs, because the press on the scores button does not return until the table
  // has closed.
  Steps inner(StepList{{[&] { return table() != nullptr && table()->IsShown(); },
                [&] {
                  CScoreTableDlg* shown = table();
                  ASSERT_NE(shown, nullptr);
                  summary = FromWx(Child<wxStaticText>(*shown, CScoreTableDlg::IDC_SUMMARY)->GetLabel());
                  title = FromWx(shown->GetTitle());
                  rows = shown->List()->GetItemCount();
                  Key(shown, WXK_ESCAPE);
                }}});
  // The second step waits until the lobby is the innermost run again, so lobbyOpen shows that
  // closing the table left it open.
  Steps steps(dlg, {[&] { Press(dlg, CNinteiDlg::IDC_SCORES); },
                    {[&] { return StillOpen(dlg); }, [&] { lobbyOpen = true; }},
                    [&] { Press(dlg, wxID_CANCEL); }, EndLeftOpen(dlg)});
  EXPECT_EQ(dlg.DoModal(), 2);
  // The same sums as in the table's own test, so the lobby passed its record on.
  EXPECT_EQ(summary, kSummary);
  EXPECT_EQ(title, "棋力認定所成績");
  EXPECT_EQ(rows, 11);
  EXPECT_TRUE(lobbyOpen);
}

}  // namespace
}  // namespace kvs::ui
