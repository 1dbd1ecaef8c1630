#pragma once
#include <cstdint>

// A side-chain level detector: follows the magnitude of its input with separate attack and release
// smoothing and answers the gain a compressor with the given threshold and amount would apply.
// Single precision throughout, as the driver reads it.
//
// Threads: the audio thread; the driver writes the parameters between blocks.
class LevelDetector {
 public:
  float rate = 44100.0f;  // hertz
  float envelope = 0.0f;
  float releaseCoef = 0.0f;
  float oneMinusReleaseCoef = 0.0f;
  float attackCoef = 0.0f;
  float oneMinusAttackCoef = 0.0f;
  float releaseTime = 0.0f;  // seconds
  float attackTime = 0.0f;   // seconds
  float oneMinusAmount = 0.0f;
  float amount = 0.0f;     // compression amount 0..1
  float threshold = 0.0f;  // input level above which the gain drops
  bool softKnee = false;

  // Sets the rate and recomputes both coefficient pairs from the stored times.
  void setRate(float hertz);
  void setAttackTime(float seconds);
  void setReleaseTime(float seconds);
  void setAmount(float a);

  // Feeds one input value and answers the gain for it.
  float process(float input);
};
