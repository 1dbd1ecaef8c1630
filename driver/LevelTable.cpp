#include "driver/LevelTable.h"

#include <cmath>

namespace {
constexpr int32_t kLevelMax = 127;
constexpr float kGainFull = 16129.0f;  // 127 x 127
// Total-level steps are 0.75 dB, so -8 x log2(x^2) is the attenuation of amplitude factor x.
float attenuation(float x) {
  static const float log2Factor = 1.0f / std::log10(2.0f);
  return std::log10(x * x) * -8.0f * log2Factor;
}
}  // namespace

float LevelTable::velocityTerm(int32_t sense, int32_t velocity) {
  float f = 127.0f;
  if (sense != 0) {
    const float exponent = 1.0f / std::exp(static_cast<float>(kLevelMax - sense) / 56.0f);
    f = 127.0f * std::pow(static_cast<float>(velocity) / 127.0f, exponent);
  }
  return f != 0.0f ? attenuation(f / 127.0f) : 0.0f;
}

float LevelTable::gainTerm(int32_t volume, int32_t expression) {
  if (volume == 0 || expression == 0) return 127.0f;
  return attenuation(static_cast<float>(volume * expression) / kGainFull);
}

const LevelTable& LevelTable::instance() {
  static const LevelTable table;
  return table;
}

LevelTable::LevelTable() {
  for (int32_t s = 0; s < kValues; ++s) {
    for (int32_t v = 0; v < kValues; ++v) velocity_[s * kValues + v] = velocityTerm(s, v);
  }
  gain_[0] = gainTerm(0, 0);
  // Every product of two values 1..127 has its term; the products no pair gives stay unused.
  for (int32_t p = 1; p < kGainProducts; ++p) gain_[p] = attenuation(static_cast<float>(p) / kGainFull);
}
