/*
 * Runs an X desktop for tests, a fresh Xvfb with openbox or the display named by
 * KVS_DESKTOP_DISPLAY, and handles its windows from outside as a user would. Start comes first,
 * since the other calls work on the connection that Connect opens. Describe turns a window's
 * properties into a WindowInfo; the window lists are built on it, and the waits poll those lists.
 * Input goes through XTest and requests to the window manager through messages to the root window,
 * both followed by Sync. Keycodes bound while typing are remembered so that the destructor can
 * clear them.
 */
#include "desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "process.h"

namespace kvs::desktop {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// Errors of requests on windows that went away meanwhile are expected: the
// calls that matter report failure through their return values.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Clearlooks, the theme of openbox-rc.xml.
constexpr int kThemePaddingX = 3;
constexpr int kThemePaddingY = 2;

// A property's value copied out of Xlib's memory. The format tells which of the two vectors is
// filled; the other stays empty.
struct Property {
  ::Atom type = None;
  int format = 0;
  std::vector<unsigned char> bytes;  // format 8
  std::vector<unsigned long> values;  // format 32 (and 16)
};

// Gives nothing when the request fails or the window lacks the property. A property that exists
// but is empty comes back with empty vectors, so callers check the size before they index.
std::optional<Property> GetProperty(Display* d, Window w, ::Atom name) {
  ::Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length counts units of four bytes: 65536 of them, 262144 bytes, are read at most, and a
  // longer value comes back cut.
  if (XGetWindowProperty(d, w, name, 0, 1L << 16, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  if (type == None) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  Property p;
  p.type = type;
  p.format = format;
  if (format == 8) {
    p.bytes.assign(data, data + count);
  } else if (format == 16) {
    const auto* v = reinterpret_cast<const short*>(data);
    // Through unsigned short, or a value from 0x8000 up would be sign-extended into the long.
    for (unsigned long i = 0; i < count; ++i) p.values.push_back(static_cast<unsigned short>(v[i]));
  } else if (format == 32) {
    const auto* v = reinterpret_cast<const unsigned long*>(data);  // long-sized on the client side
    p.values.assign(v, v + count);
  }
  if (data != nullptr) XFree(data);
  return p;
}

// Each Latin-1 byte is its own code point, so one from 0x80 up becomes two bytes: 0xE9 gives 0xC0
// | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string Latin1ToUtf8(const std::vector<unsigned char>& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is defined for unsigned char values and EOF only, hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// 8-bit channel from a pixel of a TrueColor visual.
std::uint8_t Channel(unsigned long pixel, unsigned long mask) {
  // Without bits in the mask the shift would be as wide as the type, which C++ leaves undefined.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long max = mask >> shift;
  // Scales the channel's own range to 0..255: with mask 0xF800 the shift is 11 and max 31, so 31
  // gives 255 and 16 gives 131.
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Takes the state as Describe stores it, without the prefix: "MAXIMIZED_VERT", not
// "_NET_WM_STATE_MAXIMIZED_VERT".
bool WindowInfo::HasState(std::string_view state) const {
  return std::find(states.begin(), states.end(), state) != states.end();
}

bool WindowInfo::decorated() const {
  if (!managed || override_redirect || motif_undecorated) return false;
  // One side is enough: a maximized window may keep its title bar and have no border at the other
  // sides.
  return extents.top > 0 || extents.left > 0 || extents.right > 0 || extents.bottom > 0;
}

std::ostream& operator<<(std::ostream& out, const WindowInfo& w) {
  // The stream is set back to decimal after each id, or the numbers that follow would print in
  // hexadecimal.
  out << "window 0x" << std::hex << w.id << std::dec << " \"" << w.title << "\" pid " << w.pid << " type "
      << (w.type.empty() ? "-" : w.type) << " client " << w.client << " frame " << w.frame
      << (w.managed ? " managed" : "") << (w.override_redirect ? " override-redirect" : "")
      << (w.mapped ? " mapped" : " unmapped");
  for (const std::string& s : w.states) out << " " << s;
  if (w.transient_for != 0) out << " transient-for 0x" << std::hex << w.transient_for << std::dec;
  return out;
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& s) {
  return out << (s.signalled ? "signal " : "exit ") << s.code;
}

Desktop::Desktop() = default;

Desktop::~Desktop() {
  // The keyboard mapping belongs to the server and outlives this connection, so keycodes bound by
  // Stroke are emptied while the display is still open. That counts most on a display that was
  // running before.
  if (display_ != nullptr) {
    int min = 0;
    int max = 0;
    XDisplayKeycodes(display_, &min, &max);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
    if (map != nullptr) {
      // One row of the mapping, as wide as the server's, that leaves a keycode without symbols
      // again.
      std::vector<KeySym> none(static_cast<std::size_t>(per), NoSymbol);
      for (const auto& bound : bound_keycodes_) XChangeKeyboardMapping(display_, static_cast<int>(bound.second), per, none.data(), 1);
      XFree(map);
    }
    XCloseDisplay(display_);
  }
  // openbox goes before Xvfb, as it is a client of that server and would lose its display under
  // it.
  Stop(openbox_, 10000);
  Stop(xvfb_, 10000);
  if (!folder_.empty() && !KeepFiles()) {
    // With an error code remove_all reports a failed deletion there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

void Desktop::Start(int width, int height) {
  // A second call changes nothing, even with another size.
  if (display_ != nullptr) return;
  if (const char* shown = std::getenv("KVS_DESKTOP_DISPLAY"); shown != nullptr && shown[0] != '\0') {
    // A display given from outside is used as it is: the size is not applied, no process or folder
    // is made, and no window manager is waited for.
    display_name_ = shown;
    Connect();
    return;
  }
  folder_ = MakeTempFolder("kvs-desktop-");
  const fs::path home = folder_ / "home";
  fs::create_directories(home);

  // Xvfb picks a free display itself and writes its number once it accepts
  // connections.
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of started programs; Xvfb gets its end
  // under the number in target.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // A descriptor duplicated onto its own number would keep close-on-exec and be shut in Xvfb, so
  // the target must differ from fds[1]: 3 normally, 4 when fds[1] is 3 itself.
  const int target = fds[1] == 3 ? 4 : 3;
  ChildSetup xvfb;
  xvfb.argv = {"Xvfb", "-displayfd", std::to_string(target), "-screen", "0",
               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset",
               "-dpi", "96"};
  xvfb.env = Environment({}, {});
  xvfb.out_path = (folder_ / "xvfb.log").string();
  xvfb.dups = {{fds[1], target}};
  try {
    xvfb_ = Spawn(xvfb);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // The write end must be closed here too, or read would never report the end of the pipe when
  // Xvfb quits.
  close(fds[1]);
  std::string number;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
  // The number may come in pieces; the newline marks it complete.
  while (number.empty() || number.back() != '\n') {
    pollfd p{fds[0], POLLIN, 0};
    // Waits in slices of 100 ms so that the end of Xvfb and the guard are both looked at each
    // round.
    if (poll(&p, 1, 100) > 0) {
      char buffer[32];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0) number.append(buffer, static_cast<std::size_t>(n));
      if (n == 0) break;  // Xvfb closed it without a number: it ended
    }
    if (WaitPid(xvfb_, 0)) {
      // The process has been collected, so its pid is forgotten: the system may give it out again,
      // and the destructor would aim at a stranger.
      xvfb_ = 0;
      close(fds[0]);
      throw std::runtime_error("Xvfb ended at start:\n" + Tail(folder_ / "xvfb.log"));
    }
    if (std::chrono::steady_clock::now() > end) break;
  }
  close(fds[0]);
  while (!number.empty() && std::isspace(static_cast<unsigned char>(number.back()))) number.pop_back();
  // The object is already constructed when Start throws, so its destructor still runs and cleans
  // up what was begun.
  if (number.empty()) throw std::runtime_error("Xvfb gave no display number:\n" + Tail(folder_ / "xvfb.log"));
  // The newline is gone by now: "7\n" becomes ":7".
  display_name_ = ":" + number;
  Connect();

  ChildSetup openbox;
  openbox.argv = {"openbox", "--config-file", KVS_DESKTOP_OPENBOX_RC, "--sm-disable"};
  // Home and the XDG folders point into the temporary folder, which keeps the user's own openbox
  // settings and caches out of the tests.
  openbox.env = Environment({{"DISPLAY", display_name_},
                             {"HOME", home.string()},
                             {"XDG_CONFIG_HOME", (home / ".config").string()},
                             {"XDG_CACHE_HOME", (home / ".cache").string()},
                             {"XDG_DATA_HOME", (home / ".local/share").string()}},
                            {"DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"});
  openbox.out_path = (folder_ / "openbox.log").string();
  openbox_ = Spawn(openbox);
  WaitForWindowManager();
}

void Desktop::Connect() {
  // The handler holds for the whole process and every connection in it. Xlib's default one would
  // end the test program at the first request on a window that had just closed.
  XSetErrorHandler(IgnoreXError);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
  while ((display_ = XOpenDisplay(display_name_.c_str())) == nullptr) {
    // Only a server started here can be seen to end; for any other display the guard alone stops
    // the attempts.
    if (std::chrono::steady_clock::now() > end || (xvfb_ != 0 && WaitPid(xvfb_, 0))) {
      throw std::runtime_error("cannot open display " + display_name_);
    }
    Pause(50);
  }
}

void Desktop::WaitForWindowManager() {
  const Window root = DefaultRootWindow(display_);
  const ::Atom check = Intern("_NET_SUPPORTING_WM_CHECK");
  // The root names a check window and that window must name itself. A property left behind by a
  // window manager that has gone fails this, as its window is gone too.
  auto up = [&] {
    std::optional<Property> p = GetProperty(display_, root, check);
    if (!p || p->values.empty()) return false;
    std::optional<Property> self = GetProperty(display_, p->values[0], check);
    return self && !self->values.empty() && self->values[0] == p->values[0];
  };
  // This one deadline covers both waits, for the check window and for the probe.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
  while (!up()) {
    if (openbox_ != 0 && WaitPid(openbox_, 0)) {
      openbox_ = 0;
      throw std::runtime_error("openbox ended at start:\n" + Tail(folder_ / "openbox.log"));
    }
    if (std::chrono::steady_clock::now() > end) {
      throw std::runtime_error("no window manager came up:\n" + Tail(folder_ / "openbox.log"));
    }
    Pause(50);
  }
  // The check is there before openbox takes map requests: one that comes
  // meanwhile is lost. Ready when a probe window of ours gets managed.
  const Window probe = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
  XStoreName(display_, probe, "kvs-desktop-probe");
  auto managed = [&] {
    const std::vector<WindowId> clients = ClientList();
    return std::find(clients.begin(), clients.end(), probe) != clients.end();
  };
  for (;;) {
    // Asked again each round: a map request that was lost left the window unmapped, so a repeat
    // sends a new one; on a mapped window it does nothing.
    XMapWindow(display_, probe);
    Sync();
    // One second per attempt, then openbox's life and the deadline are checked before the next.
    if (WaitUntil(managed, 1000)) break;
    if (openbox_ != 0 && WaitPid(openbox_, 0)) {
      openbox_ = 0;
      throw std::runtime_error("openbox ended at start:\n" + Tail(folder_ / "openbox.log"));
    }
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("openbox manages no window");
  }
  XDestroyWindow(display_, probe);
  Sync();
  // The list is updated by openbox in its own time; waiting here keeps the probe out of the first
  // lists a test asks for.
  WaitUntil([&] { return !managed(); });
}

Rect Desktop::screen() const {
  const int s = DefaultScreen(display_);
  return {0, 0, DisplayWidth(display_, s), DisplayHeight(display_, s)};
}

// Both maps are filled at once, so a name costs one round trip and AtomName later finds it without
// asking. With False the server creates an atom it does not know yet.
unsigned long Desktop::Intern(const char* name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  const ::Atom a = XInternAtom(display_, name, False);
  atoms_[name] = a;
  atom_names_[a] = name;
  return a;
}

// Used on atoms read from properties. The answer is kept in both directions, as in Intern.
std::string Desktop::AtomName(unsigned long atom) {
  auto it = atom_names_.find(atom);
  if (it != atom_names_.end()) return it->second;
  char* name = XGetAtomName(display_, atom);
  std::string text = name != nullptr ? name : "";
  if (name != nullptr) XFree(name);
  atom_names_[atom] = text;
  atoms_[text] = atom;
  return text;
}

// Returns once the server has processed all requests sent so far. False keeps the events queued.
// Other programs may still have to react, so tests wait for the effect and not just for this.
void Desktop::Sync() { XSync(display_, False); }

// The clients as the window manager publishes them on the root, minimized ones included; empty
// when there is no such property.
std::vector<WindowId> Desktop::ClientList() {
  std::optional<Property> p = GetProperty(display_, DefaultRootWindow(display_), Intern("_NET_CLIENT_LIST"));
  if (!p) return {};
  return {p->values.begin(), p->values.end()};
}

// Climbs from a client to the ancestor right below the root, which is the frame when the window
// manager has reparented it and the window itself when not. Gives 0 when a window vanishes on the
// way or after 64 levels.
WindowId Desktop::RootChildOf(WindowId w) {
  const Window root = DefaultRootWindow(display_);
  for (int depth = 0; depth < 64; ++depth) {
    Window r = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, w, &r, &parent, &children, &count) == 0) return 0;
    // The children are of no interest here, but XQueryTree allocates the list and the caller has
    // to free it.
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
  return 0;
}

// Gives nothing when the window is gone by one of the first two requests. Properties missing after
// that just leave their fields at the defaults, so a window closing midway can come back partly
// filled.
std::optional<WindowInfo> Desktop::Describe(WindowId id, bool managed, WindowId root_child) {
  XWindowAttributes a;
  if (XGetWindowAttributes(display_, id, &a) == 0) return std::nullopt;
  const Window root = DefaultRootWindow(display_);
  int x = 0;
  int y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which is the frame for a managed
  // window; translating the window's origin gives screen coordinates.
  if (XTranslateCoordinates(display_, id, root, 0, 0, &x, &y, &child) == 0) return std::nullopt;
  WindowInfo w;
  w.id = id;
  w.frame_id = root_child;
  w.managed = managed;
  w.override_redirect = a.override_redirect != 0;
  // IsViewable also asks that the ancestors be mapped, so a client in a hidden frame counts as
  // unmapped.
  w.mapped = a.map_state == IsViewable;
  w.client = {x, y, a.width, a.height};

  // _NET_WM_NAME is UTF-8 and preferred. The older WM_NAME is Latin-1 when its type is STRING;
  // with other types its bytes are taken as they are.
  if (std::optional<Property> p = GetProperty(display_, id, Intern("_NET_WM_NAME")); p && p->format == 8) {
    w.title.assign(p->bytes.begin(), p->bytes.end());
  } else if (std::optional<Property> n = GetProperty(display_, id, XA_WM_NAME); n && n->format == 8) {
    w.title = n->type == XA_STRING ? Latin1ToUtf8(n->bytes) : std::string(n->bytes.begin(), n->bytes.end());
  }
  XClassHint hint{nullptr, nullptr};
  if (XGetClassHint(display_, id, &hint) != 0) {
    if (hint.res_class != nullptr) w.wm_class = hint.res_class;
    // Xlib allocates both strings, so the unused name is freed as well.
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
  }
  if (std::optional<Property> p = GetProperty(display_, id, Intern("_NET_WM_PID")); p && !p->values.empty()) {
    w.pid = static_cast<int>(p->values[0]);
  }
  // The property lists left, right, top and bottom in that order. A window without it keeps the
  // default extents.
  if (std::optional<Property> p = GetProperty(display_, id, Intern("_NET_FRAME_EXTENTS"));
      p && p->values.size() >= 4) {
    w.extents = {static_cast<int>(p->values[0]), static_cast<int>(p->values[1]), static_cast<int>(p->values[2]),
                 static_cast<int>(p->values[3])};
  }
  // The frame is the client grown by the extents: a client at 101,100 of 400x300 with left 1,
  // right 1, top 20 and bottom 1 has its frame at 100,80 with 402x321.
  w.frame = {w.client.x - w.extents.left, w.client.y - w.extents.top,
             w.client.width + w.extents.left + w.extents.right, w.client.height + w.extents.top + w.extents.bottom};
  if (std::optional<Property> p = GetProperty(display_, id, Intern("_NET_WM_WINDOW_TYPE"))) {
    constexpr std::string_view kPrefix = "_NET_WM_WINDOW_TYPE_";
    // A window may list several types by preference; the first with the standard prefix is kept,
    // so _NET_WM_WINDOW_TYPE_DIALOG gives "DIALOG".
    for (unsigned long atom : p->values) {
      const std::string name = AtomName(atom);
      if (name.starts_with(kPrefix)) {
        w.type = name.substr(kPrefix.size());
        break;
      }
    }
  }
  if (std::optional<Property> p = GetProperty(display_, id, Intern("_NET_WM_STATE"))) {
    constexpr std::string_view kPrefix = "_NET_WM_STATE_";
    for (unsigned long atom : p->values) {
      const std::string name = AtomName(atom);
      // States without the standard prefix are kept under their full name.
      w.states.push_back(name.starts_with(kPrefix) ? name.substr(kPrefix.size()) : name);
    }
  }
  Window transient = 0;
  if (XGetTransientForHint(display_, id, &transient) != 0) w.transient_for = transient;
  if (std::optional<Property> p = GetProperty(display_, id, Intern("_MOTIF_WM_HINTS"));
      p && p->values.size() >= 3) {
    // Word 0 holds flags, whose bit 2 says that word 2, the decorations, is meant. Only then does
    // a zero there ask for no decorations; with the bit unset it says nothing.
    w.motif_undecorated = (p->values[0] & 2) != 0 && p->values[2] == 0;
  }
  return w;
}

// Managed windows in the order of the client list, minimized ones too. One that closes between the
// list and its description is left out.
std::vector<WindowInfo> Desktop::Windows() {
  std::vector<WindowInfo> out;
  for (WindowId id : ClientList()) {
    if (std::optional<WindowInfo> w = Describe(id, true, RootChildOf(id))) out.push_back(*w);
  }
  return out;
}

// Override-redirect windows, such as menus and tooltips, bypass the window manager and are missing
// from the client list, so they are taken from the root's children, topmost first.
std::vector<WindowInfo> Desktop::Popups() {
  std::vector<WindowInfo> out;
  for (const WindowInfo& w : TopLevels()) {
    if (w.override_redirect) out.push_back(w);
  }
  return out;
}

// Visible windows from top to bottom. The root's children are matched with the managed clients, so
// that a frame is reported as the client inside it and the rest as windows of their own.
std::vector<WindowInfo> Desktop::TopLevels() {
  const Window root = DefaultRootWindow(display_);
  std::vector<WindowInfo> managed = Windows();
  WindowId wm_check = 0;
  if (std::optional<Property> p = GetProperty(display_, root, Intern("_NET_SUPPORTING_WM_CHECK"));
      p && !p->values.empty()) {
    wm_check = p->values[0];
  }
  Window r = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, root, &r, &parent, &children, &count) == 0) return {};
  std::vector<Window> stack(children, children + count);
  if (children != nullptr) XFree(children);

  std::vector<WindowInfo> out;
  // XQueryTree lists children from the bottom up, hence the walk from the end.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    // A reparented client matches by its frame, one left directly under the root by its own id.
    auto client = std::find_if(managed.begin(), managed.end(),
                               [&](const WindowInfo& w) { return w.frame_id == *it || w.id == *it; });
    if (client != managed.end()) {
      if (client->mapped) out.push_back(*client);
      // Skipped even when the client is not mapped, or its frame would be taken below for a window
      // of its own.
      continue;
    }
    // The window manager's check window is no window of a program under test.
    if (*it == wm_check) continue;
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, *it, &a) == 0 || a.map_state != IsViewable) continue;
    if (std::optional<WindowInfo> w = Describe(*it, false, *it)) out.push_back(*w);
  }
  return out;
}

