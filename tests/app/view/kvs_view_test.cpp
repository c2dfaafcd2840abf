// The board view in the real main frame under an X server. The view's back
// buffer is checked against a drawing made independently with the drawing
// base, and what reaches the window against the back buffer.
#include "app/frame/kvs_view.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_ids.h"
#include "app/frame/main_frame.h"
#include "platform/charset.h"
#include "platform/gui/screen.h"
#include "platform/memory_settings_store.h"
#include "ui/dialogs/button_message_box.h"
#include "window_test.h"

namespace {

using kvs::ui::DibSurface;
using kvs::ui::ViewDevice;
using kvs::ui::ViewRect;
using namespace kvs::ui;

using testwin::Design;
using testwin::InstallFolder;
using testwin::Drain;
using testwin::PumpUntil;
using testwin::Settle;
using testwin::Steps;
using testwin::Utf8;

// The X server's pixels of a screen area, read by ImageMagick's import;
// kept under KVS_VIEW_PICTURES when that names a folder.
wxImage Screen(const wxRect& area, const std::string& name) {
  Settle();
  const char* folder = std::getenv("KVS_VIEW_PICTURES");
  const std::string file = folder != nullptr ? std::string(folder) + "/" + name + ".png"
                                             : "/tmp/kvs-view-" + std::to_string(getpid()) + ".png";
  const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                           std::to_string(area.x) + "+" + std::to_string(area.y);
  const char* args[] = {"import", "-window", "root", "-crop", crop.c_str(), file.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "import", nullptr, nullptr, const_cast<char* const*>(args), environ) == 0)
    waitpid(pid, nullptr, 0);
  wxImage image;
  image.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
  if (folder == nullptr) std::remove(file.c_str());
  return image;
}

// Reading the screen is slow: some checks read it only when pictures are
// kept.
bool KeepingPictures() { return std::getenv("KVS_VIEW_PICTURES") != nullptr; }

// A picture kept only when KVS_VIEW_PICTURES names a folder.
void KeepPicture(const wxRect& area, const std::string& name) {
  if (KeepingPictures()) Screen(area, name);
}

// Rows where the picture and the surface differ; -1 when their sizes do.
int Differences(const wxImage& image, const DibSurface& surface) {
  if (!image.IsOk() || image.GetWidth() != surface.Width() || image.GetHeight() != surface.Height()) return -1;
  const int step = surface.BitsPerPixel() / 8;  // blue, green, red at 24 and 32 bits
  if (step < 3) return -1;
  const unsigned char* rgb = image.GetData();
  int rows = 0;
  for (int y = 0; y < surface.Height(); ++y) {
    const std::uint8_t* row = surface.RowPtr(y);
    bool same = true;
    for (int x = 0; x < surface.Width(); ++x, rgb += 3, row += step)
      same = same && row[0] == rgb[2] && row[1] == rgb[1] && row[2] == rgb[0];
    rows += same ? 0 : 1;
  }
  return rows;
}

bool SameBuffer(const DibSurface& a, const DibSurface& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != b.BitsPerPixel()) return false;
  return std::memcmp(a.Bits(), b.Bits(), static_cast<std::size_t>(a.Stride()) * a.Height()) == 0;
}

// The smallest rectangle holding every pixel where the two surfaces differ;
// empty when they agree.
ViewRect ChangedArea(const DibSurface& a, const DibSurface& b) {
  ViewRect r{a.Width(), a.Height(), 0, 0};
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) {
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
      }
  return r.right == 0 ? ViewRect{} : r;
}

