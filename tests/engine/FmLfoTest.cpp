/*
 * Tests FmLfo on its own. Each Unit pairs an LFO with its own FmRandom, initialised for the
 * 111,875 Hz chip clock at a chosen step rate. A step adds the increment to the accumulator, and
 * each time the accumulator reaches the period the unit ticks. A tick moves the position by
 * advance sixteenths, doubled for triangle, or draws a random position for noise. The pitch and
 * amplitude waves are then read from the tables at that position and scaled for each slot by depth
 * and sensitivity. The tests pin down register decoding, measured rates, the scaling arithmetic,
 * holding by reset and run, and that advance, stepsToTick and keepOnlySlot agree with plain
 * stepping.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/FmLfo.h"

namespace {

constexpr int32_t kChipRate = 111875;
constexpr int32_t kOutputRate = 44100;
constexpr int32_t kDriverStepRate = 100;
constexpr int32_t kLfrqOnePositionPerTick = 0xE0;  // period 2^16, advance 16: one position per tick

struct Unit {
  FmRandom random;
  FmLfo lfo;
  // init ties the LFO to this Unit's generator, so draws made by a noise unit show up in
  // random.state.
  explicit Unit(int32_t stepRate = kOutputRate) { lfo.init(stepRate, kChipRate, random); }
};

// Steps a saw or square unit that moves one position per tick until it stands at `target`.
void stepTo(FmLfo& lfo, int32_t target) {
  // The loop has a limit, so a unit that never reaches the target fails the assert instead of
  // hanging.
  for (int32_t i = 0; i < 1000000 && lfo.position() != target; ++i) lfo.step();
  ASSERT_EQ(lfo.position(), target);
}

// Positions walked per second, from the position deltas of a saw unit (two ramps of 256 per 512).
double cyclesPerSecond(int32_t lfrq, int32_t seconds) {
  Unit u;
  u.lfo.setFrequency(lfrq);
  int64_t walked = 0;
  for (int32_t i = 0; i < kOutputRate * seconds; ++i) {
    const int32_t before = u.lfo.position();
    u.lfo.step();
    // Masking to 0..511 counts a wrap from 511 to 0 as a forward move. Dividing by 256 at the end
    // gives cycles.
    walked += (u.lfo.position() - before) & (FmLfo::kWaveLength - 1);
  }
  return static_cast<double>(walked) / 256.0 / seconds;
}

TEST(FmLfo, InitLeavesEverySlotUnmodulatedAndRunning) {
  Unit u;
  EXPECT_TRUE(u.lfo.running());
  EXPECT_EQ(u.lfo.position(), 0);
  EXPECT_EQ(u.lfo.amWave(), 255);
  // chipRate x 2048 / stepRate in integer division: 111875 x 2048 / 44100 = 5195.
  EXPECT_EQ(u.lfo.increment(), kChipRate * 2048 / kOutputRate);
  EXPECT_EQ(u.lfo.period(), 1 << 30);
  for (int32_t s = 0; s < FmLfo::kSlots; ++s) {
    EXPECT_EQ(u.lfo.pmOut(s), 0);
    EXPECT_EQ(u.lfo.amOut(s), 0);
  }
}

TEST(FmLfo, FrequencyRegisterSetsPeriodAndAdvance) {
  struct Case {
    int32_t lfrq, period, advance;
  };
  // The low nibble sets the advance to 16 plus the nibble. Each high-nibble step halves the period
  // from 1 << 30 until it stops at 1 << 16 at 0xE0. From 0xF0 the advance doubles instead: 32 at
  // 0xF0, 62 at 0xFF.
  const Case cases[] = {
      {0x00, 1 << 30, 16}, {0x0F, 1 << 30, 31}, {0x10, 1 << 29, 16}, {0xC8, 1 << 18, 24},
      {0xE0, 1 << 16, 16}, {0xEF, 1 << 16, 31}, {0xF0, 1 << 16, 32}, {0xFF, 1 << 16, 62},
  };
  for (const Case& c : cases) {
    Unit u;
    u.lfo.setFrequency(c.lfrq);
    EXPECT_EQ(u.lfo.period(), c.period) << c.lfrq;
    EXPECT_EQ(u.lfo.advance(), c.advance) << c.lfrq;
  }
}

TEST(FmLfo, MeasuredFrequencyFollowsTheChipFormula) {
  // chipRate x advance / 2^(d + 16), within the rounding of the integer increment.
  struct Case {
    int32_t lfrq;
    double hertz;
  };
  const Case cases[] = {{0xFF, 52.9}, {0xF0, 27.3}, {0xE0, 13.66}, {0xD0, 6.83}, {0xC8, 5.12}};
  for (const Case& c : cases) EXPECT_NEAR(cyclesPerSecond(c.lfrq, 2), c.hertz, 0.02 * c.hertz) << c.lfrq;
  // LFRQ 0x10 runs twice as fast as 0x00; 0xF0 doubles the advance of 0xE0 instead of halving the period.
  EXPECT_NEAR(cyclesPerSecond(0xD0, 4) / cyclesPerSecond(0xC0, 4), 2.0, 0.02);
  EXPECT_NEAR(cyclesPerSecond(0xF0, 2) / cyclesPerSecond(0xE0, 2), 2.0, 0.02);
}

TEST(FmLfo, SlowestFrequencyTakesMinutesPerCycle) {
  Unit u;
  u.lfo.setFrequency(0x00);
  // 2^30 / 5,195 steps per tick: the first tick comes after about 206,689 frames (4.7 s).
  int32_t steps = 0;
  while (u.lfo.position() == 0) {
    u.lfo.step();
    ++steps;
  }
  // The position first changes on the step where the accumulator reaches 2^30, which is step 2^30
  // / 5195 + 1.
  EXPECT_EQ(steps, (1 << 30) / u.lfo.increment() + 1);
  EXPECT_EQ(u.lfo.position(), 1);
}

TEST(FmLfo, SquareAlternatesBetweenFullPositiveAndNegativeDepth) {
  Unit u;
  u.lfo.setFrequency(kLfrqOnePositionPerTick);
  u.lfo.setWaveform(FmLfo::kSquare);
  // Bit 7 set selects PMD, clear selects AMD; both are set to full depth.
  u.lfo.setDepth(0x80 | 127);
  u.lfo.setDepth(127);
  u.lfo.setSensitivity(2, (1 << 4) | 3);  // PMS 1, AMS 3
  // At position 0 bit 7 is clear, so the square gives pm +128 and am 256. AMS 3 shifts left by 2:
  // (256 x 127 >> 7) << 2 = 1016.
  EXPECT_EQ(u.lfo.pmOut(2), 3);
  EXPECT_EQ(u.lfo.amOut(2), 1016);
  stepTo(u.lfo, 128);
  // At 128 bit 7 is set: pm -128 gives -3 and the amplitude wave is 0.
  EXPECT_EQ(u.lfo.pmOut(2), -3);
  EXPECT_EQ(u.lfo.amOut(2), 0);
  stepTo(u.lfo, 256);
  EXPECT_EQ(u.lfo.pmOut(2), 3);
  EXPECT_EQ(u.lfo.amOut(2), 1016);
  // Other slots keep PMS 0 and AMS 0.
  EXPECT_EQ(u.lfo.pmOut(1), 0);
  EXPECT_EQ(u.lfo.amOut(1), 0);
}

TEST(FmLfo, OutputsScaleWithDepthAndSensitivity) {
  // Saw at position 200: pmWave -55, amWave 55.
  struct Case {
    int32_t pms, pmd, ams, amd, pmOut, amOut;
  };
  const Case cases[] = {
      {7, 127, 2, 127, -216, 108},  // -55 x 4,064 / 4,096 truncates to -54, then << 2
      {7, 1, 1, 127, 0, 54},        // -1,760 / 4,096 truncates toward zero
      {5, 100, 3, 60, -21, 100},    // -55 x 1,600 / 4,096 = -21.48; 55 x 60 >> 7 = 25, << 2
      {6, 127, 0, 127, -108, 0},    // AMS 0 silences the amplitude output whatever AMD is
      {0, 127, 3, 0, 0, 0},         // PMS 0 and AMD 0
      {3, 0, 3, 1, 0, 0},           // PMD 0; 55 x 1 >> 7 = 0
  };
  for (const Case& c : cases) {
    Unit u;
    u.lfo.setFrequency(kLfrqOnePositionPerTick);
    u.lfo.setDepth(0x80 | c.pmd);
    u.lfo.setDepth(c.amd);
    u.lfo.setSensitivity(4, (c.pms << 4) | c.ams);
    // Every case reads the same saw position, so only depth and sensitivity differ. AMS n shifts
    // left by n - 1, as the case comments trace.
    stepTo(u.lfo, 200);
    EXPECT_EQ(u.lfo.pmWave(), -55);
    EXPECT_EQ(u.lfo.pmOut(4), c.pmOut) << c.pms << " " << c.pmd;
    EXPECT_EQ(u.lfo.amOut(4), c.amOut) << c.ams << " " << c.amd;
  }
}

TEST(FmLfo, WaveformChangeReadsTheNewWaveAtTheSamePosition) {
  Unit u;
  u.lfo.setFrequency(kLfrqOnePositionPerTick);
  u.lfo.setDepth(0x80 | 127);
  u.lfo.setSensitivity(0, 1 << 4);
  stepTo(u.lfo, 300);
  EXPECT_EQ(u.lfo.pmWave(), 44);  // saw: 300 - 256
  u.lfo.setWaveform(FmLfo::kTriangle);
  EXPECT_EQ(u.lfo.position(), 300);
  EXPECT_EQ(u.lfo.pmWave(), -44);  // triangle: -(300 - 256)
  EXPECT_EQ(u.lfo.amWave(), 44);
  u.lfo.setWaveform(FmLfo::kSquare);
  EXPECT_EQ(u.lfo.pmWave(), 128);  // bit 7 of 300 is clear
  // +128 at PMD 127 and PMS 1 gives 3, the same as in the square test.
  EXPECT_EQ(u.lfo.pmOut(0), 3);
}

TEST(FmLfo, TriangleWalksTwoPositionsPerStepOfAdvance) {
  Unit u;
  u.lfo.setFrequency(kLfrqOnePositionPerTick);
  u.lfo.setWaveform(FmLfo::kTriangle);
  int32_t previous = 0;
  for (int32_t ticks = 0; ticks < 10;) {
    u.lfo.step();
    if (u.lfo.position() != previous) {
      // Advance 16 is one sixteenth-carry per tick; triangle doubles it to 2 positions, and & 511
      // wraps.
      EXPECT_EQ(u.lfo.position(), (previous + 2) & 511);
      previous = u.lfo.position();
      ++ticks;
    }
  }
}

TEST(FmLfo, SetFrequencyRestartsTheAccumulatorButKeepsThePosition) {
  Unit u;
  u.lfo.setFrequency(kLfrqOnePositionPerTick);
  stepTo(u.lfo, 37);
  for (int32_t i = 0; i < 5; ++i) u.lfo.step();
  ASSERT_GT(u.lfo.accumulator(), 0);
  // Changing the frequency zeroes the accumulator but keeps the wave where it was.
  u.lfo.setFrequency(0x40);
  EXPECT_EQ(u.lfo.accumulator(), 0);
  EXPECT_EQ(u.lfo.position(), 37);
}

TEST(FmLfo, ResetHoldsAtTheStartUntilRun) {
  Unit u;
  u.lfo.setFrequency(0xFF);
  u.lfo.setDepth(60);
  u.lfo.setSensitivity(0, 3);
  for (int32_t i = 0; i < 500; ++i) u.lfo.step();
  ASSERT_NE(u.lfo.position(), 0);
  u.lfo.reset();
  EXPECT_FALSE(u.lfo.running());
  EXPECT_EQ(u.lfo.position(), 0);
  EXPECT_EQ(u.lfo.amWave(), 255);
  // Held at its start with amWave 255: AMS 3 and AMD 60 give (255 x 60 >> 7) << 2 = 476.
  EXPECT_EQ(u.lfo.amOut(0), (255 * 60 >> 7) << 2);
  for (int32_t i = 0; i < 500; ++i) u.lfo.step();
  // Reset also stops the unit, so 500 steps leave it at position 0 until run.
  EXPECT_EQ(u.lfo.position(), 0);
  u.lfo.run();
  for (int32_t i = 0; i < 500; ++i) u.lfo.step();
  EXPECT_NE(u.lfo.position(), 0);
}

TEST(FmLfo, ResetTakesTheStartValueOfEachWaveform) {
  struct Case {
    int32_t waveform, pmWave, amWave;
  };
  const Case cases[] = {
      {FmLfo::kSaw, 0, 255}, {FmLfo::kSquare, 128, 256}, {FmLfo::kTriangle, 0, 255}, {FmLfo::kNoise, 0, 255}};
  for (const Case& c : cases) {
    Unit u;
    u.lfo.setFrequency(0xFF);
    u.lfo.setWaveform(c.waveform);
    for (int32_t i = 0; i < 300; ++i) u.lfo.step();
    u.lfo.reset();
    EXPECT_EQ(u.lfo.pmWave(), c.pmWave) << c.waveform;
    EXPECT_EQ(u.lfo.amWave(), c.amWave) << c.waveform;
  }
}

TEST(FmLfo, DriverStepRateRunsManyTicksPerStep) {
  Unit u(kDriverStepRate);
  // 111875 x 2048 / 100 = 2,291,200, large enough for many ticks in one step.
  EXPECT_EQ(u.lfo.increment(), 2291200);
  u.lfo.setFrequency(0xFF);
  u.lfo.step();
  // 2,291,200 / 65,536 = 34 ticks of 62 sixteenths: 2,108 sixteenths = 131 positions and 12 left over.
  EXPECT_EQ(u.lfo.position(), 131);
  EXPECT_EQ(u.lfo.accumulator(), 2291200 - 34 * 65536);
}

TEST(FmLfo, NoiseUnitsDrawAlternatelyFromOneGenerator) {
  FmRandom random;
  FmLfo a, b;
  a.init(kOutputRate, kChipRate, random);
  b.init(kOutputRate, kChipRate, random);
  for (FmLfo* l : {&a, &b}) {
    l->setFrequency(0xFF);
    l->setWaveform(FmLfo::kNoise);
  }
  // Both tick at the same steps, a first: their positions are the top 9 bits of alternate values.
  FmRandom expected;
  int32_t ticks = 0;
  int32_t differing = 0;
  for (int32_t i = 0; i < 2000; ++i) {
    const int32_t before = a.accumulator();
    a.step();
    b.step();
    // A drop in the accumulator marks the step that ticked. With period 2^16 and increment 5195
    // there is at most one tick per step.
    if (a.accumulator() < before) {
      ++ticks;
      const auto pa = static_cast<int32_t>(expected.next() >> 23);
      const auto pb = static_cast<int32_t>(expected.next() >> 23);
      ASSERT_EQ(a.position(), pa);
      ASSERT_EQ(b.position(), pb);
      EXPECT_EQ(a.pmWave(), FmLfo::kPitchSaw[pa]);
      EXPECT_EQ(b.amWave(), FmLfo::kAmplitudeSaw[pb]);
      differing += pa != pb;
    }
  }
  EXPECT_GT(ticks, 100);
  // More than nine in ten paired positions differ, so the two units are not both reading the same
  // draw.
  EXPECT_GT(differing, ticks * 9 / 10);
}

TEST(FmLfo, WaveTablesMatchTheirRamps) {
  struct Case {
    int32_t index, pitchSaw, pitchTriangle, amplitudeSaw, amplitudeTriangle;
  };
  const Case cases[] = {
      {0, 0, 0, 255, 255}, {127, 127, 127, 128, 128},  {128, -127, 127, 127, 127},  {255, 0, 0, 0, 0},
      {256, 0, 0, 255, 0}, {383, 127, -127, 128, 127}, {384, -127, -127, 127, 128}, {511, 0, 0, 0, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FmLfo::kPitchSaw[c.index], c.pitchSaw) << c.index;
    EXPECT_EQ(FmLfo::kPitchTriangle[c.index], c.pitchTriangle) << c.index;
    EXPECT_EQ(FmLfo::kAmplitudeSaw[c.index], c.amplitudeSaw) << c.index;
    EXPECT_EQ(FmLfo::kAmplitudeTriangle[c.index], c.amplitudeTriangle) << c.index;
  }
}

TEST(FmLfo, UninitialisedUnitStaysHeldEvenWhenRun) {
  FmLfo lfo;
  lfo.run();
  lfo.step();  // increment 0 and a non-zero period: no tick, no endless loop
  EXPECT_EQ(lfo.position(), 0);
}

}  // namespace

namespace {

// Everything a unit shows, outputs of every slot included.
void expectSameUnit(const FmLfo& a, const FmLfo& b, const char* what) {
  EXPECT_EQ(a.position(), b.position()) << what;
  EXPECT_EQ(a.accumulator(), b.accumulator()) << what;
  EXPECT_EQ(a.pmWave(), b.pmWave()) << what;
  EXPECT_EQ(a.amWave(), b.amWave()) << what;
  for (int32_t s = 0; s < FmLfo::kSlots; ++s) {
    EXPECT_EQ(a.pmOut(s), b.pmOut(s)) << what << " slot " << s;
    EXPECT_EQ(a.amOut(s), b.amOut(s)) << what << " slot " << s;
  }
}

void setUp(FmLfo& lfo, int32_t lfrq, int32_t waveform) {
  lfo.setFrequency(lfrq);
  lfo.setWaveform(waveform);
  lfo.setDepth(0x80 | 90);
  lfo.setDepth(70);
  // Slot s gets PMS s & 7 and AMS s & 3, so the slots cover several sensitivity pairs, zero
  // included. PMD is 90 and AMD 70.
  for (int32_t s = 0; s < FmLfo::kSlots; ++s) lfo.setSensitivity(s, ((s & 7) << 4) | (s & 3));
}

}  // namespace

// advance(n) must leave the unit and its generator exactly where n single steps would. Three
// rounds check the state carried between calls, and the cases include a step rate of 1 and over a
// million steps at the slowest frequency.
TEST(FmLfo, AdvanceEqualsAsManySteps) {
  struct Case {
    int32_t stepRate, lfrq, waveform, steps;
  };
  const Case cases[] = {
      {kOutputRate, 0xC8, FmLfo::kTriangle, 1},     {kOutputRate, 0xC8, FmLfo::kTriangle, 777},
      {kOutputRate, 0xFF, FmLfo::kSaw, 5000},       {kOutputRate, 0xF3, FmLfo::kSquare, 64},
      {kOutputRate, 0xE7, FmLfo::kNoise, 3001},     {kOutputRate, 0x00, FmLfo::kSaw, 1 << 20},
      {kDriverStepRate, 0xFF, FmLfo::kTriangle, 9}, {1, 0x80, FmLfo::kSaw, 40},
  };
  for (const Case& c : cases) {
    Unit stepped(c.stepRate);
    Unit advanced(c.stepRate);
    setUp(stepped.lfo, c.lfrq, c.waveform);
    setUp(advanced.lfo, c.lfrq, c.waveform);
    for (int32_t round = 0; round < 3; ++round) {
      for (int32_t i = 0; i < c.steps; ++i) stepped.lfo.step();
      advanced.lfo.advance(c.steps);
      expectSameUnit(stepped.lfo, advanced.lfo, "advance");
      EXPECT_EQ(stepped.random.state, advanced.random.state);
    }
  }
}

TEST(FmLfo, StepsToTickNamesTheStepThatMovesTheWave) {
  for (int32_t lfrq : {0xC8, 0xE0, 0xFF}) {
    Unit u;
    setUp(u.lfo, lfrq, FmLfo::kSaw);
    for (int32_t round = 0; round < 20; ++round) {
      // stepsToTick counts the steps up to and including the one that moves the position, so it is
      // at least 1.
      const int32_t n = u.lfo.stepsToTick();
      ASSERT_GE(n, 1);
      const int32_t position = u.lfo.position();
      for (int32_t i = 1; i < n; ++i) u.lfo.step();
      EXPECT_EQ(u.lfo.position(), position) << "lfrq " << lfrq << " ticked early";
      u.lfo.step();
      EXPECT_NE(u.lfo.position(), position) << "lfrq " << lfrq << " did not tick";
    }
  }
  Unit held;
  held.lfo.reset();
  // A held unit never ticks, which stepsToTick reports as INT32_MAX.
  EXPECT_EQ(held.lfo.stepsToTick(), INT32_MAX);
}

TEST(FmLfo, OneKeptSlotFollowsTheFullUnit) {
  Unit full;
  Unit one;
  setUp(full.lfo, 0xF5, FmLfo::kTriangle);
  // keepOnlySlot is called before setUp, and slot 5 must still follow every later sensitivity and
  // depth write.
  one.lfo.keepOnlySlot(5);
  setUp(one.lfo, 0xF5, FmLfo::kTriangle);
  for (int32_t i = 0; i < 20000; ++i) {
    full.lfo.step();
    one.lfo.step();
    ASSERT_EQ(one.lfo.pmOut(5), full.lfo.pmOut(5)) << i;
    ASSERT_EQ(one.lfo.amOut(5), full.lfo.amOut(5)) << i;
  }
  // A non-zero output shows that the comparison covered real modulation.
  EXPECT_NE(full.lfo.pmOut(5), 0);
}

TEST(FmLfo, ManyTicksInOneStepEndWhereTicksOneByOneWould) {
  // A literal model of the tick: one position move, one carry of sixteenths and, for noise, one draw per
  // period the accumulator holds.
  for (int32_t waveform : {FmLfo::kSaw, FmLfo::kSquare, FmLfo::kTriangle, FmLfo::kNoise}) {
    for (int32_t lfrq : {0xFF, 0xF7, 0xD3, 0x9A}) {
      Unit u(kDriverStepRate);
      setUp(u.lfo, lfrq, waveform);
      FmRandom random;
      int32_t accumulator = u.lfo.accumulator();
      int32_t position = u.lfo.position();
      int32_t fraction = 0;
      for (int32_t step = 0; step < 300; ++step) {
        u.lfo.step();
        accumulator += u.lfo.increment();
        // Each full period held in the accumulator is one tick. sum adds the sixteenths left over
        // from the previous tick, sum >> 4 moves the position, and the low four bits carry on.
        while (accumulator >= u.lfo.period()) {
          accumulator -= u.lfo.period();
          const int32_t sum = fraction + u.lfo.advance();
          if (waveform == FmLfo::kNoise) {
            position = static_cast<int32_t>(random.next() >> 23);
          } else {
            position = (position + (waveform == FmLfo::kTriangle ? 2 : 1) * (sum >> 4)) & 511;
          }
          fraction = sum & 15;
        }
        ASSERT_EQ(u.lfo.accumulator(), accumulator) << waveform << " " << lfrq << " step " << step;
        ASSERT_EQ(u.lfo.position(), position) << waveform << " " << lfrq << " step " << step;
        // The generators must match too: a noise unit draws exactly once per tick, and other
        // waveforms never draw.
        ASSERT_EQ(u.random.state, random.state);
        // Expected pitch wave: the triangle table, the square as plus or minus 128 by bit 7 of the
        // position, otherwise the saw table, which noise also reads.
        const int32_t pm = waveform == FmLfo::kTriangle ? FmLfo::kPitchTriangle[position]
                           : waveform == FmLfo::kSquare ? ((position & 0x80) ? -128 : 128)
                                                        : FmLfo::kPitchSaw[position];
        ASSERT_EQ(u.lfo.pmWave(), pm);
      }
    }
  }
}
