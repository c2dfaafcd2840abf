// The recent-file entries of the File menu and the printer set-up command:
// on the frame alone, and through the application object from start to the
// next start.
#include "app/frame/kvs_app.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/menu.h>
#include <wx/paper.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/command_ids.h"
#include "app/frame/main_frame.h"
#include "platform/charset.h"
#include "platform/memory_settings_store.h"
#include "platform/settings_file/settings_file_store.h"
#include "../measured_settings.h"

namespace {

using namespace cmd;
using kvs::platform::ScriptedMessageBoxService;

// Checks the recent files at two levels. RecentMenuTest gives lists straight to a frame and
// compares the part of the File menu between the options and exit items. AppFilesTest runs whole
// applications one after another over the same temporary configuration folder, so what one run
// stores at its end is what the next one shows. There a run goes from Start through commands sent
// to the frame to End, and the next may start only after End has saved.
void Pump() {
  for (int i = 0; i < 5; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

std::string Utf8(const wxString& text) { return text.utf8_string(); }

// The menu text of entry `number` for a short path.
std::string Entry(int number, const std::string& path) {
  // Entry(1, "/k/b.kif") gives "&1 /k/b.kif". An ampersand in the path is not doubled here, so
  // this suits only paths without one.
  std::string label = "&";
  label += std::to_string(number);
  label += ' ';
  label += path;
  return label;
}

// The File menu's labels from the options item to the exit item.
std::vector<std::string> RecentPart(wxMenu* file) {
  std::vector<std::string> labels;
  bool in = false;
  for (wxMenuItem* item : file->GetMenuItems()) {
    // Set before the label is added, while the loop ends after adding the exit item, so both ends
    // are in the list.
    if (item->GetId() == WxIdOf(ID_OPTIONS)) in = true;
    if (!in) continue;
    labels.push_back(item->IsSeparator() ? "-" : Utf8(item->GetItemLabel()));
    if (item->GetId() == WxIdOf(ID_APP_EXIT)) break;
  }
  return labels;
}

class RecentMenuTest : public ::testing::Test {
 protected:
  RecentMenuTest() : settings(&store), doc(&settings, &boxes) { settings.stateFlags = STATE_WORD_VIEWING; }
  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  ScriptedMessageBoxService boxes;
  CKVSDoc doc;
};

TEST_F(RecentMenuTest, EntriesSitAboveExitAndFollowTheirHandlers) {
  CMainFrame* frame = new CMainFrame(&doc, &store, &boxes);
  // All entries get a handler from the start, so whether one is enabled depends on there being a
  // file behind it.
  for (int i = 0; i < ID_FILE_MRU_COUNT; ++i) frame->SetHandler(ID_FILE_MRU_FILE1 + i, [] {});
  frame->SetHandler(ID_FILE_PRINT_SETUP, [] {});
  frame->Show();
  wxMenuBar* bar = frame->GetMenuBar();
  wxMenu* file = bar->GetMenu(0);
  // The two end labels are read from the menu itself, so the comparisons do not depend on their
  // wording.
  const std::string options = Utf8(file->FindItem(WxIdOf(ID_OPTIONS))->GetItemLabel());
  const std::string exit = Utf8(file->FindItem(WxIdOf(ID_APP_EXIT))->GetItemLabel());
  const std::string placeholder = kvs::platform::Cp932ToUtf8("最近使ったファイル");
  auto refresh = [&] {
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    Pump();
  };

  refresh();
  EXPECT_EQ(RecentPart(file), (std::vector<std::string>{options, "-", placeholder, "-", exit}));
  // Off in spite of its handler, since the list is empty.
  EXPECT_FALSE(bar->IsEnabled(WxIdOf(ID_FILE_MRU_FILE1)));

  frame->SetRecentFiles({"/k/b.kif", "/k/R&D.csa"});
  refresh();
  // A single & in a menu label marks the access key, so the one in R&D must be doubled to be
  // shown.
  EXPECT_EQ(RecentPart(file), (std::vector<std::string>{options, "-", "&1 /k/b.kif", "&2 /k/R&&D.csa", "-", exit}));
  EXPECT_TRUE(bar->IsEnabled(WxIdOf(ID_FILE_MRU_FILE1)));
  EXPECT_TRUE(bar->IsEnabled(WxIdOf(ID_FILE_MRU_FILE1 + 1)));

  // The printer set-up has no enabling rule: on in a game as well; printing
  // itself waits for its handler.
  EXPECT_TRUE(bar->IsEnabled(WxIdOf(ID_FILE_PRINT_SETUP)));
  EXPECT_FALSE(bar->IsEnabled(WxIdOf(ID_FILE_PRINT)));
  EXPECT_FALSE(bar->IsEnabled(WxIdOf(ID_FILE_PRINT_PREVIEW)));
  settings.stateFlags = STATE_WORD_GAME;
  refresh();
  EXPECT_TRUE(bar->IsEnabled(WxIdOf(ID_FILE_PRINT_SETUP)));

  // Five files for four places: the last is dropped. The menu is compared without a refresh, so
  // SetRecentFiles itself must rebuild it.
  frame->SetRecentFiles({"/1.kif", "/2.kif", "/3.kif", "/4.kif", "/5.kif"});
  EXPECT_EQ(RecentPart(file),
            (std::vector<std::string>{options, "-", "&1 /1.kif", "&2 /2.kif", "&3 /3.kif", "&4 /4.kif", "-", exit}));
  // With an empty list the placeholder has to come back, and the entry's handler must not keep it
  // enabled.
  frame->SetRecentFiles({});
  refresh();
  EXPECT_EQ(RecentPart(file), (std::vector<std::string>{options, "-", placeholder, "-", exit}));
  EXPECT_FALSE(bar->IsEnabled(WxIdOf(ID_FILE_MRU_FILE1)));
  frame->Destroy();
  Pump();
}

class AppFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvs-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    testapp::WriteMeasuredSettings(folder_);
    saved_ = wxApp::GetInstance();
    record_ = folder_ + "/game.csa";
    // The unnamed stream closes at the end of the statement, so the record, a short CSA game of
    // two moves, is complete on disk before an application reads it.
    std::ofstream(record_) << "V2.2\nN+a\nN-b\nPI\n+\n+7776FU\n-3334FU\n";
  }
  void TearDown() override {
    wxApp::SetInstance(saved_);
    std::filesystem::remove_all(folder_);
  }
  // Returns a started application that the caller must hand to End. The boxes must outlive it, as
  // it keeps a pointer to them.
  CKVSApp* Start(std::vector<std::string> files, ScriptedMessageBoxService& boxes) {
    auto* app = new CKVSApp(nullptr, std::move(files));
    wxApp::SetInstance(saved_);
    app->SetMessageBoxes(&boxes);
    app->machine.physicalMemory = [] { return uint64_t{4096} << 20; };
    app->machine.freeSpace = [](const std::string&) { return int64_t{1} << 40; };
    app->installFolder = [] { return std::string(KVS_APP_FOLDER); };
    // EXPECT and not ASSERT, because an ASSERT can be used only in a function that returns
    // nothing.
    EXPECT_TRUE(app->InitInstance());
    return app;
  }
  void End(CKVSApp* app) {
    if (app->Frame() != nullptr) {
      // A forced close, so that a run can be ended in whatever state the test left it.
      app->Frame()->Close(true);
      Pump();
    }
    // Stores the recent files and the printer set-up that the next Start reads.
    app->SaveAndRelease();
    delete app;
    wxApp::SetInstance(saved_);
  }
  void Choose(CKVSApp* app, int id) {
    // Sent straight to the frame, so the command arrives whether or not its menu item is enabled.
    wxCommandEvent click(wxEVT_MENU, WxIdOf(id));
    app->Frame()->ProcessWindowEvent(click);
  }
  std::vector<std::string> MenuEntries(CKVSApp* app) {
    std::vector<std::string> labels;
    wxMenuBar* bar = app->Frame()->GetMenuBar();
    for (int i = 0; i < ID_FILE_MRU_COUNT; ++i) {
      // An id without an item is skipped, so the result is as long as the list shown.
      if (wxMenuItem* item = bar->FindItem(WxIdOf(ID_FILE_MRU_FILE1 + i))) labels.push_back(Utf8(item->GetItemLabel()));
    }
    return labels;
  }

  std::string folder_;
  std::string record_;
  wxAppConsole* saved_ = nullptr;
};

TEST_F(AppFilesTest, OpenedRecordsAreListedKeptAndGoneOnesRemoved) {
  const std::string gone = folder_ + "/gone.kif";
  {
    // The last run left a record that has since been deleted, and a
    // damaged entry.
    kvs::platform::FileSettingsStore store;
    store.WriteProfileString(RecentFileList::kSection, "File1", gone);
    store.WriteProfileString(RecentFileList::kSection, "File2", "not/absolute.kif");
    // Must reach the disk before Start, because the application reads the file through a store of
    // its own.
    ASSERT_TRUE(store.Flush());
  }
  ScriptedMessageBoxService boxes;
  // Relative on the command line, listed as the full path.
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  CKVSApp* app = Start({"game.csa"}, boxes);
  // The record just opened goes to the front, the deleted one is still listed as nobody has tried
  // it, and the entry that is not a full path is dropped.
  EXPECT_EQ(app->m_recentFiles.Entries(), (std::vector<std::string>{record_, gone}));
  EXPECT_EQ(MenuEntries(app), (std::vector<std::string>{Entry(1, record_), Entry(2, gone)}));

  // The second entry, whose file is gone: a message names it, and it leaves both the list and the
  // menu.
  Choose(app, ID_FILE_MRU_FILE1 + 1);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(gone), std::string::npos);
  EXPECT_NE(boxes.Boxes()[0].text.find("見つかりません"), std::string::npos);
  EXPECT_EQ(app->m_recentFiles.Entries(), (std::vector<std::string>{record_}));
  EXPECT_EQ(MenuEntries(app), (std::vector<std::string>{Entry(1, record_)}));