bool Inside(const ViewRect& inner, const ViewRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::unique_ptr<DibSurface> CopyOf(const DibSurface& s) {
  auto copy = std::make_unique<DibSurface>(s.BitsPerPixel());
  copy->Create(s.Width(), s.Height());
  copy->Copy(0, 0, s.Width(), s.Height(), s, 0, 0);
  return copy;
}

// The even start in the drawing base's terms, written out by hand.
void EvenStart(int board[81], int hands[18]) {
  std::fill(board, board + 81, 0);
  std::fill(hands, hands + 18, 0);
  const int back[9] = {2, 3, 4, 5, 8, 5, 4, 3, 2};
  for (int f = 0; f < 9; ++f) {
    board[f] = back[f] | 0x10;
    board[18 + f] = 1 | 0x10;
    board[54 + f] = 1;
    board[72 + f] = back[f];
  }
  board[9 + 7] = 7 | 0x10;  // rank 2: rook on file 8, bishop on file 2
  board[9 + 1] = 6 | 0x10;
  board[63 + 1] = 7;
  board[63 + 7] = 6;
}

// A view whose window copies are also kept in a surface, and whose
// invalidations are recorded.
class TestView : public CKVSView {
 public:
  using CKVSView::CKVSView;
  // Its queue must be closed before any of the view's destructors runs.
  ~TestView() override {
    if (revokedWhenDestroyed != nullptr) *revokedWhenDestroyed = Target()->Revoked();
  }

  struct Invalidation {
    bool whole;
    ViewRect rect;
    bool erase;
  };

  // The mirror shows what a full paint would show now.
  void Repaint() {
    if (!m_pBackBuffer) return;
    mirror = CopyOf(*m_pBackBuffer);
  }

  std::unique_ptr<DibSurface> mirror;
  std::vector<Invalidation> invalidations;
  int copies = 0;
  bool* revokedWhenDestroyed = nullptr;

 protected:
  class Device : public ViewDevice {
   public:
    Device(TestView& view, std::unique_ptr<ViewDevice> real) : view_(view), real_(std::move(real)) {}
    void Blit(const DibSurface& src, int dx, int dy, int sx, int sy, int w, int h) override {
      ++view_.copies;
      if (view_.mirror) view_.mirror->Copy(dx, dy, w, h, src, sx, sy);
      real_->Blit(src, dx, dy, sx, sy, w, h);
    }

   private:
    TestView& view_;
    std::unique_ptr<ViewDevice> real_;
  };

  std::unique_ptr<ViewDevice> OpenWindowDevice() override {
    return std::make_unique<Device>(*this, CKVSView::OpenWindowDevice());
  }
  void Invalidate(const ViewRect* rect, bool erase) override {
    invalidations.push_back({rect == nullptr, rect != nullptr ? *rect : ViewRect{}, erase});
    CKVSView::Invalidate(rect, erase);
  }
};

// Message boxes: the real ones for the titled-button boxes, recorded and
// answered with OK otherwise.
class TestBoxes : public kvs::platform::ScriptedMessageBoxService {
 public:
  bool realDialogs = false;
  int dialogs = 0;
  int ShowDialog(const std::string& text, const std::function<int()>& run) override {
    ++dialogs;
    if (realDialogs) return run();
    return ScriptedMessageBoxService::ShowDialog(text, run);
  }
};

CButtonMessageDlg* OpenBox() { return testwin::OpenModal<CButtonMessageDlg>(); }

class ViewTest : public ::testing::Test {
 protected:
  ViewTest() : settings(&store), doc(&settings, &boxes) {
    settings.stateFlags = STATE_WORD_VIEWING;
    // A machine measured before, without the start menu.
    settings.MachineSpeed = 1000;
    settings.AutoMenu = 0;
  }

  void SetUp() override { kvs::platform::gui::ForceScreenDepth(24); }

  void TearDown() override {
    if (frame != nullptr && !frameGone) {
      frame->Destroy();
      PumpUntil([this] { return frameGone; });
    }
    kvs::platform::gui::ForceScreenDepth(0);
  }

  CKVSView::Services ViewServices() {
    CKVSView::Services s;
    s.doc = &doc;
    s.settings = &settings;
    s.boxes = &boxes;
    s.startSound = [this] {
      ++soundStarts;
      if (frameCloser) frameCloser();
      return 2;
    };
    s.computer = nullptr;
    return s;
  }

  // The frame at (0, 0) in 800 x 576 with the view inside; waits for the
  // deferred start-up when asked.
  void Open(bool wait = true, const std::string& folder = InstallFolder()) {
    frame = new CMainFrame(&doc, &store, &boxes);
    frame->SetOnDestroy([this] { frameGone = true; });
    frame->SetSize(0, 0, 800, 576);
    frame->Show();
    view = new TestView(folder, Design(), ViewServices());
    view->SetPanesShownAtStart(false);
    ASSERT_TRUE(view->Create(frame));
    view->SetTicks(&ticks);
    doc.SetView(view);
    if (wait) {
      ASSERT_TRUE(PumpUntil([this] { return view->m_bInitialized != 0; }));
      Drain();
      view->Repaint();
    }
  }

  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, WxIdOf(id));
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
  }

  std::string Pane(int pane) { return Utf8(frame->GetStatusBar()->GetStatusText(pane)); }

  // An independent drawing of the view's client size.
  std::unique_ptr<CShogiViewBase> Reference(int background = 0, int pieces = 0) {
    auto ref = std::make_unique<CShogiViewBase>(InstallFolder(), Design());
    EXPECT_TRUE(ref->InitGraphics(background, pieces));
    const wxSize client = view->GetClientSize();
    ref->SetDesign(client.x, client.y);
    return ref;
  }

  wxImage WindowPicture(const std::string& name) {
    view->Refresh();
    view->Update();
    return Screen(view->GetScreenRect(), name);
  }

  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  TestBoxes boxes;
  CKVSDoc doc;
  kvs::platform::FakeTicks ticks{1000};
  CMainFrame* frame = nullptr;
  TestView* view = nullptr;
  bool frameGone = false;
  int soundStarts = 0;
  std::function<void()> frameCloser;  // runs inside the sound start
};

// Status texts as the program writes them, in UTF-8 for comparison.
const std::string kViewing = Utf8("棋譜鑑賞"), kSente = Utf8("先手番"), kGote = Utf8("後手番"),
                  kShitate = Utf8("下手番"), kUwate = Utf8("上手番"), kGame = Utf8("対局");

TEST_F(ViewTest, StartUpShowsTheEvenStartFillingTheFrame) {
  Open();
  EXPECT_EQ(soundStarts, 1);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_TRUE(view->StartupDone());
  // The view fills the frame's client area and the buffer fills the view.
  EXPECT_EQ(view->GetSize(), frame->GetClientSize());
  EXPECT_EQ(view->m_nBackWidth, view->GetClientSize().x);
  EXPECT_EQ(view->m_nBackHeight, view->GetClientSize().y);
  // The same picture drawn by the base from a hand-written start.
  auto ref = Reference();
  int board[81], hands[18];
  EvenStart(board, hands);
  ref->SetPosition(board, hands);
  ref->SetNames("", "");
  ref->DrawInfoPanels(2, settings.clocks);
  EXPECT_TRUE(SameBuffer(*view->m_pBackBuffer, *ref->m_pBackBuffer));
  EXPECT_EQ(Pane(CMainFrame::PANE_MODE), kViewing);
  EXPECT_EQ(Pane(CMainFrame::PANE_TURN), kSente);
  // The real window shows the back buffer.
  EXPECT_EQ(Differences(WindowPicture("start"), *view->m_pBackBuffer), 0);
  KeepPicture(frame->GetScreenRect(), "start-frame");  // with menus, tools and status bar
}

