/*
 * Passes messages to a receiver that can be cut off, with a recording variant whose arrivals can
 * be awaited. Post holds the lock throughout Deliver, so once Revoke returns no delivery is
 * running and later posts are dropped.
 */
#include "platform/message_target.h"

namespace kvs::platform {

PostResult MessageTarget::Post(uint32_t id, intptr_t wparam, intptr_t lparam) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (revoked_) return PostResult::kDropped;
  // Deliver must not call Post, Revoke or Revoked on the same target, as the lock is already held.
  return Deliver({id, wparam, lparam}) ? PostResult::kDelivered : PostResult::kFailed;
}

void MessageTarget::Revoke() {
  std::lock_guard<std::mutex> lock(mutex_);
  revoked_ = true;
}

bool MessageTarget::Revoked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return revoked_;
}

bool RecordingMessageTarget::WaitForCount(std::size_t count,
                                          std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

std::deque<PostedMessage> RecordingMessageTarget::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::size_t RecordingMessageTarget::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

void RecordingMessageTarget::FailNext(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the remaining count instead of adding to it. After FailNext(2), two deliveries fail
  // unrecorded and the third is stored.
  failures_ = n;
}

bool RecordingMessageTarget::Deliver(const PostedMessage& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failures_ > 0) {
    --failures_;
    return false;
  }
  messages_.push_back(message);
  arrived_.notify_all();
  return true;
}

}  // namespace kvs::platform