// Visible windows first, then the managed ones that are not shown. An unmanaged window that is
// unmapped counts as not found, even if it still exists.
std::optional<WindowInfo> Desktop::FindWindow(WindowId id) {
  for (const WindowInfo& w : TopLevels()) {
    if (w.id == id) return w;
  }
  for (const WindowInfo& w : Windows()) {
    if (w.id == id) return w;
  }
  return std::nullopt;
}

WindowId Desktop::ActiveWindow() {
  std::optional<Property> p = GetProperty(display_, DefaultRootWindow(display_), Intern("_NET_ACTIVE_WINDOW"));
  return p && !p->values.empty() ? p->values[0] : 0;
}

bool Desktop::WaitUntil(const std::function<bool()>& condition, int guard_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guard_ms);
  for (;;) {
    // Tested before the deadline, so the condition is tried at least once, even with a guard of 0,
    // and once more after the last pause.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Pause(50);
  }
}

// A visible match wins, the topmost first; managed windows that are not mapped are tried only when
// none fits. Gives nothing when the guard runs out.
std::optional<WindowInfo> Desktop::WaitForWindow(const std::function<bool(const WindowInfo&)>& match,
                                                 int guard_ms) {
  std::optional<WindowInfo> found;
  WaitUntil(
      [&] {
        for (const WindowInfo& w : TopLevels()) {
          if (match(w)) {
            found = w;
            return true;
          }
        }
        for (const WindowInfo& w : Windows()) {
          if (!w.mapped && match(w)) {
            found = w;
            return true;
          }
        }
        return false;
      },
      guard_ms);
  return found;
}

