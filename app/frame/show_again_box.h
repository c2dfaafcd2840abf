// A message with a "show this next time" check box, through the message-box
// service (a script answers it in tests).
#pragma once

#include <string>

#include "platform/message_box.h"

class wxWindow;

// Shows `text` (CP932) with the check box ticked as `show_again` says and
// answers the check box's state when the box is closed: 1 ticked, 0 cleared.
// Without a caption (CP932) the box carries the program's name.
int ShowWithShowAgainCheck(kvs::platform::MessageBoxService& boxes, wxWindow* parent, const std::string& text,
                           int show_again, const char* caption = nullptr);
