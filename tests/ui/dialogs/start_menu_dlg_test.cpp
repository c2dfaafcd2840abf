// The start menu under an X server (Xvfb when no display is set): the
// design file's menu table over the pictures the build draws, checked
// against the screen's own pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/log.h>

#include "dialog_test_util.h"
#include "platform/gui/screen.h"
#include "ui/design_config.h"
#include "ui/dialogs/start_menu_dlg.h"

namespace kvs::ui {
namespace {

using namespace wintest;
namespace fs = std::filesystem;

// The text the scripted message box must hold when a picture cannot be loaded. It is compared as
// part of the whole box, so any change in the menu's wording fails the missing-picture test.
constexpr char kNoPicture[] =
    "背景画像を読み込めません。bitmaps フォルダ以下か、設定ファイルが壊れている可能性があります。";

// Ends in a slash because file paths are appended to it as they stand.
const std::string kRoot = std::string(KVS_DATA_ROOT) + "/";

// Hands the window a made-up mouse event and runs its handlers before returning. The X server
// takes no part, so the real pointer stays where it is. The point is in the client coordinates of
// the window passed in.
void Mouse(wxWindow* window, wxEventType type, wxPoint p) {
  wxMouseEvent event(type);
  event.SetPosition(p);
  event.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(event);
}

wxPoint Centre(const DesignRect& r) { return wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// Left and top belong to the rectangle, right and bottom do not: {0, 0, 20, 20} holds (19, 19) but
// not (20, 20). The hover cases test the menu against the same rule.
bool Inside(const DesignRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The X server's pixels of a screen area, read by ImageMagick's import;
// kept as name.png under KVS_VIEW_PICTURES when that names a folder.
wxImage Screen(const wxRect& area, const std::string& name) {
  const char* folder = std::getenv("KVS_VIEW_PICTURES");
  // The process id keeps test programs running at the same time from overwriting one another's
  // shot.
  const std::string file = folder != nullptr ? std::string(folder) + "/" + name + ".png"
                                             : "/tmp/kvs-start-menu-" + std::to_string(getpid()) + ".png";
  Capture(area, file);
  // Without a PNG handler the load below would fail. The handler is added once and then belongs to
  // wxImage, so it is not deleted here.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  // Silences wx's own error report for a shot that cannot be read. The image then stays invalid,
  // which Mismatches counts as a failed look, so the caller can simply look again.
  wxLogNull quiet;
  image.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
  if (folder == nullptr) std::remove(file.c_str());
  return image;
}

using Colours = std::function<std::uint32_t(int x, int y)>;

// Pixels of the shot off the expected colours by more than `tolerance` in
// some channel; the first one described in `first`.
int Mismatches(const wxImage& shot, int w, int h, const Colours& want, int tolerance, std::string* first) {
  // Also keeps the pixel reads below within the image, since they use w and h rather than the
  // shot's own size.
  if (!shot.IsOk() || shot.GetWidth() != w || shot.GetHeight() != h) {
    *first = "no picture of the menu";
    // Counts the whole area as wrong, 172800 pixels for a 480 by 360 menu, so a missing shot
    // cannot pass for a match.
    return w * h;
  }
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = want(x, y);
      const int got[3] = {shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)};
      // The expected colour is packed as 0xRRGGBB: 0x102030 gives 16, 32 and 48, in the same order
      // as the shot's channels.
      const int exp[3] = {static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255)};
      bool off = false;
      for (int k = 0; k < 3; ++k) off = off || std::abs(got[k] - exp[k]) > tolerance;
      // The count goes up just for a pixel that is off, because && skips the increment otherwise.
      // The text is written when the old count was 0, so it describes the first bad pixel in row
      // order.
      if (off && bad++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d, %d) shows %02x%02x%02x, wants %06x", x, y, got[0], got[1], got[2],
                      static_cast<unsigned>(c));
        *first = text;
      }
    }
  return bad;
}

// Fixture for driving a real modal menu. A test makes a dialog with Make, hands Run a list of
// steps, and Run blocks in DoModal while a timer plays them: mouse or key events, then ExpectShows
// to compare the screen with colours worked out by Menu. The last step has to close the menu, or
// DoModal would not return. State left in the dialog is checked afterwards, as the object outlives
// its modal run.
class StartMenu : public MainFrameTest {
 protected:

