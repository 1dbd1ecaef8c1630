/*
 * Drives one FmOperator through a small harness that builds the tables for an output rate against
 * the fixed chip rate of 111,875 and steps the envelope with a counter that starts at 1. Samples
 * are taken with zero phase and amplitude modulation. The cases check the phase increment, the key
 * index, the envelope's state changes, key on and key off, amplitude updates at zero crossings,
 * noise, feedback and a change of output rate.
 */
#include <gtest/gtest.h>

#include "engine/FmOperator.h"

namespace {

constexpr int32_t kKeyA4 = 0x4A;

// The tables are built in the constructor body before op.init reads them; each test builds its own
// harness, so no state carries over between cases.
struct Op {
  FmTables t;
  FmRandom random;
  FmOperator op;
  // Envelope clock value handed to stepEnvelope; it starts at 0 so the first tick passes 1.
  uint32_t counter = 0;
  explicit Op(int32_t outputRate = 44100) {
    t.build(outputRate, 111875);
    op.init(t);
  }
  // One tick of an envelope clock whose counter walks 1, 2, 3, ...
  void tick() { op.stepEnvelope(++counter); }
  void ticks(int32_t n) {
    for (int32_t i = 0; i < n; ++i) tick();
  }
  // Uses the harness's own tables and noise generator, so tests can watch random.state change.
  int32_t sample(int32_t input = 0) { return op.sample<true>(input, 0, 0, t, random); }
  // A loud, held tone: instant attack, no decay.
  void loud(int32_t kc = kKeyA4) {
    op.setKeyCode(kc, t);
    op.setKeyFraction(0);
    op.setTotalLevel(0);
    // Top two bits are KS 3, low five bits AR 31.
    op.setKeyScaleAttack(0xC0 | 31);
    op.setAmEnableDecay1(0);
    op.setDetune2Decay2(0);
    // D1L 0 in the high nibble (straight to the second decay), RR 15 in the low nibble.
    op.setDecayLevelRelease(0x0F, t);
    op.keyOn();
    // One tick completes the instant attack, leaving the level at 0.
    tick();
  }
};

TEST(FmOperator, PhaseIncrementFromKeyCodeFractionDetuneAndMultiple) {
  struct Case {
    // dtMul is the DT1/MUL byte: detune 1 in bits 4..6, the multiple in the low nibble.
    int32_t kc, kf, dtMul, dt2, phaseInc;
  };
  // A4 with MUL 1 is 10,461 per frame: 669,565 x 2 >> 7.
  const Case cases[] = {
      {kKeyA4, 0, 0x01, 0x00, 10461},  {kKeyA4, 0, 0x00, 0x00, 5230},  {kKeyA4, 0, 0x02, 0x00, 20923},
      {kKeyA4, 0, 0x0F, 0x00, 156929}, {0x5A, 0, 0x01, 0x00, 20923},   {kKeyA4, 1, 0x01, 0x00, 10472},
      {kKeyA4, 0, 0x11, 0x00, 10465},  {kKeyA4, 0, 0x51, 0x00, 10458}, {0x4E, 0, 0x01, 0x00, 12440},
  };
  for (const Case& c : cases) {
    Op o;
    o.op.setKeyCode(c.kc, o.t);
    o.op.setKeyFraction(c.kf);
    o.op.setDetuneMultiple(c.dtMul, o.t);
    o.op.setDetune2Decay2(c.dt2);
    o.op.keyOn();
    // The increment is read only after a sample, which is where it gets computed.
    o.sample();
    EXPECT_EQ(o.op.phaseIncrement(), c.phaseInc) << std::hex << c.kc << " " << c.kf << " " << c.dtMul;
  }
}

TEST(FmOperator, A4SoundsAt439Point96HertzAndAtThePitchOfOutputRateEqualToChipRate) {
  Op o;
  o.op.setKeyCode(kKeyA4, o.t);
  o.op.setKeyFraction(0);
  o.op.setDetuneMultiple(1, o.t);
  o.op.keyOn();
  o.sample();
  // Phase runs 2^20 per cycle because the sine index is bits 10..19: 10,461 x 44,100 / 1,048,576 =
  // 439.96 Hz.
  EXPECT_NEAR(o.op.phaseIncrement() * 44100.0 / (1 << 20), 439.96, 0.005);
  Op same(111875);
  same.op.setKeyCode(kKeyA4, same.t);
  same.op.setKeyFraction(0);
  same.op.setDetuneMultiple(1, same.t);
  same.op.keyOn();
  same.sample();
  // With equal rates the A4 table entry stays unscaled: 263,936 x 2 >> 7 = 4,124.
  EXPECT_EQ(same.op.phaseIncrement(), (263936 * 2) >> 7);
}

TEST(FmOperator, NegativeDetune1MirrorsPositive) {
  for (int32_t kc : {0x00, 0x13, 0x2E, kKeyA4, 0x66, 0x7C, 0x7E}) {
    // DT1 values 1..3 shift upward, and 5..7 (bit 2 set) shift downward by the same magnitude.
    for (int32_t d = 1; d <= 3; ++d) {
      Op up, down;
      up.op.setKeyCode(kc, up.t);
      up.op.setDetuneMultiple(d << 4 | 1, up.t);
      down.op.setKeyCode(kc, down.t);
      down.op.setDetuneMultiple((d + 4) << 4 | 1, down.t);
      EXPECT_GE(up.op.dt1Offset(), 0);
      EXPECT_EQ(down.op.dt1Offset(), -up.op.dt1Offset()) << kc << " " << d;
    }
  }
  Op top;
  top.op.setKeyCode(0x7F, top.t);
  top.op.setDetuneMultiple(0x31, top.t);
  EXPECT_EQ(top.op.dt1Offset(), 0);  // group 32 has no detune
}

TEST(FmOperator, KeyIndexCoversNoteFractionAndDetune2) {
  struct Case {
    int32_t kc, kf, dt2, keyIndex;
  };
  // The key index is note x 64 + fraction + detune 2 offset, with notes skipping every fourth key
  // code: 0x4A has n = 10, so note = 12 x 5 + 10 - 2 = 68. DT2 offsets are 0, 384, 500 and 608.
  const Case cases[] = {{0x00, 0, 0, 768},          {0x0E, 0, 0, 768 + 11 * 64},
                        {0x4A, 0, 0, 68 * 64},      {0x7E, 63, 3, 107 * 64 + 63 + 608},
                        {0x7F, 0, 0, 108 * 64},     {0x4A, 10, 1, 68 * 64 + 10 + 384},
                        {0x4A, 0, 2, 68 * 64 + 500}};
  for (const Case& c : cases) {
    Op o;
    o.op.setKeyCode(c.kc, o.t);
    o.op.setKeyFraction(c.kf);
    // DT2 sits in the top two bits of the DT2/D2R byte.
    o.op.setDetune2Decay2(c.dt2 << 6);
    EXPECT_EQ(o.op.keyIndex(), c.keyIndex) << c.kc;
  }
}

TEST(FmOperator, InstantAttackAtRateIndex62AndAbove) {
  Op o;
  o.op.setKeyCode(0x7E, o.t);
  o.op.setKeyScaleAttack(0xC0 | 31);  // 2 x 31 + (0x7F >> 2) = 93
  o.op.keyOn();
  EXPECT_EQ(o.op.state(), FmOperator::kAttack);
  EXPECT_EQ(o.op.level(), 1024);
  // At step 128 one tick adds (16 x -1025) >> 4 = -1025, which clamps the level to 0.
  o.tick();
  EXPECT_EQ(o.op.level(), 0);
  EXPECT_EQ(o.op.state(), FmOperator::kDecay2);  // D1L 0: straight into second decay
}

TEST(FmOperator, AttackApproachesZeroExponentially) {
  Op o;
  o.op.setKeyCode(0x00, o.t);
  o.op.setKeyScaleAttack(20);  // KS 0: rate index 40 + 0, mask 3, step 8
  // D1L 5 gives a nonzero threshold, so the attack ends in the first decay rather than skipping
  // it.
  o.op.setDecayLevelRelease(0x50, o.t);
  o.op.keyOn();
  int32_t previous = o.op.level();
  int32_t steps = 0;
  while (o.op.state() == FmOperator::kAttack) {
    o.tick();
    if (o.op.level() != previous) {
      EXPECT_EQ(o.counter & 3, 1u);  // advances when (t & 3) == 1
      EXPECT_EQ(o.op.level(), std::max(previous + ((-previous - 1) >> 4), 0));
      previous = o.op.level();
      ++steps;
    }
    // Guards against an attack that never finishes and would loop forever.
    ASSERT_LT(o.counter, 100000u);
  }
  // An exponential approach needs many small steps, unlike the instant attack.
  EXPECT_GT(steps, 50);
  EXPECT_EQ(o.op.level(), 0);
  EXPECT_EQ(o.op.state(), FmOperator::kDecay1);
}

// AR 0 uses a descriptor whose mask and value can never match the counter, so the level stays at
// 1,024.
TEST(FmOperator, ZeroAttackRateNeverAttacks) {
  Op o;
  o.op.setKeyScaleAttack(0);
  o.op.keyOn();
  o.ticks(10000);
  EXPECT_EQ(o.op.state(), FmOperator::kAttack);
  EXPECT_EQ(o.op.level(), 1024);
}

// KC 0, KS 3: key scaling 0; AR 31 is rate index 62, an instant attack.
void instantAttack(Op& o, int32_t d1r, int32_t d2r, int32_t d1l) {
  o.op.setKeyCode(0x00, o.t);
  o.op.setKeyScaleAttack(0xC0 | 31);
  o.op.setAmEnableDecay1(d1r);
  o.op.setDetune2Decay2(d2r);
  // D1L goes in the high nibble, RR 0 in the low one.
  o.op.setDecayLevelRelease(d1l << 4, o.t);
  o.op.keyOn();
  // This tick runs the instant attack to level 0.
  o.tick();
}

TEST(FmOperator, DecaysThroughTheD1LThresholdToTheBottom) {
  Op o;
  instantAttack(o, 31, 31, 3);  // D1L 3: threshold 6, i.e. levels 96..111
  ASSERT_EQ(o.op.state(), FmOperator::kDecay1);
  ASSERT_EQ(o.op.level(), 0);
  while (o.op.state() == FmOperator::kDecay1) o.tick();
  EXPECT_EQ(o.op.level() >> 4, 6);
  EXPECT_EQ(o.op.state(), FmOperator::kDecay2);
  while (o.op.state() == FmOperator::kDecay2) o.tick();
  EXPECT_EQ(o.op.state(), FmOperator::kBottom);
  EXPECT_EQ(o.op.level(), 1024);
  o.ticks(100);
  EXPECT_EQ(o.op.state(), FmOperator::kBottom);
}

TEST(FmOperator, ThresholdPassedInFirstDecayGoesToTheBottomWithoutSecondDecay) {
  Op o;
  instantAttack(o, 31, 31, 15);
  while (o.op.level() < 100) o.tick();
  o.op.setDecayLevelRelease(0x10, o.t);  // threshold 2 (levels 32..47), already passed
  // The threshold test is an equality on level >> 4, so a band already passed never matches and
  // the first decay runs on to the bottom.
  while (o.op.state() == FmOperator::kDecay1) {
    o.tick();
    ASSERT_LT(o.counter, 10000u);
  }
  EXPECT_EQ(o.op.state(), FmOperator::kBottom);
  EXPECT_EQ(o.op.level(), 1024);
}

TEST(FmOperator, ZeroFirstDecayLevelSkipsFirstDecay) {
  Op o;
  instantAttack(o, 31, 0, 0);
  EXPECT_EQ(o.op.state(), FmOperator::kDecay2);
  // A D2R of 0 uses the never-matching descriptor.
  o.ticks(1000);  // D2R 0 never decays
  EXPECT_EQ(o.op.level(), 0);
  // A key-on at level 0 from release goes straight to the decay too, without an attack.
  o.op.keyOff();
  o.op.keyOn();
  EXPECT_EQ(o.op.state(), FmOperator::kDecay2);
}

TEST(FmOperator, KeyOnDuringAttackOrDecayIsIgnored) {
  Op o;
  // AR 10 is slow enough that 2,000 ticks leave the attack unfinished.
  o.op.setKeyScaleAttack(10);
  o.op.keyOn();
  o.ticks(2000);
  for (int32_t i = 0; i < 300; ++i) o.sample();
  const int32_t level = o.op.level();
  const uint32_t phase = o.op.phase();
  ASSERT_NE(phase, 0u);
  // Key-on only acts from release or off, so level, phase and state stay as they were.
  o.op.keyOn();
  EXPECT_EQ(o.op.level(), level);
  EXPECT_EQ(o.op.phase(), phase);
  EXPECT_EQ(o.op.state(), FmOperator::kAttack);
}

TEST(FmOperator, KeyOnAfterKeyOffRestartsTheAttackFromTheReleaseLevelWithPhaseZero) {
  Op o;
  o.loud();
  // RR 5 with D1L 0, a release slow enough to stop partway.
  o.op.setDecayLevelRelease(0x05, o.t);
  for (int32_t i = 0; i < 300; ++i) o.sample();
  o.op.keyOff();
  EXPECT_EQ(o.op.state(), FmOperator::kRelease);
  while (o.op.level() < 300) o.tick();
  const int32_t level = o.op.level();
  ASSERT_GT(level, 0);
  ASSERT_LT(level, 1008);
  o.op.keyOn();
  EXPECT_EQ(o.op.state(), FmOperator::kAttack);
  EXPECT_EQ(o.op.level(), level);
  // The attack restarts from the current release level rather than from 1,024, and only the phase
  // resets.
  EXPECT_EQ(o.op.phase(), 0u);
}

TEST(FmOperator, KeyOffNearSilenceGoesStraightOff) {
  // Levels 1,008..1,023 never last (they end a decay or release at once), so the operators that
  // reach key-off that close to silence sit at 1,024: at the bottom, or in an attack with AR 0.
  Op bottom;
  instantAttack(bottom, 31, 31, 0);
  while (bottom.op.state() != FmOperator::kBottom) bottom.tick();
  bottom.op.keyOff();
  EXPECT_EQ(bottom.op.state(), FmOperator::kOff);
  EXPECT_EQ(bottom.op.level(), 1024);

  Op held;
  // AR 0 keeps the level at 1,024, so key-off at once falls in the silent band.
  held.op.setKeyScaleAttack(0);
  held.op.keyOn();
  held.op.keyOff();
  EXPECT_EQ(held.op.state(), FmOperator::kOff);

  // One step short of the band: 1,007 releases normally.
  Op last;
  instantAttack(last, 31, 2, 15);  // to level 992 fast, then D2R 2 one unit per step at most
  // The loop stops at exactly 1,007 only if the level never jumps past it; the assertion rules out
  // reaching the bottom first.
  while (last.op.level() < 1007) {
    last.tick();
    ASSERT_EQ(last.op.state() == FmOperator::kBottom, false);
  }
  ASSERT_EQ(last.op.level(), 1007);
  last.op.keyOff();
  EXPECT_EQ(last.op.state(), FmOperator::kRelease);
  EXPECT_EQ(last.op.level(), 1007);
}

TEST(FmOperator, ReleaseEndsOff) {
  Op o;
  o.loud();
  o.op.setDecayLevelRelease(0x0F, o.t);
  o.op.keyOff();
  while (o.op.state() == FmOperator::kRelease) o.tick();
  EXPECT_EQ(o.op.state(), FmOperator::kOff);
  EXPECT_EQ(o.op.level(), 1024);
}

TEST(FmOperator, AmplitudeChangesOnlyAtZeroCrossings) {
  Op o;
  o.loud();
  // Freshly initialised: silent until the waveform first crosses zero (a last sample of 0 is none),
  // which is where the positive half ends.
  for (int32_t frame = 0; o.op.amplitude() == 0; ++frame) {
    const int32_t s = o.sample();
    const uint32_t index = o.op.phase() >> 10 & 1023;
    if (o.op.amplitude() == 0) {
      EXPECT_EQ(s, 0);
      EXPECT_LT(index, 512u);
    } else {
      EXPECT_GE(index, 512u);
      // TL 0 gives attenuation 1,024, which maps to amplitude 1,024.
      EXPECT_EQ(s, 1024 * o.t.sine[index]);
    }
    ASSERT_LT(frame, 200);
  }
  EXPECT_EQ(o.op.amplitude(), 1024);
  o.op.setTotalLevel(8);  // -6 dB, applied where the negative half ends
  // The new level waits for the crossing into the positive half (index back below 512).
  for (int32_t frame = 0; o.op.amplitude() == 1024; ++frame) {
    o.sample();
    const uint32_t index = o.op.phase() >> 10 & 1023;
    EXPECT_EQ(index >= 512u, o.op.amplitude() == 1024);
    ASSERT_LT(frame, 200);
  }
  // TL 8 lowers the attenuation base from 1,024 to 960, and expLevel(960) = 512.
  EXPECT_EQ(o.op.amplitude(), 512);
}

TEST(FmOperator, NoiseRedrawsItsSignAtTheNoiseRate) {
  struct Case {
    int32_t nfrq;
    int32_t drawsPerSecond;
  };
  // chipRate / (32 - NFRQ), but at most once per frame.
  const Case cases[] = {{0, 3496}, {16, 6992}, {24, 13984}, {31, 44100}};
  for (const Case& c : cases) {
    Op o;
    o.loud();
    o.op.setNoise(0x80 | c.nfrq);
    int32_t draws = 0;
    int32_t positive = 0;
    for (int32_t i = 0; i < 44100; ++i) {
      const uint32_t before = o.random.state;
      const int32_t s = o.sample();
      draws += o.random.state != before;
      positive += s > 0;
      // Full level gives noiseLevel(1024) = 256, scaled by 4,096, whatever the sign.
      ASSERT_EQ(std::abs(s), 256 << 12);
    }
    EXPECT_NEAR(draws, c.drawsPerSecond, 2) << c.nfrq;
    // The sign comes from a random bit, so about half the frames are positive.
    EXPECT_NEAR(positive, 22050, 1500) << c.nfrq;
  }
}

TEST(FmOperator, NoiseAmplitudeIsLinearInAttenuation) {
  Op o;
  o.loud();
  o.op.setTotalLevel(64);  // tlBase 512: noiseLevel 128
  o.op.setNoise(0x80);
  EXPECT_EQ(std::abs(o.sample()), 128 << 12);
  o.op.setNoise(0x00);  // back to tone: the amplitude waits for a zero crossing
  EXPECT_EQ(o.op.noisePeriod(), 0);
}

TEST(FmOperator, OffOperatorLeavesTheNoiseGeneratorAlone) {
  Op o;
  // Noise on at NFRQ 31, set while the operator is still off.
  o.op.setNoise(0x9F);
  EXPECT_TRUE(o.op.off());
  EXPECT_EQ(o.op.feedbackSample(0, 0, o.t, o.random), 0);
  // An off operator returns before the draw, so the generator keeps its seed.
  EXPECT_EQ(o.random.state, FmRandom::kSeed);
}

TEST(FmOperator, FeedbackFeedsTheMeanOfTheLastTwoOutputsBack) {
  for (int32_t fl : {0, 1, 5, 7}) {
    Op o;
    o.loud();
    o.op.setFeedback(fl);
    // FL 0 uses shift 31 and FL 1..7 use 9 - FL, applied to the sum of the last two outputs.
    const int32_t shift = fl == 0 ? 31 : 9 - fl;
    int32_t previous = 0;
    int32_t beforePrevious = 0;
    int32_t differsFromPlainSine = 0;
    for (int32_t i = 0; i < 400; ++i) {
      const int32_t input = (previous + beforePrevious) >> shift;
      const int32_t o1 = o.op.feedbackSample(0, 0, o.t, o.random);
      // plain is what the operator would give with no feedback input, from the same phase and
      // amplitude.
      const int32_t plain = o.op.amplitude() * o.t.sine[(o.op.phase() >> 10) & 1023];
      const int32_t expected =
          o.op.amplitude() * o.t.sine[((static_cast<uint32_t>(input) + o.op.phase()) >> 10) & 1023];
      ASSERT_EQ(o1, expected) << fl << " " << i;
      differsFromPlainSine += o1 != plain;
      beforePrevious = previous;
      previous = o1;
    }
    if (fl == 0) {
      EXPECT_EQ(differsFromPlainSine, 0);
    } else if (fl == 7) {
      // At FL 7 the shift is 2, enough to change most samples.
      EXPECT_GT(differsFromPlainSine, 100);
    }
  }
}

TEST(FmOperator, RateChangeKeepsEnvelopeAndPhaseAndRescalesPitch) {
  Op o;
  o.loud();
  for (int32_t i = 0; i < 100; ++i) o.sample();
  const uint32_t phase = o.op.phase();
  const int32_t level = o.op.level();
  const int32_t state = o.op.state();
  o.t.build(48000, 111875);
  // applyRates rescales the operator to the rebuilt tables without touching phase, level or state.
  o.op.applyRates(o.t);
  EXPECT_EQ(o.op.phase(), phase);
  EXPECT_EQ(o.op.level(), level);
  EXPECT_EQ(o.op.state(), state);
  o.sample();
  EXPECT_EQ(o.op.phaseIncrement(), 9611);  // 615,161 x 2 >> 7 = 9,611.9
  // 9,611 x 48,000 / 2^20 = 439.96, so the pitch is unchanged.
  EXPECT_NEAR(o.op.phaseIncrement() * 48000.0 / (1 << 20), 439.96, 0.05);
}

}  // namespace
