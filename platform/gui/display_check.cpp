/*
 * Settles the GTK back end through the GDK_BACKEND variable, then probes the X display with a
 * trial connection. ChooseX11Backend has to run first: while the variable is unset, DisplayProblem
 * returns nullopt without looking at DISPLAY.
 */
#include "platform/gui/display_check.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace kvs::platform::gui {

void ChooseX11Backend() {
  const char* backend = std::getenv("GDK_BACKEND");
  if (backend == nullptr || backend[0] == '\0') setenv("GDK_BACKEND", "x11", 1);
}

std::optional<std::string> DisplayProblem() {
  const char* backend = std::getenv("GDK_BACKEND");
  if (backend == nullptr || std::string_view(backend) != "x11") return std::nullopt;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return "cannot open the display (DISPLAY is not set)";
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return "cannot connect to display " + std::string(name);
  XCloseDisplay(display);
  return std::nullopt;
}

}  // namespace kvs::platform::gui