TEST_F(ViewTest, WindowSizeCommandsLayOutTheBoardForEachSize) {
  Open();
  const struct {
    int id, width, height;
    const char* name;
  } sizes[] = {{cmd::ID_WINDOW_640X480, 640, 480, "size-640x480"},
               {cmd::ID_WINDOW_800X600, 800, 576, "size-800x600"},
               {cmd::ID_WINDOW_1024X768, 1024, 744, "size-1024x768"},
               {cmd::ID_WINDOW_1280X960, 1280, 936, "size-1280x960"},
               {cmd::ID_WINDOW_1280X1024, 1280, 1000, "size-1280x1024"},
               {cmd::ID_WINDOW_1600X1200, 1600, 1176, "size-1600x1200"}};
  frame->Move(30, 20);
  PumpUntil([&] { return frame->GetPosition() == wxPoint(30, 20); });
  int lastPiece = 0;
  for (const auto& s : sizes) {
    view->invalidations.clear();
    Command(s.id);
    ASSERT_TRUE(PumpUntil([&] { return view->m_nBackWidth == view->GetClientSize().x &&
                                       view->m_nBackHeight == view->GetClientSize().y; }))
        << s.name;
    PumpUntil([&] {
      return frame->GetSize() == wxSize(s.width, s.height) && frame->GetPosition() == wxPoint(30, 20);
    });
    EXPECT_EQ(frame->GetSize(), wxSize(s.width, s.height)) << s.name;
    EXPECT_EQ(frame->GetPosition(), wxPoint(30, 20)) << s.name;
    const wxSize client = view->GetClientSize();
    EXPECT_EQ(view->GetSize(), frame->GetClientSize()) << s.name;
    // The layout the design names for this client size, its board centred.
    const int b = Design().BackgroundIndex(0);
    const int i = Design().FindLayout(b, client.x, client.y);
    ASSERT_GE(i, 0);
    EXPECT_EQ(view->m_pLayout, &Design().backgrounds[static_cast<std::size_t>(b)].layouts[static_cast<std::size_t>(i)])
        << s.name;
    EXPECT_GT((*view->m_pLayout)[kPieceSize], lastPiece) << s.name << ": each size a larger layout";
    lastPiece = (*view->m_pLayout)[kPieceSize];
    EXPECT_EQ(view->m_originX, (client.x - view->m_pBoardBitmap->Width()) / 2);
    EXPECT_EQ(view->m_originY, (client.y - view->m_pBoardBitmap->Height()) / 2);
    ASSERT_FALSE(view->invalidations.empty());
    EXPECT_TRUE(view->invalidations.back().whole && view->invalidations.back().erase);
    // The board of the document, as the base draws it at this size.
    auto ref = Reference();
    int board[81], hands[18];
    EvenStart(board, hands);
    ref->SetPosition(board, hands);
    ref->SetNames("", "");
    ref->DrawInfoPanels(2, settings.clocks);
    EXPECT_TRUE(SameBuffer(*view->m_pBackBuffer, *ref->m_pBackBuffer)) << s.name;
    // The screen is read at the smallest and the largest size (at every size
    // when pictures are kept).
    if (KeepingPictures() || s.width == 640 || s.width == 1600) {
      EXPECT_EQ(Differences(WindowPicture(s.name), *view->m_pBackBuffer), 0) << s.name;
    }
  }
  Command(cmd::ID_HOME_POSITION);
  PumpUntil([&] { return frame->GetPosition() == wxPoint(0, 0); });
  EXPECT_EQ(frame->GetPosition(), wxPoint(0, 0));
  EXPECT_EQ(frame->GetSize(), wxSize(1600, 1176));
}

TEST_F(ViewTest, TurnedBoardNamesClocksAndAHandicapPosition) {
  Open();
  // Names and clocks.
  doc.m_pGame->record->names[0] = "先手の名前";
  doc.m_pGame->record->names[1] = "後手の名前";
  settings.clocks[0].phase = 2;
  settings.clocks[0].time = 3725;
  settings.clocks[0].byoyomi = 30;
  settings.clocks[0].counts_left = 2;
  settings.clocks[1].phase = 3;
  settings.clocks[1].time = 12;
  settings.clocks[1].byoyomi = 30;
  doc.UpdateAllViews(UPDATE_NAMES | UPDATE_CLOCKS);
  auto ref = Reference();
  int board[81], hands[18];
  EvenStart(board, hands);
  ref->SetPosition(board, hands);
  ref->SetNames("先手の名前", "後手の名前");
  ref->DrawInfoPanels(2, settings.clocks);
  EXPECT_TRUE(SameBuffer(*view->m_pBackBuffer, *ref->m_pBackBuffer));
  if (KeepingPictures()) {
    EXPECT_EQ(Differences(WindowPicture("names-clocks"), *view->m_pBackBuffer), 0);
  }

  // Turned by the menu command, with its check mark.
  view->invalidations.clear();
  Command(cmd::ID_REVERSE_BOARD);
  EXPECT_FALSE(view->m_bSenteBelow);
  ref->FlipBoard(2);
  EXPECT_TRUE(SameBuffer(*view->m_pBackBuffer, *ref->m_pBackBuffer));
  ASSERT_EQ(view->invalidations.size(), 1u);
  EXPECT_TRUE(view->invalidations[0].whole && view->invalidations[0].erase);
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  Drain();
  EXPECT_TRUE(frame->GetMenuBar()->IsChecked(WxIdOf(cmd::ID_REVERSE_BOARD)));
  EXPECT_EQ(Differences(WindowPicture("turned"), *view->m_pBackBuffer), 0);

  // A handicap start, turned back: the upper side moves first.
  Command(cmd::ID_REVERSE_BOARD);
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  Drain();
  EXPECT_FALSE(frame->GetMenuBar()->IsChecked(WxIdOf(cmd::ID_REVERSE_BOARD)));
  doc.m_pGame->NewGame(TEAI_NIMAI);
  doc.UpdateAllViews(UPDATE_POSITION);
  EXPECT_EQ(Pane(CMainFrame::PANE_TURN), kUwate);
  board[9 + 7] = 0;  // the upper side's rook and bishop are gone
  board[9 + 1] = 0;
  ref->FlipBoard(2);
  ref->SetPosition(board, hands);
  EXPECT_TRUE(SameBuffer(*view->m_pBackBuffer, *ref->m_pBackBuffer));
  if (KeepingPictures()) {
    EXPECT_EQ(Differences(WindowPicture("handicap"), *view->m_pBackBuffer), 0);
  }
  KeepPicture(frame->GetScreenRect(), "handicap-frame");  // with the status bar
  // Once the upper side has moved it is the lower side's turn.
  KifuMove move(4, 1, 4, 2, 0, 0, 0, SASHITE_NORMAL);  // the upper gold 4a-4b
  ASSERT_TRUE(doc.m_pGame->position->CompleteMove(move));
  ASSERT_EQ(doc.m_pGame->position->MakeMove(move), 1);
  doc.UpdateAllViews(UPDATE_POSITION);
  EXPECT_EQ(Pane(CMainFrame::PANE_TURN), kShitate);
}

