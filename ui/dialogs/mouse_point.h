// Mouse events of a dialog that hands presses and moves to a picture inside
// it: the event's point in the picture's client coordinates, whichever
// window (the picture, the dialog, another child) received it.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

namespace kvs::ui {

inline wxPoint PointIn(const wxWindow& target, const wxMouseEvent& event, const wxWindow& receiver) {
  const auto* source = dynamic_cast<const wxWindow*>(event.GetEventObject());
  if (source == &target) return event.GetPosition();
  if (source == nullptr) source = &receiver;
  return target.ScreenToClient(source->ClientToScreen(event.GetPosition()));
}

}  // namespace kvs::ui
