// Message boxes shown by the toolkit: a modal dialog with the icon and the
// buttons of the style, which Close can end from outside.
#pragma once

#include <wx/dialog.h>
#include <wx/event.h>

#include <string>

#include "platform/message_box.h"

namespace kvs::platform {

// The outer width a box needs for its title bar to show `title` whole: the
// text in a bold caption font with room for the window manager's icon and
// buttons beside it.
int TitleBarWidth(const wxWindow& window, const wxString& title);

// Keeps a box where it was placed before it is shown: some window managers
// put a new box by their own rule (a free corner) rather than where it asked
// to go, and once shown it goes back there. Moves after that are the user's.
void KeepPlaceWhenShown(wxDialog& box);

class WxMessageBoxService : public MessageBoxService {
 public:
  // Created on the UI thread once the application object exists; the
  // caption is CP932, like every text of the program.
  explicit WxMessageBoxService(const std::string& caption);
  ~WxMessageBoxService() override;
  WxMessageBoxService(const WxMessageBoxService&) = delete;
  WxMessageBoxService& operator=(const WxMessageBoxService&) = delete;

  int Show(const std::string& text, unsigned style) override;
  void Post(const std::string& text, unsigned style) override;
  bool Close(int answer) override;

  // The box being shown, none when no box is up (for tests and pictures).
  wxDialog* Current() const { return current_; }

 private:
  std::string caption_;
  wxEvtHandler posted_;  // receives the boxes posted from other threads
  wxDialog* current_ = nullptr;
  int close_answer_ = 0;
};

}  // namespace kvs::platform
