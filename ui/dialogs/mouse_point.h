// Mouse events of a dialog that hands presses and moves to a picture inside
// it: the event's point in the picture's client coordinates, whichever
// window (the picture, the dialog, another child) received it.
#pragma once

#include <wx/event.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace kvs::ui {

// The screen point of a mouse event `receiver` heard. A group box or a label
// has no window of its own, and the toolkit does not place the points they
// hear reliably (off by a group box's caption): for those the pointer
// itself is where it is. A mouse event made up by the program (no time) is
// placed as it says.
inline wxPoint ScreenPointOf(const wxMouseEvent& event, const wxWindow& receiver) {
  const auto* source = dynamic_cast<const wxWindow*>(event.GetEventObject());
  if (source == nullptr) source = &receiver;
  const bool windowless =
      dynamic_cast<const wxStaticBox*>(source) != nullptr || dynamic_cast<const wxStaticText*>(source) != nullptr;
  if (windowless && event.GetTimestamp() != 0) return wxGetMousePosition();
  return source->ClientToScreen(event.GetPosition());
}

inline wxPoint PointIn(const wxWindow& target, const wxMouseEvent& event, const wxWindow& receiver) {
  if (event.GetEventObject() == &target) return event.GetPosition();
  return target.ScreenToClient(ScreenPointOf(event, receiver));
}

// A press on a picture captures the mouse until the release (or the end of
// the dialog); `captured` is the dialog's flag of it.
inline void TakeCapture(wxWindow& window, int& captured) {
  if (captured != 0) return;
  window.CaptureMouse();
  captured = 1;
}

// Lets go of the capture taken at a press; whether there was one.
inline bool LetGoCapture(wxWindow& window, int& captured) {
  if (captured == 0) return false;
  if (window.HasCapture()) window.ReleaseMouse();
  captured = 0;
  return true;
}

// GTK reports moves as hints: moves made while one is being handled are
// dropped, so the place where the pointer comes to rest may never be
// reported and a lit item would stay lit under a pointer gone elsewhere.
// After a move, the owner looks at the pointer once more when its queue is
// worked off (by then the next move has been asked for); one look pending
// at a time. A move made up by the program itself carries no time and has
// no pointer behind it: it is not followed.
class PointerFollower {
 public:
  template <class Follow>
  void After(wxEvtHandler& owner, const wxMouseEvent& move, Follow follow) {
    if (m_pending || move.GetTimestamp() == 0) return;
    m_pending = true;
    owner.CallAfter([this, follow] {
      m_pending = false;
      follow(wxGetMousePosition());
    });
  }

 private:
  bool m_pending = false;
};

}  // namespace kvs::ui
