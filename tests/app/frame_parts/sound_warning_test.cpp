// The sound warnings at the view's start-up: shown with their "show next
// time" check ticked; a cleared check is stored and the warning stays away
// at the next start.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/utils.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/frame/kvs_app.h"
#include "app/frame/main_frame.h"
#include "platform/audio/audio_output.h"
#include "../measured_settings.h"

namespace {

using kvs::platform::ScriptedMessageBoxService;

constexpr char kNoCard[] = "サウンドカードを認識できませんでした。";
constexpr char kNoMemory[] = "音声用メモリの確保に失敗しました。";

class SoundWarning : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvs-sound-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    config_ = pattern;
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    saved_ = wxApp::GetInstance();
  }
  void TearDown() override { std::filesystem::remove_all(config_); }

  // One run of the program up to the view's start-up, which starts the
  // sound; `devices` 0: no sound card, else a card but no voice data.
  // Answers the boxes seen; the check box is answered with `keep`.
  std::vector<ScriptedMessageBoxService::Box> Run(int devices, int keep, int* result) {
    ScriptedMessageBoxService boxes;
    boxes.Answer(keep);
    boxes.Answer(keep);
    auto* app = new CKVSApp(nullptr, {});
    wxApp::SetInstance(saved_);
    app->SetMessageBoxes(&boxes);
    app->machine.physicalMemory = [] { return uint64_t{4096} << 20; };
    app->machine.freeSpace = [](const std::string&) { return int64_t{1} << 40; };
    app->installFolder = [] { return std::string(KVS_APP_FOLDER); };
    int calls = 0;
    const std::string cache = config_ + "/0cache.dat";
    app->makeSound = [devices, &calls, cache] {
      ++calls;
      return new SoundManager(std::make_shared<kvs::platform::NullAudioOutput>(devices), "/nonexistent/wave", cache);
    };
    EXPECT_TRUE(app->InitInstance());
    // The guard only catches a hang.
    const long limit = wxGetLocalTimeMillis().GetValue() + 60000;
    while (calls == 0 && wxGetLocalTimeMillis().GetValue() < limit) {
      wxTheApp->ProcessPendingEvents();
      wxTheApp->Yield(true);
      wxMilliSleep(5);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(app->m_pSound, nullptr);
    *result = app->StartSound();  // a second start behaves the same
    app->Frame()->Close();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    app->SaveAndRelease();
    delete app;
    wxApp::SetInstance(saved_);
    return boxes.Boxes();
  }

  std::string config_;
  wxAppConsole* saved_ = nullptr;
};

TEST_F(SoundWarning, EachWarningHasItsOwnStoredCheck) {
  const struct {
    int devices;
    int expected_result;
    const char* text;
    const char* other;
  } cases[] = {{0, SoundManager::kNoDevice, kNoCard, kNoMemory},
               {1, SoundManager::kVoiceDataMissing, kNoMemory, kNoCard}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::filesystem::remove_all(config_ + "/kvshogi");
    testapp::WriteMeasuredSettings(config_);
    int result = -1;
    // Kept ticked: the warning comes with every start-up of the sound.
    auto boxes = Run(c.devices, 1, &result);
    EXPECT_EQ(result, c.expected_result);
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
      EXPECT_TRUE(box.dialog);
      EXPECT_EQ(box.text.rfind(c.text, 0), 0u);
    }
    boxes = Run(c.devices, 1, &result);
    ASSERT_EQ(boxes.size(), 2u);
    // Cleared: not again in this run, nor in the next.
    boxes = Run(c.devices, 0, &result);
    ASSERT_EQ(boxes.size(), 1u);
    boxes = Run(c.devices, 1, &result);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(result, c.expected_result);
    // The other warning is still on.
    boxes = Run(1 - c.devices, 0, &result);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(c.other, 0), 0u);
  }
}

}  // namespace
