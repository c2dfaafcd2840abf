// The key filter of the dialogs' number boxes, and their range prompt.
#pragma once

#include <string>
#include <utility>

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

// The prompt for a number out of its range, with the two bounds in place
// of %1 and %2 (CP932).
inline std::string RangePrompt(int low, int high) {
  std::string text = "%1 から %2 までの整数を入力してください。";
  for (const auto& [mark, value] : {std::pair{"%1", low}, std::pair{"%2", high}}) {
    const auto at = text.find(mark);
    if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
  }
  return text;
}

}  // namespace kvs::ui
