/*
 * Passes owned buffers between threads through a ring of nodes closed by a sentinel. An empty ring
 * is the sentinel linked to itself, so Push and Pop relink neighbours without null checks, and
 * each changes links and count under the same lock.
 */
#include "app/locked_queue.h"

LockedQueue::LockedQueue() {
  sentinel_.next = &sentinel_;
  sentinel_.prev = &sentinel_;
}

LockedQueue::~LockedQueue() { Clear(); }

void LockedQueue::Push(int32_t value, std::unique_ptr<uint8_t[]> payload) {
  auto* node = new LockedQueueNode;
  node->value = value;
  node->payload = std::move(payload);
  std::lock_guard<std::mutex> lock(mutex_);
  node->prev = &sentinel_;
  node->next = sentinel_.next;
  sentinel_.next->prev = node;
  sentinel_.next = node;
  count_.fetch_add(1, std::memory_order_release);
}

std::unique_ptr<LockedQueueNode> LockedQueue::Pop() {
  std::lock_guard<std::mutex> lock(mutex_);
  LockedQueueNode* node = sentinel_.prev;
  if (node == &sentinel_) return nullptr;
  node->prev->next = &sentinel_;
  sentinel_.prev = node->prev;
  node->prev = node->next = nullptr;
  count_.fetch_sub(1, std::memory_order_release);
  return std::unique_ptr<LockedQueueNode>(node);
}

int LockedQueue::Clear() {
  LockedQueueNode* first;
  int removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    removed = count_.load(std::memory_order_relaxed);
    if (removed == 0) return 0;
    first = sentinel_.next;
    // Ends the detached chain with null at the old tail; otherwise the loop below would reach the
    // sentinel, a member that must not be deleted.
    sentinel_.prev->next = nullptr;
    sentinel_.next = sentinel_.prev = &sentinel_;
    count_.store(0, std::memory_order_release);
  }
  // The detached chain is freed outside the lock.
  while (first != nullptr) {
    LockedQueueNode* next = first->next;
    delete first;
    first = next;
  }
  return removed;
}
