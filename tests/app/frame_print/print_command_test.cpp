// Print and print preview from the File menu on papers of several sizes: a
// paper too short for one column of the record is refused with a message
// before any job starts; on the others the preview opens.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/paper.h>
#include <wx/print.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/frame/kvs_app.h"
#include "app/frame/main_frame.h"
#include "platform/message_box.h"
#include "../measured_settings.h"

namespace {

using namespace cmd;
using kvs::platform::ScriptedMessageBoxService;

constexpr char kTooSmall[] = "用紙が小さすぎるため印刷できません。";

void Pump() {
  for (int i = 0; i < 5; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

// The toolkit's assertions, kept instead of shown in a box that would wait
// for a click.
std::vector<std::string>& Assertions() {
  static std::vector<std::string> assertions;
  return assertions;
}
void KeepAssertion(const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
  Assertions().push_back(file.utf8_string() + ":" + std::to_string(line) + " " + cond.utf8_string() + " " +
                         msg.utf8_string());
}

wxPreviewFrame* OpenPreview() {
  for (wxWindow* w : wxTopLevelWindows) {
    if (auto* preview = dynamic_cast<wxPreviewFrame*>(w); preview != nullptr && !preview->IsBeingDeleted()) {
      return preview;
    }
  }
  return nullptr;
}

class PrintCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvs-print-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    testapp::WriteMeasuredSettings(folder_);
    saved_ = wxApp::GetInstance();
    Assertions().clear();
    assert_handler_ = wxSetAssertHandler(KeepAssertion);
    const std::string record = folder_ + "/game.csa";
    std::ofstream(record) << "V2.2\nN+a\nN-b\nPI\n+\n+7776FU\n-3334FU\n+2726FU\n";
    app_ = new CKVSApp(nullptr, {record});
    wxApp::SetInstance(saved_);
    app_->SetMessageBoxes(&boxes_);
    app_->machine.physicalMemory = [] { return uint64_t{4096} << 20; };
    app_->machine.freeSpace = [](const std::string&) { return int64_t{1} << 40; };
    app_->installFolder = [] { return std::string(KVS_APP_FOLDER); };
    ASSERT_TRUE(app_->InitInstance());
  }
  void TearDown() override {
    if (wxPreviewFrame* preview = OpenPreview()) preview->Destroy();
    Pump();
    if (app_->Frame() != nullptr) {
      app_->Frame()->Close(true);
      Pump();
    }
    app_->SaveAndRelease();
    delete app_;
    wxApp::SetInstance(saved_);
    wxSetAssertHandler(assert_handler_);
    std::filesystem::remove_all(folder_);
  }

  // The command as the menu gives it, with the application running it as
  // the running program's (the handlers read its printer set-up).
  void Choose(int id) {
    wxApp::SetInstance(app_);
    wxCommandEvent click(wxEVT_MENU, WxIdOf(id));
    app_->Frame()->ProcessWindowEvent(click);
    wxApp::SetInstance(saved_);
    Pump();
  }
  void SetPaper(wxPaperSize paper, wxPrintOrientation orientation) {
    wxPrintData& data = app_->m_printSetup->GetPrintData();
    data.SetPaperId(paper);
    data.SetOrientation(orientation);
    app_->m_printSetup->SetMarginTopLeft(wxPoint(0, 0));
    app_->m_printSetup->SetMarginBottomRight(wxPoint(0, 0));
  }

  // The refusals shown so far (the start may add boxes of its own, such as
  // the sound card's warning).
  std::vector<ScriptedMessageBoxService::Box> Refusals() const {
    std::vector<ScriptedMessageBoxService::Box> refusals;
    for (const ScriptedMessageBoxService::Box& box : boxes_.Boxes()) {
      if (box.text == kTooSmall) refusals.push_back(box);
    }
    return refusals;
  }

  std::string folder_;
  wxAppConsole* saved_ = nullptr;
  wxAssertHandler_t assert_handler_ = nullptr;
  CKVSApp* app_ = nullptr;
  ScriptedMessageBoxService boxes_;
};

// A column holds the lines below the two header lines of 10 points each, and
// needs 26 of them: a paper at least 280 points (98.8 mm) high.
TEST_F(PrintCommandTest, APaperTooShortForAColumnIsRefusedBeforeAnyJob) {
  const struct {
    wxPaperSize paper;
    wxPrintOrientation orientation;
    bool refused;
    const char* what;
  } cases[] = {
      {wxPAPER_ENV_PERSONAL, wxLANDSCAPE, true, "92 mm high: 24 lines"},
      {wxPAPER_ENV_MONARCH, wxLANDSCAPE, true, "98.4 mm high: 25 lines"},
      {wxPAPER_JAPANESE_POSTCARD, wxLANDSCAPE, false, "100 mm high: 26 lines"},
      {wxPAPER_A6, wxLANDSCAPE, false, "105 mm high: 27 lines"},
      {wxPAPER_ENV_PERSONAL, wxPORTRAIT, false, "165 mm high"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetPaper(c.paper, c.orientation);
    const std::size_t before = Refusals().size();
    Choose(ID_FILE_PRINT_PREVIEW);
    wxPreviewFrame* preview = OpenPreview();
    EXPECT_EQ(Assertions(), std::vector<std::string>{});
    if (c.refused) {
      EXPECT_EQ(preview, nullptr);
      ASSERT_EQ(Refusals().size(), before + 1);
      EXPECT_EQ(Refusals().back().style, kvs::platform::MB_OK | kvs::platform::MB_ICONEXCLAMATION);
      EXPECT_FALSE(Refusals().back().dialog);
      // The print command the same, before its dialog would open (which
      // would wait for the user here).
      Choose(ID_FILE_PRINT);
      EXPECT_EQ(Refusals().size(), before + 2);
    } else {
      EXPECT_EQ(Refusals().size(), before);
      ASSERT_NE(preview, nullptr);
      preview->Close(true);
      Pump();
      EXPECT_EQ(OpenPreview(), nullptr);
    }
  }
}

}  // namespace
