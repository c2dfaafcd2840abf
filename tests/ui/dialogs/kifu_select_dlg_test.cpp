// The record selection dialog under an X server (Xvfb when no display is
// set), over an index written into a folder of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

#include "dialog_test_util.h"
#include "platform/messages/modal_run.h"
#include "ui/dialogs/kifu_select_dlg.h"

namespace kvs::ui {
namespace {

using namespace wintest;

// Ordinary literals in this file are compared with CP932 text, while paths for the file system are
// written as u8 literals. Only the pointer type changes here; the bytes are not converted.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The tree as text (CP932): a record is title#position, a group
// title[entries].
std::string Shape(const CKifuSelectDlg& dlg, const wxTreeItemId& parent) {
  wxTreeCtrl* tree = dlg.Tree();
  std::string out;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId item = tree->GetFirstChild(parent, cookie); item.IsOk();
       item = tree->GetNextChild(parent, cookie)) {
    if (!out.empty()) out += ' ';
    out += FromWx(tree->GetItemText(item));
    // A negative LeafOf marks a group, so position 0 still counts as a record. Only groups are
    // descended into, and one without entries would come out as title[].
    const int leaf = dlg.LeafOf(item);
    if (leaf >= 0) out += "#" + std::to_string(leaf);
    else out += "[" + Shape(dlg, item) + "]";
  }
  return out;
}
// The text of the root itself is left out, so a tree without entries gives an empty string.
std::string Shape(const CKifuSelectDlg& dlg) { return Shape(dlg, dlg.Tree()->GetRootItem()); }

// Searches depth first and returns the first match, or an invalid item when no title fits. The
// parent passed in is not compared itself.
wxTreeItemId Find(wxTreeCtrl* tree, const wxTreeItemId& parent, const std::string& title) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId item = tree->GetFirstChild(parent, cookie); item.IsOk();
       item = tree->GetNextChild(parent, cookie)) {
    if (FromWx(tree->GetItemText(item)) == title) return item;
    // The whole subtree is searched before the next sibling, so of two equal titles the one higher
    // up in the displayed order wins.
    const wxTreeItemId inner = Find(tree, item, title);
    if (inner.IsOk()) return inner;
  }
  return wxTreeItemId();
}
// A missing title is recorded as a failure but does not stop the caller, which then goes on with
// an invalid item.
wxTreeItemId Find(const CKifuSelectDlg& dlg, const std::string& title) {
  const wxTreeItemId item = Find(dlg.Tree(), dlg.Tree()->GetRootItem(), title);
  EXPECT_TRUE(item.IsOk()) << title;
  return item;
}

// The dialog is still running its modal loop.
bool StillOpen(wxDialog& dialog) { return dialog.IsShown() && platform::InnermostModalRun() == &dialog; }

// The last step: a run that should have ended already is cancelled, so
// that the test fails instead of hanging.
std::function<void()> EndLeftOpen(wxDialog& dialog) {
  // The dialog is captured by reference, so it must outlive the returned step.
  return [&dialog] {
    // Cancelling makes DoModal return 2 where the tests that use this step expect 1.
    if (StillOpen(dialog)) Press(dialog, wxID_CANCEL);
  };
}

// Records 0 and 3 name the same file; the index sits in a folder whose name
// is not ASCII.
const std::string kIndex =
    "# 試験用の索引\r\n"
    "%node 将棋無双\t2\r\n"
    "%leaf 第一番\tmusou\\表.kif\r\n"
    "%node 前半\t2\r\n"
    "%leaf 第二番\tmusou\\02.kif\r\n"
    "%leaf 第三番\tmusou\\十.kif\r\n"
    "%node 付録\t1\r\n"
    "%leaf 再掲\tmusou\\表.kif\r\n"
    "%leaf 末尾\tlast.kif\r\n";
