#include "engine/FmTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPhaseOctaveBase = 1298.24;
constexpr double kPhaseOctaveTolerance = 1.8;

// 2^x for 0 <= x < 1 from the series of e^(x ln 2); evaluated by the compiler, so every build gets the
// same table.
constexpr double exp2Fraction(double x) {
  const double y = x * std::numbers::ln2;
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < 30; ++n) {
    term *= y / n;
    sum += term;
  }
  return sum;
}

constexpr int32_t roundHalfUp(double v) {
  return static_cast<int32_t>(v + 0.5);
}

constexpr std::array<int32_t, FmTables::kOctaveSteps> makePhaseOctave() {
  std::array<int32_t, FmTables::kOctaveSteps> table{};
  const auto& rowIndex = FmTables::kPhaseOctaveRowIndex;
  const auto& row = FmTables::kPhaseOctaveRow;
  auto ideal = [](int32_t k) {
    return kPhaseOctaveBase * exp2Fraction(static_cast<double>(k) / FmTables::kOctaveSteps);
  };
  for (int32_t k = 0; k < FmTables::kOctaveSteps; ++k) {
    const int32_t j = std::min(k / 64, 11);
    const int32_t a = rowIndex[j];
    const int32_t b = rowIndex[j + 1];
    const double da = row[j] - ideal(a);
    const double db = row[j + 1] - ideal(b);
    const double target = ideal(k);
    int32_t v = roundHalfUp(target + da + (db - da) * (k - a) / (b - a));
    if (v - target > kPhaseOctaveTolerance) --v;
    if (target - v > kPhaseOctaveTolerance) ++v;
    table[k] = v;
  }
  return table;
}

constexpr std::array<int32_t, FmTables::kDetuneEntries> makeDetune1() {
  // Rows by key-code group (KC + 1) >> 2; the values for DT1 & 3 = 0..3.
  constexpr int32_t rows[FmTables::kDetuneGroups][4] = {
      {0, 0, 1, 2},   {0, 0, 1, 2},   {0, 0, 1, 2},   {0, 0, 1, 2},   {0, 1, 2, 2},   {0, 1, 2, 3},
      {0, 1, 2, 3},   {0, 1, 2, 3},   {0, 1, 2, 4},   {0, 1, 3, 4},   {0, 1, 3, 4},   {0, 1, 3, 5},
      {0, 2, 4, 5},   {0, 2, 4, 6},   {0, 2, 4, 6},   {0, 2, 5, 7},   {0, 2, 5, 8},   {0, 3, 6, 8},
      {0, 3, 6, 9},   {0, 3, 7, 10},  {0, 4, 8, 11},  {0, 4, 8, 12},  {0, 4, 9, 13},  {0, 5, 10, 14},
      {0, 5, 11, 16}, {0, 6, 12, 17}, {0, 6, 13, 19}, {0, 7, 14, 20}, {0, 8, 16, 22}, {0, 8, 16, 22},
      {0, 8, 16, 22}, {0, 8, 16, 22}, {0, 0, 0, 0},  // group 32: only KC 0x7F
  };
  std::array<int32_t, FmTables::kDetuneEntries> table{};
  for (int32_t g = 0; g < FmTables::kDetuneGroups; ++g) {
    for (int32_t d = 0; d < 4; ++d) table[4 * g + d] = rows[g][d];
  }
  return table;
}

constexpr std::array<FmTables::EnvelopeRate, FmTables::kEnvelopeRates> makeEnvelopeRate() {
  constexpr int32_t fastSteps[] = {10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56};  // rates 49..59
  std::array<FmTables::EnvelopeRate, FmTables::kEnvelopeRates> table{};
  table[0] = {4095, 8};
  for (int32_t i = 1; i <= 48; ++i) table[i] = {(1 << (12 - (i + 3) / 4)) - 1, 5 + (i - 1) % 4};
  for (int32_t i = 49; i <= 59; ++i) table[i] = {0, fastSteps[i - 49]};
  for (int32_t i = 60; i < FmTables::kEnvelopeRates; ++i) table[i] = {0, 64};
  return table;
}

}  // namespace

