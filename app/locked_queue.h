// A first-in first-out queue of owned byte buffers, shared between threads:
// a circular doubly linked list with a sentinel node, guarded by its own
// lock. The count may be read without the lock for quick tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct LockedQueueNode {
  int32_t value = 0;                 // the sound manager stores the image's length
  std::unique_ptr<uint8_t[]> payload;  // owned; freed with the node
  LockedQueueNode* prev = nullptr;
  LockedQueueNode* next = nullptr;
};

class LockedQueue {
 public:
  LockedQueue();
  ~LockedQueue();
  LockedQueue(const LockedQueue&) = delete;
  LockedQueue& operator=(const LockedQueue&) = delete;

  // Inserts at the head. Pop takes from the tail, so items leave in the
  // order they were pushed.
  void Push(int32_t value, std::unique_ptr<uint8_t[]> payload);
  // The oldest node, or null when the queue is empty at this moment.
  std::unique_ptr<LockedQueueNode> Pop();
  // Removes every node; answers how many there were.
  int Clear();
  int Count() const { return count_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mutex_;
  LockedQueueNode sentinel_;  // sentinel_.next is the head, sentinel_.prev the tail
  std::atomic<int> count_{0};
};