// A minimized window is still managed and so not gone; a popup is gone as soon as it is unmapped.
bool Desktop::WaitForWindowGone(WindowId id, int guard_ms) {
  return WaitUntil([&] { return !FindWindow(id).has_value(); }, guard_ms);
}

// ---- input

void Desktop::MoveMouse(int x, int y) {
  // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0 there, which
  // means at once.
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  Sync();
}

Point Desktop::MousePosition() {
  Window root = 0;
  Window child = 0;
  int x = 0;
  int y = 0;
  int wx = 0;
  int wy = 0;
  unsigned mask = 0;
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
  return {x, y};
}

// The server holds the button down until ButtonUp, so the two must be paired with the same button.
void Desktop::ButtonDown(int button) {
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
  Sync();
}

void Desktop::ButtonUp(int button) {
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
  Sync();
}

// A hand's pace: the pointer rests before it presses, and a press lasts a
// moment; the toolkit's buttons may pass over a press that comes with the
// pointer's arrival.
void Desktop::Click(int x, int y, int button) {
  MoveMouse(x, y);
  Pause(30);
  ButtonDown(button);
  Pause(30);
  ButtonUp(button);
}

void Desktop::DoubleClick(int x, int y, int button) {
  Click(x, y, button);
  Pause(30);
  // The second press skips Click, which would move the pointer and rest again; the two presses are
  // some 60 ms apart.
  ButtonDown(button);
  Pause(30);
  ButtonUp(button);
}

