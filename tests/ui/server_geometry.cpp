// What the X server itself has of a top-level window, asked on the toolkit's
// own connection so that the events the server sent before its answer are
// queued for the toolkit by the time it comes.
#include <dlfcn.h>

#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kvs::ui::wintest {

namespace {

// The toolkit's own functions, from its libraries, which the program has
// loaded already.
template <typename F>
F Toolkit(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// The X window of a top-level window.
Window XWindowOf(wxWindow& top) {
  static const auto widgetWindow = Toolkit<void* (*)(void*)>("gtk_widget_get_window");
  static const auto windowId = Toolkit<unsigned long (*)(void*)>("gdk_x11_window_get_xid");
  if (widgetWindow == nullptr || windowId == nullptr || top.GetHandle() == nullptr) return 0;
  void* window = widgetWindow(top.GetHandle());
  return window != nullptr ? windowId(window) : 0;
}

// The size the toolkit has laid the top-level window out at; it follows the
// server's news of a new size at the toolkit's next frame.
wxSize LaidOut(wxWindow& top) {
  static const auto width = Toolkit<int (*)(void*)>("gtk_widget_get_allocated_width");
  static const auto height = Toolkit<int (*)(void*)>("gtk_widget_get_allocated_height");
  if (width == nullptr || height == nullptr) return wxDefaultSize;
  return wxSize(width(top.GetHandle()), height(top.GetHandle()));
}

// The frame a window manager puts around the window: left, right, top,
// bottom; none without a window manager.
void FrameExtents(Display* display, Window window, long extents[4]) {
  extents[0] = extents[1] = extents[2] = extents[3] = 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  if (XGetWindowProperty(display, window, name, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && format == 32 && count == 4) {
    const long* values = reinterpret_cast<const long*>(data);
    for (int i = 0; i < 4; ++i) extents[i] = values[i];
  }
  if (data != nullptr) XFree(data);
}

}  // namespace

bool NothingToDraw(wxWindow& window) {
  wxWindow* top = wxGetTopLevelParent(&window);
  if (top == nullptr || top->GetHandle() == nullptr) return true;
  static const auto widgetWindow = Toolkit<void* (*)(void*)>("gtk_widget_get_window");
  static const auto takeArea = Toolkit<void* (*)(void*)>("gdk_window_get_update_area");
  static const auto invalidate = Toolkit<void (*)(void*, const void*, int)>("gdk_window_invalidate_region");
  static const auto destroy = Toolkit<void (*)(void*)>("cairo_region_destroy");
  if (widgetWindow == nullptr || takeArea == nullptr || invalidate == nullptr || destroy == nullptr) return true;
  void* gdkWindow = widgetWindow(top->GetHandle());
  if (gdkWindow == nullptr) return true;
  // Taking the area to draw takes it from the window: it goes back at once.
  void* area = takeArea(gdkWindow);
  if (area == nullptr) return true;
  invalidate(gdkWindow, area, 1);
  destroy(area);
  return false;
}

bool ServerAgrees(wxWindow& window) {
  wxWindow* top = wxGetTopLevelParent(&window);
  if (top == nullptr) return false;
  const wxDisplayInfo info = wxGetDisplayInfo();
  if (info.type != wxDisplayX11 || info.dpy == nullptr) return true;  // nothing to ask
  Display* display = static_cast<Display*>(info.dpy);
  const Window id = XWindowOf(*top);
  if (id == 0) return !top->IsShown();
  XWindowAttributes a;
  if (XGetWindowAttributes(display, id, &a) == 0) return false;
  const bool viewable = a.map_state == IsViewable;
  if (!top->IsShown()) return !viewable;
  if (!viewable) return false;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display, id, a.root, 0, 0, &x, &y, &child)) return false;
  long e[4];
  FrameExtents(display, id, e);
  const wxRect outer(x - static_cast<int>(e[0]), y - static_cast<int>(e[2]), a.width + static_cast<int>(e[0] + e[1]),
                     a.height + static_cast<int>(e[2] + e[3]));
  return outer == top->GetScreenRect() && LaidOut(*top) == wxSize(a.width, a.height);
}

}  // namespace kvs::ui::wintest
