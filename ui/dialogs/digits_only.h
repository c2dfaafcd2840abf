// The key filter of the dialogs' number boxes.
#pragma once

#include <wx/textctrl.h>

namespace kvs::ui {

// Typed characters other than the digits are refused; control keys,
// shortcuts and pasted text pass.
inline void DigitsOnly(wxTextCtrl* edit) {
  edit->Bind(wxEVT_CHAR, [](wxKeyEvent& e) {
    const wxChar c = e.GetUnicodeKey();
    if (c == WXK_NONE || c < 32 || c == 127 || (c >= '0' && c <= '9') || e.ControlDown() || e.AltDown())
      e.Skip();
  });
}

}  // namespace kvs::ui
