// A message target whose messages arrive as events on a window (or any
// event handler) of the toolkit, in the UI thread's event loop.
#pragma once

#include <wx/event.h>

#include "platform/message_target.h"

namespace kvs::platform {

// The event a posted message arrives as; GetPayload<PostedMessage>() holds it.
wxDECLARE_EVENT(KVS_EVT_POSTED_MESSAGE, wxThreadEvent);

// The owner binds KVS_EVT_POSTED_MESSAGE on the handler and revokes the
// target before the handler is destroyed.
class WxMessageTarget : public MessageTarget {
 public:
  explicit WxMessageTarget(wxEvtHandler* handler) : handler_(handler) {}

  static PostedMessage MessageOf(const wxThreadEvent& event) {
    return event.GetPayload<PostedMessage>();
  }

 protected:
  bool Deliver(const PostedMessage& message) override;

 private:
  wxEvtHandler* handler_;
};

}  // namespace kvs::platform
