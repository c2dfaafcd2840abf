// Helpers of the test programs that open real windows under an X server:
// event pumping, steps run on a timer while a modal window is up, the user's
// actions as the controls would send them, text between CP932 and the
// toolkit, screenshots, and a fixture with a bare main window.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <concepts>
#include <cstdlib>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/stopwatch.h>
#include <wx/string.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "platform/charset.h"
#include "platform/message_box.h"

namespace kvs::platform {
// A message box as the failure messages show it.
inline void PrintTo(const ScriptedMessageBoxService::Box& box, std::ostream* out) {
  *out << "{\"" << Cp932ToUtf8(box.text) << "\", style " << box.style << (box.posted ? ", posted" : "")
       << (box.dialog ? ", dialog" : "") << "}";
}
}  // namespace kvs::platform

namespace kvs::ui::wintest {

// How long a wait for a condition may take: it only catches a hang.
constexpr long kHangGuardMs = 60000;

// Handles the toolkit's events for `ms` milliseconds: only to hold a window
// up for a person to look at, never to wait for the program.
inline void Pump(int ms) {
  const long end = wxGetLocalTimeMillis().GetValue() + ms;
  while (wxGetLocalTimeMillis().GetValue() < end) {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
}

// Handles events until `done` holds; false only when the guard ran out first.
inline bool PumpUntil(const std::function<bool()>& done) {
  wxStopWatch since;
  while (!done()) {
    if (since.Time() > kHangGuardMs) return false;
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  return true;
}

// Whether the X server has the window's top-level window shown or hidden as
// the toolkit has it and, when shown, at the toolkit's place and size, the
// size the toolkit has laid it out at (server_geometry.cpp). Asking it is a
// round trip.
bool ServerAgrees(wxWindow& window);

// Whether the toolkit has nothing left to draw in the window's top-level
// window (server_geometry.cpp).
bool NothingToDraw(wxWindow& window);

// The window's top-level window has settled: what was invalid is painted,
// the server has it where and as large as the toolkit says, and no event is
// left to handle.
inline bool Settled(wxWindow& window) {
  wxWindow* top = wxGetTopLevelParent(&window);
  if (top == nullptr) return false;
  top->Update();
  return NothingToDraw(*top) && ServerAgrees(*top) && !wxTheApp->Pending();
}

// Handles events until the window has settled.
inline bool Settle(wxWindow& window) {
  return PumpUntil([&window] { return Settled(window); });
}

// Handles events until every top-level window has settled.
inline bool SettleAll() {
  return PumpUntil([] {
    for (wxWindow* top : wxTopLevelWindows)
      if (!Settled(*top)) return false;
    return true;
  });
}

// Destroys a top-level window and handles events until it is gone.
inline bool DestroyAndWait(wxWindow* top) {
  top->Destroy();
  return PumpUntil([top] { return wxTopLevelWindows.Find(top) == nullptr; });
}

// One action while a modal window is up; with `ready`, not before it holds
// or the guard has passed (the action then finds what is missing).
struct Step {
  template <std::invocable F>
  Step(F act_) : act(std::move(act_)) {}  // implicit: a plain action is a step
  Step(std::function<bool()> ready_, std::function<void()> act_) : act(std::move(act_)), ready(std::move(ready_)) {}
  std::function<void()> act;
  std::function<bool()> ready;
};
using StepList = std::deque<Step>;

// The steps, each of them that has no condition of its own waiting for `ready`.
inline StepList WaitingFor(const std::function<bool()>& ready, StepList steps) {
  for (Step& step : steps)
    if (!step.ready) step.ready = ready;
  return steps;
}

// Runs the steps one by one on a timer, from inside the modal loop.
class Steps : public wxTimer {
 public:
  static constexpr int kPeriodMs = 80;

  explicit Steps(StepList steps) : steps_(std::move(steps)) { Start(kPeriodMs); }
  // Every step waits until the dialog is shown.
  Steps(wxDialog& dialog, StepList steps)
      : Steps(WaitingFor([&dialog] { return dialog.IsShown(); }, std::move(steps))) {}

  void Notify() override {
    // A step that lets the toolkit run must not have this timer start the next.
    if (busy_) return;
    if (steps_.empty()) return Stop();
    Step& next = steps_.front();
    if (next.ready && !next.ready() && since_.Time() < kHangGuardMs) return;
    auto act = std::move(next.act);
    steps_.pop_front();
    busy_ = true;
    act();
    busy_ = false;
    since_.Start();
  }

 private:
  bool busy_ = false;
  StepList steps_;
  wxStopWatch since_;
};

// Text between CP932 and the toolkit.
inline std::string FromWx(const wxString& text) { return platform::Utf8ToCp932(std::string(text.utf8_str())); }
inline wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

// The control of that id, of the type asked for.
template <typename T>
T* Child(wxWindow& dialog, int id) {
  T* control = dynamic_cast<T*>(dialog.FindWindow(id));
  EXPECT_NE(control, nullptr) << "control " << id;
  return control;
}

// Pasted text (CP932): it arrives in the box without passing the keyboard
// filter.
inline void Paste(wxWindow& dialog, int id, const std::string& cp932) {
  auto* edit = Child<wxTextCtrl>(dialog, id);
  ASSERT_NE(edit, nullptr);
  edit->ChangeValue(ToWx(cp932));
}

inline std::string BoxText(wxWindow& dialog, int id) {
  auto* edit = Child<wxTextCtrl>(dialog, id);
  return edit != nullptr ? FromWx(edit->GetValue()) : std::string("<none>");
}

// The static texts of the dialog, CP932, in creation order.
inline std::vector<std::string> Labels(wxWindow& dialog) {
  std::vector<std::string> out;
  for (wxWindow* child : dialog.GetChildren())
    if (auto* text = dynamic_cast<wxStaticText*>(child)) out.push_back(FromWx(text->GetLabel()));
  return out;
}

// Every shown control lies inside the client area and on no other one; with
// whole_texts, texts, check boxes and lists are wide enough to show their
// text whole.
inline void ExpectInsideWithoutOverlaps(wxWindow& dialog, bool whole_texts) {
  const wxSize client = dialog.GetClientSize();
  std::vector<wxRect> rects;
  for (wxWindow* child : dialog.GetChildren()) {
    if (!child->IsShown()) continue;
    const wxRect r = child->GetRect();
    EXPECT_TRUE(wxRect(client).Contains(r)) << "control " << child->GetId() << " outside";
    if (whole_texts && (dynamic_cast<wxStaticText*>(child) != nullptr || dynamic_cast<wxCheckBox*>(child) != nullptr ||
                        dynamic_cast<wxChoice*>(child) != nullptr)) {
      EXPECT_GE(r.width, child->GetBestSize().x) << "control " << child->GetId() << " cut";
    }
    for (const wxRect& other : rects) EXPECT_FALSE(r.Intersects(other)) << "control " << child->GetId() << " overlaps";
    rects.push_back(r);
  }
}

// A key as the window's char hook sees it.
inline void Key(wxWindow* window, int code) {
  wxKeyEvent event(wxEVT_CHAR_HOOK);
  event.m_keyCode = code;
  event.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(event);
}

// A click on a button: it tells its handler.
inline void Press(wxWindow* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

inline void Press(wxWindow& dialog, int id) {
  wxWindow* button = dialog.FindWindow(id);
  ASSERT_NE(button, nullptr) << "button " << id;
  Press(button);
}

// A click on a radio button: it becomes the checked one of its group and
// tells its handler.
inline void Select(wxRadioButton* radio) {
  radio->SetValue(true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
  event.SetInt(1);
  event.SetEventObject(radio);
  radio->GetEventHandler()->ProcessEvent(event);
}

// The close box, or a close from the window manager.
inline void Close(wxWindow& dialog) {
  wxCloseEvent event(wxEVT_CLOSE_WINDOW, dialog.GetId());
  event.SetEventObject(&dialog);
  event.SetCanVeto(true);
  dialog.GetEventHandler()->ProcessEvent(event);
}

// Writes the X server's own pixels of a screen area to a PNG file, read by
// ImageMagick's import.
inline void Capture(const wxRect& area, const std::string& file) {
  const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                           std::to_string(area.x) + "+" + std::to_string(area.y);
  const char* args[] = {"import", "-window", "root", "-crop", crop.c_str(), file.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "import", nullptr, nullptr, const_cast<char* const*>(args), environ) == 0)
    waitpid(pid, nullptr, 0);
}

// A screenshot of a screen area as name.png, when KVS_VIEW_PICTURES names a
// folder; otherwise nothing.
inline void Picture(const wxRect& area, const std::string& name) {
  const char* folder = std::getenv("KVS_VIEW_PICTURES");
  if (folder == nullptr) return;
  SettleAll();
  Capture(area, std::string(folder) + "/" + name + ".png");
}

// A message box service that is not the test script, so that the boxes that
// go through it show themselves as real windows.
struct ToolkitBoxes : platform::MessageBoxService {
  int Show(const std::string&, unsigned) override { return 0; }
  void Post(const std::string&, unsigned) override {}
  bool Close(int) override { return false; }
};

// A bare main window, shown and settled before each test.
class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(100, 80), wxSize(800, 600));
    frame_->Show();
    ASSERT_TRUE(Settle(*frame_)) << "the main window did not settle";
  }
  void TearDown() override {
    if (frame_ != nullptr) {
      EXPECT_TRUE(DestroyAndWait(frame_));
    }
  }
  wxFrame* frame_ = nullptr;
};

}  // namespace kvs::ui::wintest
