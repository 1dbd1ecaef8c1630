#pragma once
#include <array>
#include <cstdint>

// The engine's lookup tables: constant chip data and the tables built from the two rates. One engine
// owns one FmTables; building it never touches another engine.
//
// Units: phase is an unsigned 32-bit accumulator of which bits 10..19 index the sine (2^20 per cycle);
// pitch is the key index note x 64 + fraction (1/64 semitone); level is attenuation in steps of
// 6.02/64 dB, with the operator's attenuation index a = 1,024 (loudest) down to -2,032.
class FmTables {
 public:
  struct EnvelopeRate {
    int32_t mask;  // a phase advances when (envelope counter & mask) == mask >> 1
    int32_t step;  // eighths of a level step per advance
  };

  static constexpr int32_t kSineLength = 1024;
  static constexpr int32_t kSineMask = kSineLength - 1;
  static constexpr int32_t kSineShift = 10;  // phase bits below the sine index
  static constexpr int32_t kLevelLowest = -3072;
  static constexpr int32_t kLevelHighest = 1024;
  static constexpr int32_t kLevelEntries = kLevelHighest - kLevelLowest + 1;
  static constexpr int32_t kOctaveSteps = 768;  // 12 semitones of 64 key-index steps
  static constexpr int32_t kOctaveBlocks = 11;
  static constexpr int32_t kPhaseEntries = kOctaveSteps * kOctaveBlocks;
  static constexpr int32_t kDetuneGroups = 33;
  static constexpr int32_t kDetuneEntries = kDetuneGroups * 4;
  static constexpr int32_t kEnvelopeRates = 96;
  static constexpr int32_t kPanPositions = 128;
  static constexpr int32_t kPanAmplitude = 511;
  static constexpr int32_t kSlots = 32;
  static constexpr int32_t kDecayLevels = 16;

  // The chip's phase increments over one octave starting at C#, in key-index steps, at chipRate with
  // octave block 3 and before the << 5 of the built table. Thirteen rows are the chip's measured values
  // (every 64 steps, the last at 767); the steps between follow 1,298.24 x 2^(k/768) with the row
  // deviations interpolated, pulled to within 1.8 of that curve. Computed at compile time.
  static const std::array<int32_t, kOctaveSteps> kPhaseOctave;
  static constexpr std::array<int32_t, 13> kPhaseOctaveRowIndex = {0,   64,  128, 192, 256, 320, 384,
                                                                   448, 512, 576, 640, 704, 767};
  static constexpr std::array<int32_t, 13> kPhaseOctaveRow = {1299, 1376, 1458, 1545, 1637, 1734, 1837,
                                                              1946, 2062, 2185, 2315, 2452, 2593};

  // DT1 magnitude in 1/32 of the built phase-increment unit, index 4 x ((KC + 1) >> 2) + (DT1 & 3).
  static const std::array<int32_t, kDetuneEntries> kDetune1;
  // Key-index offsets for DT2 0..3 (0, 6, 7.81 and 9.5 semitones).
  static constexpr std::array<int32_t, 4> kDetune2Offset = {0, 384, 500, 608};
  // Envelope step pattern per rate index 0..95.
  static const std::array<EnvelopeRate, kEnvelopeRates> kEnvelopeRate;

  // Fills every built table for the given rates (hertz; values below 1 count as 1).
  void build(int32_t outputRate, int32_t chipRate);

  // Built tables. Rate-independent ones are built here too, so an engine needs nothing but itself.
  // +-4,096 (negative half peaks at -4,095); 16-bit so that four lookups fill one vector's 16 x 16-bit
  // products
  std::array<int16_t, kSineLength> sine{};
  // Amplitude by attenuation index, offset by -kLevelLowest: 2^((a - 1,024) / 64) x 1,024, 0 below 384.
  std::array<int32_t, kLevelEntries> expLevelTable{};
  // Noise amplitude, linear in the attenuation index: a / 4 for a > 16.
  std::array<int32_t, kLevelEntries> noiseLevelTable{};
  std::array<int32_t, kDecayLevels> decayLevel{};       // D1L in units of 16 level steps
  std::array<int32_t, kSlots> slotToOperator{};         // register slot -> operator 4 x ch + M1/C1/M2/C2
  std::array<int32_t, kPhaseEntries> phaseIncrement{};  // per key index, phase units per output frame
  std::array<int32_t, kDetuneEntries> detune1Scaled{};  // DT1 in phase units per output frame
  std::array<int32_t, kPanPositions> panLeft{};         // constant-power pan law, amplitude 511
  std::array<int32_t, kPanPositions> panRight{};
  int32_t outputRate = 0;  // the rates the tables were built for
  int32_t chipRate = 0;
  int32_t noiseStep = 0;  // noise countdown per output frame: chipRate x 2^26 / (2 x outputRate)

  int32_t expLevel(int32_t a) const { return expLevelTable[a - kLevelLowest]; }
  int32_t noiseLevel(int32_t a) const { return noiseLevelTable[a - kLevelLowest]; }
};