  void SetUp() override {
    // Forced before the base set-up, so that the main window and all that follows start from the
    // same depth whatever the display offers.
    platform::gui::ForceScreenDepth(24);
    MainFrameTest::SetUp();
    ParkPointer();
    ASSERT_TRUE(design_.Load(kRoot + "data/configQ3.dat")) << design_.ErrorText();
    // A copy, so that tests can derive longer or shorter tables from it without touching the
    // loaded design.
    menu_ = design_.menus[0];
    // The loops and Rect() index items 0 to 9 without a bounds check, so a table of another length
    // has to stop the test here.
    ASSERT_EQ(menu_.count, 10);
    ASSERT_TRUE(normal_.Load(kRoot + "bitmaps/bpp24/mm00q3.bmp"));
    ASSERT_TRUE(lit_.Load(kRoot + "bitmaps/bpp24/mm01q3.bmp"));
    // Every item must look different lit, or the checks below prove nothing.
    for (int i = 0; i < 10; ++i) {
      const DesignRect& r = menu_.rects[static_cast<std::size_t>(i)];
      // One differing pixel is enough, so both loops stop at the first.
      bool differs = false;
      for (int y = r.top; y < r.bottom && !differs; ++y)
        for (int x = r.left; x < r.right && !differs; ++x) differs = normal_.PixelColour(x, y) != lit_.PixelColour(x, y);
      ASSERT_TRUE(differs) << "item " << i;
    }
  }
  void TearDown() override {
    MainFrameTest::TearDown();
    // Replaces the 24 set above, or the 8 that the eight-bit screen test forces, so that neither
    // carries over into the next test. It comes after the base tear-down, which still runs at the
    // forced depth.
    platform::gui::ForceScreenDepth(0);
  }

  // The real pointer away from where the menu opens.
  void ParkPointer() {
    // A pointer left over the menu would light an item by itself and spoil the expected pictures.
    frame_->WarpPointer(10, 10);
    const wxPoint there = frame_->ClientToScreen(wxPoint(10, 10));
    // The server moves the pointer in its own time, so events are pumped until the reported
    // position agrees. That position is in screen coordinates, hence the conversion above.
    ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == there && Settled(*frame_); }))
        << "the pointer did not move";
  }

  const DesignRect& Rect(int item) const { return menu_.rects[static_cast<std::size_t>(item)]; }

  // The menu as it should show: the normal picture with `litItem` and, with
  // the switch on, item 9 taken from the lit one.
  Colours Menu(const DibSurface& normal, const DibSurface& lit, int litItem, bool switchOn) const {
    // The pictures are captured by reference, so they must outlive the returned function. The
    // tests keep them in the fixture or in locals that last through Run.
    return [&normal, &lit, litItem, switchOn, this](int x, int y) {
      // litItem is tested first because -1 means no item and must not reach Rect(). Item 9 has its
      // own condition: it shows lit by the switch, even while another item is lit.
      const bool fromLit = (litItem >= 0 && Inside(Rect(litItem), x, y)) || (switchOn && Inside(Rect(9), x, y));
      return fromLit ? lit.PixelColour(x, y) : normal.PixelColour(x, y);
    };
  }
  Colours Menu(int litItem, bool switchOn) const { return Menu(normal_, lit_, litItem, switchOn); }

  // Waits until the menu's client area shows those colours; a failure
  // names the first wrong pixel of the last look.
  void ExpectShows(CStartMenuDlg& dlg, const Colours& want, const std::string& name, int tolerance = 0) {
    // Read once before waiting, so the menu must already be on the screen and stay in place.
    const wxRect area = dlg.m_picture->GetScreenRect();
    std::string first = "the menu did not settle";
    // Remains -1 if the dialog never settles. That differs from 0, so the check at the end fails
    // with the text set above.
    int bad = -1;
    PumpUntil([&] {
      if (!Settled(dlg)) return false;
      // A shot may be taken before the last repaint arrives, so a mismatch leads to another look
      // instead of an immediate failure.
      bad = Mismatches(Screen(area, name), menu_.width, menu_.height, want, tolerance, &first);
      return bad == 0;
    });
    // A non-fatal check, so the later steps still run and the menu still gets closed.
    EXPECT_EQ(bad, 0) << name << ": " << first;
  }

  // Runs the menu with the steps, each once the menu has painted.
  int Run(CStartMenuDlg& dlg, StepList steps) {
    // Must exist before DoModal, which does not return until the menu ends. A non-null m_pSurface
    // is taken as the sign that the picture has been painted, so no step acts on an empty window.
    Steps timer(WaitingFor([&dlg] { return dlg.IsShown() && dlg.m_picture->m_pSurface != nullptr; },
                           std::move(steps)));
    return dlg.DoModal();
  }

  std::unique_ptr<CStartMenuDlg> Make(const std::string& folder = kRoot) {
    auto dlg = std::make_unique<CStartMenuDlg>(frame_, boxes_, folder);
    // The dialog keeps this address, so menu_ has to outlive it. It must be set before
    // OnInitDialog runs, since the item rectangles are filled from it there.
    dlg->m_pMenuTable = &menu_;
    return dlg;
  }

  DesignConfig design_;
  DesignMenu menu_;
  // Reference pictures for the expected colours, loaded separately from the ones the menu holds,
  // so the menu's own loading is tested too.
  DibSurface normal_{24}, lit_{24};
  // Records the boxes the menu asks for, so a test can read them back and no real box blocks the
  // run.
  platform::ScriptedMessageBoxService boxes_;
};

