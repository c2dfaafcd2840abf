// The promotion prompt, the titled-button box and the board view in a bare
// frame under an X server (Xvfb when no display is set).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "dialog_test_util.h"
#include "platform/gui/screen.h"
#include "ui/dialogs/button_message_box.h"
#include "ui/dialogs/promote_dlg.h"
#include "ui/shogi_view_base.h"

namespace kvs::ui {
namespace {

using namespace wintest;

// The event goes straight to the window's handler and not through the X server: the handler has
// finished when this returns, and the real pointer stays where it is. x and y are client
// coordinates of that window.
void Mouse(wxWindow* window, wxEventType type, int x, int y) {
  wxMouseEvent event(type);
  event.SetPosition(wxPoint(x, y));
  event.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(event);
}

// Each test starts with the pointer at a known place, home_, so that a dialog that moves it can be
// checked for putting it back.
class Dialogs : public MainFrameTest {
 protected:
  void SetUp() override {
    // The depth is forced before the main window exists; TearDown changes it again only once that
    // window is gone.
    platform::gui::ForceScreenDepth(24);
    MainFrameTest::SetUp();
    frame_->WarpPointer(30, 40);
    // WarpPointer takes client coordinates and wxGetMousePosition gives screen ones, so the point
    // is converted before they are compared. The move takes effect on the server, hence the wait.
    const wxPoint there = frame_->ClientToScreen(wxPoint(30, 40));
    ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == there; })) << "the pointer did not move";
    home_ = there;
  }
  void TearDown() override {
    MainFrameTest::TearDown();
    platform::gui::ForceScreenDepth(0);
  }
  wxPoint home_;
};

// The view's piece sheet with a board patch in its spare cell.
struct Sheet {
  // The patch from (200, 100) of the board picture fills the 40 by 40 cell at the sheet's origin,
  // where the face test looks up the background. The transparent colour is read from the sheet
  // itself, at column 0 of its last row.
  Sheet() : sheet(24), board(24) {
    const std::string root = std::string(KVS_DATA_ROOT) + "/bitmaps/bpp24/";
    EXPECT_TRUE(sheet.Load(root + "km4000.bmp"));
    EXPECT_TRUE(board.Load(root + "bg4000.bmp"));
    sheet.Copy(0, 0, 40, 40, board, 200, 100);
    key = sheet.Pixel(0, sheet.Height() - 1);
  }
  DibSurface sheet, board;
  std::uint32_t key = 0;
};

