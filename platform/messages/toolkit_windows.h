// The toolkit's own windows that the program does not hold as its own: the
// file, print and page set-up dialogs run their loops inside GTK, and the
// menu bar's titles open only from the frame's keys.
#pragma once

class wxMenu;

namespace kvs::platform {

// Answers every open modal dialog of the toolkit's own (file chooser, print,
// page set-up) with Cancel, as its Cancel button would; the program's own
// boxes are left to their callers. The number of dialogs answered.
int CancelToolkitDialogs();

// Opens a menu of the menu bar as its title's access key does in the frame,
// with the keyboard in the menu. False when the menu has no title in a bar.
bool OpenMenuBarMenu(wxMenu& menu);

}  // namespace kvs::platform
