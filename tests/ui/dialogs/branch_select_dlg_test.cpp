// The branch list as a real window under an X server (Xvfb when no display
// is set): where it opens, what it lists and the ways it ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/listbox.h>

#include "dialog_test_util.h"
#include "ui/dialogs/branch_select_dlg.h"

namespace kvs::ui {
namespace {

using namespace wintest;

wxListBox* List(wxWindow& dialog) {
  auto* list = dynamic_cast<wxListBox*>(dialog.FindWindow(CBranchSelectDlg::IDC_LIST));
  EXPECT_NE(list, nullptr);
  return list;
}

// What a double click on a line does: the line is selected, then the list
// tells the dialog.
void DoubleClick(wxWindow& dialog, int index) {
  wxListBox* list = List(dialog);
  ASSERT_NE(list, nullptr);
  list->SetSelection(index);
  wxCommandEvent event(wxEVT_LISTBOX_DCLICK, CBranchSelectDlg::IDC_LIST);
  event.SetEventObject(list);
  event.SetInt(index);
  list->GetEventHandler()->ProcessEvent(event);
}

const std::vector<std::string> kMoves = {"▲２六歩(27)", "▲６六歩(67)", "▲５六歩(57)", "▲７八金(69)"};

using BranchSelectDialog = MainFrameTest;

TEST_F(BranchSelectDialog, OpensAtItsCornerWithTheMovesInOrder) {
  CBranchSelectDlg dlg(frame_);
  dlg.items = &kMoves;
  dlg.x = 321;
  dlg.y = 123;
  EXPECT_EQ(FromWx(dlg.GetTitle()), "分岐選択");
  EXPECT_FALSE(dlg.HasFlag(wxCLOSE_BOX));
  EXPECT_FALSE(dlg.HasFlag(wxSYSTEM_MENU));
  auto* select = dynamic_cast<wxButton*>(dlg.FindWindow(wxID_OK));
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(FromWx(select->GetLabel()), "選択(&S)");
  EXPECT_EQ(dlg.GetDefaultItem(), select);
  EXPECT_EQ(dlg.font, nullptr);

  wxPoint at;
  std::vector<std::string> shown;
  int selection = 0;
  Steps steps(dlg, {[&] {
                      at = dlg.GetPosition();
                      wxListBox* list = List(dlg);
                      for (unsigned i = 0; i < list->GetCount(); ++i) shown.push_back(FromWx(list->GetString(i)));
                      selection = list->GetSelection();
                    },
                    [&] { Key(&dlg, WXK_ESCAPE); }});
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_EQ(at, wxPoint(321, 123));
  EXPECT_EQ(shown, kMoves);
  EXPECT_EQ(selection, wxNOT_FOUND);
  ASSERT_NE(dlg.font, nullptr);
  EXPECT_EQ(dlg.font->GetPointSize(), CBranchSelectDlg::kFontPoints);
  EXPECT_EQ(List(dlg)->GetFont().GetPointSize(), CBranchSelectDlg::kFontPoints);
}

// Each way of choosing answers the index of the selected line; with none
// selected they leave the list open, and only Escape closes it then.
TEST_F(BranchSelectDialog, ChoosingAnswersTheLinesIndexAndNeedsASelection) {
  struct Case {
    const char* what;
    std::function<void(wxDialog&)> choose;
    int answer;
  };
  const Case cases[] = {
      {"double click on the third", [](wxDialog& d) { DoubleClick(d, 2); }, 2},
      {"select button", [](wxDialog& d) { List(d)->SetSelection(3); Press(d, wxID_OK); }, 3},
      {"Enter", [](wxDialog& d) { List(d)->SetSelection(0); Key(&d, WXK_RETURN); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CBranchSelectDlg dlg(frame_);
    dlg.items = &kMoves;
    bool openWithout[3] = {};
    Steps steps(dlg, {[&] {
                        Press(dlg, wxID_OK);
                        openWithout[0] = dlg.IsShown();
                        Key(&dlg, WXK_RETURN);
                        openWithout[1] = dlg.IsShown();
                        Key(&dlg, WXK_NUMPAD_ENTER);
                        openWithout[2] = dlg.IsShown();
                      },
                      [&] { c.choose(dlg); }});
    EXPECT_EQ(dlg.DoModal(), c.answer);
    EXPECT_TRUE(openWithout[0] && openWithout[1] && openWithout[2]);
  }
}

TEST_F(BranchSelectDialog, EmptyListClosesOnlyWithEscapeAndAgainFillsAfresh) {
  const std::vector<std::string> none;
  CBranchSelectDlg dlg(frame_);
  dlg.items = &none;
  bool open = false;
  unsigned count = 99;
  Steps steps(dlg, {[&] {
                      count = List(dlg)->GetCount();
                      Key(&dlg, WXK_RETURN);
                      Press(dlg, wxID_OK);
                      open = dlg.IsShown();
                    },
                    [&] { Key(&dlg, WXK_ESCAPE); }});
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(open);

  // Run again with other moves: the old lines are gone.
  const std::vector<std::string> two = {kMoves[1], kMoves[0]};
  dlg.items = &two;
  std::vector<std::string> shown;
  Steps again(dlg, {[&] {
                      for (unsigned i = 0; i < List(dlg)->GetCount(); ++i) shown.push_back(FromWx(List(dlg)->GetString(i)));
                    },
                    [&] { DoubleClick(dlg, 1); }});
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(shown, two);
}

}  // namespace
}  // namespace kvs::ui
