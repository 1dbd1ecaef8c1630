#include <gtest/gtest.h>

#include "engine/OutputFilter.h"

namespace {

TEST(OutputFilter, ConstantInputSettlesAtExactlyItself) {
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
  for (int32_t i = 0; i < 400; ++i) y = f.process(i % 2 ? 80000 : -80000);
  EXPECT_LE(std::abs(y), 1);
}

TEST(OutputFilter, ImpulseResponseStartsWithTheInputGainAndDiesOut) {
  OutputFilter f;
  EXPECT_EQ(f.process(64), (18 * 64) >> 6);
  EXPECT_FALSE(f.quiet());
  for (int32_t i = 0; i < 200; ++i) f.process(0);
  EXPECT_EQ(f.process(0), 0);
  f.clear();
  EXPECT_TRUE(f.quiet());
}

}  // namespace