TEST_F(StartMenu, OpensAtThePictureSizeCentredOnTheMainWindowWithTheTablesItems) {
  auto dlg = Make();
  wxRect placed, client;
  wxSize pictureSize;
  wxPoint picturePos;
  // Geometry is read in a step, while the menu is open, and judged after it has closed.
  const int answer = Run(*dlg, {[&] {
                                  placed = dlg->GetRect();
                                  client = wxRect(dlg->GetClientSize());
                                  pictureSize = dlg->m_picture->GetSize();
                                  picturePos = dlg->m_picture->GetPosition();
                                },
                                [&] { ExpectShows(*dlg, Menu(-1, false), "start_menu_opened"); },
                                [&] { Key(dlg.get(), WXK_ESCAPE); }});
  // Escape ends the menu with 2. Enter or a chosen item gives 1, as other tests show.
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(client.GetSize(), wxSize(480, 360));
  EXPECT_EQ(pictureSize, wxSize(480, 360));
  EXPECT_EQ(picturePos, wxPoint(0, 0));
  const wxRect main = frame_->GetRect();
  // Half the spare room goes on either side: a main window at x 100, 800 wide, puts a 500 wide
  // menu at 100 + 300 / 2 = 250.
  EXPECT_EQ(placed.GetPosition(),
            wxPoint(main.x + (main.width - placed.width) / 2, main.y + (main.height - placed.height) / 2));
  EXPECT_EQ(dlg->GetTitle(), ToWx("スタートメニュー"));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(dlg->m_picture->m_rcItems[i].left, Rect(i).left) << i;
    EXPECT_EQ(dlg->m_picture->m_rcItems[i].bottom, Rect(i).bottom) << i;
  }
  // An empty list means that both pictures loaded without complaint.
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(StartMenu, TablesOfOtherLengthsUseTheirFirstTenEntries) {
  // Twelve entries: the last two never count. Three: the rest stay empty.
  DesignMenu many = menu_;
  // The two extra entries cover the corners around (5, 5) and (470, 350), where the first ten have
  // nothing. If they counted, ItemAt would find an item there instead of -1.
  many.rects.push_back({0, 0, 20, 20});
  many.rects.push_back({460, 340, 480, 360});
  many.count = 12;
  DesignMenu few = menu_;
  few.rects.resize(3);
  few.count = 3;
  for (const DesignMenu* table : {&many, &few}) {
    CStartMenuDlg dlg(frame_, boxes_, kRoot);
    dlg.m_pMenuTable = table;
    // Called by hand without a modal run, as the rectangles and the hit test need nothing on the
    // screen.
    dlg.OnInitDialog();
    CStartMenuPicture& p = *dlg.m_picture;
    const int used = table == &many ? 10 : 3;
    for (int i = 0; i < 10; ++i) {
      // An unused item must be all zeros. Such a rectangle is empty, so no point can hit it.
      const DesignRect want = i < used ? Rect(i) : DesignRect{};
      EXPECT_EQ(p.m_rcItems[i].left, want.left) << i;
      EXPECT_EQ(p.m_rcItems[i].top, want.top) << i;
      EXPECT_EQ(p.m_rcItems[i].right, want.right) << i;
      EXPECT_EQ(p.m_rcItems[i].bottom, want.bottom) << i;
    }
    EXPECT_EQ(p.ItemAt(wxPoint(5, 5)), -1);
    EXPECT_EQ(p.ItemAt(wxPoint(470, 350)), -1);
    EXPECT_EQ(p.ItemAt(Centre(Rect(2))), 2);
    // Item 9 is the last of the ten and lies beyond the short table, so its centre tells the two
    // tables apart.
    EXPECT_EQ(p.ItemAt(Centre(Rect(9))), table == &many ? 9 : -1);
  }
}

