/*
 * Runs a function on a pthread with a chosen stack size. Start keeps the function in the object
 * and passes the object to Run, so it must stay alive until Join, which the destructor also calls.
 * started_ stays true after the body returns, until Join clears it.
 */
#include "platform/thread.h"

#include <utility>

namespace kvs::platform {

Thread::~Thread() { Join(); }

void* Thread::Run(void* self) {
  static_cast<Thread*>(self)->body_();
  return nullptr;
}

bool Thread::Start(std::function<void()> body, std::size_t stack_size) {
  if (started_ || !body) return false;
  // Stored before pthread_create, because the new thread may call it at once.
  body_ = std::move(body);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = stack_size == 0 || pthread_attr_setstacksize(&attr, stack_size) == 0;
  ok = ok && pthread_create(&handle_, &attr, &Thread::Run, this) == 0;
  pthread_attr_destroy(&attr);
  started_ = ok;
  if (!ok) body_ = nullptr;
  return ok;
}

void Thread::Join() {
  if (!started_) return;
  pthread_join(handle_, nullptr);
  started_ = false;
  body_ = nullptr;
}

std::size_t CurrentThreadStackSize() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  if (pthread_attr_getstacksize(&attr, &size) != 0) size = 0;
  pthread_attr_destroy(&attr);
  return size;
}

}  // namespace kvs::platform
