// The navigation commands through the real main frame and board view: their
// menu items follow the document's rules, a lifted piece goes back before
// the cursor moves, and the branch list opens at the comment area's corner.
#include <gtest/gtest.h>

#include <wx/listbox.h>
#include <wx/menu.h>

#include <functional>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "platform/memory_settings_store.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"
#include "ui/dialogs/branch_select_dlg.h"
#include "view_test.h"
#include "window_test.h"

namespace {

using namespace cmd;
using testwin::Pump;

// Records every box like the script, but runs the dialogs themselves.
class DialogRunningBoxes : public kvs::platform::ScriptedMessageBoxService {
 public:
  // The text is noted before the dialog runs, so it is there even while the dialog is still open.
  // The dialog's own result is passed on, which lets the real choice reach the document.
  int ShowDialog(const std::string& text, const std::function<int()>& run) override {
    dialogs.push_back(text);
    return run();
  }
  std::vector<std::string> dialogs;
};

class NavigationWindowTest : public ::testing::Test {
 protected:
  NavigationWindowTest() : settings(&store), doc(&settings, &boxes) { testview::QuietSettings(settings); }

  void SetUp() override {
    frame = testview::ShowFrame(doc, store, boxes, frameGone);
    ASSERT_NO_FATAL_FAILURE(
        testview::OpenView(view, frame, doc, testview::BaseServices(doc, settings, boxes), nullptr));
    // ▲７六歩 △３四歩 ▲２六歩 △８四歩, ▲６六歩 beside ▲２六歩.
    KifuRecord& r = *doc.m_pGame->record;
    const int line[4][4] = {{7, 7, 7, 6}, {3, 3, 3, 4}, {2, 7, 2, 6}, {8, 3, 8, 4}};
    // A copy that is played forward alongside the record, since each move has to be completed on
    // the position it is made from.
    KifuPosition p = r.root->next->position;
    for (int ply = 0; ply < 4; ++ply) {
      // The alternative goes in first, so it becomes child 0 and ▲２六歩 child 1. The later one stays
      // selected, and △８四歩 is added below it. The tests rely on this order.
      if (ply == 2) {
        KifuMove other(6, 7, 6, 6, 0, 0, 0, SASHITE_NORMAL);
        ASSERT_TRUE(p.CompleteMove(other));
        ASSERT_NE(r.AddMoveAtPly(ply, other, 0, nullptr, -1), nullptr);
      }
      KifuMove m(line[ply][0], line[ply][1], line[ply][2], line[ply][3], 0, 0, 0, SASHITE_NORMAL);
      ASSERT_TRUE(p.CompleteMove(m));
      ASSERT_NE(r.AddMoveAtPly(ply, m, 0, nullptr, -1), nullptr);
      ASSERT_EQ(p.MakeMove(m), 1);
    }
    // The moves went straight into the record without a document command, so the views have to be
    // told.
    doc.UpdateAllViews(UPDATE_ALL);
  }
  void TearDown() override { testview::CloseFrame(frame, frameGone); }

  int Ply() const { return doc.m_pGame->current->next->ply; }

  // Sends the event directly to the frame. A disabled menu item would not hold it back, so the
  // command's own check is tested too.
  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, WxIdOf(id));
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
  }
  std::vector<int> EnabledOf(std::initializer_list<int> ids) {
    // The menu's states are brought up to date now, without waiting for idle time, so IsEnabled
    // answers for the current cursor.
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    std::vector<int> on;
    for (int id : ids)
      if (frame->GetMenuBar()->IsEnabled(WxIdOf(id))) on.push_back(id);
    return on;
  }
  void ExpectShown(const char* where) {
    SCOPED_TRACE(where);
    testview::ExpectLineGivesPosition(*doc.m_pGame);
    testview::ExpectViewShows(*view, *doc.m_pGame->position);
  }

  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  DialogRunningBoxes boxes;
  CKVSDoc doc;
  CMainFrame* frame = nullptr;
  CKVSView* view = nullptr;
  bool frameGone = false;
};