const std::array<int32_t, FmTables::kOctaveSteps> FmTables::kPhaseOctave = makePhaseOctave();
const std::array<int32_t, FmTables::kDetuneEntries> FmTables::kDetune1 = makeDetune1();
const std::array<FmTables::EnvelopeRate, FmTables::kEnvelopeRates> FmTables::kEnvelopeRate =
    makeEnvelopeRate();

void FmTables::build(int32_t newOutputRate, int32_t newChipRate) {
  outputRate = std::max(newOutputRate, 1);
  chipRate = std::max(newChipRate, 1);

  const double pi = std::numbers::pi;
  for (int32_t i = 0; i < kSineLength; ++i) {
    // Truncation after + 0.5 rounds the positive half and leaves the negative half one short.
    sine[i] = static_cast<int16_t>(std::sin(i * 2.0 * pi / kSineLength) * 4096.0 + 0.5);
  }

  // 64 steps per halving of the amplitude: whole halvings by ldexp, the rest from exp2 of a fraction.
  constexpr int32_t kSilentBelow = 17;
  for (int32_t a = kLevelLowest; a <= kLevelHighest; ++a) {
    int32_t amplitude = 0;
    int32_t noise = 0;
    if (a >= kSilentBelow) {
      const int32_t below = kLevelHighest - a;
      const double fraction = std::exp2(-static_cast<double>(below % 64) / 64.0);
      amplitude = static_cast<int32_t>(std::floor(std::ldexp(fraction, -(below / 64)) * 1024.0));
      noise = a / 4;
    }
    expLevelTable[a - kLevelLowest] = amplitude;
    noiseLevelTable[a - kLevelLowest] = noise;
  }

  for (int32_t d = 0; d < kDecayLevels; ++d) decayLevel[d] = 2 * d;
  decayLevel[kDecayLevels - 1] = 62;  // D1L 15 is 93 dB, not 45

  constexpr int32_t groupToOperator[4] = {0, 2, 1, 3};  // M1, M2, C1, C2 -> M1, C1, M2, C2
  for (int32_t g = 0; g < 4; ++g) {
    for (int32_t ch = 0; ch < 8; ++ch) slotToOperator[8 * g + ch] = 4 * ch + groupToOperator[g];
  }

  for (int32_t o = 0; o < kOctaveBlocks; ++o) {
    for (int32_t k = 0; k < kOctaveSteps; ++k) {
      int32_t v = o < 3 ? kPhaseOctave[k] >> (3 - o) : kPhaseOctave[k] << (o - 3);
      v <<= 5;
      // Rates below about 17 kHz push the top blocks past 31 bits; the phase wraps modulo 2^32 anyway.
      phaseIncrement[kOctaveSteps * o + k] =
          static_cast<int32_t>(static_cast<uint32_t>(int64_t{v} * chipRate / outputRate));
    }
  }

  for (int32_t j = 0; j < kDetuneEntries; ++j) {
    detune1Scaled[j] = static_cast<int32_t>(int64_t{kDetune1[j]} * 32 * chipRate / outputRate);
  }

  // At most one noise sign change per frame even at absurdly low output rates: cap where the longest
  // noise period (2^30) lies.
  const int64_t step = int64_t{chipRate} * (int64_t{1} << 26) / (2 * int64_t{outputRate});
  noiseStep = static_cast<int32_t>(std::min<int64_t>(step, int64_t{1} << 30));

  for (int32_t p = 0; p < kPanPositions; ++p) {
    const double angle = std::max(p - 1, 0) * pi / 252.0;
    panLeft[p] = static_cast<int32_t>(kPanAmplitude * std::cos(angle));
    panRight[p] = static_cast<int32_t>(kPanAmplitude * std::sin(angle));
  }
}
