/*
 * Builds a rich message dialog inside a callback handed to the message-box service, and returns
 * whatever answer the service gives. Texts go from CP932 through UTF-8 to wxString.
 */
#include "app/frame/show_again_box.h"

#include <wx/richmsgdlg.h>
#include <wx/utils.h>

#include "platform/charset.h"

namespace {
constexpr char kTitle[] = "翠嶺将棋４Quor③ミナモ";
constexpr char kCheckText[] = "このダイアログを次回も表示する";

wxString W(const char* cp932) { return wxString::FromUTF8(kvs::platform::Cp932ToUtf8(cp932)); }
}  // namespace

int ShowWithShowAgainCheck(kvs::platform::MessageBoxService& boxes, wxWindow* parent, const std::string& text,
                           int show_again, const char* caption) {
  return boxes.ShowDialog(text, [&] {
    // Built inside the callback, so no dialog exists unless the service runs it.
    wxRichMessageDialog dialog(parent, W(text.c_str()), W(caption != nullptr ? caption : kTitle),
                               wxOK | wxICON_INFORMATION | wxCENTRE);
    dialog.ShowCheckBox(W(kCheckText), show_again != 0);
    wxBell();
    dialog.ShowModal();
    return dialog.IsCheckBoxChecked() ? 1 : 0;
  });
}
