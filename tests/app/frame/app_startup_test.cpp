// Start-up and exit of the application object: each failing step shows its
// message and saves nothing; a completed start saves at exit.
#include "app/frame/kvs_app.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/frame/main_frame.h"
#include "../measured_settings.h"

namespace {

using kvs::platform::ScriptedMessageBoxService;

// Runs a real CKVSApp inside the test program's own wx application, with a scripted box service
// and a temporary configuration folder. SetUp only builds the application and gives it harmless
// machine values; a test changes one of them, calls InitInstance itself and reads the recorded
// boxes. Saving is judged from the settings file on disk. TearDown gets rid of the frame first,
// then saves and releases, then deletes the application.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/kvs-startup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    config_ = pattern;
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    // With a speed already on file the start skips the measurement, which would otherwise be the
    // first box recorded.
    testapp::WriteMeasuredSettings(config_);
    // Building a wxApp makes it the current instance. The test program's own is kept here and put
    // back at once, so that wxTheApp goes on meaning the one that pumps events.
    saved_ = wxApp::GetInstance();
    app_ = new CKVSApp(nullptr, {});
    wxApp::SetInstance(saved_);
    app_->SetMessageBoxes(&boxes_);
    // 4096 MB of memory and 1 TB of free space, so the result does not hang on the computer the
    // test runs on.
    app_->machine.physicalMemory = [] { return uint64_t{4096} << 20; };
    app_->machine.freeSpace = [](const std::string&) { return int64_t{1} << 40; };
    app_->installFolder = [] { return std::string(KVS_APP_FOLDER); };
  }
  void TearDown() override {
    if (app_->Frame() != nullptr) {
      app_->Frame()->Destroy();
      // Destroy only queues a top-level window for deletion; the two calls after it let that
      // happen before the application goes.
      wxTheApp->ProcessPendingEvents();
      wxTheApp->Yield(true);
    }
    // A second call for tests that have already released the application, so SaveAndRelease must
    // bear being repeated.
    app_->SaveAndRelease();
    delete app_;
    // Deleting a wxApp clears the current instance, so it has to be set again.
    wxApp::SetInstance(saved_);
    std::filesystem::remove_all(config_);
  }
  // The program's own save writes the users list beside the stored speed.
  bool SettingsSaved() const {
    std::ifstream file(config_ + "/kvshogi/settings.ini");
    // A missing file reads as empty text and so counts as not saved.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return text.find("@users@list") != std::string::npos;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_.Boxes()) texts.push_back(box.text);
    return texts;
  }

  std::string config_;
  wxAppConsole* saved_ = nullptr;
  CKVSApp* app_ = nullptr;
  ScriptedMessageBoxService boxes_;
};

TEST_F(StartupTest, MachineCheckAsksBelowThirtyMegabytes) {
  app_->machine.physicalMemory = [] { return uint64_t{29} << 20; };
  // The No must be set up before InitInstance, which asks during the call and fails on this
  // answer.
  boxes_.Answer(kvs::platform::IDNO);
  EXPECT_FALSE(app_->InitInstance());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.find("物理メモリ:29MB"), std::string::npos);
  // The low four bits of the style hold the set of buttons; the default button, here the second,
  // No, is kept in higher bits.
  EXPECT_EQ(boxes_.Boxes()[0].style & 0xF, kvs::platform::MB_YESNO);
  EXPECT_NE(boxes_.Boxes()[0].style & kvs::platform::MB_DEFBUTTON2, 0u);
  app_->SaveAndRelease();
  EXPECT_FALSE(SettingsSaved());
}

// The first start measures the machine before anything else (the sound's
// warning comes after it) and then offers the start menu.
TEST_F(StartupTest, FirstStartMeasuresTheMachineThenOffersTheMenu) {
  // Takes away the speed SetUp stored, which makes this a first start.
  std::filesystem::remove(config_ + "/kvshogi/settings.ini");
  ASSERT_TRUE(app_->InitInstance());
  // The menu comes up from the event loop after InitInstance has returned, so the test pumps
  // events until its text is among the boxes.
  auto menuShown = [&] {
    const std::vector<std::string> texts = Texts();
    return std::find(texts.begin(), texts.end(), "スタートメニュー") != texts.end();
  };
  const long limit = wxGetLocalTimeMillis().GetValue() + 60000;  // a guard against a hang only
  while (!menuShown() && wxGetLocalTimeMillis().GetValue() < limit) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  const std::vector<std::string> texts = Texts();
  // Other boxes may come between the two, so only the first and the last are fixed.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.front(), "速度計測");
  EXPECT_EQ(texts.back(), "スタートメニュー");
  EXPECT_TRUE(boxes_.Boxes().front().dialog && boxes_.Boxes().back().dialog);
}

