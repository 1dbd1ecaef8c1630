/*
 * Checks ChannelList, an ordered list of channel numbers: removals keep the remaining order, and
 * appends past its capacity of eight are dropped.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/ChannelList.h"

namespace {

std::vector<int32_t> items(const ChannelList& l) {
  return std::vector<int32_t>(l.begin(), l.end());
}

TEST(ChannelList, KeepsOrderThroughRemovals) {
  ChannelList l;
  for (int32_t ch : {3, 1, 4, 0, 5}) l.pushBack(ch);
  EXPECT_EQ(l.popFront(), 3);
  l.removeAt(1);  // the 4
  EXPECT_EQ(items(l), (std::vector<int32_t>{1, 0, 5}));
  l.removeAll(0);
  l.removeAll(7);  // absent: nothing changes
  EXPECT_EQ(items(l), (std::vector<int32_t>{1, 5}));
  EXPECT_TRUE(l.contains(5));
  EXPECT_FALSE(l.contains(0));
}

TEST(ChannelList, IgnoresAppendsBeyondEightChannels) {
  ChannelList l;
  // Nine appends; the ninth, channel 8, is dropped.
  for (int32_t ch = 0; ch < 9; ++ch) l.pushBack(ch);
  EXPECT_EQ(l.size(), ChannelList::kCapacity);
  EXPECT_EQ(items(l), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
