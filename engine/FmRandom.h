#pragma once
#include <cstdint>

// The engine's random-number generator: a 32-bit linear congruential sequence shared, in call order,
// by the noise LFOs, the noise operators and the driver's software LFOs of one engine.
class FmRandom {
 public:
  static constexpr uint32_t kMultiplier = 1566083941u;
  static constexpr uint32_t kSeed = 1;

  // Advances the state and answers it.
  uint32_t next() {
    state = state * kMultiplier + 1u;
    return state;
  }

  uint32_t state = kSeed;
};
