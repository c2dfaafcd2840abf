// Desktop tests: the real program under an X server of its own with openbox,
// seen and driven only through the server, as a person would: windows through
// the window manager's properties, input through XTest, the screen through
// XGetImage.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _XDisplay;

namespace kvs::desktop {

// Waits end when their condition holds; the guard only catches a hang.
constexpr int kGuardMs = 60000;

using WindowId = unsigned long;

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  int right() const { return x + width; }  // one past the last column
  int bottom() const { return y + height; }
  bool empty() const { return width <= 0 || height <= 0; }
  Point center() const { return {x + width / 2, y + height / 2}; }
  bool Contains(Point p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
  Rect Intersect(const Rect& other) const;
  Rect Inset(int d) const { return {x + d, y + d, width - 2 * d, height - 2 * d}; }
  bool operator==(const Rect&) const = default;
};

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  int Luma() const { return (299 * r + 587 * g + 114 * b) / 1000; }
  // Every channel within tolerance of other's.
  bool Near(Rgb other, int tolerance) const;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, Point p);
std::ostream& operator<<(std::ostream& out, const Rect& r);
std::ostream& operator<<(std::ostream& out, Rgb c);

// An RGB picture. Rectangles given to its measures are in its own
// coordinates (a capture of the whole screen: root coordinates) and are
// clipped to it.
class Image {
 public:
  Image() = default;
  Image(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  Rect Bounds() const { return {0, 0, width_, height_}; }
  Rgb Pixel(int x, int y) const;
  void SetPixel(int x, int y, Rgb c);
  Image Crop(const Rect& r) const;
  bool SavePng(const std::string& path) const;

  Rgb MeanColour(const Rect& r) const;
  // Share of pixels whose luma is below threshold.
  double InkFraction(const Rect& r, int threshold = 128) const;
  std::size_t DistinctColours(const Rect& r) const;
  // Share of pixels for which test holds.
  double Fraction(const Rect& r, const std::function<bool(Rgb)>& test) const;
  // Some pixel of r differs from other's by more than tolerance in a channel
  // (images of different sizes always differ).
  bool Differs(const Image& other, const Rect& r, int tolerance = 0) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> rgb_;
};

struct Extents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// A top-level window as the server and the window manager show it.
struct WindowInfo {
  WindowId id = 0;        // the client window (a popup: the window itself)
  WindowId frame_id = 0;  // the root's child that holds it
  std::string title;      // _NET_WM_NAME, else WM_NAME
  std::string wm_class;   // the class part of WM_CLASS
  int pid = 0;            // _NET_WM_PID, 0 when unset
  Rect client;            // root coordinates
  Rect frame;             // with the decorations (_NET_FRAME_EXTENTS)
  Extents extents;
  std::string type;                 // "NORMAL", "DIALOG", "POPUP_MENU"...; "" when unset
  std::vector<std::string> states;  // "MAXIMIZED_VERT", "MODAL", "HIDDEN"...
  WindowId transient_for = 0;
  bool managed = false;  // in _NET_CLIENT_LIST
  bool override_redirect = false;
  bool mapped = false;                // viewable
  bool motif_undecorated = false;     // _MOTIF_WM_HINTS turns decorations off

  bool HasState(std::string_view state) const;
  bool maximized() const { return HasState("MAXIMIZED_VERT") && HasState("MAXIMIZED_HORZ"); }
  // Shown with a title bar or border by the window manager.
  bool decorated() const;
};

std::ostream& operator<<(std::ostream& out, const WindowInfo& w);

class Desktop {
 public:
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Starts Xvfb on a free display and openbox with tests/desktop/openbox-rc.xml,
  // and returns when the window manager is up. With KVS_DESKTOP_DISPLAY set
  // (":0") it uses that display and starts nothing. Throws on failure.
  void Start(int width = 1280, int height = 1024);
  const std::string& display_name() const { return display_name_; }
  bool own_server() const { return xvfb_ != 0; }
  Rect screen() const;

  // Managed windows, in _NET_CLIENT_LIST order (iconified ones included).
  std::vector<WindowInfo> Windows();
  // Mapped override-redirect children of the root (menus, tooltips, popups),
  // top-most first.
  std::vector<WindowInfo> Popups();
  // Every mapped top-level window, managed or not, top-most first.
  std::vector<WindowInfo> TopLevels();
  // A top-level window (managed or a popup) as it is now.
  std::optional<WindowInfo> FindWindow(WindowId id);
  WindowId ActiveWindow();

  // Polls every 50 ms. WaitForWindow looks at TopLevels() and then at the
  // managed windows that are not mapped.
  std::optional<WindowInfo> WaitForWindow(const std::function<bool(const WindowInfo&)>& match,
                                          int guard_ms = kGuardMs);
  bool WaitForWindowGone(WindowId id, int guard_ms = kGuardMs);
  bool WaitUntil(const std::function<bool()>& condition, int guard_ms = kGuardMs);

