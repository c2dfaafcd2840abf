// The update window runs one update; only its OK and Cancel buttons answer.
#include "updater/update_window.h"

#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/stopwatch.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "platform/charset.h"
#include "tests/updater/updater_test_support.h"
#include "updater/update_result.h"

namespace {

using namespace updatertest;
using namespace kvs::updater;

// Waits end when their condition holds; the guard only catches a hang.
constexpr int kHangGuardMs = 60000;

// The condition is tested before the clock, so one that already holds returns true without
// dispatching an event. False comes back only once more than limit_ms has passed with the
// condition still unmet, which callers turn into a failed assertion.
bool Pump(const std::function<bool()>& done, int limit_ms = kHangGuardMs) {
  wxStopWatch clock;
  // No loop is ever run here, so the calling test must have made one active with
  // wxEventLoopActivator. Without it GetActive returns null and the Pending call below would
  // dereference it.
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  while (!done()) {
    if (clock.Time() > limit_ms) return false;
    while (loop->Pending()) loop->Dispatch();
    // Events posted from other threads and the deferred deletion of destroyed windows are served
    // by these two calls, not by Dispatch. Waits for an answer from the worker or for the window
    // to disappear depend on them.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxMilliSleep(5);
  }
  return true;
}

// Keeps events flowing for about 300 ms, far below the hang guard. It precedes checks that
// something did not happen, giving an unwanted reaction time to show.
void Settle() {
  wxStopWatch clock;
  Pump([&] { return clock.Time() > 300; });
}

// Hands the event straight to the handler and returns after it has run. This bypasses the native
// control, so a click also reaches the handler of a disabled button, which real input could not
// do.
void Click(wxWindow* w, int id) {
  wxCommandEvent ev(wxEVT_BUTTON, id);
  ev.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(ev);
}

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }
// Takes its argument as CP932 bytes, so both sides of a text comparison are UTF-8.
std::string Utf8Of(const char* cp932) { return kvs::platform::Cp932ToUtf8(cp932); }

// With KVS_SCREENSHOT_DIR set, saves the X screen (ImageMagick's import)
// for a look at the real window.
void Screenshot(wxWindow* w, const char* name) {
  const char* folder = std::getenv("KVS_SCREENSHOT_DIR");
  if (folder == nullptr) return;
  w->Refresh();
  w->Update();
  Settle();
  std::string command = "import -window root '" + std::string(folder) + "/" + name + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// Holds the worker after the "please wait" notice until released, so the
// test can try to close the window while files are being written.
class HeldWindow : public UpdateWindow {
 public:
  using UpdateWindow::UpdateWindow;
  // The base call comes first, so the notice is handed over before the worker blocks. Empty text
  // and prompts that expect an answer pass straight through. The wait gives up the mutex, which
  // lets Held and Release run on the test's thread.
  int AskUser(const std::string& text, int mode) override {
    int r = UpdateWindow::AskUser(text, mode);
    if (mode == kAskNone && !text.empty()) {
      std::unique_lock<std::mutex> lock(m);
      held = true;
      cv.notify_all();
      cv.wait(lock, [this] { return released; });
    }
    return r;
  }
  bool Held() {
    std::lock_guard<std::mutex> lock(m);
    return held;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m);
    // The flag stays set, so a release before the worker arrives is not lost and later notices no
    // longer block.
    released = true;
    cv.notify_all();
  }

 private:
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  bool released = false;
};

class UpdateWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static storage keeps the arguments valid after this function returns, while the library may
    // still refer to them.
    static int argc = 1;
    static char name[] = "updater_window_tests";
    static char* argv[] = {name, nullptr};
    // The instance must be set before wxEntryStart, which then uses it instead of creating an
    // application itself.
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
    wxImage::AddHandler(new wxPNGHandler);
  }
  static void TearDownTestSuite() { wxEntryCleanup(); }
};

