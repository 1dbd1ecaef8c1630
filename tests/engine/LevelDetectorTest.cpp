/*
 * Checks LevelDetector's gain curves with instant smoothing, its attack and release time
 * constants, the flush of tiny envelopes to zero and the recomputation of coefficients when the
 * rate is set.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/LevelDetector.h"

namespace {

LevelDetector detector(bool softKnee, float amount, float threshold) {
  LevelDetector d;
  d.setRate(44100.0f);
  // Zero times make both coefficients instant, so each process call sees the raw input level.
  d.setAttackTime(0.0f);  // instant: the envelope equals the input at once
  d.setReleaseTime(0.0f);
  d.setAmount(amount);
  d.threshold = threshold;
  d.softKnee = softKnee;
  return d;
}

TEST(LevelDetector, HardKneeHoldsUnityToTheThresholdThenTendsToOneMinusAmount) {
  struct Case {
    float input, gain;
  };
  // Above the threshold the gain is amount x threshold / envelope + 1 - amount: 2,000 gives 0.45 +
  // 0.1 = 0.55, and a negative input uses its magnitude.
  const Case cases[] = {{0.0f, 1.0f},      {500.0f, 1.0f},     {1000.0f, 1.0f},     {2000.0f, 0.55f},
                        {10000.0f, 0.19f}, {-10000.0f, 0.19f}, {1.0e7f, 0.1000900f}};
  for (const Case& c : cases) {
    LevelDetector d = detector(false, 0.9f, 1000.0f);
    EXPECT_NEAR(d.process(c.input), c.gain, 1e-5f) << c.input;
  }
}

TEST(LevelDetector, SoftKneeCurve) {
  // g = (1 - 1 / ((0.715 h + 1) h + 1)) x amount x threshold / envelope + 1 - amount, h = envelope /
  // threshold.
  struct Case {
    float input, gain;
  };
  // At h = 1 the bracket is 1 - 1 / 2.715, about 0.6317.
  const Case cases[] = {{0.0f, 1.0f}, {1000.0f, 0.6315f * 0.5f + 0.5f}, {4000.0f, 0.1174f + 0.5f}};
  for (const Case& c : cases) {
    LevelDetector d = detector(true, 0.5f, 1000.0f);
    EXPECT_NEAR(d.process(c.input), c.gain, 2e-4f) << c.input;
  }
}

TEST(LevelDetector, SmoothingFollowsTheTimeConstants) {
  LevelDetector d;
  d.setRate(44100.0f);
  d.setAttackTime(0.01f);
  d.setReleaseTime(0.1f);
  // The coefficient is exp(-1 / (rate x time)): 44,100 x 0.01 = 441 samples.
  EXPECT_FLOAT_EQ(d.attackCoef, std::exp(-1.0f / 441.0f));
  EXPECT_FLOAT_EQ(d.oneMinusAttackCoef, 1.0f - d.attackCoef);
  // Rising: after one time constant about 63 % of a step.
  for (int32_t i = 0; i < 441; ++i) d.process(1000.0f);
  EXPECT_NEAR(d.envelope, 632.0f, 2.0f);
  // Falling: the slower release.
  for (int32_t i = 0; i < 4410; ++i) d.process(0.0f);
  // 4,410 samples is one release time constant, leaving about e^-1 of the level.
  EXPECT_NEAR(d.envelope, 632.0f * 0.368f, 3.0f);
}

TEST(LevelDetector, TinyEnvelopesBecomeExactlyZero) {
  LevelDetector d;
  d.setRate(44100.0f);
  d.setAttackTime(0.0f);
  d.setReleaseTime(0.5f);
  d.process(1.0f);
  int32_t frames = 0;
  // The loop checks every value on the way down is normal, never subnormal, until it reaches zero.
  while (d.envelope != 0.0f && frames < 10000000) {
    ASSERT_TRUE(std::isnormal(d.envelope)) << frames;
    d.process(0.0f);
    ++frames;
  }
  EXPECT_EQ(d.envelope, 0.0f);
  // The flushed value must be +0, not -0.
  EXPECT_FALSE(std::signbit(d.envelope));
}

TEST(LevelDetector, NewRateRecomputesBothCoefficients) {
  LevelDetector d;
  EXPECT_EQ(d.attackCoef, 0.0f);  // nothing computed before the first rate
  // The times are set directly, so only setRate can compute the coefficients.
  d.attackTime = 0.02f;
  d.releaseTime = 0.2f;
  d.setRate(48000.0f);
  EXPECT_FLOAT_EQ(d.attackCoef, std::exp(-1.0f / 960.0f));
  EXPECT_FLOAT_EQ(d.releaseCoef, std::exp(-1.0f / 9600.0f));
}

}  // namespace
