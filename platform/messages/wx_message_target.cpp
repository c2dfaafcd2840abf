#include "platform/messages/wx_message_target.h"

namespace kvs::platform {

wxDEFINE_EVENT(KVS_EVT_POSTED_MESSAGE, wxThreadEvent);

bool WxMessageTarget::Deliver(const PostedMessage& message) {
  if (handler_ == nullptr) return false;
  auto* event = new wxThreadEvent(KVS_EVT_POSTED_MESSAGE);
  event->SetPayload(message);
  wxQueueEvent(handler_, event);  // takes the event; safe from any thread
  return true;
}

}  // namespace kvs::platform