TEST_F(Dialogs, PromotionPromptAnswersAndPutsTheCursorBack) {
  Sheet s;
  struct Case {
    const char* what;
    // The steps are built from the dialog, since each case gets a new one inside the loop.
    std::function<StepList(CPromoteDlg&)> steps;
    int answer;
  };
  auto keys = [](std::vector<int> codes) {
    // The codes are copied into the closure because it outlives the call that made it; the dialog
    // is held by reference and must live until its steps have run.
    return [codes](CPromoteDlg& d) {
      StepList out;
      for (int c : codes) out.push_back([&d, c] { Key(&d, c); });
      return out;
    };
  };
  // Answers are 1 for the left half, 0 for the right half or Escape, and -1 for a close from
  // outside. Enter takes the highlighted half: left at first, right after a Tab.
  const Case cases[] = {
      {"enter", keys({WXK_RETURN}), 1},
      {"tab enter", keys({WXK_TAB, WXK_RETURN}), 0},
      {"escape", keys({WXK_ESCAPE}), 0},
      {"press left release right, then the right half",
       [](CPromoteDlg& d) {
         StepList out;
         out.push_back([&d] { Mouse(d.picture, wxEVT_LEFT_DOWN, 10, 10); });
         out.push_back([&d] { Mouse(d.picture, wxEVT_LEFT_UP, 60, 10); });
         // The halves meet at x = 40, so the press at 10 and the release at 60 fall in different
         // ones. That must not count as a click, and the dialog must still be modal before the
         // second press.
         out.push_back([&d] { EXPECT_TRUE(d.IsModal()); Mouse(d.picture, wxEVT_LEFT_DOWN, 60, 10); });
         out.push_back([&d] { Mouse(d.picture, wxEVT_LEFT_UP, 62, 12); });
         return out;
       },
       0},
      {"click left",
       [](CPromoteDlg& d) {
         StepList out;
         out.push_back([&d] { Mouse(d.picture, wxEVT_LEFT_DOWN, 5, 30); });
         // Press and release are 30 pixels apart in x but both left of 40: the half counts, not
         // the distance.
         out.push_back([&d] { Mouse(d.picture, wxEVT_LEFT_UP, 35, 2); });
         return out;
       },
       1},
      {"closed from outside",
       [](CPromoteDlg& d) {
         StepList out;
         out.push_back([&d] { EXPECT_EQ(d.Target().Post(WM_CLOSETIMEDBOX, 0, 0), platform::PostResult::kDelivered); });
         return out;
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPromoteDlg dlg(frame_);
    dlg.x = 400;
    dlg.y = 300;
    dlg.anchor = 2;
    dlg.pieceSize = 40;
    dlg.picture->pieceCode = 4;
    dlg.picture->sheet = &s.sheet;
    dlg.picture->keyColour = s.key;
    wxPoint during;
    auto steps = c.steps(dlg);
    // Steps put in front run in reverse order of these calls: two empty ones, then this reading,
    // then the case's own. With a tick every 80 ms the pointer is read at about 240 ms, when the
    // dialog has had time to open and move it.
    steps.push_front([&] { during = wxGetMousePosition(); });
    steps.push_front([] {});
    steps.push_front([] {});
    // The timer starts here but ticks only once DoModal runs an event loop. It is declared after
    // the dialog its steps refer to, so it is destroyed first.
    Steps timer(std::move(steps));
    EXPECT_EQ(dlg.DoModal(), c.answer);
    EXPECT_EQ(wxGetMousePosition(), home_);
    // Over the middle of the left half while open.
    const wxRect r = dlg.GetScreenRect();
    EXPECT_EQ(during, wxPoint(r.x + r.width / 4, r.y + r.height - 20));
    // GetBottom is the last row inside the rectangle, so with anchor 2 the dialog ends just above
    // y = 300. The next test shows anchor 0 putting the top edge at y.
    EXPECT_EQ(r.GetBottom() + 1, 300);
    EXPECT_EQ(dlg.picture->GetSize(), wxSize(80, 40));
  }
}

TEST_F(Dialogs, PromotionPromptShowsBothFacesOfTheMovingSide) {
  Sheet s;
  // Bit 0x10 marks the other side, whose faces lie one cell lower in the sheet, at row 40.
  for (int code : {4, 4 | 0x10}) {
    CPromoteDlg dlg(frame_);
    dlg.x = 300;
    dlg.y = 200;
    dlg.anchor = 0;
    dlg.pieceSize = 40;
    dlg.picture->pieceCode = code;
    dlg.picture->sheet = &s.sheet;
    dlg.picture->keyColour = s.key;
    bool checked = false;
    const auto painted = [&] { return dlg.picture->m_pSurface != nullptr; };
    // All four steps wait for the first paint, since the surface does not exist before it.
    Steps timer(WaitingFor(painted, {[] {}, [] {}, [&] {
                   const DibSurface* p = dlg.picture->m_pSurface.get();
                   // A failure here leaves only this step; the next one still sends Escape, so the
                   // modal loop ends and `checked` stays false.
                   ASSERT_NE(p, nullptr);
                   const int row = code == 4 ? 0 : 40;
                   int differ = 0;
                   // The outermost pixel of each cell is left out because the highlight frame is
                   // drawn there.
                   for (int half = 0; half < 2; ++half)
                     for (int y = 1; y < 39; ++y)
                       for (int x = 1; x < 39; ++x) {
                         // The promoted face is 8 columns after the plain one, 4 + 8 = 12, and
                         // stands on the left. Pixel x = 1 is thus compared with sheet column 481
                         // in the left half and 161 in the right.
                         const int column = half == 0 ? 12 : 4;
                         const std::uint32_t sp = s.sheet.Pixel(column * 40 + x, row + y);
                         // Where the sheet has the key colour, the board patch in its first cell
                         // must show through.
                         const std::uint32_t want = sp != s.key ? sp : s.sheet.Pixel(x, y);
                         if (p->Pixel(half * 40 + x, y) != want) ++differ;
                       }
                   EXPECT_EQ(differ, 0);
                   // The left half framed in dark red.
                   EXPECT_EQ(p->PixelColour(0, 0), 0x800000u);
                   EXPECT_NE(p->PixelColour(79, 0), 0x800000u);
                   Picture(dlg.GetScreenRect(), code == 4 ? "promote_first" : "promote_second");
                   Key(&dlg, WXK_TAB);
                   EXPECT_EQ(dlg.picture->highlight, 1);
                   // No events are handled between the Tab and this reading, so the key handler
                   // itself must have redrawn the frame, and in the same surface, as p was taken
                   // before.
                   EXPECT_EQ(p->PixelColour(79, 0), 0x800000u);
                   EXPECT_NE(p->PixelColour(0, 0), 0x800000u);
                   checked = true;
                 },
                 [&] { Key(&dlg, WXK_ESCAPE); }}));
    EXPECT_EQ(dlg.DoModal(), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(dlg.GetScreenRect().y, 200);
  }
}

// What is measured while the box is up, kept because the dialog is gone when RunBox returns. The
// initial 99 is none of the answers the tests expect.
struct BoxRun {
  int answer = 99;
  wxRect rect;
  wxSize client;
  std::vector<wxRect> shown;  // the visible buttons, client coordinates
  wxSize button;
};

BoxRun RunBox(wxWindow* main, const char* text, const char* buttons, int x, int y, std::function<void(CButtonMessageDlg&)> act,
              const char* picture = nullptr) {
  BoxRun run;
  CButtonMessageDlg dlg(main, main);
  dlg.caption = "棋譜保存";
  dlg.text = text;
  dlg.buttons = buttons;
  dlg.x = x;
  dlg.y = y;
  // The measurements come before `act`, which ends the dialog.
  Steps timer({[] {}, [&] {
                 run.rect = dlg.GetScreenRect();
                 run.client = dlg.GetClientSize();
                 run.button = dlg.button[0]->GetSize();
                 for (wxButton* b : dlg.button)
                   if (b->IsShown()) run.shown.push_back(b->GetRect());
                 if (picture != nullptr) Picture(dlg.GetScreenRect(), picture);
                 act(dlg);
               }});
  run.answer = dlg.DoModal();
  return run;
}

TEST_F(Dialogs, ButtonBoxSizesPlacesAndAnswers) {
  auto press = [](int i) { return [i](CButtonMessageDlg& d) { Press(d.button[i]); }; };
  auto escape = [](CButtonMessageDlg& d) { Key(&d, WXK_ESCAPE); };
  auto timed = [](CButtonMessageDlg& d) { d.Target().Post(WM_CLOSETIMEDBOX, 0, 0); };

  // Two titles, CR LF or LF: the same two buttons centred, button 3 hidden.
  const BoxRun lf = RunBox(frame_, "現在の棋譜は消去されます。\n消去前に保存しますか。", "保存(&S)\n保存しない(&N)", -1, 300, escape,
                           "box_two");
  // Leading, doubled and trailing line breaks must make no empty buttons: only two titles count
  // here.
  const BoxRun crlf = RunBox(frame_, "現在の棋譜は消去されます。\r\n消去前に保存しますか。", "\r\n保存(&S)\r\n\r\n保存しない(&N)\r\n", -1, -1,
                             press(1));
  EXPECT_EQ(lf.answer, 1);
  EXPECT_EQ(crlf.answer, 1);
  ASSERT_EQ(lf.shown.size(), 2u);
  EXPECT_EQ(lf.shown, crlf.shown);
  EXPECT_EQ(lf.rect, crlf.rect);
  // Centred over the main window whatever y is.
  const wxRect main = frame_->GetScreenRect();
  EXPECT_EQ(lf.rect.x, main.x + main.width / 2 - lf.rect.width / 2);
  EXPECT_EQ(lf.rect.y, main.y + main.height / 2 - lf.rect.height / 2);
  // Two text lines: the row of buttons below them, centred in the box.
  EXPECT_NEAR(lf.shown[0].x, lf.client.x - lf.shown[1].GetRight() - 1, 1);
  EXPECT_EQ(lf.shown[1].x - lf.shown[0].GetRight() - 1, 16);

  // Short text: the content is as wide as the buttons with 16 pixels around.
  const BoxRun three = RunBox(frame_, "はい", "一\n二\n三\n四", 0x10000 + 400, 0x20000 + 300, press(2), "box_three");
  EXPECT_EQ(three.answer, 2);
  // Four titles were given; the fourth gets no button.
  ASSERT_EQ(three.shown.size(), 3u);
  const int bw = three.button.x;
  EXPECT_EQ(three.client.x, 3 * (bw + 16) + 16);
  // With buttons 80 pixels wide, for example, they would start at 16, 112 and 208 in a client area
  // 304 wide.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(three.shown[static_cast<std::size_t>(i)].x, 16 + i * (bw + 16));
  // The high word of a coordinate chooses what the low word places: 0 the left or top edge, 1 the
  // centre, 2 the right or bottom edge. Here x is 1 with 400 and y is 2 with 300, so the box is
  // centred on 400 and ends at 300.
  EXPECT_EQ(three.rect.x, 400 - three.rect.width / 2);
  EXPECT_EQ(three.rect.GetBottom() + 1, 300);

  const BoxRun first = RunBox(frame_, "一行目\n\n三行目", "はい", 50, 0x10000 + 200, press(0));
  EXPECT_EQ(first.answer, 0);
  EXPECT_EQ(first.rect.x, 50);
  EXPECT_EQ(first.rect.y, 200 - first.rect.height / 2);

  // No titles: every button hidden; Escape ends it, the timer closes it.
  const BoxRun none = RunBox(frame_, "ボタンなし", "", 0x20000 + 500, 100, escape);
  EXPECT_EQ(none.answer, 1);
  EXPECT_TRUE(none.shown.empty());
  EXPECT_EQ(none.rect.GetRight() + 1, 500);
  EXPECT_EQ(RunBox(frame_, "時間切れ", "OK", -1, -1, timed).answer, -1);
}

TEST_F(Dialogs, ButtonMessageBoxGoesThroughTheService) {
  platform::ScriptedMessageBoxService scripted;
  scripted.Answer(2);
  EXPECT_EQ(ButtonMessageBox(scripted, frame_, "棋譜保存", "保存しますか。", "保存\n保存しない\n取消", -1, -1), 2);
  // The one scripted answer is used up, so this call gets 0.
  EXPECT_EQ(ButtonMessageBox(scripted, frame_, "棋譜保存", "もう一度", "保存", -1, -1), 0);
  ASSERT_EQ(scripted.Boxes().size(), 2u);
  EXPECT_TRUE(scripted.Boxes()[0].dialog);
  EXPECT_EQ(scripted.Boxes()[0].text, "保存しますか。");
  // The toolkit's service shows the real box.
  ToolkitBoxes real;
  // ButtonMessageBox creates the dialog itself and blocks until it ends, so the timer must already
  // be running and the step has to find the box among the top-level windows.
  Steps timer({[] {}, [] {
                 for (wxWindow* w : wxTopLevelWindows)
                   if (auto* d = dynamic_cast<CButtonMessageDlg*>(w)) Key(d, WXK_ESCAPE);
               }});
  // ToolkitBoxes::Show would give 0, so the 1 can only come from the real dialog's Escape.
  EXPECT_EQ(ButtonMessageBox(real, frame_, "棋譜保存", "保存しますか。", "保存\n保存しない", -1, -1), 1);
}

// The board view's back buffer painted in a bare frame.
class BoardWindow : public wxWindow {
 public:
  BoardWindow(wxWindow* parent, CShogiViewBase& view) : wxWindow(parent, wxID_ANY), view_(view) {
    // The paint handler covers the window itself; this style keeps the toolkit from erasing the
    // background first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      DcViewDevice device(dc);
      view_.OnDraw(device);
    });
  }

 private:
  // Not owned: the view must outlive the window, which draws from it at every paint.
  CShogiViewBase& view_;
};

// Stops a glide part way for a screenshot.
class PausingDevice : public ViewDevice {
 public:
  PausingDevice(wxWindow* window, std::function<void()> at) : window_(window), at_(std::move(at)) {}
  void Blit(const DibSurface& src, int dx, int dy, int sx, int sy, int w, int h) override {
    wxClientDC dc(window_);
    src.DrawPart(dc, dx, dy, sx, sy, w, h);
    // Equality makes the callback run once, although the glide goes on blitting.
    if (++count_ == 60) at_();  // the captured piece on its way
  }

 private:
  wxWindow* window_;
  std::function<void()> at_;
  int count_ = 0;
};

TEST_F(Dialogs, BoardInABareFrame) {
  DesignConfig config;
  ASSERT_TRUE(config.Load(std::string(KVS_DATA_ROOT) + "/data/configQ3.dat"));
  for (wxSize size : {wxSize(800, 600), wxSize(1280, 960)}) {
    CShogiViewBase view(std::string(KVS_DATA_ROOT) + "/", config);
    ASSERT_TRUE(view.InitGraphics(0, 0));
    auto* frame = new wxFrame(nullptr, wxID_ANY, "board", wxPoint(0, 0), size);
    frame->SetClientSize(size);
    auto* window = new BoardWindow(frame, view);
    window->SetSize(frame->GetClientSize());
    const wxSize client = window->GetClientSize();
    view.SetDesign(client.x, client.y);
    // The board is indexed row * 9 + column from the left, so 18 and 54 start rows 2 and 6. The
    // hands are side * 9 + piece code.
    int board[81] = {}, hands[18] = {};
    const int back[9] = {2, 3, 4, 5, 8, 5, 4, 3, 2};
    for (int f = 0; f < 9; ++f) {
      board[f] = back[f] | 0x10;
      board[18 + f] = 1 | 0x10;
      board[54 + f] = 1;
      board[72 + f] = back[f];
    }
    board[9 + 7] = 7 | 0x10;
    board[63 + 1] = 7;
    board[63 + 7] = 6;
    board[36 + 4] = 14 | 0x10;  // an upper horse in the middle
    hands[1] = 3;
    hands[9 + 4] = 1;
    hands[9 + 1] = 2;
    view.SetPosition(board, hands);
    view.SetNames("先手の名前", "後手の名前");
    ClockState clocks[2];
    clocks[0].phase = 2;
    clocks[0].time = 3725;
    clocks[0].byoyomi = 30;
    clocks[0].counts_left = 2;
    clocks[1].phase = 3;
    clocks[1].time = 12;
    clocks[1].byoyomi = 30;
    view.DrawInfoPanels(2, clocks);
    frame->Show();
    ASSERT_TRUE(Settle(*frame));
    window->Refresh();
    window->Update();
    ASSERT_TRUE(Settle(*frame));
    const std::string tag = std::to_string(size.x);
    Picture(window->GetScreenRect(), "board" + tag);
    // A capture mid-glide: the bishop (column 1, row 7) takes the horse.
    view.m_squares[2 * 9 + 6] = 0;
    // m_squares is indexed column * 9 + row, with columns counted from the right. Square (2, 6) is
    // the pawn between the bishop at (1, 7) and its target (3, 5), so it is emptied first.
    // Changing the array draws nothing, hence the DrawSquare calls and the refresh.
    view.DrawSquare(nullptr, 2, 6, 0);
    view.m_squares[3 * 9 + 5] = 14 | 0x10;
    view.DrawSquare(nullptr, 3, 5, 0);
    window->Refresh();
    window->Update();
    ASSERT_TRUE(Settle(*frame));
    PausingDevice device(window, [&] { Picture(window->GetScreenRect(), "glide" + tag); });
    EXPECT_EQ(view.AnimateMove(device, 1, 7, 3, 5, 0, 3, 100), 1);
    // The captured 14 | 0x10 loses both the side bit and the promotion, 14 - 8 = 6, and joins a
    // hand that held no 6.
    EXPECT_EQ(view.m_hands[0][6], 1);
    view.FlipBoard(2);
    window->Refresh();
    window->Update();
    ASSERT_TRUE(Settle(*frame));
    Picture(window->GetScreenRect(), "turned" + tag);
    // The frame must be gone before the loop body ends, because its child window still refers to
    // the view.
    ASSERT_TRUE(DestroyAndWait(frame));
  }
}

}  // namespace
}  // namespace kvs::ui
