// Before the toolkit starts: the back end GTK is to use and whether its
// display opens. wxWidgets does not fail gracefully without a display (GTK
// traps), so the programs check first and say why in one line.
#pragma once

#include <optional>
#include <string>

namespace kvs::platform::gui {

// Sets GDK_BACKEND=x11 unless the user chose a back end. The board view draws
// outside painting through client device contexts, which draw nothing on
// GTK's Wayland back end; under Wayland the program runs on XWayland. An
// empty value counts as unset: GTK opens no display with it.
void ChooseX11Backend();

// Why the toolkit cannot open its display, as one line without the program's
// name; nullopt when it can. Only the X11 back end is checked, by opening the
// display that DISPLAY names and closing it again; any other GDK_BACKEND is
// left to the toolkit.
std::optional<std::string> DisplayProblem();

}  // namespace kvs::platform::gui
