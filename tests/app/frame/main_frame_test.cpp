// The main frame on the toolkit: its menus and panes, enabling through the
// document, the stored placement and the close refusal.
#include "app/frame/main_frame.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <cstdio>

#include "app/command_ids.h"
#include "platform/charset.h"
#include "platform/memory_settings_store.h"

namespace {

using namespace cmd;

// Exercises a real CMainFrame over a document, settings and boxes held in memory, with main
// starting the toolkit once for the whole run. Tests steer the frame through the state word in the
// settings and through handlers, then look at its menus, bars, boxes and stored placement. A frame
// deletes itself some time after Destroy or an accepted Close, so the tests pump events before
// they look at the result. It holds pointers to the fixture's members and must be gone before they
// are.
void Pump() {
  for (int i = 0; i < 5; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

class FrameTest : public ::testing::Test {
 protected:
  FrameTest() : settings(&store), doc(&settings, &boxes) {
    settings.stateFlags = STATE_WORD_VIEWING;
  }
  CMainFrame* Make() {
    CMainFrame* frame = new CMainFrame(&doc, &store, &boxes);
    // Counts the frames really destroyed; a refused close leaves the count alone.
    frame->SetOnDestroy([this] { ++destroyed; });
    return frame;
  }
  // The order matters: the settings take the store's address, and the document those of the
  // settings and the boxes, so it is declared after them and destroyed before them.
  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  kvs::platform::ScriptedMessageBoxService boxes;
  CKVSDoc doc;
  int destroyed = 0;
};

TEST_F(FrameTest, MenusToolBarAndPanes) {
  CMainFrame* frame = Make();
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetMenuCount(), 5u);
  // Twenty ids in a row, each of which needs its menu item.
  for (int id = 32771; id <= 32790; ++id) {
    EXPECT_NE(bar->FindItem(WxIdOf(id)), nullptr) << id;
  }
  for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_APP_EXIT, ID_APP_ABOUT,
                 ID_MERGE_SELECT, ID_BRANCH_SELECT, ID_KIFU_FORWARD, ID_MATCH_SERVICE_WEB,
                 ID_SHOW_CERTIFICATES, ID_JISHOGI_QUERY, ID_PEEK}) {
    EXPECT_NE(bar->FindItem(WxIdOf(id)), nullptr) << id;
  }
  EXPECT_EQ(frame->GetToolBar()->GetToolsCount(), 19u);
  wxStatusBar* status = frame->GetStatusBar();
  ASSERT_EQ(status->GetFieldsCount(), 5);
  EXPECT_TRUE(status->GetStatusText(CMainFrame::PANE_THINKING).empty());
  EXPECT_TRUE(status->GetStatusText(CMainFrame::PANE_EVAL).empty());
  // Pointing at a tool or a menu item leaves the mode where it is.
  wxCommandEvent enter(wxEVT_TOOL_ENTER, frame->GetToolBar()->GetId());
  // The tool pointed at travels in the event's integer; the event's own id is that of the tool
  // bar.
  enter.SetInt(WxIdOf(ID_MATTA));
  frame->ProcessWindowEvent(enter);
  wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, WxIdOf(ID_FILE_OPEN));
  frame->ProcessWindowEvent(highlight);
  // A wxFrame by default writes the help of the item pointed at into its status bar, which would
  // overwrite the mode.
  EXPECT_EQ(status->GetStatusText(CMainFrame::PANE_MODE), wxString::FromUTF8(kvs::platform::Cp932ToUtf8("棋譜鑑賞")));
  frame->Destroy();
  Pump();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(FrameTest, CommandsEnabledByRuleAndHandler) {
  CMainFrame* frame = Make();
  int opened = 0;
  frame->SetHandler(ID_FILE_NEW, [&] { ++opened; });
  // An empty handler will do: what counts for enabling is that there is one.
  frame->SetHandler(ID_BOARD_EDIT, [] {});
  frame->Show();
  wxMenuBar* bar = frame->GetMenuBar();
  auto refresh = [&] {
    // Sends the update events to the whole window tree now, without waiting for idle time.
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    Pump();
  };
  refresh();
  EXPECT_TRUE(bar->IsEnabled(WxIdOf(ID_FILE_NEW)));
  EXPECT_TRUE(frame->GetToolBar()->GetToolEnabled(WxIdOf(ID_FILE_NEW)));
  EXPECT_TRUE(bar->IsEnabled(WxIdOf(ID_BOARD_EDIT)));
  EXPECT_FALSE(bar->IsEnabled(WxIdOf(ID_KIFU_EDIT)));  // no handler yet
  // The frame, its bars and the windows inside it are not commands: the
  // rules must leave them enabled, or the window takes no input at all.
  wxWindow* inside = new wxWindow(frame, wxID_ANY);
  refresh();
  EXPECT_TRUE(frame->IsEnabled());
  EXPECT_TRUE(inside->IsEnabled());
  EXPECT_TRUE(frame->GetToolBar()->IsEnabled());
  EXPECT_TRUE(frame->GetStatusBar()->IsEnabled());
  // The handlers are still set, so it is the document's rule that turns both commands off.
  settings.stateFlags = STATE_WORD_GAME;
  refresh();
  EXPECT_FALSE(bar->IsEnabled(WxIdOf(ID_FILE_NEW)));
  EXPECT_FALSE(bar->IsEnabled(WxIdOf(ID_BOARD_EDIT)));

  // The item is off at this point, yet an event given straight to the frame still reaches the
  // handler.
  wxCommandEvent click(wxEVT_MENU, WxIdOf(ID_FILE_NEW));
  frame->ProcessWindowEvent(click);
  EXPECT_EQ(opened, 1);
  frame->Destroy();
  Pump();
}

