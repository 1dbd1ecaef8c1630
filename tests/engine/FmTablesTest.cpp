/*
 * Checks FmTables against anchor values: the sine and level tables, the phase octave curve, the
 * rate-scaled phase, detune and noise steps, the fixed detune and envelope rows, the decay levels,
 * the slot map, the pan law, and clamping of degenerate rates.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/FmTables.h"

namespace {

// Builds a fresh table set for each test; the default rates are 44,100 and 111,875.
FmTables built(int32_t outputRate = 44100, int32_t chipRate = 111875) {
  FmTables t;
  t.build(outputRate, chipRate);
  return t;
}

TEST(FmTables, SineAnchors) {
  const FmTables t = built();
  // Full scale is 4,096, and the negative half is not an exact negation of the positive one (1
  // gives 25, 513 gives -24), so both halves are pinned.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},   {1, 25},    {128, 2896},  {256, 4096},
                                               {512, 0}, {513, -24}, {768, -4095}, {1023, -24}};
  for (auto [i, v] : cases) EXPECT_EQ(t.sine[i], v) << i;
}

TEST(FmTables, ExpLevelAndNoiseLevelAnchors) {
  const FmTables t = built();
  struct Case {
    int32_t a, exp, noise;
  };
  // expLevel halves every 64 units (1,024, 960, 896 give 1,024, 512, 256) and is 0 below 384.
  // noiseLevel is about a quarter of its input but 0 at 16 and below, and both give 0 for zero or
  // negative input.
  const Case cases[] = {{1024, 1024, 256}, {1023, 1012, 255}, {960, 512, 240}, {896, 256, 224},
                        {384, 1, 96},      {383, 0, 95},      {17, 0, 4},      {16, 0, 0},
                        {0, 0, 0},         {-2032, 0, 0},     {-3072, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.expLevel(c.a), c.exp) << c.a;
    EXPECT_EQ(t.noiseLevel(c.a), c.noise) << c.a;
  }
}

TEST(FmTables, PhaseOctaveKeepsTheChipRowsAndStaysNearTheCurve) {
  for (size_t r = 0; r < FmTables::kPhaseOctaveRow.size(); ++r) {
    // The rows taken from the chip must sit unchanged at their indices.
    EXPECT_EQ(FmTables::kPhaseOctave[FmTables::kPhaseOctaveRowIndex[r]], FmTables::kPhaseOctaveRow[r]);
  }
  for (int32_t k = 0; k < FmTables::kOctaveSteps; ++k) {
    // Every step lies within 1.8 of 1,298.24 x 2^(k/768) and rises strictly.
    EXPECT_NEAR(FmTables::kPhaseOctave[k], 1298.24 * std::exp2(k / 768.0), 1.8) << k;
    if (k > 0) {
      EXPECT_GT(FmTables::kPhaseOctave[k], FmTables::kPhaseOctave[k - 1]) << k;
    }
  }
}

TEST(FmTables, PhaseIncrementIsTheShiftedOctaveWhenBothRatesAgree) {
  const FmTables t = built(111875, 111875);
  for (int32_t o = 0; o < FmTables::kOctaveBlocks; ++o) {
    for (int32_t k = 0; k < FmTables::kOctaveSteps; ++k) {
      const int32_t p = FmTables::kPhaseOctave[k];
      // Block 3 holds the octave unshifted; each block above doubles it and each below halves it,
      // then all are scaled by 32.
      const int32_t shifted = (o < 3 ? p >> (3 - o) : p << (o - 3)) << 5;
      ASSERT_EQ(t.phaseIncrement[768 * o + k], shifted) << o << " " << k;
    }
  }
  // Index 768 x 5 + 512 = 4,352 is the key index of A4 (68 x 64).
  EXPECT_EQ(t.phaseIncrement[768 * 5 + 512], 263936);
}

TEST(FmTables, RateScaledTablesTruncate) {
  const FmTables t = built();
  struct Case {
    int32_t index, phase;
  };
  // 263,936 x 111,875 / 44,100 = 669,565.5; block 0 of C#: (1,299 >> 3) << 5 = 5,184 -> 13,151.
  const Case cases[] = {{768 * 5 + 512, 669565}, {0, 13151}, {768 * 10 + 767, 26943680}};
  for (const Case& c : cases) EXPECT_EQ(t.phaseIncrement[c.index], c.phase) << c.index;
  for (int32_t j = 0; j < FmTables::kDetuneEntries; ++j) {
    // Each detune entry is scaled by 32 x chip rate / output rate, truncated toward zero.
    EXPECT_EQ(t.detune1Scaled[j], static_cast<int32_t>(int64_t{FmTables::kDetune1[j]} * 32 * 111875 / 44100));
  }
  EXPECT_EQ(t.detune1Scaled[4 * 28 + 3], 1785);  // 22 x 32 x 2.5368
  // The noise step is chip rate x 2^26 / (2 x output rate).
  EXPECT_EQ(t.noiseStep, static_cast<int32_t>(int64_t{111875} * (1 << 26) / 88200));
}

TEST(FmTables, Detune1Rows) {
  struct Case {
    int32_t group, dt, value;
  };
  const Case cases[] = {{0, 3, 2},  {4, 3, 2},   {8, 3, 4},  {15, 2, 5}, {22, 3, 13},
                        {27, 1, 7}, {31, 3, 22}, {32, 1, 0}, {32, 3, 0}};
  for (const Case& c : cases) EXPECT_EQ(FmTables::kDetune1[4 * c.group + c.dt], c.value) << c.group;
  // The detune 0 column is zero in every group.
  for (int32_t g = 0; g < FmTables::kDetuneGroups; ++g) EXPECT_EQ(FmTables::kDetune1[4 * g], 0);
}

TEST(FmTables, EnvelopeRateRows) {
  struct Case {
    int32_t i, mask, step;
  };
  // The mask halves every four rows until it reaches 0 at row 45, and the step then climbs to 64
  // from row 60 on.
  const Case cases[] = {{0, 4095, 8}, {1, 2047, 5}, {4, 2047, 8}, {5, 1023, 5}, {40, 3, 8},
                        {41, 1, 5},   {44, 1, 8},   {45, 0, 5},   {48, 0, 8},   {49, 0, 10},
                        {55, 0, 28},  {59, 0, 56},  {60, 0, 64},  {95, 0, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(FmTables::kEnvelopeRate[c.i].mask, c.mask) << c.i;
    EXPECT_EQ(FmTables::kEnvelopeRate[c.i].step, c.step) << c.i;
  }
}

TEST(FmTables, DecayLevelSlotMapAndPan) {
  const FmTables t = built();
  EXPECT_EQ(t.decayLevel[0], 0);
  EXPECT_EQ(t.decayLevel[7], 14);
  EXPECT_EQ(t.decayLevel[14], 28);
  // Levels 0..14 map to twice their value, but 15 jumps to 62.
  EXPECT_EQ(t.decayLevel[15], 62);
  const std::pair<int32_t, int32_t> slots[] = {{0, 0}, {8, 2}, {16, 1}, {24, 3}, {5, 20}, {31, 31}, {13, 22}};
  for (auto [s, op] : slots) EXPECT_EQ(t.slotToOperator[s], op) << s;
  struct Pan {
    int32_t p, left, right;
  };
  // The centre gives 361 on each side, and pan 0 and 1 both give full left.
  const Pan pans[] = {{0, 511, 0}, {1, 511, 0}, {2, 510, 6}, {64, 361, 361}, {126, 6, 510}, {127, 0, 511}};
  for (const Pan& c : pans) {
    EXPECT_EQ(t.panLeft[c.p], c.left) << c.p;
    EXPECT_EQ(t.panRight[c.p], c.right) << c.p;
  }
}

TEST(FmTables, AbsurdRatesStayDefined) {
  const FmTables zero = built(0, 111875);
  // An output rate of 0 is clamped to 1, and the noise step then caps at 1 << 30.
  EXPECT_EQ(zero.outputRate, 1);
  EXPECT_EQ(zero.noiseStep, 1 << 30);
  const FmTables low = built(8000, 125000);
  EXPECT_GT(low.phaseIncrement[768 * 10], 0);
}

}  // namespace
