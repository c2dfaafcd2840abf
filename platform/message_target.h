// Where posted messages go: a window, or a test. Any thread may post; the
// owner revokes the target when it closes, and later posts are dropped.
#pragma once

#include <thread>  // durations; <chrono> itself does not build with the CP932 charset
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace kvs::platform {

struct PostedMessage {
  uint32_t id = 0;
  intptr_t wparam = 0;
  intptr_t lparam = 0;
  bool operator==(const PostedMessage&) const = default;
};

enum class PostResult {
  kDelivered,  // queued for the owner
  kDropped,    // the target was revoked: nothing happens, nobody is told
  kFailed,     // the owner's queue refused it; the caller may try again
};

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;

  // Any thread.
  PostResult Post(uint32_t id, intptr_t wparam, intptr_t lparam);
  // The owner's thread. Once it returns no delivery is under way and none
  // will follow. Revoking twice is harmless.
  void Revoke();
  bool Revoked() const;

 protected:
  // Hands the message to the owner's queue; called under the target's
  // lock, never after Revoke. False when the queue refused it.
  virtual bool Deliver(const PostedMessage& message) = 0;

 private:
  mutable std::mutex mutex_;
  bool revoked_ = false;
};

// A target that keeps what it is sent, for tests. It can be told to refuse
// a number of posts.
class RecordingMessageTarget : public MessageTarget {
 public:
  // Waits until at least count messages have arrived in all, or the
  // timeout passes; true when they have.
  bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const;
  // Every message received so far, in order.
  std::deque<PostedMessage> Messages() const;
  std::size_t Count() const;
  // The next posts, up to n of them, fail.
  void FailNext(int n);

 protected:
  bool Deliver(const PostedMessage& message) override;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::deque<PostedMessage> messages_;
  int failures_ = 0;
};

}  // namespace kvs::platform