// The number after a %node counts its direct entries: the 2 of 将棋無双 covers 第一番 and the group 前半,
// whose own 2 covers 第二番 and 第三番. Records are numbered from 0 in index order straight through all
// groups, so 末尾 outside any group is 4.
const std::string kShape = "将棋無双[第一番#0 前半[第二番#1 第三番#2]] 付録[再掲#3] 末尾#4";

class KifuSelect : public MainFrameTest {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the final
    // name is read back from the same string.
    std::string name = "/tmp/kvs-" + Utf8(u8"棋譜") + "-XXXXXX";
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    install_ = name;
    kifu_ = install_ + "/kifu";
    ASSERT_EQ(mkdir(kifu_.c_str(), 0700), 0);
    // The temporary stream is closed at the end of the statement, so the index is complete on disk
    // before a dialog reads it. Binary mode keeps the CP932 bytes and CR LF as written. The
    // records it names are not created; the tests deal only in their paths.
    std::ofstream(kifu_ + "/test.dir", std::ios::binary) << kIndex;
    MainFrameTest::SetUp();
  }
  void TearDown() override {
    MainFrameTest::TearDown();
    // rmdir removes only empty folders, so the index goes first, then its folder, then the outer
    // one. A test that writes further files has to delete them itself.
    std::remove((kifu_ + "/test.dir").c_str());
    rmdir(kifu_.c_str());
    rmdir(install_.c_str());
  }
  // Sets what the tests share; path and autoPlay are left to each test, as they carry values both
  // into and out of the dialog.
  void Prepare(CKifuSelectDlg& dlg, const std::string& index = "test.dir") {
    dlg.installFolder = install_;
    dlg.indexName = index;
    dlg.checkCaption = "詰将棋の解答手順を消去する(&C)";
  }
  std::string install_, kifu_;
};

TEST_F(KifuSelect, ShowsTheIndexAndPreselectsTheLastRecordWithTheGivenPath) {
  CKifuSelectDlg dlg(frame_);
  Prepare(dlg);
  // The path uses slashes and UTF-8 where the index has backslashes and CP932, so a match needs
  // both brought to one form. Records 0 and 3 then match, and 3, 再掲, is the one expected.
  dlg.path = kifu_ + "/musou/" + Utf8(u8"表.kif");
  dlg.autoPlay = 1;
  std::string shape, selected, parentOfSelected;
  // firstOpen starts as true because false is expected, so a step that never ran cannot pass for a
  // good result.
  bool parentOpen = false, visible = false, firstOpen = true, checked = false;
  std::string checkLabel, title, prompt;
  Steps steps(dlg, {[&] {
                      wxTreeCtrl* tree = dlg.Tree();
                      shape = Shape(dlg);
                      const wxTreeItemId sel = tree->GetSelection();
                      ASSERT_TRUE(sel.IsOk());
                      selected = FromWx(tree->GetItemText(sel));
                      const wxTreeItemId parent = tree->GetItemParent(sel);
                      parentOfSelected = FromWx(tree->GetItemText(parent));
                      parentOpen = tree->IsExpanded(parent);
                      visible = tree->IsVisible(sel);
                      firstOpen = tree->IsExpanded(Find(dlg, "将棋無双"));
                      auto* check = dynamic_cast<wxCheckBox*>(dlg.FindWindow(CKifuSelectDlg::IDC_AUTOPLAY));
                      ASSERT_NE(check, nullptr);
                      checked = check->GetValue();
                      checkLabel = FromWx(check->GetLabel());
                      title = FromWx(dlg.GetTitle());
                      for (wxWindow* child : dlg.GetChildren())
                        if (auto* text = dynamic_cast<wxStaticText*>(child)) prompt = FromWx(text->GetLabel());
                      Picture(dlg.GetScreenRect(), "kifu_select");
                      // Changed only after it was read: autoPlay went in as 1, so the 0 expected
                      // after OK must come from the control.
                      check->SetValue(false);
                    },
                    [&] { Press(dlg, wxID_OK); }, EndLeftOpen(dlg)});
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(shape, kShape);
  EXPECT_EQ(selected, "再掲");
  EXPECT_EQ(parentOfSelected, "付録");
  EXPECT_TRUE(parentOpen);
  EXPECT_TRUE(visible);
  EXPECT_FALSE(firstOpen);  // a preselection opens nothing else
  EXPECT_TRUE(checked);
  EXPECT_EQ(checkLabel, "詰将棋の解答手順を消去する(&C)");
  EXPECT_EQ(title, "棋譜選択");
  EXPECT_EQ(prompt, "棋譜を選択してください");
  EXPECT_EQ(FromWx(dynamic_cast<wxButton*>(dlg.FindWindow(wxID_CANCEL))->GetLabel()), "ｷｬﾝｾﾙ");
  // The size is given in dialog units, which depend on the font, so it is converted by the dialog
  // itself before comparing.
  EXPECT_EQ(dlg.GetClientSize(), dlg.ConvertDialogToPixels(wxSize(207, 179)));
  EXPECT_EQ(dlg.path, kifu_ + "/musou/" + Utf8(u8"表.kif"));
  EXPECT_EQ(dlg.autoPlay, 0);
  // The list keeps the spelling of the index and its duplicate, so that a record's position in the
  // tree is also its place in this list.
  EXPECT_EQ(dlg.leafFiles, (std::vector<std::string>{"musou\\表.kif", "musou\\02.kif", "musou\\十.kif",
                                                      "musou\\表.kif", "last.kif"}));
}

