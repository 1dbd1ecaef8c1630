/*
 * Checks OutputFilter's DC gain, its null at the Nyquist frequency, its impulse response and
 * clearing, and that block processing matches sample-by-sample processing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/OutputFilter.h"

namespace {

TEST(OutputFilter, ConstantInputSettlesAtExactlyItself) {
  // The range includes large values and both signs.
  for (int32_t m : {0, 8, -8, 1000, -4096, 516128, -516128, 4128992}) {
    OutputFilter f;
    int32_t y = 0;
    for (int32_t i = 0; i < 200; ++i) y = f.process(m);
    EXPECT_EQ(y, m) << m;
  }
}

TEST(OutputFilter, RemovesTheNyquistFrequency) {
  OutputFilter f;
  int32_t y = 0;
  // An alternating input makes the 18, 36, 18 input taps cancel exactly.
  for (int32_t i = 0; i < 400; ++i) y = f.process(i % 2 ? 80000 : -80000);
  EXPECT_LE(std::abs(y), 1);
}

TEST(OutputFilter, ImpulseResponseStartsWithTheInputGainAndDiesOut) {
  OutputFilter f;
  // The first output is the input gain alone: 18 x 64 >> 6 = 18.
  EXPECT_EQ(f.process(64), (18 * 64) >> 6);
  EXPECT_FALSE(f.quiet());
  for (int32_t i = 0; i < 200; ++i) f.process(0);
  EXPECT_EQ(f.process(0), 0);
  f.clear();
  EXPECT_TRUE(f.quiet());
}

TEST(OutputFilter, BlocksOfAnyLengthEqualSampleBySample) {
  OutputFilter single;
  OutputFilter blocks;
  std::vector<int32_t> x(1000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int32_t>((i * 7919) % 200001) - 100000;
  size_t done = 0;
  // The lengths, including an empty block, add up to the 1,000 samples.
  for (int32_t length : {1, 64, 3, 0, 500, 17, 415}) {
    std::vector<int32_t> block(x.begin() + static_cast<std::ptrdiff_t>(done),
                               x.begin() + static_cast<std::ptrdiff_t>(done + static_cast<size_t>(length)));
    blocks.process(block.data(), length);
    for (int32_t i = 0; i < length; ++i) ASSERT_EQ(block[static_cast<size_t>(i)], single.process(x[done++]));
  }
  EXPECT_EQ(done, x.size());
}

}  // namespace