void Desktop::Drag(Point from, Point to, int button, int steps) {
  // At least two moves, so that the toolkit sees motion between the ends; it also keeps the
  // divisor below from being zero.
  steps = std::max(steps, 2);
  MoveMouse(from);
  Pause(30);
  ButtonDown(button);
  for (int i = 1; i <= steps; ++i) {
    Pause(10);
    // Multiplied before dividing, so the last step lands exactly on the target: from 10 to 25 in 4
    // steps gives 13, 17, 21, 25.
    MoveMouse(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
  }
  Pause(30);
  ButtonUp(button);
}

// X's own names come first and are case-sensitive, so "a" and "A" stay different keys; only then
// are the aliases tried in lower case. Throws std::invalid_argument for a name that fits nothing.
unsigned long Desktop::Keysym(std::string_view name) const {
  const std::string text(name);
  if (KeySym sym = XStringToKeysym(text.c_str()); sym != NoSymbol) return sym;
  static const std::pair<const char*, const char*> kAliases[] = {
      {"ctrl", "Control_L"}, {"control", "Control_L"}, {"shift", "Shift_L"},  {"alt", "Alt_L"},
      {"super", "Super_L"},  {"win", "Super_L"},       {"meta", "Meta_L"},    {"enter", "Return"},
      {"return", "Return"},  {"esc", "Escape"},        {"escape", "Escape"},  {"tab", "Tab"},
      {"space", "space"},    {"backspace", "BackSpace"}, {"del", "Delete"}, {"delete", "Delete"},
      {"ins", "Insert"},     {"insert", "Insert"},     {"home", "Home"},      {"end", "End"},
      {"pageup", "Prior"},   {"pgup", "Prior"},        {"pagedown", "Next"},  {"pgdn", "Next"},
      {"up", "Up"},          {"down", "Down"},         {"left", "Left"},      {"right", "Right"},
      {"plus", "plus"},      {"minus", "minus"},       {"menu", "Menu"}};
  const std::string lower = Lower(name);
  for (const auto& [alias, keysym] : kAliases) {
    if (lower == alias) return XStringToKeysym(keysym);
  }
  // X knows "F5" but not "f5". The length check leaves the letter f alone to the first lookup.
  if (lower.size() >= 2 && lower[0] == 'f' && std::all_of(lower.begin() + 1, lower.end(), ::isdigit)) {
    if (KeySym sym = XStringToKeysym(("F" + lower.substr(1)).c_str()); sym != NoSymbol) return sym;
  }
  // For characters whose X name is a word, such as "/" for slash: a printable ASCII keysym equals
  // its character code.
  if (text.size() == 1 && text[0] > 0x20 && text[0] < 0x7f) return static_cast<unsigned char>(text[0]);
  throw std::invalid_argument("unknown key name: \"" + text + "\"");
}

// Finds the keycode that yields a keysym and whether Shift must be held for it. When no key has
// it, a free keycode is bound to it for the life of this object.
Desktop::KeyStroke Desktop::Stroke(unsigned long keysym) {
  if (auto it = bound_keycodes_.find(keysym); it != bound_keycodes_.end()) return {it->second, false};
  int min = 0;
  int max = 0;
  XDisplayKeycodes(display_, &min, &max);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
  if (map == nullptr) throw std::runtime_error("no keyboard mapping");
  std::optional<KeyStroke> found;
  // All keycodes are searched at the plain level before the shifted one, so a key that works
  // without Shift is preferred. "A" is normally found on the key of "a" at level 1, with shift
  // set.
  for (int level = 0; level < std::min(per, 2) && !found; ++level) {
    for (int code = min; code <= max; ++code) {
      // The map is one row of `per` symbols for each keycode, starting at min: with min 8 and per
      // 7, keycode 38 starts at index 210.
      if (map[(code - min) * per + level] == keysym) {
        found = KeyStroke{static_cast<unsigned>(code), level == 1};
        break;
      }
    }
  }
  if (!found) {
    // As a user's remapping would: a keycode without symbols takes it.
    for (int code = max; code >= min && !found; --code) {
      const KeySym* syms = map + (code - min) * per;
      if (std::all_of(syms, syms + per, [](KeySym s) { return s == NoSymbol; })) {
        std::vector<KeySym> bound(static_cast<std::size_t>(per), NoSymbol);
        bound[0] = keysym;
        // Both levels get the keysym, so the key gives the same with Shift held and the stroke
        // needs none.
        if (per > 1) bound[1] = keysym;
        XChangeKeyboardMapping(display_, code, per, bound.data(), 1);
        // The mapping has to be in the server before the key event that uses it.
        Sync();
        // Later strokes reuse this keycode, and the destructor clears it.
        bound_keycodes_[keysym] = static_cast<unsigned>(code);
        found = KeyStroke{static_cast<unsigned>(code), false};
      }
    }
  }
  XFree(map);
  if (!found) {
    const char* name = XKeysymToString(keysym);
    throw std::runtime_error(std::string("no keycode for keysym ") + (name != nullptr ? name : "?"));
  }
  return *found;
}

void Desktop::PressKeycode(unsigned keycode, bool down) {
  XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
  Sync();
}

// Only the keycode is pressed and the stroke's shift is not applied, so "A" goes down as the key
// of "a" unless the test holds Shift itself. The key stays down until KeyUp.
void Desktop::KeyDown(std::string_view name) {
  const KeyStroke s = Stroke(Keysym(name));
  PressKeycode(s.keycode, true);
}

void Desktop::KeyUp(std::string_view name) {
  const KeyStroke s = Stroke(Keysym(name));
  PressKeycode(s.keycode, false);
}

// Presses the last name of a combination while the ones before it are held: "ctrl+shift+s" holds
// two and strikes s.
void Desktop::Key(std::string_view combo) {
  std::vector<std::string> names;
  std::size_t at = 0;
  // The end position itself is let in, so that "ctrl+" yields an empty last name and is rejected
  // below.
  while (at <= combo.size()) {
    std::size_t plus = combo.find('+', at);
    // For "ctrl++" the first plus at 4 ends "ctrl"; the next, at 5, is both the start of a name
    // and the end of the text, so it is taken as the key.
    if (plus == at && plus + 1 == combo.size()) plus = std::string_view::npos;  // "ctrl++": the key '+'
    if (plus == std::string_view::npos) {
      names.emplace_back(combo.substr(at));
      break;
    }
    names.emplace_back(combo.substr(at, plus - at));
    at = plus + 1;
  }
  if (names.empty() || std::any_of(names.begin(), names.end(), [](const std::string& p) { return p.empty(); })) {
    throw std::invalid_argument("bad key combination: \"" + std::string(combo) + "\"");
  }
  // Every name is turned into a stroke before anything is pressed, so an unknown one throws with
  // no key left held.
  std::vector<KeyStroke> held;
  bool shift_held = false;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const unsigned long sym = Keysym(names[i]);
    shift_held = shift_held || sym == XK_Shift_L || sym == XK_Shift_R;
    held.push_back(Stroke(sym));
  }
  const KeyStroke key = Stroke(Keysym(names.back()));
  // A key on the shifted level brings its own Shift unless the combination names one: "ctrl+A"
  // holds Control and Shift and strikes the key of a.
  if (key.shift && !shift_held) held.push_back(Stroke(XK_Shift_L));
  for (const KeyStroke& h : held) PressKeycode(h.keycode, true);
  PressKeycode(key.keycode, true);
  PressKeycode(key.keycode, false);
  // Released in reverse order, as a hand would, with the first modifier last.
  for (auto it = held.rbegin(); it != held.rend(); ++it) PressKeycode(it->keycode, false);
}

