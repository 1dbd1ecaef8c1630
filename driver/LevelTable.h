#pragma once
#include <array>
#include <cstdint>

// The two transcendental terms of an operator's level in total-level steps, for every input the
// MIDI data can give (velocity, velocity sense, volume and expression 0..127), computed once by the
// very float expressions the driver would evaluate, so a lookup answers the same float.
class LevelTable {
 public:
  static constexpr int32_t kValues = 128;  // 0..127
  static constexpr int32_t kGainProducts = 127 * 127 + 1;

  // The attenuation of a note of `velocity` (0..127) under velocity sense `sense` (0: none, 127: full).
  static float velocityTerm(int32_t sense, int32_t velocity);
  // The attenuation of volume x expression (each 0..127; either 0 silences: 127 steps).
  static float gainTerm(int32_t volume, int32_t expression);

  // The table, built at the first call.
  static const LevelTable& instance();

  // velocityTerm and gainTerm by lookup; every argument 0..127.
  float velocity(int32_t sense, int32_t velocity) const { return velocity_[sense * kValues + velocity]; }
  float gain(int32_t volume, int32_t expression) const { return gain_[volume * expression]; }

 private:
  LevelTable();

  std::array<float, kValues * kValues> velocity_;
  std::array<float, kGainProducts> gain_;  // by volume x expression
};