TEST_F(NavigationWindowTest, MenuCommandsFollowTheRulesAndMoveTheBoard) {
  const std::initializer_list<int> all = {ID_KIFU_FIRST,  ID_KIFU_PREV,     ID_KIFU_NEXT,  ID_KIFU_LAST,
                                          ID_BRANCH_PREV, ID_BRANCH_NEXT,   ID_BRANCH_SELECT, ID_MERGE_PREV,
                                          ID_MERGE_NEXT,  ID_MERGE_SELECT};
  EXPECT_EQ(EnabledOf(all), (std::vector<int>{ID_KIFU_NEXT, ID_KIFU_LAST}));
  Command(ID_KIFU_LAST);
  EXPECT_EQ(Ply(), 4);
  ExpectShown("last");
  Command(ID_KIFU_PREV);
  EXPECT_EQ(Ply(), 3);
  // At ply 3 there is a move ahead, a move behind and a second alternative. The merge commands
  // stay disabled because no position of this record is joined.
  EXPECT_EQ(EnabledOf(all), (std::vector<int>{ID_KIFU_FIRST, ID_KIFU_PREV, ID_KIFU_NEXT, ID_KIFU_LAST, ID_BRANCH_PREV,
                                              ID_BRANCH_NEXT, ID_BRANCH_SELECT}));
  Command(ID_BRANCH_NEXT);
  // From child 1 of 2 the next is (1 + 1) % 2 = 0, the move to 66. It has nothing below it, so the
  // line now ends here and the next command is refused.
  EXPECT_EQ(doc.m_pGame->current->move.to_file, 6);
  ExpectShown("branch");
  // Refused commands do nothing, even when sent without the menu.
  Command(ID_KIFU_NEXT);
  EXPECT_EQ(Ply(), 3);
  Command(ID_MERGE_NEXT);
  EXPECT_EQ(Ply(), 3);
  // A piece in the hand goes back before the cursor moves.
  doc.SetGameState(STATE_WORD_KIFUEDIT);
  const wxPoint from = testview::SquareCentre(*view, 5, 3);  // the second player's pawn
  view->OnLButtonDown(from.x, from.y);
  view->OnMouseMove(from.x + 5, from.y - 20);
  // Makes sure that a piece really is lifted; without this the next command would prove nothing
  // about putting it back.
  ASSERT_EQ(view->m_dragState, 1);
  Command(ID_KIFU_FIRST);
  EXPECT_EQ(Ply(), 0);
  ExpectShown("first");
}

TEST_F(NavigationWindowTest, BranchListOpensAtTheCommentAreasCornerAndChooses) {
  Command(ID_KIFU_LAST);
  Command(ID_KIFU_PREV);
  ASSERT_EQ(Ply(), 3);
  // The view has no border: its window and client area are the same.
  const wxPoint view_at = view->GetScreenPosition();
  ASSERT_EQ(view->GetSize(), view->GetClientSize());
  const kvs::ui::DesignLayout& L = *view->m_pLayout;
  // The corner takes its left edge from the lower hand and its top edge from the upper hand, both
  // shifted by the view's origin and its place on the screen.
  const wxPoint corner(view_at.x + view->m_originX + L[kvs::ui::kLowerHandX],
                       view_at.y + view->m_originY + L[kvs::ui::kUpperHandY]);
  wxPoint at;
  std::vector<std::string> lines;
  bool found = false;
  // The command below does not return while the modal dialog is open, so what is to happen inside
  // it must be set up beforehand.
  testwin::Steps steps({[&] {
    auto* dialog = testwin::OpenModal<kvs::ui::CBranchSelectDlg>();
    found = dialog != nullptr;
    if (!found) return;
    at = dialog->GetPosition();
    auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(kvs::ui::CBranchSelectDlg::IDC_LIST));
    for (unsigned i = 0; i < list->GetCount(); ++i) lines.push_back(testwin::Utf8(list->GetString(i)));
    // Setting the selection from code sends no event in wxWidgets, so the double click that
    // accepts the line is sent by hand.
    list->SetSelection(0);
    wxCommandEvent event(wxEVT_LISTBOX_DCLICK, kvs::ui::CBranchSelectDlg::IDC_LIST);
    event.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(event);
  }});
  Command(ID_BRANCH_SELECT);
  ASSERT_TRUE(found);
  EXPECT_EQ(at, corner);
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(boxes.dialogs, std::vector<std::string>{"分岐選択"});
  const KifuPositionNode* before = doc.m_pGame->current->owner;
  EXPECT_EQ(doc.m_pGame->current, before->children[0]);
  ExpectShown("chosen");
}

}  // namespace

int main(int argc, char** argv) { return testwin::RunWindowTests(argc, argv); }