TEST_F(StartupTest, FullStartWithoutBoxesAndASaveAtExit) {
  // Just above the limit of 30 MB, and a free space of -1: neither may raise a box.
  app_->machine.physicalMemory = [] { return uint64_t{31} << 20; };
  app_->machine.freeSpace = [](const std::string&) { return int64_t{-1}; };
  ASSERT_TRUE(app_->InitInstance());
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(app_->m_bInitialized, 1);
  ASSERT_NE(app_->Frame(), nullptr);
  EXPECT_TRUE(app_->Frame()->IsShown());
  EXPECT_NE(app_->m_pComputer, nullptr);
  EXPECT_EQ(app_->m_settings->stateFlags, 0x40000000u);
  // An ordinary close; the frame has to be gone before the save and release that follow, as at a
  // real exit.
  app_->Frame()->Close();
  wxTheApp->ProcessPendingEvents();
  wxTheApp->Yield(true);
  app_->SaveAndRelease();
  EXPECT_EQ(app_->m_pComputer, nullptr);
  EXPECT_TRUE(SettingsSaved());
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// The session ends (SIGTERM) while a modal box is up inside the frame: the
// box ends first and its caller returns with the frame still there; the
// frame closes afterwards.
TEST_F(StartupTest, TheSessionsEndEndsAnOpenBoxBeforeTheFrame) {
  ASSERT_TRUE(app_->InitInstance());
  wxDialog* box = new wxDialog(app_->Frame(), wxID_ANY, "box");
  wxTimer end;
  // The timer fires inside ShowModal's own event loop, so the signal arrives while the box is
  // open.
  end.Bind(wxEVT_TIMER, [](wxTimerEvent&) { std::raise(SIGTERM); });
  end.StartOnce(100);
  // Returns only because the signal ends the box; nobody presses a button.
  EXPECT_EQ(box->ShowModal(), wxID_CANCEL);
  EXPECT_NE(app_->Frame(), nullptr);
  box->Destroy();
  // Only a guard against a hang: the loop ends as soon as the frame is gone.
  const long limit = wxGetLocalTimeMillis().GetValue() + 60000;
  while (app_->Frame() != nullptr && wxGetLocalTimeMillis().GetValue() < limit) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  EXPECT_EQ(app_->Frame(), nullptr);
}

TEST_F(StartupTest, FailingStepsShowTheirMessageAndSaveNothing) {
  struct Step {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*arrange)(CKVSApp&);
    const char* message_start;
  };
  const Step steps[] = {
      {"no install folder", [](CKVSApp& a) { a.installFolder = [] { return std::string(); }; },
       "翠嶺将棋のインストールフォルダ"},
      {"no design file", [](CKVSApp& a) { a.installFolder = [] { return std::string("/nonexistent"); }; },
       "翠嶺将棋の設定ファイル"},
      {"no computer thread",
       [](CKVSApp& a) {
         a.makeComputer = [](EngineEntryPoints&, kvs::platform::MessageBoxService&) -> ComputerCall* {
           return nullptr;
         };
       },
       "コンピュータ用スレッドの作成に失敗しました"},
  };
  for (const Step& step : steps) {
    // A new application for each step, since a start that failed is not tried again on the same
    // object. The fixture's own is never started here and only lends its working values.
    CKVSApp* app = new CKVSApp(nullptr, {});
    wxApp::SetInstance(saved_);
    ScriptedMessageBoxService boxes;
    app->SetMessageBoxes(&boxes);
    app->machine = app_->machine;
    app->installFolder = app_->installFolder;
    // Comes after the good values are copied, so that just the step's own part is broken.
    step.arrange(*app);
    EXPECT_FALSE(app->InitInstance()) << step.name;
    ASSERT_EQ(boxes.Boxes().size(), 1u) << step.name;
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message.
    EXPECT_EQ(boxes.Boxes()[0].text.rfind(step.message_start, 0), 0u) << step.name;
    EXPECT_EQ(app->Frame(), nullptr);
    app->SaveAndRelease();
    delete app;
    wxApp::SetInstance(saved_);
    // Checked inside the loop, so that a file written by one step is reported under its name.
    EXPECT_FALSE(SettingsSaved()) << step.name;
  }
}

}  // namespace