// Each hint redraws its part of the back buffer and nothing else, and asks
// for a repaint only for the parts the window shows.
// The window commands have no menu entries: only Ctrl+Shift+Alt with a key
// reaches them.
TEST_F(ViewTest, AcceleratorsGiveTheWindowCommands) {
  Open();
  const wxAcceleratorTable* table = frame->GetAcceleratorTable();
  ASSERT_NE(table, nullptr);
  auto command = [&](int key, bool ctrl, bool shift, bool alt) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = key;
    event.SetControlDown(ctrl);
    event.SetShiftDown(shift);
    event.SetAltDown(alt);
    const int id = table->GetCommand(event);
    return id < 0 ? -1 : CommandOfWxId(id);
  };
  const struct {
    int key, id;
  } keys[] = {{'0', cmd::ID_HOME_POSITION},    {'1', cmd::ID_WINDOW_640X480},   {'2', cmd::ID_WINDOW_800X600},
              {'3', cmd::ID_WINDOW_1024X768},  {'4', cmd::ID_WINDOW_1280X960},  {'5', cmd::ID_WINDOW_1280X1024},
              {'6', cmd::ID_WINDOW_1600X1200}, {'S', cmd::ID_SNAPSHOT},         {WXK_TAB, cmd::ID_COMPUTER_RESIGN}};
  for (const auto& k : keys) {
    EXPECT_EQ(command(k.key, true, true, true), k.id) << k.key;
    EXPECT_EQ(command(k.key, true, true, false), -1) << k.key;
    EXPECT_EQ(command(k.key, false, true, true), -1) << k.key;
    // Each has its handler, so the frame enables it.
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxUpdateUIEvent update(WxIdOf(k.id));
    frame->ProcessWindowEvent(update);
    EXPECT_TRUE(update.GetEnabled()) << k.key;
  }
  EXPECT_EQ(command('7', true, true, true), -1);
}

TEST_F(ViewTest, EachUpdateHintRedrawsItsPartOnly) {
  Open();
  auto ref = Reference();
  int board[81], hands[18];
  EvenStart(board, hands);
  ref->SetPosition(board, hands);
  ref->SetNames("", "");
  ref->DrawInfoPanels(2, settings.clocks);
  ASSERT_TRUE(SameBuffer(*view->m_pBackBuffer, *ref->m_pBackBuffer));

  // Every kind of change is made before any hint is given.
  KifuMove move(7, 7, 7, 6, 0, 0, 0, SASHITE_NORMAL);
  ASSERT_TRUE(doc.m_pGame->position->CompleteMove(move));
  ASSERT_EQ(doc.m_pGame->position->MakeMove(move), 1);
  settings.clocks[0].phase = 2;
  settings.clocks[0].time = 600;
  doc.m_pGame->record->names[0] = "名人";
  settings.stateFlags = STATE_WORD_KIFUEDIT;
  settings.KomaType = 1;
  frame->GetStatusBar()->SetStatusText("eval", CMainFrame::PANE_EVAL);

  struct Step {
    int hint;
    std::function<void()> expect;  // applied to the reference
    bool invalidates;
    const char* mode;
    const char* turn;
  };
  const Step steps[] = {
      {0, [] {}, false, "棋譜鑑賞", "先手番"},
      {UPDATE_COMMENT, [] {}, false, "棋譜鑑賞", "先手番"},
      {0x80, [] {}, false, "棋譜鑑賞", "先手番"},
      {0x100, [] {}, false, "棋譜鑑賞", "先手番"},
      {UPDATE_MODE, [] {}, false, "棋譜編集", "先手番"},
      {UPDATE_POSITION,
       [&] {
         board[54 + 6] = 0;  // 7g to 7f
         board[45 + 6] = 1;
         ref->SetPosition(board, hands);
       },
       true, "棋譜編集", "後手番"},
      {UPDATE_CLOCKS, [&] { ref->DrawInfoPanels(2, settings.clocks); }, true, "棋譜編集", "後手番"},
      {UPDATE_NAMES, [&] { ref->SetNames("名人", ""); }, true, "棋譜編集", "後手番"},
      {UPDATE_DESIGN, [&] { ref->SetPieceAndBoardType(0, 1); }, true, "棋譜編集", "後手番"},
  };
  for (const Step& step : steps) {
    view->invalidations.clear();
    const auto before = CopyOf(*view->m_pBackBuffer);
    view->OnUpdate(step.hint);
    step.expect();
    EXPECT_TRUE(SameBuffer(*view->m_pBackBuffer, *ref->m_pBackBuffer)) << "hint " << step.hint;
    if (step.invalidates) {
      EXPECT_FALSE(SameBuffer(*view->m_pBackBuffer, *before)) << "hint " << step.hint;
      ASSERT_EQ(view->invalidations.size(), 1u) << "hint " << step.hint;
      EXPECT_TRUE(view->invalidations[0].whole);
      EXPECT_FALSE(view->invalidations[0].erase);
    } else {
      EXPECT_TRUE(view->invalidations.empty()) << "hint " << step.hint;
    }
    EXPECT_EQ(Pane(CMainFrame::PANE_MODE), Utf8(step.mode)) << "hint " << step.hint;
    EXPECT_EQ(Pane(CMainFrame::PANE_TURN), Utf8(step.turn)) << "hint " << step.hint;
  }
  EXPECT_EQ(Pane(CMainFrame::PANE_EVAL), "");  // the mode emptied it
  // The parts: the clock hint touched only the clock panels' area.
  const DesignLayout& L = *view->m_pLayout;
  const ViewRect lowerClock{view->m_originX + L[kLowerClockX], view->m_originY + L[kLowerClockY],
                            view->m_originX + L[kLowerClockX] + L[kClockWidth] + 4,
                            view->m_originY + L[kLowerClockY] + L[kClockHeight]};
  settings.clocks[0].time = 599;
  const auto before = CopyOf(*view->m_pBackBuffer);
  view->OnUpdate(UPDATE_CLOCKS);
  const ViewRect changed = ChangedArea(*view->m_pBackBuffer, *before);
  EXPECT_GT(changed.Width(), 0);
  EXPECT_TRUE(Inside(changed, lowerClock));
}

TEST_F(ViewTest, NothingHappensBeforeTheDeferredStartUp) {
  doc.m_pGame->NewGame(TEAI_KAKU);  // would show the upper side's turn
  Open(false);
  view->OnUpdate(UPDATE_ALL | UPDATE_DESIGN);
  view->OnSize(1024, 700);
  EXPECT_EQ(view->OnFrameMoved(0, (20 << 16) | 10), 1);
  view->SetSquareMark(4, 4, MARK_SQUARE);
  EXPECT_EQ(view->m_bInitialized, 0);
  EXPECT_EQ(view->m_bGraphicsReady, 0);
  EXPECT_FALSE(view->m_pBackBuffer);
  EXPECT_TRUE(view->invalidations.empty());
  EXPECT_EQ(view->copies, 0);
  EXPECT_EQ(Pane(CMainFrame::PANE_TURN), kSente);
  EXPECT_EQ(soundStarts, 0);
  // The start-up then draws the document as it is.
  ASSERT_TRUE(PumpUntil([this] { return view->m_bInitialized != 0; }));
  EXPECT_EQ(Pane(CMainFrame::PANE_TURN), kUwate);
  EXPECT_EQ(soundStarts, 1);
}

