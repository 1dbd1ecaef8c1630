/*
 * Checks that RegisterQueue holds at most kMaxPending writes, refuses the next append without
 * changing its count, and keeps first-in first-out order when the ring's indices wrap around.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/RegisterQueue.h"

namespace {

TEST(RegisterQueue, The65536thPendingAppendIsDropped) {
  auto q = std::make_unique<RegisterQueue>();
  // Each of the kMaxPending appends must succeed, and the count afterwards shows the limit is
  // 65535, one fewer than the 65536 in the test's name.
  for (int32_t i = 0; i < RegisterQueue::kMaxPending; ++i) ASSERT_TRUE(q->append(1, 2, i));
  EXPECT_EQ(q->count(), 65535);
  EXPECT_FALSE(q->append(3, 4, 5));
  EXPECT_EQ(q->count(), 65535);
  q->pop();
  EXPECT_TRUE(q->append(5, 6, 7));
}

TEST(RegisterQueue, KeepsOrderAcrossTheEndOfTheRing) {
  auto q = std::make_unique<RegisterQueue>();
  // Filling and draining 65000 entries moves the start close to the ring's end, so the 1000
  // appends after it cross the wrap point.
  for (int32_t i = 0; i < 65000; ++i) q->append(0, 0, 0);
  for (int32_t i = 0; i < 65000; ++i) q->pop();
  for (int32_t i = 0; i < 1000; ++i) q->append(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), i);
  for (int32_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(q->front().stamp, i);
    EXPECT_EQ(q->front().reg, static_cast<uint8_t>(i));
    q->pop();
  }
  EXPECT_TRUE(q->empty());
}

}  // namespace