// Types one character after the other. An unsupported one throws when it is reached, with the text
// before it already typed.
void Desktop::TypeText(std::string_view text) {
  for (char c : text) {
    unsigned long sym = 0;
    if (c == '\n') {
      sym = XK_Return;
    } else if (c == '\t') {
      sym = XK_Tab;
    } else if (c >= 0x20 && c < 0x7f) {
      sym = static_cast<unsigned char>(c);  // Latin-1 keysyms are the character codes
    } else {
      throw std::invalid_argument("TypeText takes printable ASCII only");
    }
    const KeyStroke key = Stroke(sym);
    // Shift is held for the single character: "Ab" is Shift down, a down and up, Shift up, then b
    // down and up.
    const KeyStroke shift = key.shift ? Stroke(XK_Shift_L) : KeyStroke{};
    if (key.shift) PressKeycode(shift.keycode, true);
    PressKeycode(key.keycode, true);
    PressKeycode(key.keycode, false);
    if (key.shift) PressKeycode(shift.keycode, false);
  }
}

// ---- the window manager

void Desktop::SendRootMessage(WindowId window, const char* type, long l0, long l1, long l2, long l3) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = Intern(type);
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  // Window managers read these requests from the root under the substructure masks; the window
  // meant is named inside the message. The fifth data word stays 0.
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  Sync();
}

