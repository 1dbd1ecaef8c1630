/*
 * Follows the input's magnitude with a one-pole smoother, using the attack coefficients while it
 * rises and the release ones while it falls, then turns that envelope into a gain with a hard or
 * soft knee. Each coefficient is stored with its complement, and setRate reruns both time setters
 * because every coefficient depends on rate and time together.
 */
#include "engine/LevelDetector.h"

#include <cmath>
#include <cstring>

namespace {
constexpr uint32_t kExponentBits = 0x7F800000u;
constexpr float kKneeCurve = 0.715f;

// e^(-1 / (rate x time)): a time of 0 gives 0, an instant response.
float smoothing(float rate, float time) {
  // Example: rate 44100 and time 0.01 give exp(-1/441), about 0.9977, so each sample moves the
  // envelope about 0.23% of the way toward the input.
  return std::exp(-1.0f / (rate * time));
}
}  // namespace

void LevelDetector::setRate(float hertz) {
  rate = hertz;
  setAttackTime(attackTime);
  setReleaseTime(releaseTime);
}

void LevelDetector::setAttackTime(float seconds) {
  attackTime = seconds;
  attackCoef = smoothing(rate, seconds);
  oneMinusAttackCoef = 1.0f - attackCoef;
}

void LevelDetector::setReleaseTime(float seconds) {
  releaseTime = seconds;
  releaseCoef = smoothing(rate, seconds);
  oneMinusReleaseCoef = 1.0f - releaseCoef;
}

void LevelDetector::setAmount(float a) {
  amount = a;
  oneMinusAmount = 1.0f - a;
}

float LevelDetector::process(float input) {
  const float x = std::fabs(input);
  if (envelope > x) {
    envelope = x * oneMinusReleaseCoef + envelope * releaseCoef;
  } else {
    envelope = envelope * attackCoef + x * oneMinusAttackCoef;
  }
  // Zero and subnormal envelopes become +0.0, so a silent detector never crawls through denormals.
  uint32_t bits;
  std::memcpy(&bits, &envelope, sizeof bits);
  if ((bits & kExponentBits) == 0) envelope = 0.0f;

  // Example: threshold 0.5, amount 1 and envelope 1 give 0.5 x 1 / 1 + 0 = 0.5, and amount 0.5
  // gives 0.25 + 0.5 = 0.75.
  if (!softKnee) return envelope > threshold ? threshold * amount / envelope + oneMinusAmount : 1.0f;
  // Keeps the divisions by envelope below away from zero.
  if (envelope == 0.0f) return 1.0f;
  const float h = envelope / threshold;
  // With h = envelope / threshold this equals amount x (0.715h + 1) / (0.715h² + h + 1) + 1 -
  // amount, so h = 1 and amount 1 give 1.715 / 2.715, about 0.63.
  return (1.0f - 1.0f / ((kKneeCurve * h + 1.0f) * h + 1.0f)) * amount * threshold / envelope +
         oneMinusAmount;
}