  // Input through XTest; each call returns when the server has taken it.
  // Two clicks at one spot within the double-click time make a double click.
  void MoveMouse(int x, int y);
  void MoveMouse(Point p) { MoveMouse(p.x, p.y); }
  Point MousePosition();
  void ButtonDown(int button = 1);
  void ButtonUp(int button = 1);
  void Click(int x, int y, int button = 1);
  void Click(Point p, int button = 1) { Click(p.x, p.y, button); }
  void DoubleClick(int x, int y, int button = 1);
  void DoubleClick(Point p, int button = 1) { DoubleClick(p.x, p.y, button); }
  // Press at from, move in steps with the button held, release at to.
  void Drag(Point from, Point to, int button = 1, int steps = 16);
  // Keysym names joined by '+': "Return", "Alt+g", "ctrl+shift+alt+1".
  // Modifiers (ctrl, shift, alt, super) and a few aliases (enter, esc, up,
  // pageup, f1...) are case-insensitive; Shift is added when the keysym needs
  // it. A keysym without a keycode is bound to a spare one. Throws
  // std::invalid_argument on an unknown name.
  void Key(std::string_view combo);
  void KeyDown(std::string_view name);
  void KeyUp(std::string_view name);
  // Printable ASCII, '\n' and '\t'.
  void TypeText(std::string_view text);

  // What a user does to a window through the window manager.
  void RequestClose(const WindowInfo& w);  // _NET_CLOSE_WINDOW, as a taskbar does
  // The close button of openbox's title bar with openbox-rc.xml's theme (not
  // another window manager's on a KVS_DESKTOP_DISPLAY).
  Point CloseButton(const WindowInfo& w) const;
  void ClickCloseButton(const WindowInfo& w);
  Point TitleBarPoint(const WindowInfo& w) const;  // the middle of the title
  void DoubleClickTitleBar(const WindowInfo& w);
  void Maximize(const WindowInfo& w, bool on);  // _NET_WM_STATE
  void Activate(const WindowInfo& w);           // _NET_ACTIVE_WINDOW

  // The screen as shown.
  Image Capture();
  Image Capture(const Rect& r);
  // With KVS_DESKTOP_PICTURES naming a folder, writes the screen to
  // <folder>/<suite>.<test>-<name>.png and returns that path; else "".
  std::string Shot(std::string_view name);

 private:
  void Connect();
  void WaitForWindowManager();
  unsigned long Intern(const char* name);
  std::string AtomName(unsigned long atom);
  std::optional<WindowInfo> Describe(WindowId client, bool managed, WindowId root_child);
  std::vector<WindowId> ClientList();
  WindowId RootChildOf(WindowId w);
  struct KeyStroke {
    unsigned keycode = 0;
    bool shift = false;
  };
  KeyStroke Stroke(unsigned long keysym);
  unsigned long Keysym(std::string_view name) const;
  void PressKeycode(unsigned keycode, bool down);
  void SendRootMessage(WindowId window, const char* type, long l0, long l1, long l2, long l3);
  void Sync();

  _XDisplay* display_ = nullptr;
  std::string display_name_;
  std::filesystem::path folder_;  // logs and the window manager's home
  pid_t xvfb_ = 0;
  pid_t openbox_ = 0;
  std::map<std::string, unsigned long> atoms_;
  std::map<unsigned long, std::string> atom_names_;
  std::map<unsigned long, unsigned> bound_keycodes_;  // keysym -> spare keycode bound to it
};

struct ExitStatus {
  bool signalled = false;
  int code = 0;  // the exit code, or the signal's number
};

std::ostream& operator<<(std::ostream& out, const ExitStatus& s);

struct ProgramOptions {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // set after the defaults
  // Files written under HOME before the start (relative path, content): what
  // an earlier run left, such as ".config/kvshogi/settings.ini".
  std::vector<std::pair<std::string, std::string>> files;
  // Without a settings file in `files`, the program starts with
  // kMeasuredSettings (a machine measured before, no start menu); a first
  // start proper starts with nothing.
  bool firstStart = false;
};

// The settings file of a user who started the program before: the machine's
// speed stored and the start menu switched off.
inline constexpr char kMeasuredSettings[] =
    "[@user]\n@machine@speed=1000\n[@user/(null)]\n@auto@menu=0\n";

// A program started on the desktop as a new user: a fresh HOME in a temporary
// folder, with XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR (0700) inside it, LANG=C.UTF-8, KVS_AUDIO=null; it runs in
// HOME, in a process group of its own, with standard output and error in
// files of that folder.
class Program {
 public:
  Program(const Desktop& desktop, const std::string& executable, const ProgramOptions& options = {});
  // Kills a program still running (its process group) and removes the folder
  // unless KVS_DESKTOP_KEEP is set.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool Signal(int signal);
  std::optional<ExitStatus> WaitExit(int guard_ms = kGuardMs);
  bool Running();
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& folder() const { return folder_; }
  // A file under HOME ("settings" in ".config/kvshogi/settings.ini").
  std::optional<std::string> ReadFile(const std::string& relative) const;
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  bool Reap(bool block);

  pid_t pid_ = 0;
  std::optional<ExitStatus> exit_;
  std::filesystem::path folder_;
  std::filesystem::path home_;
};

// Fixture: one desktop for the whole test program, started on first use;
// programs launched by a test are ended after it, and their windows are gone
// before the next test starts.
class DesktopTest : public ::testing::Test {
 public:
  static Desktop& desktop();

 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts kvshogi: the build's executable, or the one KVS_DESKTOP_PROGRAM
  // names.
  Program& Launch(const ProgramOptions& options = {});
  Program& Launch(const std::string& executable, const ProgramOptions& options);
  // The program's first managed window of type NORMAL.
  std::optional<WindowInfo> WaitForMainWindow(const Program& program, int guard_ms = kGuardMs);
  std::string Shot(std::string_view name) { return desktop().Shot(name); }

 private:
  std::vector<std::unique_ptr<Program>> programs_;
};

}  // namespace kvs::desktop