TEST_F(ViewTest, MissingBitmapsEndTheProgramWithItsMessage) {
  const std::string folder = "/tmp/kvs-view-nobitmaps-" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(folder + "data");
  Open(false, folder);
  ASSERT_TRUE(PumpUntil([this] { return frameGone; }));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text,
            "最低限必要な背景・駒データが読み込めません。\nbitmapsフォルダ以下が壊れている可能性があります。\n異常終了します。");
  EXPECT_EQ(boxes.Boxes()[0].style, kvs::platform::MB_OK);
  EXPECT_EQ(soundStarts, 1);
  std::filesystem::remove_all(folder);
}

// The sound manager's warning box runs a loop of its own; the frame may be
// closed and deleted in it, and the start-up must then stop.
TEST_F(ViewTest, StartUpStopsWhenTheViewWentDuringTheSoundWarning) {
  bool closed = false;
  frameCloser = [this, &closed] {
    frame->Close(true);
    closed = PumpUntil([this] { return frameGone; });
  };
  Open(false);
  ASSERT_TRUE(PumpUntil([this] { return frameGone; }));
  EXPECT_TRUE(closed);
  EXPECT_EQ(soundStarts, 1);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ViewTest, SnapshotTwiceOnlyClearsTheFlagTheSecondTime) {
  Open();
  doc.SetTitle("対局.kif");
  doc.m_pGame->path = "/home/user/対局.kif";
  frame->UpdateTitle();
  Command(cmd::ID_SNAPSHOT);
  EXPECT_EQ(doc.m_bSnapshot, 1);
  EXPECT_EQ(doc.Title(), "無題");
  EXPECT_EQ(doc.m_pGame->path.GetLength(), 0);
  EXPECT_EQ(Pane(CMainFrame::PANE_MODE), kGame);
  EXPECT_EQ(Utf8(frame->GetTitle()).rfind(Utf8("無題 - "), 0), 0u);
  // Record navigation is off while the flag is set.
  frame->GetStatusBar()->SetStatusText(wxString::FromUTF8(kViewing), CMainFrame::PANE_MODE);
  Command(cmd::ID_SNAPSHOT);
  EXPECT_EQ(doc.m_bSnapshot, 0);
  EXPECT_EQ(doc.Title(), "無題");
  EXPECT_EQ(Pane(CMainFrame::PANE_MODE), kViewing);
}

TEST_F(ViewTest, MarksReachBackBufferAndWindowAlike) {
  Open();
  view->invalidations.clear();
  view->SetSquareMark(6, 6, MARK_SQUARE);
  view->SetSquareMark(2, 3, MARK_RANGE);
  view->SetSquareMark(4, 4, MARK_RANGE);
  view->SetHandMark(0, 1, MARK_SQUARE);
  view->SetHandMark(1, 7, MARK_RANGE);
  EXPECT_EQ(view->m_marks[6 * 9 + 6], MARK_SQUARE);
  EXPECT_EQ(view->m_marks[81 + 9 + 7], MARK_RANGE);
  EXPECT_TRUE(SameBuffer(*view->mirror, *view->m_pBackBuffer));
  EXPECT_TRUE(PumpUntil([&] { return Differences(Screen(view->GetScreenRect(), "marks"), *view->m_pBackBuffer) == 0; }))
      << "the window shows what the back buffer holds";
  // A marked square is darker than the same square unmarked.
  auto ref = Reference();
  int board[81], hands[18];
  EvenStart(board, hands);
  ref->SetPosition(board, hands);
  ref->SetNames("", "");
  ref->DrawInfoPanels(2, settings.clocks);
  ref->DrawSquare(nullptr, 6, 6, MARK_SQUARE);
  ref->DrawSquare(nullptr, 2, 3, MARK_RANGE);
  ref->DrawSquare(nullptr, 4, 4, MARK_RANGE);
  ref->DrawHandSlot(nullptr, 0, 1, MARK_SQUARE);
  ref->DrawHandSlot(nullptr, 1, 7, MARK_RANGE);
  EXPECT_TRUE(SameBuffer(*view->m_pBackBuffer, *ref->m_pBackBuffer));

  // Keeping redraws them unchanged; clearing takes every one away.
  view->ClearMarks(1);
  EXPECT_TRUE(SameBuffer(*view->m_pBackBuffer, *ref->m_pBackBuffer));
  EXPECT_EQ(view->m_marks[4 * 9 + 4], MARK_RANGE);
  view->ClearMarks(0);
  for (std::uint8_t m : view->m_marks) EXPECT_EQ(m, 0);
  auto plain = Reference();
  plain->SetPosition(board, hands);
  plain->SetNames("", "");
  plain->DrawInfoPanels(2, settings.clocks);
  EXPECT_TRUE(SameBuffer(*view->m_pBackBuffer, *plain->m_pBackBuffer));
  EXPECT_TRUE(SameBuffer(*view->mirror, *view->m_pBackBuffer));
  EXPECT_TRUE(view->invalidations.empty());
  if (KeepingPictures()) {
    EXPECT_TRUE(PumpUntil(
        [&] { return Differences(Screen(view->GetScreenRect(), "marks-cleared"), *view->m_pBackBuffer) == 0; }));
  }
}