TEST_F(KifuSelect, OkNeedsARecordAndHandsBackItsPath) {
  CKifuSelectDlg dlg(frame_);
  Prepare(dlg);
  dlg.path = kifu_ + "/nowhere.kif";
  bool firstOpen = false, noSelection = false, openWithNothing = false, openOnGroup = false, openOnTop = false;
  Steps steps(dlg, {[&] {
                      // With a path that fits no record the first group is expected open, unlike
                      // in the preselection test, where it stays closed.
                      firstOpen = dlg.Tree()->IsExpanded(Find(dlg, "将棋無双"));
                      noSelection = dlg.LeafOf(dlg.Tree()->GetSelection()) < 0;
                      // Clears whatever is current, so that the first OK surely meets an empty
                      // selection.
                      dlg.Tree()->UnselectAll();
                      Press(dlg, wxID_OK);
                    },
                    [&] {
                      // Each step first looks at the effect of the previous step's OK, then sets
                      // up the next case.
                      openWithNothing = StillOpen(dlg);
                      dlg.Tree()->SelectItem(Find(dlg, "前半"));
                      Press(dlg, wxID_OK);
                    },
                    [&] {
                      openOnGroup = StillOpen(dlg);
                      dlg.Tree()->SelectItem(Find(dlg, "付録"));
                      Press(dlg, wxID_OK);
                    },
                    [&] {
                      openOnTop = StillOpen(dlg);
                      dlg.Tree()->SelectItem(Find(dlg, "第三番"));
                      dynamic_cast<wxCheckBox*>(dlg.FindWindow(CKifuSelectDlg::IDC_AUTOPLAY))->SetValue(true);
                      Press(dlg, wxID_OK);
                    },
                    EndLeftOpen(dlg)});
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(firstOpen);
  EXPECT_TRUE(noSelection);
  EXPECT_TRUE(openWithNothing);
  EXPECT_TRUE(openOnGroup);
  EXPECT_TRUE(openOnTop);
  // The CP932 name's trail byte 0x5C is not taken for a separator.
  EXPECT_EQ(dlg.path, install_ + Utf8(u8"/kifu/musou/十.kif"));
  EXPECT_EQ(dlg.autoPlay, 1);
}