void Desktop::RequestClose(const WindowInfo& w) {
  SendRootMessage(w.id, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0, 0);  // 2: from a pager or taskbar
}

void Desktop::Maximize(const WindowInfo& w, bool on) {
  // The first word is the action, 1 to add and 0 to remove; one message may carry two states, so
  // both directions change together. The final 2 names the sender as a pager.
  SendRootMessage(w.id, "_NET_WM_STATE", on ? 1 : 0, static_cast<long>(Intern("_NET_WM_STATE_MAXIMIZED_VERT")),
                  static_cast<long>(Intern("_NET_WM_STATE_MAXIMIZED_HORZ")), 2);
}

// Here the source comes before the time, the reverse of _NET_CLOSE_WINDOW.
void Desktop::Activate(const WindowInfo& w) { SendRootMessage(w.id, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, 0); }

// Openbox lays the title bar buttons, as high as the label, from the right
// end inward, paddingx apart; the border is gone when maximized.
Point Desktop::CloseButton(const WindowInfo& w) const {
  // The left extent stands for the border at the top as well. With left 1 and top 20 the title is
  // 19 high and the button 15, so its middle lies 1 + 3 + 7 + 1 = 12 left of the frame's right end
  // and 1 + 9 = 10 below its top.
  const int border = w.extents.left;
  const int title = w.extents.top - border;
  const int button = title - 2 * kThemePaddingY;
  return {w.frame.right() - border - kThemePaddingX - button / 2 - 1, w.frame.y + border + title / 2};
}

