// The harness on windows of its own: what it reads back, captures and sends
// must be what a plain X client sees.
#include "desktop.h"  // before Xlib, whose macros clash with the test framework's names

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace kvs::desktop {
namespace {

// A plain X client on the test desktop: red, with a blue and a green square.
class OwnWindow {
 public:
  struct Options {
    Rect rect{100, 100, 320, 200};
    bool override_redirect = false;
    bool undecorated = false;
    const char* type = nullptr;  // _NET_WM_WINDOW_TYPE_...
  };

  // Everything the window manager reads (title, process id, protocols, type, hints) is set before
  // XMapWindow, so it is all there when the map request is handled. A failed open throws before
  // the window exists, and the destructor does not run then.
  explicit OwnWindow(const Options& o) {
    display_ = XOpenDisplay(DesktopTest::desktop().display_name().c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open the test display");
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes a{};
    a.background_pixel = Colour(65535, 0, 0);
    a.override_redirect = o.override_redirect ? True : False;
    // Selected at creation, so no later event of these kinds is missed. ClientMessage and
    // MappingNotify need no mask; they arrive anyway.
    a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   StructureNotifyMask;
    // The border width is 0, so the client area is exactly the size asked for and shows no colour
    // besides the background and the squares.
    id_ = XCreateWindow(display_, RootWindow(display_, screen), o.rect.x, o.rect.y,
                        static_cast<unsigned>(o.rect.width), static_cast<unsigned>(o.rect.height), 0,
                        CopyFromParent, InputOutput, CopyFromParent,
                        CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    Square({20, 30, 40, 40}, Colour(0, 0, 65535));
    Square({80, 30, 40, 40}, Colour(0, 65535, 0));
    const char* title = "harness ✓ 窓";
    // The title has characters outside Latin-1, hence the UTF8_STRING type. Format 8 counts bytes,
    // which is what strlen gives.
    XChangeProperty(display_, id_, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
    // Xlib takes format 32 data as an array of long even where long has 64 bits, so the process
    // id, the type and the hints below are all long.
    const long pid = getpid();
    XChangeProperty(display_, id_, Intern("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    ::Atom close = Intern("WM_DELETE_WINDOW");
    // With this protocol announced, a close request comes as a ClientMessage and the window stays;
    // without it the window manager may cut off the client.
    XSetWMProtocols(display_, id_, &close, 1);
    if (o.type != nullptr) {
      const long type = static_cast<long>(Intern(o.type));
      XChangeProperty(display_, id_, Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&type), 1);
    }
    if (o.undecorated) {
      // The first element is the flags word, whose 2 says that the decorations field, the third
      // element, counts.
      const long hints[5] = {2, 0, 0, 0, 0};  // decorations: none
      XChangeProperty(display_, id_, Intern("_MOTIF_WM_HINTS"), Intern("_MOTIF_WM_HINTS"), 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(hints), 5);
    }
    XMapWindow(display_, id_);
    // Waits until the server has handled the requests above, so other clients can find the window
    // once the constructor returns.
    XSync(display_, False);
  }

  ~OwnWindow() {
    XDestroyWindow(display_, id_);
    XCloseDisplay(display_);
  }

  WindowId id() const { return id_; }

  // Waits for an event of ours that match accepts.
  std::optional<XEvent> Next(const std::function<bool(const XEvent&)>& match) {
    // Events go to match in queue order and are consumed whether it accepts them or not, so waits
    // must follow the order in which events occur. Those behind the accepted one stay queued for
    // the next call. If none is accepted in time, found stays empty.
    std::optional<XEvent> found;
    DesktopTest::desktop().WaitUntil([&] {
      // XNextEvent blocks on an empty queue, so XPending is asked first and the time limit stays
      // with WaitUntil.
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        // Xlib caches the keymap. Without the refresh, a key bound while the test runs would be
        // looked up in the old map.
        if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
        if (match(e)) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::optional<XEvent> NextKeyPress() {
    return Next([](const XEvent& e) { return e.type == KeyPress; });
  }

  void Discard() {
    // Brings in events the server has already sent. False keeps them in the queue, so the loop
    // still sees the keymap changes among them.
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
    }
  }

  bool IsDeleteRequest(const XEvent& e) {
    return e.type == ClientMessage && static_cast<::Atom>(e.xclient.data.l[0]) == Intern("WM_DELETE_WINDOW");
  }

  // A modifier press gives no characters and so an empty string, which lets callers append the
  // text of every key press. The event is a copy because XLookupString takes a non-const pointer.
  std::string Text(XEvent e) {
    char buffer[16];
    KeySym sym = 0;
    const int n = XLookupString(&e.xkey, buffer, sizeof buffer, &sym, nullptr);
    return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
  }

  // Index 0 is the keysym without Shift: Shift+1 gives XK_1, not the exclamation mark.
  static KeySym Sym(XEvent e) { return XLookupKeysym(&e.xkey, 0); }

  Rgb red() const { return {255, 0, 0}; }

 private:
  // Channels run from 0 to 65535; XAllocColor writes the matching pixel value into c.
  unsigned long Colour(unsigned short r, unsigned short g, unsigned short b) {
    XColor c{};
    c.red = r;
    c.green = g;
    c.blue = b;
    XAllocColor(display_, DefaultColormap(display_, DefaultScreen(display_)), &c);
    return c.pixel;
  }

  // The square is a child window that selects no events, so pointer events on it pass to the
  // parent. Its id is not kept, since destroying the parent destroys it too.
  void Square(const Rect& r, unsigned long pixel) {
    Window child = XCreateSimpleWindow(display_, id_, r.x, r.y, static_cast<unsigned>(r.width),
                                       static_cast<unsigned>(r.height), 0, 0, pixel);
    XMapWindow(display_, child);
  }

  ::Atom Intern(const char* name) { return XInternAtom(display_, name, False); }

  Display* display_ = nullptr;
  Window id_ = 0;
};

using HarnessTest = DesktopTest;

// Does not ask for managed, because an override-redirect window never is; tests of ordinary
// windows add that condition.
bool Ours(const WindowInfo& w, const OwnWindow& own) { return w.id == own.id() && w.mapped; }

TEST_F(HarnessTest, SeesAManagedWindowAndCapturesItsColours) {
  OwnWindow own({});
  // Framing happens in the window manager's own time after mapping, so the wait includes the
  // decorations that are checked below.
  std::optional<WindowInfo> w =
      desktop().WaitForWindow([&](const WindowInfo& i) { return Ours(i, own) && i.managed && i.decorated(); });
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title, "harness ✓ 窓");
  EXPECT_EQ(w->pid, getpid());
  EXPECT_EQ(w->type, "");
  EXPECT_FALSE(w->override_redirect);
  EXPECT_EQ(w->client.width, 320);
  EXPECT_EQ(w->client.height, 200);
  EXPECT_GT(w->extents.top, w->extents.left) << "a title bar above";
  // The intersection equals the client area only if the frame encloses it entirely.
  EXPECT_EQ(w->frame.Intersect(w->client), w->client);
  EXPECT_NE(w->frame_id, w->id) << "openbox reparents into a frame";

  // Centre of the blue square: its corner (20,30) plus half its size of 40 gives (40,50). The
  // green one, at x 80, has its centre at (100,50).
  const Point blue{w->client.x + 40, w->client.y + 50};
  // A mapped window may not be painted yet, so captures are repeated until both background and
  // square show.
  ASSERT_TRUE(desktop().WaitUntil([&] {
    Image shot = desktop().Capture();
    return shot.Pixel(w->client.x + 5, w->client.y + 5) == Rgb{255, 0, 0} && shot.Pixel(blue.x, blue.y) == Rgb{0, 0, 255};
  }));
  Image screen = desktop().Capture();
  EXPECT_EQ(screen.Pixel(w->client.x + 100, w->client.y + 50), (Rgb{0, 255, 0}));
  EXPECT_EQ(screen.DistinctColours(w->client), 3u);
  EXPECT_NE(screen.Pixel(w->frame.x + 2, w->frame.y + 2), (Rgb{255, 0, 0})) << "the frame is not the client";
  EXPECT_EQ(screen.MeanColour({w->client.x + 20, w->client.y + 30, 40, 40}), (Rgb{0, 0, 255}));
  EXPECT_DOUBLE_EQ(screen.InkFraction({w->client.x + 20, w->client.y + 30, 40, 40}, 50), 1.0);  // blue is dark

  // A capture of a part is the same part of the whole.
  const Rect part{w->client.x + 10, w->client.y + 20, 60, 60};
  Image cut = desktop().Capture(part);
  EXPECT_FALSE(cut.Differs(screen.Crop(part), cut.Bounds()));
  Image changed = cut;
  // (59,59) is the last pixel of the 60x60 cut. It was red, so its red channel changes by 254, far
  // over the tolerance of 10. A 59x59 rectangle ends at 58 and leaves it out.
  changed.SetPixel(59, 59, {1, 2, 3});
  EXPECT_TRUE(changed.Differs(cut, cut.Bounds(), 10));
  EXPECT_FALSE(changed.Differs(cut, {0, 0, 59, 59}));
  Shot("own-window");
}

TEST_F(HarnessTest, InputReachesTheFocusedWindow) {
  OwnWindow own({});
  std::optional<WindowInfo> w = desktop().WaitForWindow([&](const WindowInfo& i) { return Ours(i, own) && i.managed; });
  ASSERT_TRUE(w);
  // Keys go to the focused window, so nothing is sent before focus has arrived.
  ASSERT_TRUE(desktop().WaitUntil([&] { return desktop().ActiveWindow() == own.id(); })) << "new windows get focus";
  own.Discard();

  desktop().Click(w->client.x + 10, w->client.y + 20, 3);
  std::optional<XEvent> press = own.Next([](const XEvent& e) { return e.type == ButtonPress; });
  ASSERT_TRUE(press);
  EXPECT_EQ(press->xbutton.button, 3u);
  // Event coordinates are relative to the window, so the client origin added for the click drops
  // out again.
  EXPECT_EQ(press->xbutton.x, 10);
  EXPECT_EQ(press->xbutton.y, 20);
  ASSERT_TRUE(own.Next([](const XEvent& e) { return e.type == ButtonRelease; }));
  EXPECT_EQ(desktop().MousePosition(), (Point{w->client.x + 10, w->client.y + 20}));

  // A drag moves with the button held between press and release.
  desktop().Drag({w->client.x + 150, w->client.y + 100}, {w->client.x + 250, w->client.y + 150});
  ASSERT_TRUE(own.Next([](const XEvent& e) { return e.type == ButtonPress; }));
  int held_motions = 0;
  // Next shows each event to the lambda on the way to the release, so the lambda can count the
  // motions passed over. Only those with button 1 down count.
  std::optional<XEvent> release = own.Next([&](const XEvent& e) {
    if (e.type == MotionNotify && (e.xmotion.state & Button1Mask) != 0) ++held_motions;
    return e.type == ButtonRelease;
  });
  ASSERT_TRUE(release);
  EXPECT_GE(held_motions, 2);
  EXPECT_EQ(release->xbutton.x, 250);
  EXPECT_EQ(release->xbutton.y, 150);

  own.Discard();
  desktop().Key("ctrl+shift+alt+1");
  std::optional<XEvent> key = own.NextKeyPress();  // the modifiers themselves
  // Three modifiers are pressed before the digit. The first press was taken above, so three more
  // reach the fourth, the digit itself; a timeout ends the loop early.
  for (int i = 0; key && i < 3; ++i) key = own.NextKeyPress();
  ASSERT_TRUE(key);
  EXPECT_EQ(OwnWindow::Sym(*key), static_cast<KeySym>(XK_1));
  // The state holds the modifiers down just before the event, so the digit's press shows all
  // three. The mask leaves out others, such as a lock key.
  EXPECT_EQ(key->xkey.state & (ControlMask | ShiftMask | Mod1Mask), unsigned{ControlMask | ShiftMask | Mod1Mask});

  // The window manager keeps no Alt+Tab for itself.
  own.Discard();
  desktop().Key("Alt+Tab");
  // Passes over the press of Alt, which comes first. If the window manager grabbed the
  // combination, Tab would never arrive and the wait would run out.
  key = own.Next([](const XEvent& e) { return e.type == KeyPress && OwnWindow::Sym(e) == XK_Tab; });
  ASSERT_TRUE(key);
  EXPECT_NE(key->xkey.state & Mod1Mask, 0u);

  own.Discard();
  desktop().Key("Return");
  key = own.NextKeyPress();
  ASSERT_TRUE(key);
  EXPECT_EQ(OwnWindow::Sym(*key), static_cast<KeySym>(XK_Return));
  // Also shows that no modifier of the earlier combinations is still held.
  EXPECT_EQ(key->xkey.state, 0u);

  own.Discard();
  desktop().TypeText("aZ!~ ");
  std::string typed;
  // Counts characters, not key presses, because the shifted ones may bring a Shift press that adds
  // no text.
  while (typed.size() < 5) {
    std::optional<XEvent> k = own.NextKeyPress();
    ASSERT_TRUE(k) << "typed so far: " << typed;
    typed += own.Text(*k);
  }
  EXPECT_EQ(typed, "aZ!~ ");

  // A keysym that the keymap lacks is bound to a spare keycode.
  own.Discard();
  desktop().Key("Greek_alpha");
  key = own.Next([](const XEvent& e) { return e.type == KeyPress; });
  ASSERT_TRUE(key);
  EXPECT_EQ(OwnWindow::Sym(*key), static_cast<KeySym>(XK_Greek_alpha));

  EXPECT_THROW(desktop().Key("ctrl+nosuchkey"), std::invalid_argument);
  EXPECT_THROW(desktop().Key("ctrl+"), std::invalid_argument);
}

TEST_F(HarnessTest, WindowManagerActions) {
  OwnWindow own({});
  std::optional<WindowInfo> w =
      desktop().WaitForWindow([&](const WindowInfo& i) { return Ours(i, own) && i.managed && i.decorated(); });
  ASSERT_TRUE(w);
  // Kept apart because w is overwritten by each later lookup.
  const Rect normal = w->client;

  desktop().Maximize(*w, true);
  // Maximizing is only a request. The state and the frame's size can change at different moments,
  // so both are awaited, and w ends up with the geometry that the double click needs.
  ASSERT_TRUE(desktop().WaitUntil([&] {
    w = desktop().FindWindow(own.id());
    return w && w->maximized() && w->frame.width == desktop().screen().width;
  }));
  Shot("maximized");
  desktop().DoubleClickTitleBar(*w);
  ASSERT_TRUE(desktop().WaitUntil([&] {
    w = desktop().FindWindow(own.id());
    return w && !w->maximized() && w->client.width == normal.width;
  }));

  own.Discard();
  // The window does not act on a delete request, so the same window can be asked to close three
  // times in this test.
  desktop().RequestClose(*w);
  EXPECT_TRUE(own.Next([&](const XEvent& e) { return own.IsDeleteRequest(e); }));

  // The close button, both with a border and maximized.
  Shot("close-button");
  desktop().ClickCloseButton(*w);
  EXPECT_TRUE(own.Next([&](const XEvent& e) { return own.IsDeleteRequest(e); }));
  desktop().Maximize(*w, true);
  ASSERT_TRUE(desktop().WaitUntil([&] {
    w = desktop().FindWindow(own.id());
    return w && w->maximized() && w->frame.width == desktop().screen().width;
  }));
  desktop().ClickCloseButton(*w);
  EXPECT_TRUE(own.Next([&](const XEvent& e) { return own.IsDeleteRequest(e); }));
}

TEST_F(HarnessTest, TellsPopupsAndUndecoratedWindowsFromDialogs) {
  OwnWindow framed({.rect = {100, 100, 320, 200}, .type = "_NET_WM_WINDOW_TYPE_DIALOG"});
  OwnWindow bare({.rect = {500, 100, 200, 100}, .undecorated = true});
  // Lies inside the framed window's area, so the stacking order checked below concerns windows
  // that really overlap.
  OwnWindow popup({.rect = {150, 160, 90, 40}, .override_redirect = true, .type = "_NET_WM_WINDOW_TYPE_POPUP_MENU"});
  ASSERT_TRUE(desktop().WaitForWindow([&](const WindowInfo& i) { return Ours(i, framed) && i.managed; }));
  ASSERT_TRUE(desktop().WaitForWindow([&](const WindowInfo& i) { return Ours(i, bare) && i.managed; }));
  // No managed here: the window manager leaves override-redirect windows alone.
  ASSERT_TRUE(desktop().WaitForWindow([&](const WindowInfo& i) { return Ours(i, popup); }));
  Shot("three");

  // One snapshot serves all lookups, so the iterators find returns can be compared by position.
  // The ASSERTs come before any of them is dereferenced.
  std::vector<WindowInfo> tops = desktop().TopLevels();
  auto find = [&](WindowId id) {
    return std::find_if(tops.begin(), tops.end(), [id](const WindowInfo& i) { return i.id == id; });
  };
  ASSERT_NE(find(framed.id()), tops.end());
  ASSERT_NE(find(bare.id()), tops.end());
  ASSERT_NE(find(popup.id()), tops.end());
  EXPECT_LT(find(popup.id()), find(framed.id())) << "top-most first";

  EXPECT_TRUE(find(framed.id())->decorated());
  EXPECT_EQ(find(framed.id())->type, "DIALOG");
  EXPECT_FALSE(find(bare.id())->decorated());
  EXPECT_TRUE(find(bare.id())->motif_undecorated);
  const WindowInfo& p = *find(popup.id());
  EXPECT_FALSE(p.managed);
  EXPECT_TRUE(p.override_redirect);
  EXPECT_FALSE(p.decorated());
  EXPECT_EQ(p.type, "POPUP_MENU");
  // Exactly the rectangle asked for, since no window manager places or frames it.
  EXPECT_EQ(p.client, (Rect{150, 160, 90, 40}));

  std::vector<WindowInfo> popups = desktop().Popups();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].id, popup.id());
  for (const WindowInfo& m : desktop().Windows()) EXPECT_NE(m.id, popup.id());
}

TEST_F(HarnessTest, WindowGoneAfterDestroy) {
  WindowId id = 0;
  {
    OwnWindow own({});
    std::optional<WindowInfo> w = desktop().WaitForWindow([&](const WindowInfo& i) { return Ours(i, own); });
    ASSERT_TRUE(w);
    id = w->id;
  }
  EXPECT_TRUE(desktop().WaitForWindowGone(id));
  EXPECT_FALSE(desktop().WaitForWindow([&](const WindowInfo& i) { return i.id == id; }, 0));
}

TEST_F(HarnessTest, ProgramRunsAsANewUser) {
  Program& env = Launch("env", {.args = {}, .env = {{"KVS_AUDIO", "alsa"}, {"EXTRA", "1"}}, .files = {}});
  std::optional<ExitStatus> status = env.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->signalled);
  EXPECT_EQ(status->code, 0);
  const std::string out = env.Stdout();
  const std::string home = env.home().string();
  // The newline in front keeps HOME= from matching the end of a longer name such as
  // XDG_CONFIG_HOME.
  EXPECT_NE(out.find("\nHOME=" + home + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nXDG_CONFIG_HOME=" + home + "/.config\n"), std::string::npos);
  EXPECT_NE(out.find("\nXDG_RUNTIME_DIR=" + home + "/run\n"), std::string::npos);
  EXPECT_NE(out.find("\nDISPLAY=" + desktop().display_name() + "\n"), std::string::npos);
  EXPECT_NE(out.find("\nKVS_AUDIO=alsa\n"), std::string::npos) << "the test's value wins";
  EXPECT_EQ(out.find("KVS_AUDIO=null"), std::string::npos);
  EXPECT_NE(out.find("\nEXTRA=1\n"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat((home + "/run").c_str(), &st), 0);
  // The runtime folder must be open to its owner alone, as the XDG base directory rules demand.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Sleeps far longer than the test needs, so only the signal can end it. For a signalled program,
  // code holds the signal number, not an exit code.
  Program& sleeper = Launch("sleep", {.args = {"600"}, .env = {}, .files = {}});
  EXPECT_TRUE(sleeper.Running());
  EXPECT_TRUE(sleeper.Signal(SIGTERM));
  status = sleeper.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->signalled);
  EXPECT_EQ(status->code, SIGTERM);
  EXPECT_FALSE(sleeper.Running());

  Program& failing = Launch("sh", {.args = {"-c", "echo oops >&2; echo made > made.txt; exit 3"}, .env = {}, .files = {}});
  status = failing.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 3);
  EXPECT_EQ(failing.Stderr(), "oops\n");
  EXPECT_EQ(failing.ReadFile("made.txt"), "made\n") << "runs in its HOME";
  EXPECT_FALSE(failing.ReadFile("absent.txt"));

  // A program that cannot be started shows as an exception from Launch, not as an exit status.
  EXPECT_THROW(Launch("/nonexistent/program", {}), std::system_error);
}

}  // namespace
}  // namespace kvs::desktop