TEST_F(KifuSelect, EnterInTheTreeIsOk) {
  CKifuSelectDlg dlg(frame_);
  Prepare(dlg);
  bool openOnGroup = false;
  Steps steps(dlg, {[&] {
                      dlg.Tree()->SetFocus();
                      dlg.Tree()->SelectItem(Find(dlg, "将棋無双"));
                    },
                    [&] {
                      // The focus was requested one step earlier and is checked here, since Enter
                      // pressed elsewhere would prove nothing about the tree.
                      if (wxWindow::FindFocus() != dlg.Tree()) ADD_FAILURE() << "the tree has no focus";
                      Key(&dlg, WXK_RETURN);
                    },
                    [&] {
                      openOnGroup = StillOpen(dlg);
                      dlg.Tree()->SelectItem(Find(dlg, "末尾"));
                      Key(&dlg, WXK_RETURN);
                    },
                    EndLeftOpen(dlg)});
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(openOnGroup);
  EXPECT_EQ(dlg.path, kifu_ + "/last.kif");
}

TEST_F(KifuSelect, CancelKeepsPathAndCheckAndAnotherRunReadsTheIndexAfresh) {
  const std::function<void(CKifuSelectDlg&)> ways[] = {
      [](CKifuSelectDlg& d) { Press(d, wxID_CANCEL); },
      [](CKifuSelectDlg& d) { Key(&d, WXK_ESCAPE); },
      [](CKifuSelectDlg& d) { Close(d); },
  };
  CKifuSelectDlg dlg(frame_);
  Prepare(dlg);
  dlg.path = "/elsewhere/a.kif";
  dlg.autoPlay = 1;
  // One dialog object runs three times. Five records after each run show that the list is
  // replaced; appending would give 10 after the second.
  for (std::size_t way = 0; way < std::size(ways); ++way) {
    std::string shape;
    Steps steps(dlg, {[&] {
                        shape = Shape(dlg);
                        // Selection and check box are both changed before leaving, so a cancel
                        // that stored them would show in path or autoPlay.
                        dlg.Tree()->SelectItem(Find(dlg, "第二番"));
                        dynamic_cast<wxCheckBox*>(dlg.FindWindow(CKifuSelectDlg::IDC_AUTOPLAY))->SetValue(false);
                        ways[way](dlg);
                      },
                      [&] {
                        // OK, not Cancel, ends a run left open: record 第二番 is selected, so DoModal
                        // returns 1 and the expected 2 fails.
                        if (StillOpen(dlg)) Press(dlg, wxID_OK);
                      }});
    EXPECT_EQ(dlg.DoModal(), 2) << way;
    EXPECT_EQ(shape, kShape) << way;
    EXPECT_EQ(dlg.leafFiles.size(), 5u) << way;
    EXPECT_EQ(dlg.path, "/elsewhere/a.kif") << way;
    EXPECT_EQ(dlg.autoPlay, 1) << way;
  }
}

TEST_F(KifuSelect, AMissingIndexGivesAnEmptyTreeWhereOkDoesNothing) {
  CKifuSelectDlg dlg(frame_);
  Prepare(dlg, "missing.dir");
  // A stale entry is put in beforehand, so the empty list expected later proves that it was
  // cleared even though no index was read.
  dlg.leafFiles = {"left over"};
  dlg.path = "/somewhere.kif";
  // The expected shape is empty, so the initial text has to differ from it to reveal a step that
  // did not run.
  std::string shape = "<not run>", checkLabel;
  bool open = false;
  Steps steps(dlg, {[&] {
                      shape = Shape(dlg);
                      checkLabel = FromWx(dlg.FindWindow(CKifuSelectDlg::IDC_AUTOPLAY)->GetLabel());
                      Press(dlg, wxID_OK);
                    },
                    [&] {
                      open = StillOpen(dlg);
                      Press(dlg, wxID_CANCEL);
                    }});
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_EQ(shape, "");
  EXPECT_TRUE(dlg.leafFiles.empty());
  EXPECT_EQ(checkLabel, "詰将棋の解答手順を消去する(&C)");
  EXPECT_TRUE(open);
  EXPECT_EQ(dlg.path, "/somewhere.kif");
}

}  // namespace
}  // namespace kvs::ui