  // An entry chosen in a game: the open's own refusal, and the entry stays.
  app->m_settings->stateFlags = STATE_WORD_GAME;
  Choose(app, ID_FILE_MRU_FILE1);
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[1].text, "棋譜を読み込めるのは、棋譜鑑賞/編集状態時のみです");
  EXPECT_EQ(app->m_recentFiles.Entries().size(), 1u);
  app->m_settings->stateFlags = STATE_WORD_VIEWING;

  // The printer set-up goes through the box service; its choice is kept
  // for the run and stored at exit.
  Choose(app, ID_FILE_PRINT_SETUP);
  ASSERT_EQ(boxes.Boxes().size(), 3u);
  EXPECT_TRUE(boxes.Boxes()[2].dialog);
  // Set directly in the print data, in place of a choice made in the dialog.
  app->m_printSetup->GetPrintData().SetPaperId(wxPAPER_B4);
  app->m_printSetup->GetPrintData().SetOrientation(wxLANDSCAPE);
  End(app);

  ScriptedMessageBoxService again;
  // Away from the record's folder, where "game.csa" alone would no longer be found: the entry
  // works in this run only if the full path was stored. It also leaves the folder that TearDown
  // removes.
  ASSERT_EQ(chdir("/"), 0);
  app = Start({}, again);
  EXPECT_EQ(MenuEntries(app), (std::vector<std::string>{Entry(1, record_)}));
  // Nothing was chosen in this run, so both values come from what the first one stored.
  EXPECT_EQ(app->m_printSetup->GetPrintData().GetPaperId(), wxPAPER_B4);
  EXPECT_EQ(app->m_printSetup->GetPrintData().GetOrientation(), wxLANDSCAPE);

  // Opening from the list brings the record in and keeps it first.
  Choose(app, ID_FILE_MRU_FILE1);
  EXPECT_TRUE(again.Boxes().empty());
  EXPECT_EQ(Utf8(app->Frame()->GetTitle()).rfind("game.csa - ", 0), 0u);
  // Opening a file already listed must not add it a second time.
  EXPECT_EQ(app->m_recentFiles.Entries(), (std::vector<std::string>{record_}));
  End(app);
}

}  // namespace
