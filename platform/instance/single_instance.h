// One running program per user. The first start takes a lock (released by
// the system when the process ends, however it ends) and, once its window is
// up, opens a local channel; a later start that finds the lock taken sends
// its request through the channel and exits. Lock and channel live in a
// folder only the user can open.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvs::platform {

// The user's folder for the lock and the channel: $XDG_RUNTIME_DIR/kvshogi
// when that variable is an absolute path, else kvshogi-<uid> in $TMPDIR (when
// set and not empty) or /tmp. Made with mode 0700; nullopt when it cannot be
// made, is not a directory of this user, or others may open it.
std::optional<std::string> InstanceFolder();

// What a second start asks of the first: come forward, and open the files
// named (absolute paths: the first does not share the second's folder).
struct InstanceRequest {
  std::vector<std::string> files;
  bool operator==(const InstanceRequest&) const = default;
};

class SingleInstance {
 public:
  enum class Start {
    kFirst,      // this process holds the lock
    kForwarded,  // another holds it and took the request
    kStarting,   // another holds it but has no channel open yet
    kFailed,     // no usable folder or lock file
  };

  // `folder` and `name` (the program's base name) place the lock file
  // <name>.lock and the channel <name>.sock.
  SingleInstance(std::string folder, std::string name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock; when another process holds it, hands `request` to it.
  Start Acquire(const InstanceRequest& request = {});
  // Acquire, tried again every `pause_ms` while the holder has no channel
  // yet (it is still starting), for up to `patience_ms` in all. `on_wait`,
  // when set, runs before each pause. kStarting when the holder never opened
  // its channel in that time.
  Start AcquireWaiting(const InstanceRequest& request, int patience_ms, int pause_ms = 100,
                       const std::function<void()>& on_wait = {});
  bool Held() const { return lock_fd_ >= 0; }

  // While holding the lock: opens the channel. Each request that arrives
  // calls `on_request` on the channel's own thread. False when the channel
  // cannot be opened.
  bool Listen(std::function<void(const InstanceRequest&)> on_request);
  // Closes the channel (a later start then counts as starting) and waits
  // for its thread; harmless when it is not open.
  void StopListening();
  // Closes the channel and gives the lock back.
  void Release();

 private:
  void Serve();

  std::string folder_;
  std::string name_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::function<void(const InstanceRequest&)> on_request_;
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

// The request as sent on the channel, and back (nullopt when garbled).
std::string EncodeInstanceRequest(const InstanceRequest& request);
std::optional<InstanceRequest> DecodeInstanceRequest(const std::string& text);

}  // namespace kvs::platform
