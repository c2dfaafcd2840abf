// A worker thread started with a stack of a given size.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace kvs::platform {

class Thread {
 public:
  Thread() = default;
  // Joins a thread still running.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs the body on a new thread with a stack of stack_size bytes (0: the
  // system's default). False when the thread cannot be created or one was
  // started already.
  bool Start(std::function<void()> body, std::size_t stack_size);
  // Waits for the body to return; nothing when no thread runs.
  void Join();
  bool Joinable() const { return started_; }

 private:
  static void* Run(void* self);

  pthread_t handle_{};
  bool started_ = false;
  std::function<void()> body_;
};

// The size of the calling thread's stack in bytes, 0 when unknown.
std::size_t CurrentThreadStackSize();

}  // namespace kvs::platform
