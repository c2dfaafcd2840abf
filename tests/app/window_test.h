// Helpers shared by the tests that run the program's windows: the install
// folder the build fills, its design file, event pumping, steps run while a
// modal box is up, text in UTF-8 and the test program's main.
// A test program that includes this defines KVS_DATA_ROOT.
#pragma once

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/string.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "platform/charset.h"
#include "ui/design_config.h"

namespace testwin {

inline std::string InstallFolder() { return std::string(KVS_DATA_ROOT) + "/"; }

inline const kvs::ui::DesignConfig& Design() {
  static const kvs::ui::DesignConfig config = [] {
    kvs::ui::DesignConfig c;
    EXPECT_TRUE(c.Load(InstallFolder() + "data/configQ3.dat")) << c.ErrorText();
    return c;
  }();
  return config;
}

// One round of event handling: pending events, then the toolkit's own.
inline void DefaultStep() {
  wxTheApp->ProcessPendingEvents();
  wxTheApp->Yield(true);
}

inline void Pump(int ms, const std::function<void()>& step = DefaultStep) {
  const long end = wxGetLocalTimeMillis().GetValue() + ms;
  do {
    step();
    wxMilliSleep(2);
  } while (wxGetLocalTimeMillis().GetValue() < end);
}

// Waits end when their condition holds; the guard only catches a hang, far
// past any event round trip or worker's answer on a busy machine.
constexpr int kHangGuardMs = 60000;

inline bool PumpUntil(const std::function<bool()>& done, int ms = kHangGuardMs,
                      const std::function<void()>& step = DefaultStep) {
  const long end = wxGetLocalTimeMillis().GetValue() + ms;
  while (!done()) {
    if (wxGetLocalTimeMillis().GetValue() > end) return false;
    step();
    wxMilliSleep(2);
  }
  return true;
}

// Nothing is left to handle: no event queued by the program and none from
// the display (asked of the running loop, or of a new one outside any).
inline bool NothingPending() {
  if (wxTheApp->HasPendingEvents()) return false;
  if (wxEventLoopBase* active = wxEventLoopBase::GetActive()) return !active->Pending();
  wxGUIEventLoop probe;
  return !probe.Pending();
}

// Handles events until nothing is pending: whatever was posted before has
// been handled. False only when the guard ran out first.
inline bool Drain(const std::function<void()>& step = DefaultStep) {
  return PumpUntil(NothingPending, kHangGuardMs, step);
}

// Drains the events, has every window shown paint what is due and waits
// until the X server has drawn it (the second Update waits for the first's
// drawing): a picture of the screen then shows the program's present state.
inline bool Settle(const std::function<void()>& step = DefaultStep) {
  if (!Drain(step)) return false;
  for (wxWindow* w : wxTopLevelWindows)
    if (w->IsShown()) {
      w->Update();
      w->Update();
    }
  return Drain(step);
}

// Destroys a window and handles events until it is gone.
inline bool DestroyAndWait(wxWindow* window, const std::function<void()>& step = DefaultStep) {
  wxWeakRef<wxWindow> alive(window);
  window->Destroy();
  return PumpUntil([&alive] { return !alive; }, kHangGuardMs, step);
}

inline std::string Utf8(const wxString& text) { return text.utf8_string(); }
inline std::string Utf8(const char* cp932) { return kvs::platform::Cp932ToUtf8(cp932); }

// Runs the steps one by one on a timer while a modal box is up.
class Steps : public wxTimer {
 public:
  explicit Steps(std::deque<std::function<void()>> steps, int period = 80) : steps_(std::move(steps)) {
    Start(period);
  }
  void Notify() override {
    if (steps_.empty()) return Stop();
    auto step = std::move(steps_.front());
    steps_.pop_front();
    step();
  }

 private:
  std::deque<std::function<void()>> steps_;
};

// The modal dialog of that class that is open now, if any.
template <class Dialog>
Dialog* OpenModal() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<Dialog*>(w); d != nullptr && d->IsModal()) return d;
  return nullptr;
}

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// The test program's main: the toolkit is started around the tests, and
// `before` and `after` run inside it.
inline int RunWindowTests(int argc, char** argv, const std::function<void()>& before = {},
                          const std::function<void()>& after = {}) {
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "the toolkit did not start (no display?)\n");
    return 1;
  }
  if (before) before();
  const int result = RUN_ALL_TESTS();
  if (after) after();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}

}  // namespace testwin
