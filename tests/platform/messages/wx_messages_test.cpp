#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"
#include "platform/messages/wx_message_box.h"
#include "platform/messages/wx_message_target.h"

using namespace kvs::platform;

namespace {

// Runs the toolkit's pending events until the condition holds; the limit
// (about a minute) only guards against a hang.
bool PumpUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 60000 && !condition(); ++i) {
    wxTheApp->ProcessPendingEvents();
    wxMilliSleep(1);
  }
  return condition();
}

// Acts on the box once it is up, from inside its modal loop.
class WhenShown : public wxTimer {
 public:
  WhenShown(WxMessageBoxService& service, std::function<void(wxDialog&)> act)
      : service_(service), act_(std::move(act)) {
    Start(20);
  }
  void Notify() override {
    if (service_.Current() == nullptr) return;
    Stop();
    act_(*service_.Current());
  }

 private:
  WxMessageBoxService& service_;
  std::function<void(wxDialog&)> act_;
};

std::string TextOf(wxDialog& dialog) {
  std::string text;
  for (wxWindow* child : dialog.GetChildren()) {
    if (auto* label = dynamic_cast<wxStaticText*>(child)) {
      if (!text.empty()) text += "\n";
      text += label->GetLabel().utf8_string();
    }
  }
  return Utf8ToCp932(text);
}

// With KVS_SCREENSHOT_DIR set, keeps a picture of the screen with the box
// (ImageMagick's import, from the display the test runs on).
void Picture(wxDialog& dialog, const char* name) {
  const char* dir = std::getenv("KVS_SCREENSHOT_DIR");
  if (dir == nullptr) return;
  // Until the toolkit has nothing left to handle (the limit only guards
  // against a hang); then the box is drawn, and the second Update waits
  // until the X server has done the first's drawing.
  auto pending = [] {
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    return wxTheApp->HasPendingEvents() || (active != nullptr && active->Pending());
  };
  for (int i = 0; i < 6000 && pending(); ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  dialog.Update();
  dialog.Update();
  const std::string command =
      std::string("import -window root '") + dir + "/" + name + ".png'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no picture: %s\n", command.c_str());
}

std::string ButtonLabel(wxDialog& dialog, int id) {
  auto* button = dynamic_cast<wxButton*>(dialog.FindWindow(id));
  return button != nullptr ? button->GetLabel().utf8_string() : std::string("(none)");
}

TEST(WxMessageTargetTest, PostsFromAnotherThreadArriveInOrderUntilRevoked) {
  wxEvtHandler handler;
  std::vector<PostedMessage> got;
  handler.Bind(KVS_EVT_POSTED_MESSAGE,
               [&](wxThreadEvent& event) { got.push_back(WxMessageTarget::MessageOf(event)); });
  WxMessageTarget target(&handler);
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) EXPECT_EQ(target.Post(0x486, i, -i), PostResult::kDelivered);
  });
  poster.join();
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], (PostedMessage{0x486, i, -i}));
  target.Revoke();
  std::thread late([&] { EXPECT_EQ(target.Post(0x487, 1, 0), PostResult::kDropped); });
  late.join();
  // Whatever the late post queued, if anything, is handled now.
  EXPECT_TRUE(PumpUntil([] { return !wxTheApp->HasPendingEvents(); }));
  EXPECT_EQ(got.size(), 50u);
}

TEST(WxMessageBoxTest, ButtonsAnswerAndCloseEndsTheBoxWithItsCode) {
  WxMessageBoxService boxes("kvshogi");
  EXPECT_FALSE(boxes.Close(IDOK)) << "no box up";
  {
    WhenShown no(boxes, [](wxDialog& dialog) {
      Picture(dialog, "message_box_yesno");
      // The program's titles whatever the locale.
      EXPECT_EQ(ButtonLabel(dialog, wxID_YES), Cp932ToUtf8("はい(&Y)"));
      EXPECT_EQ(ButtonLabel(dialog, wxID_NO), Cp932ToUtf8("いいえ(&N)"));
      wxCommandEvent click(wxEVT_BUTTON, wxID_NO);
      dialog.GetEventHandler()->ProcessEvent(click);
    });
    EXPECT_EQ(boxes.Show("棋譜を保存しますか？", MB_YESNO | MB_ICONQUESTION), IDNO);
  }
  {
    WhenShown closer(boxes, [&](wxDialog& dialog) {
      EXPECT_EQ(TextOf(dialog), "一行目\n二行目");
      EXPECT_EQ(ButtonLabel(dialog, wxID_CANCEL), Cp932ToUtf8("キャンセル"));
      EXPECT_TRUE(boxes.Close(-1));
    });
    EXPECT_EQ(boxes.Show("一行目\n二行目", MB_OKCANCEL), -1);
  }
  EXPECT_EQ(boxes.Current(), nullptr);
}

TEST(WxMessageBoxTest, ABoxPostedFromAnotherThreadIsShownOnTheUiThread) {
  WxMessageBoxService boxes("kvshogi");
  std::string shown;
  WhenShown reader(boxes, [&](wxDialog& dialog) {
    Picture(dialog, "message_box_posted");
    shown = TextOf(dialog);
    boxes.Close(IDOK);
  });
  const std::string text = "ウィンドウメッセージを送信できません。\nシステムが不安定です。";
  std::thread worker([&] { boxes.Post(text, MB_ICONEXCLAMATION); });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown, text);
}

// A box closed from outside while another modal box is open above it: the
// toolkit ends only the innermost loop, so the lower box must end as soon as
// the upper one closes, and its caller must return.
TEST(ModalRunTest, ABoxClosedUnderAnotherEndsWhenTheUpperOneCloses) {
  WxMessageBoxService boxes("kvshogi");
  int upper_answer = 0;
  bool lower_hidden_while_upper_open = false;
  WhenShown opener(boxes, [&](wxDialog& lower) {
    wxDialog upper(nullptr, wxID_ANY, "upper");
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (!upper.IsModal()) return;
      closer.Stop();
      EXPECT_TRUE(boxes.Close(-1));
      lower_hidden_while_upper_open = !lower.IsShown() && lower.IsModal();
      EndModalRun(upper, wxID_OK);
    });
    closer.Start(20);
    upper_answer = upper.ShowModal();
  });
  EXPECT_EQ(boxes.Show("lower", MB_OK), -1);
  EXPECT_EQ(upper_answer, wxID_OK);
  EXPECT_TRUE(lower_hidden_while_upper_open);
  EXPECT_EQ(InnermostModalRun(), nullptr);
  // A box closed from outside while it is the innermost ends at once.
  WhenShown direct(boxes, [&](wxDialog&) { EXPECT_TRUE(boxes.Close(IDNO)); });
  EXPECT_EQ(boxes.Show("alone", MB_YESNO), IDNO);
}

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "the toolkit did not start (no display?)\n");
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
