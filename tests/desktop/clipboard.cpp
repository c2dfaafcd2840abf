/*
 * Puts one text on the CLIPBOARD selection of an X display and answers other clients' requests for
 * it. The constructor does all that can fail, opening the display, getting a server time and
 * taking the selection, and starts the thread last. From then on Serve reads the events and passes
 * requests to Answer. The destructor raises stop_ and joins the thread before it touches the
 * connection, so one thread at a time uses it; the flags and the counter are atomic because
 * callers read them while the thread runs.
 */
#include "clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace kvs::desktop {

namespace {

using Clock = std::chrono::steady_clock;

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass. An
// empty text counts as ASCII.
bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Until the connection has something to read, at most ms.
void WaitReadable(Display* d, int ms) {
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  // The result is not needed: callers look at XPending again whether data came, time ran out or a
  // signal struck.
  poll(&p, 1, ms);
}

}  // namespace

ClipboardText::ClipboardText(const std::string& display_name, std::string text) : text_(std::move(text)) {
  Display* d = XOpenDisplay(display_name.c_str());
  if (d == nullptr) throw std::runtime_error("cannot open display " + display_name);
  display_ = d;
  clipboard_ = XInternAtom(d, "CLIPBOARD", False);
  targets_ = XInternAtom(d, "TARGETS", False);
  utf8_ = XInternAtom(d, "UTF8_STRING", False);
  timestamp_ = XInternAtom(d, "TIMESTAMP", False);
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // Selected before the property is changed, or no PropertyNotify would arrive to bring the time.
  XSelectInput(d, window_, PropertyChangeMask);

  // The selection is taken with a time from the server: the time of a
  // change to a property of the window's own.
  const Atom stamp = XInternAtom(d, "KVS_CLIPBOARD_TIME", False);
  // No bytes are written: the change itself raises the event.
  XChangeProperty(d, window_, stamp, XA_STRING, 8, PropModeReplace, nullptr, 0);
  XFlush(d);
  Time time = CurrentTime;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kGuardMs);
  while (time == CurrentTime && Clock::now() < end) {
    // Xlib's own queue comes first, since poll sees only what is still in the socket.
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == stamp) {
        time = e.xproperty.time;
      }
    }
    if (time == CurrentTime) WaitReadable(d, 100);
  }
  if (time != CurrentTime) {
    XSetSelectionOwner(d, clipboard_, window_, time);
    // XSetSelectionOwner reports no failure, so the server is asked who owns it now.
    if (XGetSelectionOwner(d, clipboard_) == window_) {
      owned_since_ = time;
      owned_ = true;
    }
  }
  if (!owned_) {
    // A constructor that throws gets no destructor call, so window and connection are released
    // here.
    XDestroyWindow(d, window_);
    XCloseDisplay(d);
    throw std::runtime_error("CLIPBOARD could not be taken on " + display_name);
  }
  thread_ = std::thread([this] { Serve(); });
}

ClipboardText::~ClipboardText() {
  stop_ = true;
  thread_.join();
  Display* d = display_;
  // The server is asked again because a SelectionClear may still lie unread; another client's
  // ownership must stay untouched.
  if (owned_ && XGetSelectionOwner(d, clipboard_) == window_) {
    XSetSelectionOwner(d, clipboard_, None, static_cast<Time>(owned_since_));
  }
  XDestroyWindow(d, window_);
  XCloseDisplay(d);
}

void ClipboardText::Serve() {
  // Polled in short steps so that the destructor's stop is seen soon.
  while (!stop_) {
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == SelectionRequest) {
        Answer(&e.xselectionrequest);
      } else if (e.type == SelectionClear && e.xselectionclear.selection == clipboard_) {
        owned_ = false;
      }
    }
    WaitReadable(display_, 50);
  }
}

void ClipboardText::Answer(const void* request) {
  const XSelectionRequestEvent& r = *static_cast<const XSelectionRequestEvent*>(request);
  Display* d = display_;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = d;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = None;  // refused, unless answered below
  // Old clients name no property: the target's name serves.
  const Atom property = r.property != None ? r.property : r.target;
  // A request dated before the selection was taken is refused: owned since 5000, one of 4990 fails
  // and one of 5000 passes.
  const bool in_time = r.time == CurrentTime || r.time >= owned_since_;
  if (owned_ && r.selection == clipboard_ && in_time) {
    const bool ascii = IsAscii(text_);
    if (r.target == targets_) {
      Atom list[4] = {targets_, timestamp_, utf8_, XA_STRING};
      // STRING stands last in the list, so a count of 3 leaves it out for text beyond ASCII.
      XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list),
                      ascii ? 4 : 3);
      reply.property = property;
    } else if (r.target == timestamp_) {
      // Xlib takes format 32 data as longs, even where a long has 64 bits.
      long since = static_cast<long>(owned_since_);
      XChangeProperty(d, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&since), 1);
      reply.property = property;
    } else if (r.target == utf8_ || (r.target == XA_STRING && ascii)) {
      XChangeProperty(d, r.requestor, property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
      reply.property = property;
      // Only the text counts; TARGETS and TIMESTAMP do not.
      ++served_;
    }
  }
  XEvent event{};
  event.xselection = reply;
  // Sent after the property is written, and for refusals too, so that the requestor is not left
  // waiting.
  XSendEvent(d, r.requestor, False, NoEventMask, &event);
  XFlush(d);
}

}  // namespace kvs::desktop
