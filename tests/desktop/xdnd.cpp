/*
 * Plays the drag source in a file drop on another window over X11. A drop builds one Source, whose
 * window owns the selection, and Source::Drop runs the exchange in a fixed order: server time,
 * ownership, search for the aware window, enter, positions, drop. Answers are read in Pump, which
 * hands every event to Handle; Handle sets the flags that the wait's condition tests. Requests for
 * the files are served from the same loop, so they are met while some wait is running. X errors
 * are counted in globals that ErrorScope resets and the failure texts quote.
 */
#include "xdnd.h"  // before Xlib, whose macros clash with the test framework's names

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

namespace kvs::desktop {

namespace {

using Clock = std::chrono::steady_clock;

// The highest version offered. AwareOf takes the lower of this and the target's, so a target at 4
// is spoken to in 4 and one at 6 in 5.
constexpr long kOurVersion = 5;
// A target that keeps refusing is given this many positions (a person
// moving the pointer a little over it) before the drag is left.
constexpr int kPositionTries = 40;

// The errors of requests, counted while a drop runs (it may run on a
// thread of its own); the handler before is put back afterwards.
std::atomic<int> g_errors = 0;
std::atomic<int> g_last_error = 0;
// Xlib's default handler ends the process. Counting instead lets a request on a window that has
// just vanished fail like any other call.
int CountError(Display*, XErrorEvent* e) {
  ++g_errors;
  g_last_error = e->error_code;
  return 0;
}

// The handler and both counters belong to the whole process, so scopes must nest, and an inner one
// zeroes what the outer has counted. A copy would put the old handler back twice, hence the
// deleted copying.
class ErrorScope {
 public:
  ErrorScope() : old_(XSetErrorHandler(CountError)) {
    g_errors = 0;
    g_last_error = 0;
  }
  ~ErrorScope() { XSetErrorHandler(old_); }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

