#pragma once
#include <array>
#include <cstdint>

#include "driver/EnvelopeSetting.h"
#include "driver/ModEnvelopeState.h"

// The 128 modulation envelopes of an OPM channel. The tick steps only the envelopes that can still move:
// one whose step left its state as it was (holding at the end of its sustain or of its release) keeps
// that state at every later step, so it rests until a restart, a release or an edit of its stages
// wakes it. Audio thread only.
class ModEnvelopeSet {
 public:
  static constexpr int32_t kEnvelopes = 128;

  const ModEnvelopeState& operator[](int32_t k) const { return e_[k]; }

  // Note-on: every envelope takes its setting and starts again from stage 0.
  void restart(const EnvelopeSetting (&settings)[kEnvelopes]);
  // Note-off: every envelope enters its release stage.
  void release();
  // Edits of envelope k's running state by the envelope controllers.
  void setLoopTarget(int32_t k, int32_t loops);
  void setLevel(int32_t k, int32_t stage, int32_t level);
  void setTime(int32_t k, int32_t stage, int32_t ticks);

  // One tick of every envelope: those at rest are skipped, as their step would change nothing.
  void step();
  // Whether envelope k is still stepped.
  bool moving(int32_t k) const { return (moving_[k >> kWordShift] >> (k & kBitMask) & 1) != 0; }

 private:
  static constexpr int32_t kWordShift = 6;
  static constexpr int32_t kBitMask = 63;
  static constexpr int32_t kWords = kEnvelopes >> kWordShift;

  void wake(int32_t k) { moving_[k >> kWordShift] |= uint64_t{1} << (k & kBitMask); }

  std::array<ModEnvelopeState, kEnvelopes> e_;
  std::array<uint64_t, kWords> moving_ = {~uint64_t{0}, ~uint64_t{0}};
};
