/*
 * Checks the queue's order, count and clearing on one thread, then the hand-over between two, with
 * payload bytes derived from the values to expose mismatched pairs.
 */
#include "app/locked_queue.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::unique_ptr<uint8_t[]> Payload(uint8_t tag) {
  auto p = std::make_unique<uint8_t[]>(1);
  p[0] = tag;
  return p;
}

TEST(LockedQueue, FirstInFirstOutAndClear) {
  LockedQueue q;
  EXPECT_EQ(q.Pop(), nullptr);
  for (int i = 0; i < 5; ++i) q.Push(i, Payload(static_cast<uint8_t>(10 + i)));
  EXPECT_EQ(q.Count(), 5);
  for (int i = 0; i < 3; ++i) {
    auto node = q.Pop();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value, i);
    EXPECT_EQ(node->payload[0], 10 + i);
  }
  // Values 3 and 4 are still queued, so this null-payload node makes the three that Clear reports.
  q.Push(9, nullptr);
  EXPECT_EQ(q.Clear(), 3);
  EXPECT_EQ(q.Count(), 0);
  EXPECT_EQ(q.Pop(), nullptr);
  EXPECT_EQ(q.Clear(), 0);
  q.Push(7, Payload(1));  // freed by the destructor
}

// One producer and one consumer: every value arrives once and in order.
TEST(LockedQueue, ProducerAndConsumerThreads) {
  LockedQueue q;
  constexpr int kCount = 20000;
  std::thread producer([&] {
    // The tag wraps at 256, so value 300 carries 44; the consumer compares through the same cast.
    for (int i = 0; i < kCount; ++i) q.Push(i, Payload(static_cast<uint8_t>(i)));
  });
  std::vector<int> seen;
  while (static_cast<int>(seen.size()) < kCount) {
    if (auto node = q.Pop()) {
      EXPECT_EQ(node->payload[0], static_cast<uint8_t>(node->value));
      seen.push_back(node->value);
    } else {
      std::this_thread::yield();
    }
  }
  // Join before the ASSERT below: a failure there returns at once, and destroying a joinable
  // thread terminates the program.
  producer.join();
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i);
}

}  // namespace