 private:
  XErrorHandler old_;
};

std::string Hex(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

// A format-32 property's values; empty when absent or of another type.
std::vector<unsigned long> Values(Display* d, Window w, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // The length 64 counts 32-bit units, so at most 64 values come back. A property of another type
  // still returns Success, which is why the actual type and format are compared as well.
  if (XGetWindowProperty(d, w, name, 0, 64, False, type, &actual, &format, &count, &after, &data) == Success &&
      actual == type && format == 32 && data != nullptr) {
    const auto* v = reinterpret_cast<const unsigned long*>(data);  // long-sized on the client side
    out.assign(v, v + count);
  }
  // Xlib may hand out a buffer even when the type did not match, so it is freed on every path.
  if (data != nullptr) XFree(data);
  return out;
}

// The window that takes the drop messages for w and the protocol version
// it speaks, when w is XdndAware itself or through a valid XdndProxy.
struct Aware {
  Window target = None;  // the window the messages name
  Window holder = None;  // the window they are sent to
  // Already lowered to kOurVersion, and at least 3 once AwareOf has returned it.
  long version = 0;
};

// Holds the state of a single drop. Drop appends to data_ and leaves served_ and the finished
// flags as they were, so each drop needs a new Source.
class Source {
 public:
  Source(Display* d, std::string* why) : d_(d), why_(why) {
    const char* names[] = {"XdndAware", "XdndProxy",      "XdndEnter",      "XdndPosition", "XdndStatus",
                           "XdndLeave", "XdndDrop",       "XdndFinished",   "XdndSelection", "XdndActionCopy",
                           "XdndTypeList", "text/uri-list", "text/plain",   "TARGETS",      "KVS_XDND_TIME"};
    // Paired with names by index: a new atom must go at the same place in both arrays, since the
    // loop is bounded by names alone.
    Atom* slots[] = {&aware_,   &proxy_,     &enter_,     &position_,   &status_,  &leave_,  &drop_,
                     &finished_, &selection_, &copy_,     &type_list_,  &uri_list_, &plain_, &targets_,
                     &time_property_};
    for (std::size_t i = 0; i < std::size(names); ++i) *slots[i] = XInternAtom(d_, names[i], False);
    root_ = DefaultRootWindow(d_);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    // Without this mask the property change in TakeSelection would bring no PropertyNotify, and so
    // no server time. Selection requests and messages sent to the window need no mask.
    a.event_mask = PropertyChangeMask;
    // An InputOnly window must have depth and border 0. It is not mapped, as owning a selection
    // and receiving messages do not need a visible window.
    window_ = XCreateWindow(d_, root_, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                            CWOverrideRedirect | CWEventMask, &a);
  }
  ~Source() {
    if (window_ != None) {
      // Another client may have taken the selection since; it is given up just when still held
      // here.
      if (XGetSelectionOwner(d_, selection_) == window_) XSetSelectionOwner(d_, selection_, None, time_);
      XDestroyWindow(d_, window_);
    }
    // Waits until the server has dealt with the requests above, so that their errors reach
    // CountError while the caller's ErrorScope still stands.
    XSync(d_, False);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  bool Drop(Window target_toplevel, int x, int y, const std::vector<std::string>& paths) {
    if (window_ == None) return Fail("the source window was not made");
    if (paths.empty()) return Fail("no files to drop");
    for (const std::string& p : paths) data_ += FileUri(p) + "\r\n";
    // Set before the first wait: Pump stops at the earlier of its own limit and this time, and an
    // unset deadline would lie in the past.
    deadline_ = Clock::now() + std::chrono::milliseconds(kGuardMs);

    if (!TakeSelection()) return false;
    const std::optional<Aware> at = AwareUnder(x, y);
    if (!at) return false;
    // Another window may cover the target at this point; the drag is stopped before any message
    // goes to it.
    if (!Inside(at->target, target_toplevel)) {
      return Fail("the drop point " + std::to_string(x) + "," + std::to_string(y) + " is over " +
                  Hex(at->target) + ", not inside the target " + Hex(target_toplevel));
    }
    // From here on Send has an addressee, and Handle accepts answers that name this window.
    target_ = *at;

    const Atom types[] = {uri_list_, plain_};
    XChangeProperty(d_, window_, type_list_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(types), static_cast<int>(std::size(types)));
    // The version fills the top byte, so 5 gives 0x05000000. The lowest bit stays clear because
    // both types fit into the message itself.
    Send(enter_, static_cast<long>(target_.version << 24), static_cast<long>(uri_list_),
         static_cast<long>(plain_), None);

    // Positions until one is accepted, each after the answer to the last.
    bool accepted = false;
    for (int tries = 0; tries < kPositionTries && !accepted; ++tries) {
      // Cleared before sending, so that the wait below ends on a status handled after this
      // position went out.
      status_seen_ = false;
      // Both coordinates share one value: 300,200 gives 300 * 65536 + 200 = 19661000. The mask
      // keeps a negative y from overwriting the half that holds x.
      Send(position_, 0, (static_cast<long>(x) << 16) | (y & 0xFFFF), static_cast<long>(time_),
           static_cast<long>(copy_));
      if (!Pump([&] { return status_seen_; })) {
        // Ends the drag on the target's side too, which would otherwise go on waiting for the next
        // position.
        Send(leave_, 0, 0, 0, 0);
        return Fail("no XdndStatus came from " + Hex(target_.target) + Errors());
      }
      accepted = status_accepts_;
      // A condition that cannot hold makes this a pause of 50 ms that still handles events. Forty
      // refusals thus take about two seconds, unless the deadline comes first.
      if (!accepted) Pump([] { return false; }, 50);
    }
    if (!accepted) {
      Send(leave_, 0, 0, 0, 0);
      return Fail("the target " + Hex(target_.target) + " refused the drop " + std::to_string(kPositionTries) +
                  " times");
    }

    Send(drop_, 0, static_cast<long>(time_), 0, 0);
    // The target fetches the files during this wait, through Handle and Answer, before it reports
    // the end.
    if (!Pump([&] { return finished_seen_; })) {
      return Fail("no XdndFinished came after the drop; the files were asked for " + std::to_string(served_) +
                  " times" + Errors());
    }
    // Version 5 tells whether the drop was taken; earlier ones do not.
    if (target_.version >= 5 && !finished_accepted_) {
      return Fail("the target finished the drop without taking it (asked for the files " +
                  std::to_string(served_) + " times)");
    }
    // A request for the list of types does not count here; one for the file data does, even if it
    // came while still dragging.
    if (served_ == 0) return Fail("the target finished the drop without asking for the files");
    return true;
  }

 private:
  // Returns false so that a caller can store the reason and leave in one statement.
  bool Fail(const std::string& text) {
    if (why_ != nullptr) *why_ = text;
    return false;
  }

  std::string Errors() const {
    return g_errors == 0 ? std::string()
                         : "; " + std::to_string(g_errors.load()) + " X errors, the last " + std::to_string(g_last_error.load());
  }

  // Ownership of XdndSelection with a server time: the time of a change
  // to a property of the source's window.
  bool TakeSelection() {
    // Appending nothing leaves the property's content alone, yet the server still reports a
    // change, with its time.
    XChangeProperty(d_, window_, time_property_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(d_);
    if (!Pump([&] { return time_ != CurrentTime; })) return Fail("no server time came");
    XSetSelectionOwner(d_, selection_, window_, time_);
    // Setting the owner reports no refusal, for instance of an outdated time, so the owner is read
    // back.
    if (XGetSelectionOwner(d_, selection_) != window_) return Fail("XdndSelection could not be owned");
    return true;
  }

  std::optional<Aware> AwareOf(Window w) {
    Aware a;
    a.target = w;
    a.holder = w;
    // A proxy counts only when it names itself as its own proxy.
    const std::vector<unsigned long> proxy = Values(d_, w, proxy_, XA_WINDOW);
    if (!proxy.empty() && proxy[0] != None) {
      // A proxy property can outlive its window. The read then fails, self stays empty and w keeps
      // its role as holder.
      const std::vector<unsigned long> self = Values(d_, proxy[0], proxy_, XA_WINDOW);
      if (!self.empty() && self[0] == proxy[0]) a.holder = proxy[0];
    }
    const std::vector<unsigned long> version = Values(d_, a.holder, aware_, XA_ATOM);
    if (version.empty() || version[0] < 3) return std::nullopt;
    a.version = std::min(static_cast<long>(version[0]), kOurVersion);
    return a;
  }

  // The outermost XdndAware window on the way down from the root to the
  // deepest window at the point.
  std::optional<Aware> AwareUnder(int x, int y) {
    Window w = root_;
    std::vector<Window> path;
    for (int depth = 0; depth < 64; ++depth) {
      int cx = 0;
      int cy = 0;
      Window child = None;
      // The point is given in root coordinates at every step, so nothing adds up on the way down.
      // No child means the deepest window has been reached.
      if (XTranslateCoordinates(d_, root_, w, x, y, &cx, &cy, &child) == 0 || child == None) break;
      w = child;
      path.push_back(w);
      if (std::optional<Aware> a = AwareOf(w)) return a;
    }
    std::string seen;
    for (Window p : path) {
      seen += ' ';
      seen += Hex(p);
    }
    Fail("no XdndAware window at " + std::to_string(x) + "," + std::to_string(y) + " (windows there:" + seen +
         ")");
    return std::nullopt;
  }

  // w is top or lies within it.
  bool Inside(Window w, Window top) {
    // Climbs from w through its parents; the bound of 64 ends the walk even if the tree changes
    // meanwhile.
    for (int depth = 0; depth < 64 && w != None; ++depth) {
      if (w == top) return true;
      Window r = None;
      Window parent = None;
      Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(d_, w, &r, &parent, &children, &count) == 0) return false;
      if (children != nullptr) XFree(children);
      // Tested after the comparison with top, so the root itself would pass as top.
      if (w == root_) return false;
      w = parent;
    }
    return false;
  }

  void Send(Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d_;
    e.xclient.window = target_.target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    // Tells the target which window to answer; its replies come back to window_.
    e.xclient.data.l[0] = static_cast<long>(window_);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // With an empty event mask the server delivers the event to the client that created the holder
    // window.
    XSendEvent(d_, target_.holder, False, NoEventMask, &e);
    XFlush(d_);
  }

  // Stores the data in the requestor's property first and sends the notice last, so the data is
  // there when the notice arrives. The reply's property stays None for a request that cannot be
  // met, which tells the requestor so.
  void Answer(const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d_;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    // An old client may name no property: the target's name stands for it.
    const Atom property = r.property != None ? r.property : r.target;
    if (r.selection == selection_ && r.owner == window_) {
      if (r.target == targets_) {
        const Atom list[] = {targets_, uri_list_, plain_};
        XChangeProperty(d_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), static_cast<int>(std::size(list)));
        reply.xselection.property = property;
      } else if (r.target == uri_list_ || r.target == plain_) {
        XChangeProperty(d_, r.requestor, property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data_.data()), static_cast<int>(data_.size()));
        reply.xselection.property = property;
        ++served_;
      }
    }
    XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
    XFlush(d_);
  }

  void Handle(XEvent& e) {
    switch (e.type) {
      case PropertyNotify:
        // The first time is kept, so that ownership, positions and drop all carry the same one.
        if (e.xproperty.window == window_ && e.xproperty.atom == time_property_ && time_ == CurrentTime) {
          time_ = e.xproperty.time;
        }
        break;
      case SelectionRequest:
        Answer(e.xselectionrequest);
        break;
      case ClientMessage: {
        const XClientMessageEvent& m = e.xclient;
        // Both answers put the sender's window first; those from a window other than the current
        // target are dropped.
        if (m.format != 32 || static_cast<Window>(m.data.l[0]) != target_.target) break;
        if (m.message_type == status_) {
          status_seen_ = true;
          status_accepts_ = (m.data.l[1] & 1) != 0;
        } else if (m.message_type == finished_) {
          finished_seen_ = true;
          finished_accepted_ = (m.data.l[1] & 1) != 0;
        }
        break;
      }
      default:
        break;
    }
  }

  // Handles events until done holds; false when the wait (at most
  // limit_ms, and never past the drop's deadline) ends first.
  bool Pump(const std::function<bool()>& done, int limit_ms = kGuardMs) {
    const Clock::time_point end = std::min(deadline_, Clock::now() + std::chrono::milliseconds(limit_ms));
    for (;;) {
      // Events may already lie in Xlib's queue, where poll would not see them, so the queue is
      // emptied before sleeping.
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        Handle(e);
      }
      // Tested before the time, so an answer that arrives at the last moment still counts.
      if (done()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      // Sleeps at most 100 ms at a time. The result can be ignored because the loop looks at both
      // queue and clock again.
      poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
  }

  Display* d_;
  std::string* why_;
  Window root_ = None;
  Window window_ = None;
  // CurrentTime, which is 0, means that no server time has come yet.
  Time time_ = CurrentTime;
  Clock::time_point deadline_;
  Aware target_;
  std::string data_;
  int served_ = 0;
  bool status_seen_ = false;
  bool status_accepts_ = false;
  bool finished_seen_ = false;
  bool finished_accepted_ = false;
  Atom aware_ = None, proxy_ = None, enter_ = None, position_ = None, status_ = None, leave_ = None, drop_ = None,
       finished_ = None, selection_ = None, copy_ = None, type_list_ = None, uri_list_ = None, plain_ = None,
       targets_ = None, time_property_ = None;
};

}  // namespace

std::string FileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char ch : path) {
    // A char may be signed: without the cast a byte such as 0xC3 would be negative and index kHex
    // out of range. As it is, it gives "%C3".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// The scope is declared first and so destroyed last, which keeps CountError in place during
// Source's cleanup. Events on this connection that do not belong to the drop are taken off the
// queue and discarded.
bool DropFiles(_XDisplay* display, WindowId target_toplevel, int root_x, int root_y,
               const std::vector<std::string>& paths, std::string* why) {
  ErrorScope errors;
  Source source(display, why);
  return source.Drop(target_toplevel, root_x, root_y, paths);
}

bool DropFiles(const std::string& display_name, WindowId target_toplevel, int root_x, int root_y,
               const std::vector<std::string>& paths, std::string* why) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) {
    if (why != nullptr) *why = "cannot open display " + display_name;
    return false;
  }
  // Source lives inside this call, so its window is gone before the connection closes.
  const bool done = DropFiles(display, target_toplevel, root_x, root_y, paths, why);
  XCloseDisplay(display);
  return done;
}

}  // namespace kvs::desktop