TEST_F(StartMenu, HoverLightsExactlyTheItemUnderThePointer) {
  struct Case {
    const char* name;
    bool switchOn;
    wxPoint at;
    int lit;  // the hovered item that shows lit, -1 none
  };
  const DesignRect& r4 = Rect(4);
  const DesignRect& r8 = Rect(8);
  // The edge cases use the exact boundary: right - 1 is the last column that counts and right is
  // the first outside, and likewise for the bottom.
  const Case cases[] = {
      {"first item", false, Centre(Rect(0)), 0},
      {"top-left corner counts", false, wxPoint(r4.left, r4.top), 4},
      {"last pixel counts", false, wxPoint(r8.right - 1, r8.bottom - 1), 8},
      {"right edge is outside", false, wxPoint(r4.right, r4.top + 5), -1},
      {"bottom edge is outside", false, wxPoint(r4.left + 5, r4.bottom), -1},
      {"between items", false, wxPoint(r4.left - 4, Centre(r4).y), -1},
      {"the switch never lights by hover", false, Centre(Rect(9)), -1},
      {"the switch on shows lit from the first paint", true, wxPoint(2, 2), -1},
      {"switch on and an item lit", true, Centre(Rect(6)), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dlg = Make();
    // Set before the menu opens, so the very first paint has to show it.
    dlg->m_picture->m_bAutoMenu = c.switchOn ? 1 : 0;
    // The address difference gives the case's index, which keeps the shots of different cases
    // apart.
    const std::string shot = std::string("hover_") + std::to_string(&c - cases);
    Run(*dlg, {[&] { ExpectShows(*dlg, Menu(-1, c.switchOn), shot + "_before"); },
               // Over another item first: moving on must put it out.
               [&] { Mouse(dlg->m_picture, wxEVT_MOTION, Centre(Rect(1))); },
               [&] { Mouse(dlg->m_picture, wxEVT_MOTION, c.at); },
               [&] {
                 // Being hovered and being lit are separate. Over the switch m_nHoverItem must be
                 // 9, although c.lit is -1 and the picture does not change. Between items, ItemAt
                 // gives -1 as well.
                 EXPECT_EQ(dlg->m_picture->m_nHoverItem, c.lit >= 0 ? c.lit : dlg->m_picture->ItemAt(c.at));
                 ExpectShows(*dlg, Menu(c.lit, c.switchOn), shot);
               },
               [&] { Key(dlg.get(), WXK_ESCAPE); }});
  }
}

TEST_F(StartMenu, TheRealPointerLightsAnItemAndLeavingPutsItOut) {
  auto dlg = Make();
  Run(*dlg, {[&] {
               const wxPoint p = Centre(Rect(5));
               // Moves the pointer on the server, unlike Mouse(), so the motion and later the
               // leave event come by the real route. The point is relative to the picture.
               dlg->m_picture->WarpPointer(p.x, p.y);
             },
             [&] { ExpectShows(*dlg, Menu(5, false), "pointer_over_item5"); },
             [&] { ParkPointer(); },
             [&] { ExpectShows(*dlg, Menu(-1, false), "pointer_gone"); },
             [&] { Key(dlg.get(), WXK_ESCAPE); }});
  // Hovering alone must not count as a choice.
  EXPECT_EQ(dlg->m_picture->m_nChosenItem, -1);
}

// What matters is where the button goes down and where it comes up. The path between is free, so a
// drag that leaves item 3 and comes back still chooses it. A failed click leaves the menu open,
// and Escape then gives 2.
TEST_F(StartMenu, PressAndReleaseChooseOnlyOnTheSameItem) {
  struct Action {
    wxEventType type;
    wxPoint at;
  };
  struct Case {
    const char* name;
    std::vector<Action> mouse;
    int answer, chosen;
  };
  const wxPoint on2 = Centre(Rect(2)), on3 = Centre(Rect(3)), on4 = Centre(Rect(4));
  const wxPoint edge8(Rect(8).right - 1, Rect(8).bottom - 1), nowhere(5, 5);
  const Case cases[] = {
      {"click on item 2", {{wxEVT_MOTION, on2}, {wxEVT_LEFT_DOWN, on2}, {wxEVT_LEFT_UP, on2}}, 1, 2},
      {"click on item 8's last pixel", {{wxEVT_MOTION, edge8}, {wxEVT_LEFT_DOWN, edge8}, {wxEVT_LEFT_UP, edge8}}, 1, 8},
      {"press on 3, release on 4",
       {{wxEVT_MOTION, on3}, {wxEVT_LEFT_DOWN, on3}, {wxEVT_MOTION, on4}, {wxEVT_LEFT_UP, on4}}, 2, -1},
      {"press on 3, release outside", {{wxEVT_MOTION, on3}, {wxEVT_LEFT_DOWN, on3}, {wxEVT_LEFT_UP, nowhere}}, 2, -1},
      {"press outside, release on 2",
       {{wxEVT_MOTION, nowhere}, {wxEVT_LEFT_DOWN, nowhere}, {wxEVT_MOTION, on2}, {wxEVT_LEFT_UP, on2}}, 2, -1},
      {"press on 3, drag away and back", {{wxEVT_MOTION, on3}, {wxEVT_LEFT_DOWN, on3}, {wxEVT_MOTION, on4},
                                          {wxEVT_MOTION, nowhere}, {wxEVT_LEFT_UP, on3}}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dlg = Make();
    StepList steps;
    // One step per event lets the menu handle each before the next arrives. The action is copied
    // into the step, which runs later, inside Run.
    for (const Action& a : c.mouse) steps.push_back([&dlg, a] { Mouse(dlg->m_picture, a.type, a.at); });
    // A menu left open is closed by Escape.
    steps.push_back([&] {
      // The release must already have given up the mouse, before closing the dialog could do so.
      EXPECT_EQ(dlg->m_bCaptured, 0);
      Key(dlg.get(), WXK_ESCAPE);
    });
    EXPECT_EQ(Run(*dlg, std::move(steps)), c.answer);
    // Both wx's own capture and the dialog's flag are checked, as they have to agree once the menu
    // is gone.
    EXPECT_FALSE(dlg->HasCapture());
    EXPECT_EQ(dlg->m_bCaptured, 0);
    EXPECT_EQ(dlg->m_picture->m_nPressedItem, -1);
    EXPECT_EQ(dlg->m_picture->m_nChosenItem, c.chosen);
    EXPECT_EQ(dlg->m_picture->m_bAutoMenu, 0);
  }
}

TEST_F(StartMenu, WhileTheButtonIsHeldNoOtherItemLights) {
  // The press on item 3 keeps it lit; moving over item 4 lights nothing
  // else. The captured mouse reports to the dialog itself.
  auto dlg = Make();
  const wxPoint on3 = Centre(Rect(3)), on4 = Centre(Rect(4));
  Run(*dlg, {[&] { Mouse(dlg->m_picture, wxEVT_MOTION, on3); },
             [&] { Mouse(dlg->m_picture, wxEVT_LEFT_DOWN, on3); },
             [&] {
               EXPECT_EQ(dlg->m_bCaptured, 1);
               // Sent to the dialog, not the picture. The picture fills the client area from (0,
               // 0), so the same point fits both.
               Mouse(dlg.get(), wxEVT_MOTION, on4);
             },
             [&] { ExpectShows(*dlg, Menu(3, false), "held_on_3_over_4"); },
             [&] { Mouse(dlg.get(), wxEVT_LEFT_UP, on4); },
             // Released: the highlight follows the pointer.
             [&] { ExpectShows(*dlg, Menu(4, false), "released_over_4"); },
             [&] { Key(dlg.get(), WXK_ESCAPE); }});
  // The release over item 4 after a press on item 3 chose neither.
  EXPECT_EQ(dlg->m_picture->m_nChosenItem, -1);
}

// Item 9 is the switch: a click on it flips m_bAutoMenu and leaves the menu open. The value must
// survive whether the menu ends by the close box, Escape, Enter or a chosen item, so a caller can
// read it after any of these.
TEST_F(StartMenu, TheSwitchTogglesWithoutClosingAndEveryEndKeepsIt) {
  struct Case {
    const char* name;
    int startOn, clicks;
    std::function<void(CStartMenuDlg&)> close;
    int answer;
  };
  const Case cases[] = {
      {"once, then the close box", 0, 1, [](CStartMenuDlg& d) { Close(d); }, 2},
      {"twice, then Escape", 1, 2, [](CStartMenuDlg& d) { Key(&d, WXK_ESCAPE); }, 2},
      {"once, then Enter", 1, 1, [](CStartMenuDlg& d) { Key(&d, WXK_RETURN); }, 1},
      {"three times, then item 7",
       0, 3,
       [](CStartMenuDlg& d) {
         // Takes the rectangle from the dialog, as this function captures nothing of the fixture.
         // Three pixels in from the corner is safely within the item.
         const wxPoint p(d.m_picture->m_rcItems[7].left + 3, d.m_picture->m_rcItems[7].top + 3);
         Mouse(d.m_picture, wxEVT_MOTION, p);
         Mouse(d.m_picture, wxEVT_LEFT_DOWN, p);
         Mouse(d.m_picture, wxEVT_LEFT_UP, p);
       },
       1},
  };
  const wxPoint on9 = Centre(Rect(9));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dlg = Make();
    dlg->m_picture->m_bAutoMenu = static_cast<std::uint8_t>(c.startOn);
    StepList steps;
    for (int k = 1; k <= c.clicks; ++k) {
      steps.push_back([&] { Mouse(dlg->m_picture, wxEVT_MOTION, on9); });
      steps.push_back([&] { Mouse(dlg->m_picture, wxEVT_LEFT_DOWN, on9); });
      steps.push_back([&] { Mouse(dlg->m_picture, wxEVT_LEFT_UP, on9); });
      // k is copied because the loop has moved on by the time the step runs. The dialog and the
      // case are still alive then, so references do for them.
      steps.push_back([&, k] {
        EXPECT_TRUE(dlg->IsModal());
        // Each click flips the state, so the parity of start plus clicks decides: starting on, the
        // first click gives 2, off, and the second gives 3, on.
        const bool on = (c.startOn + k) % 2 != 0;
        EXPECT_EQ(dlg->m_picture->m_bAutoMenu, on ? 1 : 0);
        // The pointer is still over item 9 here, yet no hover light is expected, so only the
        // switch can make it look lit.
        ExpectShows(*dlg, Menu(-1, on), "switch_" + std::to_string(&c - cases) + "_" + std::to_string(k));
      });
    }
    steps.push_back([&] { c.close(*dlg); });
    EXPECT_EQ(Run(*dlg, std::move(steps)), c.answer);
    EXPECT_EQ(dlg->m_picture->m_bAutoMenu, (c.startOn + c.clicks) % 2);
    // Enter also answers 1 but chooses no item, so the answer alone cannot tell the cases apart.
    // The three clicks single out the case that ends on item 7.
    EXPECT_EQ(dlg->m_picture->m_nChosenItem, c.answer == 1 && c.clicks == 3 ? 7 : -1);
  }
}

TEST_F(StartMenu, MissingPicturesSayWhyAndLeaveABlackMenuThatStillWorks) {
  // A folder with only the normal pictures fails as well as an empty one.
  const fs::path base = fs::temp_directory_path() / ("kvs-start-menu-" + std::to_string(getpid()));
  const fs::path empty = base / "empty", half = base / "half";
  fs::create_directories(empty);
  // Both depths get the normal picture, so the lit one is missing wherever the menu looks for it.
  for (const char* depth : {"bpp24", "bpp08"}) {
    fs::create_directories(half / "bitmaps" / depth);
    fs::copy_file(kRoot + "bitmaps/" + depth + "/mm00q3.bmp", half / "bitmaps" / depth / "mm00q3.bmp");
  }
  int run = 0;
  for (const fs::path& folder : {empty, half}) {
    SCOPED_TRACE(folder.string());
    // A fresh recorder for each folder, so that boxes from the first run cannot be counted in the
    // second.
    platform::ScriptedMessageBoxService boxes;
    CStartMenuDlg dlg(frame_, boxes, folder.string() + "/");
    dlg.m_pMenuTable = &menu_;
    // With no pictures to draw from, the whole menu must be black, the switched-on item 9
    // included.
    const Colours black = [](int, int) { return 0u; };
    const wxPoint on9 = Centre(Rect(9)), on1 = Centre(Rect(1));
    const std::string shot = "missing_" + std::to_string(run++);
    StepList steps;
    steps.push_back([&] { ExpectShows(dlg, black, shot); });
    // A click on the switch, then one on item 1.
    for (const wxPoint& p : {on9, on1})
      for (wxEventType type : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP})
        steps.push_back([&dlg, p, type] { Mouse(dlg.m_picture, type, p); });
    // Takes effect before the steps, which wait for Run. The click on item 9 then turns the switch
    // off, which proves that items still respond without pictures.
    dlg.m_picture->m_bAutoMenu = 1;
    EXPECT_EQ(Run(dlg, std::move(steps)), 1);
    EXPECT_EQ(dlg.m_picture->m_nChosenItem, 1);
    EXPECT_EQ(dlg.m_picture->m_bAutoMenu, 0);
    // In the half-filled folder the normal picture is there, but it must not be kept without its
    // lit partner.
    EXPECT_EQ(dlg.m_picture->m_pNormalPicture, nullptr);
    EXPECT_EQ(dlg.m_picture->m_pLitPicture, nullptr);
    const std::vector<platform::ScriptedMessageBoxService::Box> want = {
        {kNoPicture, platform::MB_OK | platform::MB_ICONEXCLAMATION}};
    // Comparing the whole list also proves that the box came up once, not once per picture or
    // depth.
    EXPECT_EQ(boxes.Boxes(), want);
  }
  fs::remove_all(base);
}

