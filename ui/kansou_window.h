// The review pane: a floating window that shows the post-game review in a
// bold dark-red font, wrapped so that brackets stay with their neighbours
// and wrapped again whenever the window changes size.
#pragma once

#include <memory>
#include <string>

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/textctrl.h>

#include "ui/pane_text.h"

namespace kvs::ui {

class CKansouWindow : public wxDialog {
 public:
  static constexpr int IDC_KANSOU = 1075;

  // Hidden and empty; Escape and the close box hide it again.
  explicit CKansouWindow(wxWindow* parent);
  ~CKansouWindow() override;

  // Keeps the CP932 text and shows it wrapped; each "\n" breaks a line
  // ("\r" is an ordinary character).
  void SetKansouText(const char* text);
  // A bold font of that size for the text, which is wrapped again for it.
  void SetFontPoint(int points);

  std::string text;              // as last given, unwrapped
  std::string wrapped;           // as shown, CP932 with "\r\n" breaks
  std::unique_ptr<wxFont> font;  // null until SetFontPoint
  wxTextCtrl* edit = nullptr;

 private:
  void OnSize(wxSizeEvent& event);
  void Wrap();
};

}  // namespace kvs::ui