// A line with board moves, captures with and without promotion and drops by
// both sides. Each move animated forward must leave the view's board, hands
// and buffer as a full redraw of the position after it, and backward as the
// position before it.
TEST_F(ViewTest, AnimatedMovesAgreeWithTheRedrawnPosition) {
  Open();
  const int line[][5] = {
      // from file, from rank, to file, to rank, promote
      {7, 7, 7, 6, 0},  {3, 3, 3, 4, 0},  {8, 8, 2, 2, 1}, {3, 1, 2, 2, 0},
      {11, 6, 4, 5, 0}, {12, 6, 6, 4, 0}, {4, 5, 6, 3, 1}, {6, 1, 6, 2, 0},
      {6, 3, 6, 4, 0},  {8, 2, 7, 2, 0},  {11, 6, 5, 5, 0},
  };
  // Single steps here; the glides are the next test's.
  settings.stateFlags = STATE_WORD_KIFUEDIT;
  settings.AnimEdit = 0;
  for (bool turned : {false, true}) {
    if (turned != !view->m_bSenteBelow) view->OnReverseBoard();
    doc.m_pGame->NewGame(TEAI_HIRATE);
    view->RefreshPieces();
    view->Repaint();
    for (const auto& m : line) {
      SCOPED_TRACE(testing::Message() << "turned " << turned << " move " << m[0] << m[1] << m[2] << m[3]);
      KifuPosition& p = *doc.m_pGame->position;
      KifuMove move(m[0], m[1], m[2], m[3], 0, 0, m[4], SASHITE_NORMAL);
      ASSERT_TRUE(p.CompleteMove(move));
      const KifuPosition before = p;
      ASSERT_EQ(p.MakeMove(move), 1);
      view->AnimateMove(move, 3);
      EXPECT_EQ(Pane(CMainFrame::PANE_TURN), p.teban == 0 ? kSente : kGote);
      std::int32_t squares[81], handsNow[2][9];
      std::memcpy(squares, view->m_squares, sizeof squares);
      std::memcpy(handsNow, view->m_hands, sizeof handsNow);
      const auto animated = CopyOf(*view->m_pBackBuffer);
      EXPECT_TRUE(SameBuffer(*view->mirror, *view->m_pBackBuffer));
      view->RefreshPieces();
      EXPECT_EQ(std::memcmp(squares, view->m_squares, sizeof squares), 0);
      EXPECT_EQ(std::memcmp(handsNow, view->m_hands, sizeof handsNow), 0);
      EXPECT_TRUE(SameBuffer(*animated, *view->m_pBackBuffer));
      // And back again.
      p = before;
      view->AnimateUnmove(move);
      EXPECT_EQ(Pane(CMainFrame::PANE_TURN), p.teban == 0 ? kSente : kGote);
      std::memcpy(squares, view->m_squares, sizeof squares);
      std::memcpy(handsNow, view->m_hands, sizeof handsNow);
      const auto unmoved = CopyOf(*view->m_pBackBuffer);
      EXPECT_TRUE(SameBuffer(*view->mirror, *view->m_pBackBuffer));
      view->RefreshPieces();
      EXPECT_EQ(std::memcmp(squares, view->m_squares, sizeof squares), 0);
      EXPECT_EQ(std::memcmp(handsNow, view->m_hands, sizeof handsNow), 0);
      EXPECT_TRUE(SameBuffer(*unmoved, *view->m_pBackBuffer));
      ASSERT_EQ(p.MakeMove(move), 1);
      view->RefreshPieces();
      view->Repaint();
      if (testing::Test::HasFailure()) return;
    }
  }
}

// Each mode's own switch decides whether the pieces glide.
TEST_F(ViewTest, EachModeUsesItsOwnAnimationSwitch) {
  Open();
  struct Mode {
    uint32_t word;
    int AppSettings::*sw;
  } modes[] = {{STATE_WORD_GAME, &AppSettings::AnimGame},
               {STATE_WORD_VIEWING, &AppSettings::AnimPlay},
               {STATE_WORD_BOARDEDIT, &AppSettings::AnimEdit},
               {STATE_WORD_KIFUEDIT, &AppSettings::AnimEdit}};
  settings.AnimationSpeed = 100;
  const std::thread::id ui = std::this_thread::get_id();
  // A capture with promotion: two glides forward, two back.
  KifuPosition& p = *doc.m_pGame->position;
  const int opening[2][4] = {{7, 7, 7, 6}, {3, 3, 3, 4}};
  for (const auto& m : opening) {
    KifuMove first(m[0], m[1], m[2], m[3], 0, 0, 0, SASHITE_NORMAL);
    ASSERT_TRUE(p.CompleteMove(first));
    ASSERT_EQ(p.MakeMove(first), 1);
  }
  view->RefreshPieces();
  view->Repaint();
  KifuMove move(8, 8, 2, 2, 0, 0, 1, SASHITE_NORMAL);
  ASSERT_TRUE(p.CompleteMove(move));
  for (const Mode& mode : modes) {
    for (bool on : {true, false}) {
      settings.stateFlags = mode.word;
      for (const Mode& other : modes) settings.*other.sw = on ? 0 : 1;
      settings.*mode.sw = on ? 1 : 0;
      const std::size_t sleeps = ticks.SleepsOf(ui).size();
      const std::uint32_t start = ticks.Tick();
      view->AnimateMove(move, 3);
      EXPECT_EQ(ticks.SleepsOf(ui).size() > sleeps, on) << mode.word;
      if (on) {
        EXPECT_GE(ticks.Tick() - start, 200u) << mode.word;  // each glide takes its time
      }
      EXPECT_EQ(view->m_hands[view->m_bSenteBelow ? 0 : 1][6], 1);
      EXPECT_TRUE(SameBuffer(*view->mirror, *view->m_pBackBuffer));
      view->AnimateUnmove(move);
      EXPECT_TRUE(SameBuffer(*view->mirror, *view->m_pBackBuffer));
    }
  }
}

TEST_F(ViewTest, DeactivationPutsALiftedPieceBack) {
  Open();
  // A piece lifted from 7g (column 2, row 6) with the keyboard cursor shown.
  view->m_dragState = 2;
  view->m_dragFrom[0] = 2;
  view->m_dragFrom[1] = 6;
  view->m_liftedPiece = view->m_squares[2 * 9 + 6];
  view->m_squares[2 * 9 + 6] = 0;
  view->m_bKeyCursor = 1;
  view->invalidations.clear();
  view->OnActivateView(false);
  EXPECT_EQ(view->m_dragState, 0);
  EXPECT_EQ(view->m_bKeyCursor, 0);
  EXPECT_EQ(view->m_squares[2 * 9 + 6], 1);
  ASSERT_EQ(view->invalidations.size(), 1u);
  EXPECT_FALSE(view->invalidations[0].erase);
  auto ref = Reference();
  int board[81], hands[18];
  EvenStart(board, hands);
  ref->SetPosition(board, hands);
  ref->SetNames("", "");
  ref->DrawInfoPanels(2, settings.clocks);
  EXPECT_TRUE(SameBuffer(*view->m_pBackBuffer, *ref->m_pBackBuffer));
}

