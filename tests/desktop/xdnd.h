// Files dropped on a window as a file manager drops them: the drag source's
// side of the XDND protocol (version 5) over Xlib, offering the files as
// text/uri-list (and text/plain).
#pragma once

#include <string>
#include <vector>

#include "desktop.h"

namespace kvs::desktop {

// The file:// URI of an absolute path: bytes other than unreserved ASCII
// and '/' percent-encoded.
std::string FileUri(const std::string& path);

// Drops the files at the root point (root_x, root_y), which must lie over
// target_toplevel (a client window) or a window inside it, through the
// connection `display` (a Display*): a small window of the source's own
// owns XdndSelection, the XdndAware window under the point (or its
// XdndProxy) gets XdndEnter and XdndPosition with XdndActionCopy, and once
// it accepts, XdndDrop; the selection is answered with the URIs, CR LF
// after each. True when the target reports the drop finished and accepted.
// Every wait gives up after kGuardMs; false then, or on a refusal, with the
// reason in *why.
bool DropFiles(_XDisplay* display, WindowId target_toplevel, int root_x, int root_y,
               const std::vector<std::string>& paths, std::string* why);

// The same from a client of its own on the named display, as a file manager
// is: its events (the target's answers, the selection requests) are kept
// apart from the harness's connection.
bool DropFiles(const std::string& display_name, WindowId target_toplevel, int root_x, int root_y,
               const std::vector<std::string>& paths, std::string* why);

}  // namespace kvs::desktop
