/*
 * Checks that the precomputed level table and its static term functions match a float-by-float
 * recomputation of the velocity and gain terms bit for bit, for every input pair below kValues. It
 * then spot-checks the ends of each range.
 */
#include "driver/LevelTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The terms as the level had them written inline, float by float.
float velocityReference(int32_t sense, int32_t velocity) {
  const float log2Factor = 1.0f / std::log10(2.0f);
  float f = 127.0f;
  if (sense != 0) {
    // Sense 127 gives exponent 1/exp(0) = 1, so f equals velocity; sense 71 gives 1/e, which
    // flattens the curve.
    const float exponent = 1.0f / std::exp(static_cast<float>(127 - sense) / 56.0f);
    f = 127.0f * std::pow(static_cast<float>(velocity) / 127.0f, exponent);
  }
  float g = 0.0f;
  // Velocity 0 makes f zero, and skipping log10(0) keeps the term 0 instead of infinite.
  if (f != 0.0f) {
    const float x = f / 127.0f;
    // -8 x log2(x squared) is -16 x log2(x); velocity 64 gives x about 0.504 and about 15.8.
    g = std::log10(x * x) * -8.0f * log2Factor;
  }
  return g;
}

float gainReference(int32_t volume, int32_t expression) {
  const float log2Factor = 1.0f / std::log10(2.0f);
  if (volume == 0 || expression == 0) return 127.0f;
  // 16129 is 127 x 127, so full volume and expression give x = 1 and a term of 0.
  const float x = static_cast<float>(volume * expression) / 16129.0f;
  return std::log10(x * x) * -8.0f * log2Factor;
}

// memcmp tells apart values that == treats as equal, such as +0 and -0.
bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(LevelTable, EveryEntryIsTheFloatExpressionBitForBit) {
  const LevelTable& table = LevelTable::instance();
  int32_t mismatches = 0;
  for (int32_t a = 0; a < LevelTable::kValues; ++a) {
    for (int32_t b = 0; b < LevelTable::kValues; ++b) {
      const float v = velocityReference(a, b);
      const float g = gainReference(a, b);
      if (!sameBits(table.velocity(a, b), v) || !sameBits(LevelTable::velocityTerm(a, b), v)) {
        ADD_FAILURE() << "velocity term, sense " << a << " velocity " << b;
        ++mismatches;
      }
      if (!sameBits(table.gain(a, b), g) || !sameBits(LevelTable::gainTerm(a, b), g)) {
        ADD_FAILURE() << "gain term, volume " << a << " expression " << b;
        ++mismatches;
      }
      // Stops after more than ten mismatches to cap the output; ADD_FAILURE has already failed the
      // test.
      if (mismatches > 10) return;
    }
  }
}

TEST(LevelTable, TermsAtTheirEnds) {
  const LevelTable& table = LevelTable::instance();
  EXPECT_EQ(table.velocity(0, 1), 0.0f);      // no sense: velocity is ignored
  EXPECT_EQ(table.velocity(127, 127), 0.0f);  // full velocity attenuates nothing
  EXPECT_EQ(table.velocity(127, 0), 0.0f);    // velocity 0 leaves the term out, not infinite
  EXPECT_NEAR(table.velocity(127, 64), 15.8f, 0.05f);
  EXPECT_EQ(table.gain(127, 127), 0.0f);
  EXPECT_EQ(table.gain(0, 127), 127.0f);
  EXPECT_EQ(table.gain(127, 0), 127.0f);
  EXPECT_NEAR(table.gain(64, 127), 15.8f, 0.05f);
}

}  // namespace