TEST_F(ViewTest, TimerControlStartsOneTimerAtATime) {
  Open();
  struct Case {
    int type;
    int answer;
    int running;  // running id afterwards
  };
  // From nothing running.
  const Case fromIdle[] = {{TIMER_CLOCK_STOP, -1, 0},     {TIMER_REPLAY_STOP, -1, 0},
                           {TIMER_OVERVIEW_STOP, -1, 0},  {TIMER_BOXWATCH_STOP, -1, 0},
                           {8, -1, 0}, {9, -1, 0}, {10, -1, 0}, {11, -1, 0}, {14, -1, 0}, {-1, -1, 0},
                           {TIMER_CLOCK_START, 0, 1},    {TIMER_CLOCK_START, -1, 1},
                           {TIMER_REPLAY_FORWARD, -1, 1}, {TIMER_OVERVIEW_START, -1, 1},
                           {TIMER_BOXWATCH_START, -1, 1}, {TIMER_REPLAY_STOP, -1, 1},
                           {TIMER_OVERVIEW_STOP, -1, 1},  {TIMER_BOXWATCH_STOP, -1, 1},
                           {TIMER_CLOCK_STOP, 0, 0},     {TIMER_REPLAY_BACK, 0, 2},
                           {TIMER_CLOCK_STOP, -1, 2},    {TIMER_CLOCK_RESUME, -1, 2},
                           {TIMER_REPLAY_STOP, 0, 0},    {TIMER_OVERVIEW_START, 0, 3},
                           {TIMER_OVERVIEW_STOP, 0, 0},  {TIMER_BOXWATCH_START, 0, 6},
                           {TIMER_BOXWATCH_STOP, 0, 0}};
  for (const Case& c : fromIdle) {
    settings.replayDirection = 7;
    EXPECT_EQ(view->TimerControl(c.type), c.answer) << "type " << c.type;
    EXPECT_EQ(view->m_timer.runningId, c.running) << "type " << c.type;
    for (int id : {1, 2, 3, 6}) EXPECT_EQ(view->WindowTimerRunning(id), id == c.running) << "type " << c.type;
    // The replay stop always stops the replay direction; a start sets it only
    // when it is done.
    const int direction = c.type == TIMER_REPLAY_STOP ? 0
                          : c.answer == 0 && c.type == TIMER_REPLAY_BACK ? -1
                                                                          : 7;
    EXPECT_EQ(settings.replayDirection, direction) << "type " << c.type;
  }
  // The clock's stop and resume keep the part of a second already used.
  ASSERT_EQ(view->TimerControl(TIMER_CLOCK_START), 0);
  const std::uint32_t start = view->m_timer.clockSecondStart;
  EXPECT_EQ(start, ticks.Tick());
  ticks.Advance(400);
  ASSERT_EQ(view->TimerControl(TIMER_CLOCK_STOP), 0);
  EXPECT_EQ(view->m_timer.clockStopTick, start + 400);
  ticks.Advance(5000);
  EXPECT_EQ(view->TimerControl(TIMER_REPLAY_FORWARD), 0);
  EXPECT_EQ(settings.replayDirection, 1);
  EXPECT_EQ(view->m_timer.replayStep, 1);
  EXPECT_EQ(view->m_timer.replayCountdown, 1);
  // A clock stop while the replay runs changes nothing.
  EXPECT_EQ(view->TimerControl(TIMER_CLOCK_STOP), -1);
  EXPECT_EQ(view->m_timer.clockStopTick, start + 400);
  EXPECT_TRUE(view->WindowTimerRunning(TIMERID_REPLAY));
  ASSERT_EQ(view->TimerControl(TIMER_REPLAY_STOP), 0);
  ASSERT_EQ(view->TimerControl(TIMER_CLOCK_RESUME), 0);
  EXPECT_EQ(view->m_timer.clockSecondStart, start + 5000);
  ASSERT_EQ(view->TimerControl(TIMER_CLOCK_STOP), 0);
}

class TimedBoxTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    boxes.realDialogs = true;
    Open();
  }
};

TEST_F(TimedBoxTest, ABoxWithALimitClosesAtItsLimit) {
  // Its own watch timer closes it.
  Steps advance({[] {}, [this] { ticks.Advance(700); }, [this] { ticks.Advance(700); }}, 100);
  EXPECT_EQ(view->TimedMessageBox("待機", "お待ちください", "中止", 1000, -1, -1), -1);
  EXPECT_EQ(view->m_timer.timedBox, nullptr);
  EXPECT_EQ(view->m_timer.runningId, 0);
  EXPECT_GE(ticks.Tick(), 1000u + 1000u);
}

TEST_F(TimedBoxTest, ABoxClosesAtItsLimitWhileTheClockRuns) {
  ASSERT_EQ(view->TimerControl(TIMER_CLOCK_START), 0);
  bool watchRefused = false;
  Steps advance({[&] { watchRefused = !view->WindowTimerRunning(TIMERID_BOXWATCH) && view->m_timer.watchOn; },
                 [this] { ticks.Advance(400); }, [this] { ticks.Advance(400); }, [this] { ticks.Advance(400); }},
                100);
  EXPECT_EQ(view->TimedMessageBox("待機", "お待ちください", "中止", 1000, -1, -1), -1);
  EXPECT_TRUE(watchRefused);
  EXPECT_EQ(view->m_timer.runningId, TIMERID_CLOCK);
  EXPECT_EQ(view->m_timer.timedBox, nullptr);
  EXPECT_EQ(view->TimerControl(TIMER_CLOCK_STOP), 0);
}

TEST_F(TimedBoxTest, ASecondBoxIsRefusedUnseenAndTheFirstAnswersItsButton) {
  int second = 0;
  bool onlyOne = false;
  Steps steps({[] {},
               [&] {
                 second = view->ModalMessageBox("二つ目", "見えない", "OK");
                 int open = 0;
                 for (wxWindow* w : wxTopLevelWindows) open += dynamic_cast<CButtonMessageDlg*>(w) != nullptr;
                 onlyOne = open == 1;
               },
               [] { OpenBox()->Finish(2); }},
              60);
  EXPECT_EQ(view->ModalMessageBox("一つ目", "三つのボタン", "はい\nいいえ\n取消"), 2);
  EXPECT_EQ(second, -1);
  EXPECT_TRUE(onlyOne);
  EXPECT_EQ(view->m_timer.timedBox, nullptr);
  EXPECT_EQ(boxes.dialogs, 1);  // the refused one never reached the service
}

