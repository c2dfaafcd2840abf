// Modal boxes that end whichever way they close. The toolkit can end only
// the innermost modal loop: a box closed from outside while another box is
// open above it would be hidden with its loop still running, and its caller
// would never return. Here such a box is hidden at once and its loop ends as
// soon as the boxes above it have closed.
#pragma once

class wxDialog;

namespace kvs::platform {

// Starts keeping the order of the open modal runs (the program's boxes, the
// toolkit's dialogs); call it once before the first box. Further calls do
// nothing.
void TrackModalRuns();
// Ends `dialog`'s modal run with `code`: at once when no other modal run is
// open above it, else when those have ended (the dialog is hidden now).
// Nothing when the dialog is not in a modal run.
void EndModalRun(wxDialog& dialog, int code);
// The innermost open modal run, or null.
wxDialog* InnermostModalRun();

}  // namespace kvs::platform
