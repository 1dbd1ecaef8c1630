#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "driver/ModEnvelopeSet.h"
#include "driver/ModEnvelopeState.h"
#include "engine/OpmRegisters.h"
#include "tests/driver/DriverTestSupport.h"

namespace {

// --- Envelopes on their own ---

EnvelopeSetting setting(int32_t loops, std::vector<int32_t> times, std::vector<int32_t> levels) {
  EnvelopeSetting s;
  s.loops = loops;
  for (int32_t i = 0; i < EnvelopeSetting::kStages; ++i) {
    s.time[i] = times[static_cast<size_t>(i)];
    s.level[i] = levels[static_cast<size_t>(i)];
  }
  return s;
}

TEST(ModEnvelope, StageWithTimeZeroOutputsItsLevelForOneTick) {
  ModEnvelopeState e;
  e.restart(setting(0, {0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}));
  EXPECT_EQ(e.value(), 800);
  e.step();
  EXPECT_EQ(e.output, 800);
  EXPECT_EQ(e.stage, 1);
  EXPECT_EQ(e.start, 100);
}

TEST(ModEnvelope, RampsLinearlyFromStartToLevel) {
  ModEnvelopeState e;
  // Controller time 127 is 1,000 ticks; 64 is 253.
  EXPECT_EQ(ModEnvelopeState::ticksOf(127), 1000);
  EXPECT_EQ(ModEnvelopeState::ticksOf(64), 253);
  e.restart(setting(0, {127, 0, 0, 0, 0}, {100, 0, 0, 0, 0}));
  EXPECT_EQ(e.value(), 0);
  for (int t = 0; t < 500; ++t) e.step();
  EXPECT_EQ(e.value(), 400);  // half way: (500 x 0 + 500 x 100) x 8 / 1000
  for (int t = 0; t < 500; ++t) e.step();
  EXPECT_EQ(e.value(), 800);
}

// Stage of each tick's output over `ticks` steps.
std::vector<int32_t> stages(ModEnvelopeState& e, int ticks) {
  std::vector<int32_t> out;
  for (int t = 0; t < ticks; ++t) {
    out.push_back(e.stage);
    e.step();
  }
  return out;
}

TEST(ModEnvelope, TwoLoopsPlayStagesZeroToThreeThreeTimesThenHold) {
  ModEnvelopeState e;
  // Controller time 5 is one tick, so every stage lasts two steps.
  e.restart(setting(2, {5, 5, 5, 5, 5}, {10, 20, 30, 40, 0}));
  const std::vector<int32_t> pass = {0, 0, 1, 1, 2, 2, 3, 3};
  std::vector<int32_t> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
  expected.insert(expected.end(), {3, 3, 3, 3});
  EXPECT_EQ(stages(e, 28), expected);
  EXPECT_EQ(e.value(), 320);  // held at the end of stage 3
  EXPECT_EQ(e.loopCount, 2);
  e.release();
  EXPECT_EQ(e.stage, 4);
  EXPECT_EQ(e.start, 40);
  EXPECT_EQ(stages(e, 6), (std::vector<int32_t>{4, 4, 4, 4, 4, 4}));
  EXPECT_EQ(e.value(), 0);  // held at the release level
}

TEST(ModEnvelope, Loops127RepeatForever) {
  ModEnvelopeState e;
  e.restart(setting(127, {5, 5, 5, 5, 5}, {10, 20, 30, 40, 0}));
  const std::vector<int32_t> s = stages(e, 8 * 200);
  EXPECT_EQ(s[8 * 199], 0);
  EXPECT_EQ(s[8 * 199 + 7], 3);
  EXPECT_EQ(e.loopCount, 200);
}

TEST(ModEnvelope, RestartContinuesFromTheCurrentOutput) {
  ModEnvelopeState e;
  e.restart(setting(0, {0, 0, 0, 0, 0}, {100, 50, 0, 0, 0}));
  e.step();
  e.step();  // output 400 (stage 1, level 50)
  e.restart(setting(0, {127, 0, 0, 0, 0}, {0, 0, 0, 0, 0}));
  EXPECT_EQ(e.start, 50);
  EXPECT_EQ(e.value(), 400);
}

TEST(ModEnvelope, StepReportsAFixedPointOnlyWhereItHolds) {
  ModEnvelopeState e;
  e.restart(setting(0, {5, 0, 0, 0, 5}, {10, 20, 30, 40, 0}));
  std::vector<bool> moved;
  for (int t = 0; t < 8; ++t) moved.push_back(e.step());
  // Stage 0 lasts two steps, stages 1 to 3 one each: the fifth step enters the hold with the output
  // at level 40, and from the sixth on nothing changes any more.
  EXPECT_EQ(moved, (std::vector<bool>{true, true, true, true, true, false, false, false}));
  EXPECT_EQ(e.value(), 320);
  e.release();
  moved.clear();
  for (int t = 0; t < 5; ++t) moved.push_back(e.step());
  // The release ramps over one tick and is at its level after the second step.
  EXPECT_EQ(moved, (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(e.value(), 0);
}

// --- The envelope set against every envelope stepped at every tick ---

TEST(ModEnvelopeSet, RestingEnvelopesFollowEveryEnvelopeSteppedInEveryState) {
  constexpr int32_t kCount = ModEnvelopeSet::kEnvelopes;
  std::mt19937 rng(21);
  auto below = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
  const int32_t kTimes[] = {0, 0, 0, 5, 8, 11};  // 0, 0, 0, 1, 3 and 7 ticks
  const int32_t kLoops[] = {0, 0, 1, 2, 127};
  EnvelopeSetting settings[kCount];
  auto set = std::make_unique<ModEnvelopeSet>();
  auto every = std::make_unique<std::array<ModEnvelopeState, kCount>>();
  // Envelopes edited while at rest, with their state then: the next step must move some of them.
  std::vector<std::pair<int32_t, ModEnvelopeState>> woken;
  int32_t rested = 0;
  int32_t wokenThenMoved = 0;
  for (int32_t round = 0; round < 3000; ++round) {
    const int32_t op = below(40);
    const int32_t k = below(kCount);
    const int32_t stage = below(EnvelopeSetting::kStages);
    if (op >= 2 && op <= 8 && !set->moving(k)) woken.emplace_back(k, (*set)[k]);
    if (op == 0) {
      for (EnvelopeSetting& s : settings) {
        s.loops = kLoops[below(5)];
        for (int32_t i = 0; i < EnvelopeSetting::kStages; ++i) {
          s.time[i] = kTimes[below(6)];
          s.level[i] = below(3) == 0 ? 0 : below(128);
        }
      }
      set->restart(settings);
      for (int32_t j = 0; j < kCount; ++j) (*every)[j].restart(settings[j]);
    } else if (op == 1) {
      set->release();
      for (ModEnvelopeState& e : *every) e.release();
    } else if (op <= 4) {
      const int32_t level = below(128);
      set->setLevel(k, stage, level);
      (*every)[k].level[stage] = level;
    } else if (op <= 7) {
      const int32_t ticks = ModEnvelopeState::ticksOf(kTimes[below(6)]);
      set->setTime(k, stage, ticks);
      (*every)[k].time[stage] = ticks;
    } else if (op == 8) {
      const int32_t loops = kLoops[below(5)];
      set->setLoopTarget(k, loops);
      (*every)[k].loopTarget = loops;
    } else {
      set->step();
      for (ModEnvelopeState& e : *every) e.step();
      for (const auto& [j, before] : woken) {
        if ((*set)[j].stage != before.stage || (*set)[j].output != before.output) ++wokenThenMoved;
      }
      woken.clear();
    }
    for (int32_t j = 0; j < kCount; ++j) {
      const ModEnvelopeState& a = (*set)[j];
      const ModEnvelopeState& b = (*every)[j];
      ASSERT_EQ(a.stage, b.stage) << round << " " << j;
      ASSERT_EQ(a.counter, b.counter) << round << " " << j;
      ASSERT_EQ(a.output, b.output) << round << " " << j;
      ASSERT_EQ(a.start, b.start) << round << " " << j;
      ASSERT_EQ(a.loopCount, b.loopCount) << round << " " << j;
      ASSERT_EQ(a.value(), b.value()) << round << " " << j;
      if (!set->moving(j)) ++rested;
    }
  }
  // The run went through rests and wake-ups, not only through envelopes that never stop.
  EXPECT_GT(rested, 100000);
  EXPECT_GT(wokenThenMoved, 10);
}

TEST(ModEnvelopeSet, AnEditWakesOnlyItsEnvelope) {
  auto set = std::make_unique<ModEnvelopeSet>();
  EnvelopeSetting settings[ModEnvelopeSet::kEnvelopes] = {};
  set->restart(settings);
  for (int t = 0; t < 8; ++t) set->step();
  for (int32_t k = 0; k < ModEnvelopeSet::kEnvelopes; ++k) ASSERT_FALSE(set->moving(k)) << k;
  set->setLevel(70, 3, 100);  // the sustain level of a holding envelope
  EXPECT_TRUE(set->moving(70));
  EXPECT_FALSE(set->moving(69));
  set->step();
  set->step();
  EXPECT_EQ((*set)[70].value(), 800);
  EXPECT_EQ((*set)[69].value(), 0);
}

// --- Modulation through the driver ---

using Modulation = DriverTest;

int32_t keyCodeAfterTick(FmDriver& d, RecordingMonitor& monitor, int32_t ch) {
  monitor.writes.clear();
  d.tick();
  int32_t code = -1;
  for (const Write& w : monitor.writes) {
    if (w.reg == opm::kKeyCode + ch) code = w.value;
  }
  return code;
}

TEST_F(Modulation, EnvelopeOnPitchRaisesTheKey) {
  driver->controlChange(0, 102, 2);    // envelope 0: pitch
  driver->controlChange(0, 95, 10);    // depth 10
  driver->controlChange(0, 105, 100);  // stage 0 level 100, time 0: output 800
  driver->noteOn(0, 60, 100);
  // 800 x 10 x 32 = 256,000 units: 3.9 keys above key 60.
  EXPECT_EQ(lastValueOf(opm::kKeyCode), 0x52);
  EXPECT_EQ(lastValueOf(opm::kKeyFraction), 0xE8);
}

TEST_F(Modulation, EnvelopeOnCarrierLevels) {
  driver->controlChange(0, 95, 100);  // envelope 0, carriers, all levels 0: attenuates by its depth
  driver->noteOn(0, 60, 127);
  EXPECT_EQ(lastValueOf(opm::kTotalLevel + 24), 100);  // C2
  EXPECT_EQ(lastValueOf(opm::kTotalLevel), 0);         // M1, a modulator
  driver->controlChange(0, 79, 1);                     // envelope 1: M1 at depth 8
  driver->controlChange(0, 102, 4);
  driver->controlChange(0, 95, 8);
  driver->controlChange(0, 105, 64);  // output 512: half of the depth
  driver->noteOn(0, 62, 127);
  EXPECT_EQ(lastValueOf(opm::kTotalLevel + 1), 4);
}

TEST_F(Modulation, SoftLfoWithDelayStartsAfterTheDelayAndRestartsItsPhase) {
  driver->controlChange(0, 4, 127);  // LFO 1 depth
  driver->controlChange(0, 9, 25);   // square, PMS 7
  driver->controlChange(0, 85, 50);  // delay 50 ticks
  driver->noteOn(0, 60, 100);
  const FmLfo& u = driver->opmChannel(0).softLfo[0];
  int32_t positionBefore = 0;
  for (int t = 1; t < 50; ++t) {
    EXPECT_EQ(keyCodeAfterTick(*driver, monitor, 0), 0x4E) << t;
    positionBefore = u.position();
  }
  EXPECT_GT(positionBefore, 100);  // the unit ran during the delay
  // Tick 50: sensitivity on and the phase restarted: square high, +508 x 1024 units.
  EXPECT_EQ(keyCodeAfterTick(*driver, monitor, 0), 0x58);
  EXPECT_LT(u.position(), 16);
  EXPECT_EQ(u.pmOut(0), 508);
}

TEST_F(Modulation, WaveControllerDuringTheDelaySwitchesSensitivityOnAtOnce) {
  driver->controlChange(0, 4, 127);
  driver->controlChange(0, 85, 50);
  driver->noteOn(0, 60, 100);
  EXPECT_EQ(keyCodeAfterTick(*driver, monitor, 0), 0x4E);
  driver->controlChange(0, 9, 25);
  EXPECT_EQ(driver->opmChannel(0).softLfoDelay[0], 49);  // the delay keeps counting
  EXPECT_NE(keyCodeAfterTick(*driver, monitor, 0), 0x4E);
}

TEST_F(Modulation, SoftLfoControllersReachRunningUnitsOfTheirMidiChannel) {
  driver->noteOn(9, 60, 100);  // OPM 0
  driver->controlChange(9, 8, 100);
  driver->controlChange(9, 36, 77);
  const OpmChannelState& c = driver->opmChannel(0);
  EXPECT_EQ(c.softLfo[0].period(), 1 << (15 + 15 - (200 >> 4)));
  EXPECT_EQ(c.softLfo[1].amOut(0), (255 * 77) >> 7);  // restarted saw at its top, AMS 1
  EXPECT_EQ(driver->midiChannel(9).softLfoSetting[0].frequency, 100);
  EXPECT_EQ(driver->midiChannel(9).softLfoSetting[1].pmd, 77);
  // Settings only: they act at the next note-on.
  driver->controlChange(9, 13, 0);
  driver->controlChange(9, 63, 64);
  driver->controlChange(9, 86, 3);
  EXPECT_FALSE(driver->midiChannel(9).softLfoSetting[0].keySync);
  EXPECT_EQ(driver->midiChannel(9).softLfoSetting[0].destination, 64);
  EXPECT_EQ(driver->midiChannel(9).softLfoSetting[1].delay, 3);
}

TEST_F(Modulation, EnvelopeControllersEditTheSelectedEnvelopeAndRunningStates) {
  driver->noteOn(9, 60, 100);
  driver->controlChange(9, 79, 7);
  driver->controlChange(9, 103, 3);
  driver->controlChange(9, 108, 127);  // stage 2 time
  driver->controlChange(9, 111, 55);   // stage 3 level
  const EnvelopeSetting& s = driver->midiChannel(9).envelopeSetting[7];
  EXPECT_EQ(s.loops, 3);
  EXPECT_EQ(s.time[2], 127);
  EXPECT_EQ(s.level[3], 55);
  const ModEnvelopeState& e = driver->opmChannel(0).envelopes[7];
  EXPECT_EQ(e.loopTarget, 3);
  EXPECT_EQ(e.time[2], 1000);
  EXPECT_EQ(e.level[3], 55);
  EXPECT_EQ(driver->opmChannel(0).envelopes[6].loopTarget, 0);
}

TEST_F(Modulation, NoteOnMidiChannel1KeepsItsLfrqUnderTheTick) {
  driver->controlChange(1, 102, 64);  // envelope 0 to the LFO frequency
  driver->controlChange(1, 95, 127);
  driver->controlChange(1, 105, 127);
  driver->noteOn(1, 60, 100);  // OPM 0
  // The note-on itself counts the envelope: (1016 x 127) >> 9 = 252.
  EXPECT_EQ(valuesOf(opm::kLfoFrequency), std::vector<int32_t>{252});
  for (int t = 0; t < 5; ++t) {
    clearWrites();
    driver->tick();
    EXPECT_TRUE(valuesOf(opm::kLfoFrequency).empty());
  }
}

TEST_F(Modulation, TickWritesTheLfoFrequencyOfMidiChannel0) {
  Tone t = Tone::defaultTone();
  t.LFRQ = 40;
  driver->bank()[0] = t;
  driver->controlChange(0, 102, 64);
  driver->controlChange(0, 95, 64);
  driver->controlChange(0, 105, 100);  // stage 0 at once to level 100,
  driver->controlChange(0, 106, 127);  // then 1,000 ticks at
  driver->controlChange(0, 107, 100);  // level 100: output 800, (800 x 64) >> 9 = 100
  driver->noteOn(0, 60, 100);          // OPM 0
  EXPECT_EQ(valuesOf(opm::kLfoFrequency), std::vector<int32_t>{140});
  driver->noteOn(3, 60, 100);  // OPM 1, another MIDI channel
  for (int tick = 0; tick < 3; ++tick) {
    clearWrites();
    driver->tick();
    EXPECT_EQ(writes().back(), (Write{opm::kLfoFrequency, 140, 0}));
    EXPECT_EQ(writes()[writes().size() - 2], (Write{opm::kChannelSelect, 0, 0}));
    EXPECT_EQ(valuesOf(opm::kLfoFrequency).size(), 1u);
  }
  driver->controlChange(0, 95, 0);  // depth 0: back to the tone's LFRQ
  clearWrites();
  driver->tick();
  EXPECT_EQ(valuesOf(opm::kLfoFrequency), std::vector<int32_t>{40});
}

TEST_F(Modulation, WithAChipTheLfoFrequencyGoesToSlot0) {
  RecordingChip chip;
  driver->setRealChip(&chip);
  driver->noteOn(1, 60, 100);  // OPM 0, MIDI channel 1
  driver->noteOn(0, 60, 100);  // OPM 1
  clearWrites();
  driver->tick();
  // Slot 0 collects MIDI channel 0's channel, but OPM 0 belongs to MIDI channel 1: nothing written.
  EXPECT_TRUE(valuesOf(opm::kLfoFrequency).empty());
  driver->noteOff(1, 60);
  driver->noteOn(0, 62, 100);  // takes OPM 2 (free list), OPM 0 stays with MIDI channel 1
  driver->noteOn(0, 64, 100);
  driver->noteOn(0, 65, 100);
  driver->noteOn(0, 67, 100);
  driver->noteOn(0, 69, 100);
  driver->noteOn(0, 71, 100);
  driver->noteOn(0, 72, 100);  // the free list's last entry: OPM 0 now plays for MIDI channel 0
  clearWrites();
  driver->tick();
  EXPECT_EQ(writes().back(), (Write{opm::kLfoFrequency, 0, 0}));
  EXPECT_EQ(valuesOf(opm::kLfoFrequency).size(), 1u);
  driver->setRealChip(nullptr);
}

TEST_F(Modulation, DefaultSettingsMakeTheTickRewriteIdenticalValues) {
  driver->noteOn(0, 60, 90);
  driver->noteOn(1, 64, 70);
  driver->noteOff(1, 64);
  clearWrites();
  driver->tick();
  const std::vector<Write> first = writes();
  for (int t = 0; t < 20; ++t) {
    clearWrites();
    driver->tick();
    EXPECT_EQ(writes(), first) << t;
  }
  // The note-on's own values are among them: the tick changes nothing.
  EXPECT_EQ(lastValueOf(opm::kKeyCode), 0x4E);
}

}  // namespace