TEST_F(StartMenu, TheEightBitPicturesServeWhenTheTrueColourOnesAreMissing) {
  const fs::path folder = fs::temp_directory_path() / ("kvs-start-menu-8-" + std::to_string(getpid()));
  // The folder gets no bpp24 directory, so the true colour pictures cannot be found.
  fs::create_directories(folder / "bitmaps" / "bpp08");
  for (const char* name : {"mm00q3.bmp", "mm01q3.bmp"})
    fs::copy_file(kRoot + "bitmaps/bpp08/" + name, folder / "bitmaps" / "bpp08" / name);
  // Held at 24 bits, so the colours of the eight-bit files can be compared directly with the
  // screen.
  DibSurface normal(24), lit(24);
  ASSERT_TRUE(normal.Load(kRoot + "bitmaps/bpp08/mm00q3.bmp"));
  ASSERT_TRUE(lit.Load(kRoot + "bitmaps/bpp08/mm01q3.bmp"));
  auto dlg = Make(folder.string());  // no '/' at the end: the menu adds it
  Run(*dlg, {[&] { Mouse(dlg->m_picture, wxEVT_MOTION, Centre(Rect(0))); },
             [&] { ExpectShows(*dlg, Menu(normal, lit, 0, false), "eight_bit_files"); },
             [&] { Key(dlg.get(), WXK_ESCAPE); }});
  EXPECT_TRUE(boxes_.Boxes().empty());
  ASSERT_NE(dlg->m_picture->m_pNormalPicture, nullptr);
  // The surface takes the depth of the screen, not that of the file it was read from.
  EXPECT_EQ(dlg->m_picture->m_pNormalPicture->BitsPerPixel(), 24);
  fs::remove_all(folder);
}