void Desktop::ClickCloseButton(const WindowInfo& w) { Click(CloseButton(w)); }

// The middle of the title bar in both directions, away from the buttons at the ends unless the
// window is very narrow.
Point Desktop::TitleBarPoint(const WindowInfo& w) const {
  const int border = w.extents.left;
  return {w.frame.x + w.frame.width / 2, w.frame.y + border + (w.extents.top - border) / 2};
}

void Desktop::DoubleClickTitleBar(const WindowInfo& w) { DoubleClick(TitleBarPoint(w)); }

// ---- the screen

Image Desktop::Capture() { return Capture(screen()); }

Image Desktop::Capture(const Rect& r) {
  // XGetImage fails for an area that reaches beyond the root, so it is clipped first. The picture
  // can be smaller than asked, and its pixel 0,0 is then the corner of the clipped area.
  const Rect c = r.Intersect(screen());
  if (c.empty()) return {};
  // Read from the root window, so it holds what the screen shows: frames, popups and whatever
  // covers a window.
  XImage* x = XGetImage(display_, DefaultRootWindow(display_), c.x, c.y, static_cast<unsigned>(c.width),
                        static_cast<unsigned>(c.height), AllPlanes, ZPixmap);
  if (x == nullptr) throw std::runtime_error("XGetImage failed");
  const Visual* v = DefaultVisual(display_, DefaultScreen(display_));
  Image image(c.width, c.height);
  for (int y = 0; y < c.height; ++y) {
    for (int xx = 0; xx < c.width; ++xx) {
      const unsigned long p = XGetPixel(x, xx, y);
      // The visual's masks tell where each colour sits in the pixel, so no fixed byte order is
      // assumed.
      image.SetPixel(xx, y, {Channel(p, v->red_mask), Channel(p, v->green_mask), Channel(p, v->blue_mask)});
    }
  }
  XDestroyImage(x);
  return image;
}

// Saves the whole screen under the running test's name and gives the path. The result is empty
// when KVS_DESKTOP_PICTURES is unset or empty, or when the file could not be saved.
std::string Desktop::Shot(std::string_view name) {
  const char* folder = std::getenv("KVS_DESKTOP_PICTURES");
  if (folder == nullptr || folder[0] == '\0') return "";
  std::string file;
  // Outside a running test there is no info, and the file carries the given name alone.
  if (const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info()) {
    file = std::string(t->test_suite_name()) + "." + t->name() + "-";
  }
  file += name;
  // Names of parameterized tests contain slashes, which would read as folders:
  // "All/Menu.Opens/0-start" becomes "All_Menu.Opens_0-start".
  std::replace(file.begin(), file.end(), '/', '_');
  fs::create_directories(folder);
  const std::string path = (fs::path(folder) / (file + ".png")).string();
  return Capture().SavePng(path) ? path : "";
}

}  // namespace kvs::desktop