TEST_F(TimedBoxTest, ACloseForABoxThatHasJustEndedReachesNoLaterBox) {
  // A box its owner runs: the user answers it, and in the same moment the
  // game flow closes it from outside.
  auto* owned = new CButtonMessageDlg(frame, frame);
  owned->caption = "確認";
  owned->text = "自分で閉じる";
  owned->buttons = "OK\nキャンセル";
  ASSERT_EQ(view->AttachTimedBox(owned->Target(), -1), 0);
  EXPECT_EQ(view->AttachTimedBox(owned->Target(), -1), -1);
  Steps first({[] {},
               [&] {
                 owned->Finish(0);
                 view->CloseTimedBox();
               }},
              60);
  EXPECT_EQ(owned->DoModal(), 0);
  view->DetachTimedBox(owned->Target());
  EXPECT_EQ(view->m_timer.timedBox, nullptr);
  EXPECT_EQ(owned->Target().Post(kvs::ui::WM_CLOSETIMEDBOX, 0, 0), kvs::platform::PostResult::kDropped);
  // Run again at once, with the old close still queued: it only ends by
  // its own button.
  Steps again({[] {}, [] {}, [] {}, [&] { owned->Finish(1); }}, 60);
  EXPECT_EQ(owned->DoModal(), 1);
  // A later box of the view runs until its own button too.
  Steps later({[] {}, [] {}, [] {}, [] { OpenBox()->Finish(1); }}, 60);
  EXPECT_EQ(view->ModalMessageBox("次", "次の箱", "はい\nいいえ"), 1);
  owned->Destroy();
  EXPECT_TRUE(PumpUntil([owned] { return !wxTheApp->IsScheduledForDestruction(owned); }));
}

TEST_F(TimedBoxTest, TimerMessagesAreNotHandledInsideTheHandler) {
  // While the handler runs, a further timer message is dropped: the watch
  // is not tested twice.
  auto* owned = new CButtonMessageDlg(frame, frame);
  ASSERT_EQ(view->AttachTimedBox(owned->Target(), 100), 0);
  ticks.Advance(200);
  view->m_timer.inTimer = 1;
  view->OnTimer(TIMERID_BOXWATCH);
  EXPECT_EQ(view->m_timer.timedBox, &owned->Target());
  view->m_timer.inTimer = 0;
  view->OnTimer(TIMERID_CLOCK);  // any timer's message tests the watch
  EXPECT_EQ(view->m_timer.timedBox, nullptr);
  EXPECT_EQ(view->m_timer.runningId, 0);
  owned->Destroy();
  EXPECT_TRUE(PumpUntil([owned] { return !wxTheApp->IsScheduledForDestruction(owned); }));
}

// The frame closes while start-up and other messages are still queued for
// the view and another thread keeps posting to it.
TEST_F(ViewTest, ClosingWithMessagesQueuedAndAThreadPosting) {
  Open(false);
  std::shared_ptr<kvs::platform::MessageTarget> target = view->Target();
  std::atomic<bool> stop{false};
  std::atomic<int> dropped{0};
  std::thread poster([&] {
    while (!stop.load()) {
      for (uint32_t id : {WM_FRAMEMOVED, WM_RESERVED1, WM_NEXTTURN})
        if (target->Post(id, 0, 0) == kvs::platform::PostResult::kDropped) dropped.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  bool revokedFirst = false;
  view->revokedWhenDestroyed = &revokedFirst;
  for (int i = 0; i < 20; ++i) target->Post(WM_FRAMEMOVED, 0, 0);
  frame->Close(true);
  ASSERT_TRUE(PumpUntil([this] { return frameGone; }));
  EXPECT_TRUE(revokedFirst);
  EXPECT_EQ(soundStarts, 0);  // the queued start-up did not run
  EXPECT_EQ(target->Post(WM_DEFERREDINIT, 0, 0), kvs::platform::PostResult::kDropped);
  const int before = dropped.load();
  EXPECT_TRUE(PumpUntil([&] { return dropped.load() > before + 10; }));
  stop.store(true);
  poster.join();
  Drain();
}

}  // namespace

int main(int argc, char** argv) {
  return testwin::RunWindowTests(argc, argv, [] { wxInitAllImageHandlers(); });
}

namespace {

// Each choice of the start menu reaches its activity: the first box that
// activity asks for, or the mode it enters; the menu's switch comes back
// whatever the answer.
TEST_F(ViewTest, EachStartMenuChoiceReachesItsActivity) {
  Open();
  settings.OnePointTsume = 1;
  const struct {
    int choice;
    const char* firstBox;  // nullptr: none
  } cases[] = {
      {0, "通常対局"},   {1, "詰将棋道場"}, {2, "大道棋道場"}, {3, "棋力認定所"},
      {4, "棋譜鑑賞"},   {5, "棋譜を開く"}, {6, "「ファイル」メニューから「名作詰将棋を開く」を選択すると、江戸時代の名作詰将棋問題を読み込むことができます。\nこれらの問題は、翠嶺将棋に解かせることもできます。"},
      {7, "各種設定"},   {10, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    settings.stateFlags = STATE_WORD_VIEWING;
    const std::size_t before = boxes.Boxes().size();
    EXPECT_EQ(view->OnStartMenuChoice(c.choice), c.firstBox != nullptr ? 1 : 0);
    const auto all = boxes.Boxes();
    if (c.firstBox == nullptr) {
      EXPECT_EQ(all.size(), before);
    } else {
      ASSERT_GT(all.size(), before);
      EXPECT_EQ(all[before].text, c.firstBox);
    }
  }
  // The advice's box answered 0 (cleared): board edit was entered, and the
  // advice is not asked again.
  EXPECT_EQ(settings.OnePointTsume, 0);

  // 終了 closes the frame.
  EXPECT_EQ(view->OnStartMenuChoice(8), 1);
  ASSERT_TRUE(PumpUntil([this] { return frameGone; }));
}

// Before the start-up has run, the menu does nothing; a cancelled menu
// still keeps its switch.
TEST_F(ViewTest, TheStartMenuKeepsItsSwitchWhateverTheAnswer) {
  Open();
  settings.AutoMenu = 1;
  const std::size_t before = boxes.Boxes().size();
  boxes.Answer(2);
  EXPECT_EQ(view->OnShowStartMenu(), 1);
  const auto all = boxes.Boxes();
  ASSERT_EQ(all.size(), before + 1);
  EXPECT_EQ(all.back().text, "スタートメニュー");
  EXPECT_EQ(settings.AutoMenu, 1);
}

}  // namespace