TEST_F(StartMenu, OnAnEightBitScreenTheMenuTakesEntriesElevenTo245) {
  // Overrides the 24 from the set-up, and must come before the dialog prepares its pictures.
  platform::gui::ForceScreenDepth(8);
  // The caller's table: the identity palette, with marks in the entries
  // just outside the menu's range.
  ColourTable callers{};
  Palette scratch;
  CreateIdentityPalette(scratch, callers);
  // Gives the entries next to the range 11 to 245 recognisable values, so that a range one entry
  // too wide on either side would show up below.
  for (int i : {8, 9, 10, 246, 247}) callers[i] = RgbQuad{static_cast<std::uint8_t>(i), 1, 2, 0};
  // The files' own colours, read at full depth.
  DibSurface normal(24), lit(24);
  ASSERT_TRUE(normal.Load(kRoot + "bitmaps/bpp08/mm00q3.bmp"));
  ASSERT_TRUE(lit.Load(kRoot + "bitmaps/bpp08/mm01q3.bmp"));

  auto dlg = Make();
  CStartMenuPicture& p = *dlg->m_picture;
  // Handed over before OnInitDialog, which fills the menu's part of this table while preparing the
  // pictures.
  p.m_colourTable = callers;
  p.m_bAutoMenu = 1;
  // Called directly so that the pictures and the table can be examined before the menu is shown.
  dlg->OnInitDialog();
  ASSERT_NE(p.m_pNormalPicture, nullptr);
  ASSERT_NE(p.m_pLitPicture, nullptr);
  EXPECT_EQ(p.m_nScreenBits, 8);
  EXPECT_EQ(p.m_pNormalPicture->BitsPerPixel(), 8);
  for (int i = 0; i < 256; ++i)
    if (i < 11 || i > 245) {
      EXPECT_EQ(p.m_colourTable[i], callers[i]) << "entry " << i;
    }
  // Both pictures must carry the very table the menu holds, as they are shown together on one
  // screen with a single palette.
  EXPECT_EQ(p.m_pNormalPicture->Colours(), p.m_colourTable);
  EXPECT_EQ(p.m_pLitPicture->Colours(), p.m_colourTable);

  // Normal colours exactly, lit ones within 2.
  std::set<int> normalEntries, litEntries;
  int normalOff = 0, litOff = 0;
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 480; ++x) {
      // Collects the palette indexes in use, not colours, for the sharing check further down.
      normalEntries.insert(static_cast<int>(p.m_pNormalPicture->Pixel(x, y)));
      litEntries.insert(static_cast<int>(p.m_pLitPicture->Pixel(x, y)));
      if (p.m_pNormalPicture->PixelColour(x, y) != normal.PixelColour(x, y)) ++normalOff;
      // Compared channel by channel: a difference of 2 passes, 3 does not. The inner loop stops at
      // the first bad channel, so a pixel counts once. The screen check at the end allows the same
      // 2.
      const std::uint32_t a = p.m_pLitPicture->PixelColour(x, y), b = lit.PixelColour(x, y);
      for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>(a >> shift & 255) - static_cast<int>(b >> shift & 255)) > 2) {
          ++litOff;
          break;
        }
    }
  EXPECT_EQ(normalOff, 0);
  EXPECT_EQ(litOff, 0);
  // The lit picture shares entries with the normal one.
  int shared = 0;
  // Counts distinct entries used by both pictures. One is enough to show that the lit picture
  // reuses colours already placed for the normal one.
  for (int e : litEntries) shared += normalEntries.count(e) != 0 ? 1 : 0;
  EXPECT_GT(shared, 0);

  // On the screen: item 9 lit by the switch, item 2 by the pointer.
  Run(*dlg, {[&] { Mouse(dlg->m_picture, wxEVT_MOTION, Centre(Rect(2))); },
             [&] { ExpectShows(*dlg, Menu(normal, lit, 2, true), "eight_bit_screen", 2); },
             [&] { EXPECT_TRUE(dlg->OnQueryNewPalette()); },
             [&] { Key(dlg.get(), WXK_ESCAPE); }});
}

}  // namespace
}  // namespace kvs::ui