TEST_F(UpdateWindowTest, RunsOneUpdateAnsweredByTheButtonsOnly) {
  wxGUIEventLoop loop;
  wxEventLoopActivator active(&loop);

  TempInstall dir;
  WriteText(dir.In("kvshogi"), "old program");
  // The second record names its file with a backslash, and the end of the test expects it as
  // data/x.txt under the install folder.
  WriteText(dir.Outside("updpack.dat"),
            Tar({{"kvshogi.upd", UpdateRecord("kvshogi", "new program") + UpdateRecord("data\\x.txt", "x")}}));
  fs::create_directories(dir.Outside("tmp"));
  UpdateOptions options;
  options.own_folder = dir.install();
  options.package = dir.Outside("updpack.dat");
  options.temp_root = dir.Outside("tmp");
  Edition e;
  e.title = "kvshogi";
  e.exe = "kvshogi";
  e.update_file = "kvshogi.upd";
  options.editions.push_back(e);

  auto* window = new HeldWindow(options);
  window->Show();
  // Taken while the window exists, because after closing only the id can be used to ask whether it
  // is gone.
  wxWindowID id = window->GetId();
  bool finished = false;
  int result = -1;
  window->StartUpdate([&](int r) {
    finished = true;
    result = r;
  });
  wxButton* ok = window->ok_button();
  wxButton* cancel = window->cancel_button();
  wxTextCtrl* prompt = window->prompt_box();

  // The first notice: OK only.
  ASSERT_TRUE(Pump([&] { return window->PromptWaiting(); }));
  EXPECT_TRUE(ok->IsEnabled());
  EXPECT_FALSE(cancel->IsEnabled());
  const wxString notice = prompt->GetValue();
  EXPECT_NE(Utf8(notice).find(Utf8Of("他のアプリケーション")), std::string::npos);
  Screenshot(window, "updater-notice.png");

  // Focus, scrolling, text and command events of the prompt box, and the
  // disabled Cancel button, answer nothing.
  prompt->SetFocus();
  wxFocusEvent focus(wxEVT_SET_FOCUS, prompt->GetId());
  focus.SetEventObject(prompt);
  prompt->GetEventHandler()->ProcessEvent(focus);
  wxScrollWinEvent scroll(wxEVT_SCROLLWIN_LINEDOWN, 0, wxVERTICAL);
  scroll.SetEventObject(prompt);
  prompt->GetEventHandler()->ProcessEvent(scroll);
  prompt->ScrollLines(2);
  wxCommandEvent text(wxEVT_TEXT, prompt->GetId());
  text.SetEventObject(prompt);
  prompt->GetEventHandler()->ProcessEvent(text);
  // Command events travel up to the parent window, so a handler that accepted a button event from
  // any source would answer here.
  Click(prompt, prompt->GetId());
  Click(cancel, wxID_CANCEL);
  Settle();
  EXPECT_TRUE(window->PromptWaiting());
  EXPECT_EQ(prompt->GetValue(), notice);

  // The next wait also requires an enabled Cancel, which the first notice lacks, so that notice
  // cannot satisfy it.
  Click(ok, wxID_OK);
  // The confirmation: OK and Cancel.
  ASSERT_TRUE(Pump([&] { return window->PromptWaiting() && cancel->IsEnabled(); }));
  EXPECT_NE(Utf8(prompt->GetValue()).find(Utf8Of("の下で見つけました")), std::string::npos);
  EXPECT_EQ(Utf8(window->item(kIdStep1)->GetLabel()), Utf8Of("●"));
  EXPECT_EQ(Utf8(window->item(kIdStep2)->GetLabel()), Utf8Of("⇒"));
  EXPECT_EQ(Utf8(window->item(kIdEdition)->GetLabel()), "kvshogi");
  Screenshot(window, "updater-confirm.png");
  Click(ok, wxID_OK);

  // While files are being written the window refuses to close.
  ASSERT_TRUE(Pump([&] { return window->Held(); }));
  Settle();
  EXPECT_FALSE(ok->IsEnabled());
  EXPECT_FALSE(cancel->IsEnabled());
  // Close returns false when the close event is vetoed. The id lookup after settling also rules
  // out a delayed destruction.
  EXPECT_FALSE(window->Close());
  Settle();
  EXPECT_FALSE(finished);
  EXPECT_EQ(wxWindow::FindWindowById(id), window);
  window->Release();

  // The log of updated files, then the final report.
  ASSERT_TRUE(Pump([&] { return window->PromptWaiting() && !cancel->IsEnabled(); }));
  EXPECT_NE(Utf8(prompt->GetValue()).find(Utf8Of("以下のファイルが更新されました")), std::string::npos);
  Screenshot(window, "updater-log.png");
  Click(ok, wxID_OK);
  // The log prompt is also an OK-only prompt, so the whole text is compared to tell the report
  // from it.
  ASSERT_TRUE(Pump([&] {
    return window->PromptWaiting() && Utf8(prompt->GetValue()) == Utf8Of(UpdateResultText(kUpdOk));
  }));
  EXPECT_EQ(Utf8(window->item(kIdStep4)->GetLabel()), Utf8Of("●"));
  // Closing the window acknowledges the report and ends the program.
  window->Close();
  ASSERT_TRUE(Pump([&] { return finished && wxWindow::FindWindowById(id) == nullptr; }));
  EXPECT_EQ(result, kUpdOk);
  EXPECT_EQ(ReadText(dir.In("kvshogi")), "new program");
  EXPECT_EQ(ReadText(dir.In("data/x.txt")), "x");
  EXPECT_TRUE(fs::is_empty(dir.Outside("tmp")));
}

TEST_F(UpdateWindowTest, CancelInTheConfirmationUpdatesNothing) {
  wxGUIEventLoop loop;
  wxEventLoopActivator active(&loop);
  TempInstall dir;
  WriteText(dir.In("kvshogi"), "old program");
  WriteText(dir.Outside("updpack.dat"), Tar({{"kvshogi.upd", UpdateRecord("kvshogi", "new program")}}));
  UpdateOptions options;
  options.own_folder = dir.install();
  options.package = dir.Outside("updpack.dat");
  Edition e;
  e.title = "kvshogi";
  e.exe = "kvshogi";
  e.update_file = "kvshogi.upd";
  options.editions.push_back(e);
  auto* window = new UpdateWindow(options);
  window->Show();
  bool finished = false;
  int result = -1;
  window->StartUpdate([&](int r) {
    finished = true;
    result = r;
  });
  ASSERT_TRUE(Pump([&] { return window->PromptWaiting(); }));
  Click(window->ok_button(), wxID_OK);
  ASSERT_TRUE(Pump([&] { return window->PromptWaiting() && window->cancel_button()->IsEnabled(); }));
  // Cancelling does not end the run at once: a report with the nothing-done text follows and needs
  // its own OK.
  Click(window->cancel_button(), wxID_CANCEL);
  ASSERT_TRUE(Pump([&] {
    return window->PromptWaiting() &&
           Utf8(window->prompt_box()->GetValue()) == Utf8Of(UpdateResultText(kUpdNothingDone));
  }));
  Click(window->ok_button(), wxID_OK);
  ASSERT_TRUE(Pump([&] { return finished; }));
  // The callback alone does not show that the window has gone, so events are pumped a little
  // longer while the loop is still active.
  Settle();
  EXPECT_EQ(result, kUpdNothingDone);
  EXPECT_EQ(ReadText(dir.In("kvshogi")), "old program");
}

}  // namespace

// The application gets its own fixed arguments in SetUpTestSuite, so these serve GoogleTest alone.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