TEST_F(FrameTest, FirstStartPlacementAndCloseRefusedInAGame) {
  CMainFrame* frame = Make();
  // Nothing is stored yet: a normal show is asked for and a maximized one comes back, with 640 by
  // 480 at the origin as the restored size.
  EXPECT_EQ(frame->ApplyPlacement(SW_SHOWNORMAL), SW_SHOWMAXIMIZED);
  EXPECT_EQ(frame->GetRect(), wxRect(0, 0, 640, 480));

  settings.stateFlags = STATE_WORD_GAME;
  // Refused because of the game: one box, no frame destroyed, and no placement written.
  frame->Close();
  Pump();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, kTextCloseRefused);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(store.GetProfileString("Settings", "WindowPos"), "");

  // A close that cannot be refused (the session ends) still saves.
  frame->Close(true);
  Pump();
  EXPECT_EQ(destroyed, 1);
  // Still the one box from before, so the forced close did not ask again.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  std::optional<WindowPlacement> saved = LoadWindowPlacement(store);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->normal, (WindowRect{0, 0, 640, 480}));
}

TEST_F(FrameTest, StoredPlacementComesBackAndLostOnesComeOnScreen) {
  WindowPlacement stored;
  stored.flags = WPF_RESTORETOMAXIMIZED;
  // Left, top, right and bottom, while wxRect takes width and height: 740 - 40 = 700 and 530 - 30
  // = 500.
  stored.normal = {40, 30, 740, 530};
  SaveWindowPlacement(store, stored);
  CMainFrame* frame = Make();
  // The flag outweighs the normal show asked for.
  EXPECT_EQ(frame->ApplyPlacement(SW_SHOWNORMAL), SW_SHOWMAXIMIZED);
  EXPECT_EQ(frame->GetRect(), wxRect(40, 30, 700, 500));
  frame->Destroy();

  stored.flags = 0;
  // Far off the screen: the size of 700 by 500 is kept and the corner moves to the origin.
  stored.normal = {90000, 90000, 90700, 90500};
  SaveWindowPlacement(store, stored);
  frame = Make();
  EXPECT_EQ(frame->ApplyPlacement(SW_SHOWNORMAL), SW_SHOW);
  EXPECT_EQ(frame->GetRect(), wxRect(0, 0, 700, 500));
  // Closing in record viewing saves the placement it has.
  settings.stateFlags = STATE_WORD_KIFUEDIT;
  frame->Show();
  Pump();
  frame->Close();
  Pump();
  EXPECT_TRUE(boxes.Boxes().empty());
  std::optional<WindowPlacement> saved = LoadWindowPlacement(store);
  ASSERT_TRUE(saved);
  // The frame was shown normally, so the flag must not appear in what is saved.
  EXPECT_EQ(saved->flags & WPF_RESTORETOMAXIMIZED, 0);
  EXPECT_EQ(saved->normal, (WindowRect{0, 0, 700, 500}));
}

TEST_F(FrameTest, EachMovePostsOneFrameMovedToTheView) {
  kvs::platform::RecordingMessageTarget view;
  CMainFrame* frame = Make();
  frame->SetViewTarget(&view);
  frame->Show();
  Pump();
  // Showing the frame may post moves of its own, so only the increase is compared.
  const std::size_t before = view.Count();
  wxMoveEvent move(wxPoint(12, 34));
  move.SetEventObject(frame);
  frame->ProcessWindowEvent(move);
  ASSERT_EQ(view.Count(), before + 1);
  // The position is packed into one value, y above the low 16 bits and x in them: 34 * 65536 + 12
  // = 2228236.
  EXPECT_EQ(view.Messages().back(), (kvs::platform::PostedMessage{WM_FRAMEMOVED, 0, (34 << 16) | 12}));
  frame->Destroy();
  Pump();
}

class TestApp : public wxApp {
 public:
  // The base class would parse the command line here; the tests need no window of their own at
  // start.
  bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Must come before wxEntryStart, which otherwise looks for a registered way to create the
  // application. wxEntryCleanup deletes the object.
  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "the toolkit did not start (no display?)\n");
    return 1;
  }
  // Kept in a variable so that the toolkit can be shut down before the result is returned.
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
