/*
 * Exercises FmEngine through EngineRig. Register writes are queued with a frame stamp and take
 * effect only while render walks through a block. Each test therefore queues writes, renders, and
 * then reads back engine state or samples, checking write timing, queue limits, channel gains,
 * algorithms, rate changes, muting, detectors and reset. Tests that need an engine build their
 * own, so nothing carries over between them. Several tests feed two engines the same writes and
 * compare them, to show that one setting changes only what it should.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/engine/EngineRig.h"

namespace {

// Key code the pitch test measures at about 439.96 Hz; adding 0x10 to it raises the note one
// octave.
constexpr int32_t kKeyA4 = 0x4A;

// Largest absolute sample, or 0 for an empty vector, so a silent buffer gives exactly 0.0f and can
// be compared for equality.
float peak(const std::vector<float>& x) {
  float m = 0.0f;
  for (float v : x) m = std::max(m, std::fabs(v));
  return m;
}

TEST(FmEngine, WritesWithEqualStampsRunInOrderAtTheirFrame) {
  EngineRig r;
  r.write(opm::kChannelSelect, 3, 5);
  r.write(opm::kLfoFrequency, 200, 5);
  r.write(opm::kLfoDepth, 0x80 | 40, 5);
  // Frames 0 to 4 are rendered; a stamp of 5 is not yet due, so all three writes stay queued and
  // LFO 3 keeps its initial period.
  r.render(5);
  EXPECT_EQ(r.engine.lfo(3).period(), 1 << 30);
  EXPECT_EQ(r.engine.queue().count(), 3);
  // This single frame is absolute frame 5: the three writes run in queue order before it is
  // produced, so the select to channel 3 comes first and only LFO 3 changes.
  r.render(1);
  EXPECT_EQ(r.engine.queue().count(), 0);
  // LFRQ 200 (0xC8) decodes to period 1 << 18 and advance 24, the same values FmLfo's frequency
  // table gives.
  EXPECT_EQ(r.engine.lfo(3).period(), 1 << 18);
  EXPECT_EQ(r.engine.lfo(3).advance(), 24);
  EXPECT_EQ(r.engine.lfo(3).pmd(), 40);
  for (int32_t ch = 0; ch < 8; ++ch) {
    if (ch == 3) continue;
    EXPECT_EQ(r.engine.lfo(ch).period(), 1 << 30) << ch;
    EXPECT_EQ(r.engine.lfo(ch).pmd(), 0) << ch;
  }
}

TEST(FmEngine, AWriteTakesEffectAtTheFrameOfItsStamp) {
  EngineRig r;
  // Writing 0 clears filterEnabled, as the late-write test shows, so the samples around frame 5
  // depend only on the pan.
  r.write(opm::kOutputFilter, 0);
  r.tone(0, kKeyA4);
  // The note is already sounding when the checked block starts.
  r.render(300);
  r.select(0);
  r.write(opm::kPan, 127, 5);  // hard right from frame 5 on
  // In frames 0 to 4 left equals right (centre pan); from frame 5 the left is exactly zero. More
  // than 12 non-zero right samples show that the zero left is the pan and not silence.
  r.render(16);
  int32_t sounding = 0;
  for (int32_t i = 0; i < 16; ++i) {
    if (i < 5) {
      EXPECT_EQ(r.left[i], r.right[i]) << i;
    } else {
      EXPECT_EQ(r.left[i], 0.0f) << i;
    }
    sounding += r.right[i] != 0.0f;
  }
  EXPECT_GT(sounding, 12);
}

TEST(FmEngine, LateWritesCarryTheirRemainingOffsetAndKeepTheirOrder) {
  EngineRig r;
  r.write(opm::kPan, 127, 300);        // beyond a 256-frame block
  r.write(opm::kOutputFilter, 0, 10);  // due earlier, but queued behind it
  // After a 256-frame block, both writes stay queued. Each stamp is lowered by the block length
  // and floored at 0, so 300 becomes 44 and 10 becomes 0, and the queue order is unchanged.
  r.render(256);
  EXPECT_EQ(r.engine.pan(0), 64);
  EXPECT_TRUE(r.engine.filterEnabled());
  ASSERT_EQ(r.engine.queue().count(), 2);
  EXPECT_EQ(r.engine.queue().at(0).stamp, 44);
  EXPECT_EQ(r.engine.queue().at(1).stamp, 0);  // 10 - 256, not below 0
  // The write stamped 0 is already due but stays behind the front write stamped 44, so these 44
  // frames change nothing.
  r.render(44);
  EXPECT_EQ(r.engine.pan(0), 64);
  r.render(1);  // absolute frame 300: both run, in order
  EXPECT_EQ(r.engine.pan(0), 127);
  EXPECT_FALSE(r.engine.filterEnabled());
  EXPECT_EQ(r.engine.queue().count(), 0);
}

// A lower stamp does not jump the queue: select 2 waits behind select 1 at frame 8, then both run
// in order and channel 2 ends up selected.
TEST(FmEngine, AStampBehindTheCurrentFrameRunsRightAfterTheWriteBeforeIt) {
  EngineRig r;
  r.write(opm::kChannelSelect, 1, 8);
  r.write(opm::kChannelSelect, 2, 3);
  r.render(8);
  // After frames 0 to 7 neither select has run, and the channel is still the default 0.
  EXPECT_EQ(r.engine.currentChannel(), 0);
  r.render(1);
  EXPECT_EQ(r.engine.currentChannel(), 2);
}

TEST(FmEngine, VoiceResetDiscardsEverythingQueuedBehindIt) {
  EngineRig r;
  r.tone(0, kKeyA4);
  r.select(2);
  r.write(opm::kConnection + 2, 5);
  // The hold leaves LFO 2 stopped, which the setup check below confirms before the reset.
  r.write(opm::kLfoControl, opm::kLfoHold);
  r.render(10);
  ASSERT_FALSE(r.engine.op(0).off());
  ASSERT_FALSE(r.engine.lfo(2).running());
  // The voice reset is queued at stamp 0, followed by writes that must never run: a select of
  // channel 5 and an output level stamped 100.
  r.write(opm::kLfoControl, opm::kVoiceReset);
  r.write(opm::kChannelSelect, 5);
  r.write(opm::kOutputLevel, 3, 100);
  r.render(1);
  EXPECT_EQ(r.engine.queue().count(), 0);
  EXPECT_EQ(r.engine.currentChannel(), 2);
  // 5 is the shift a fresh rig starts with, so the discarded output-level write never ran.
  EXPECT_EQ(r.engine.outputShift(), 5);
  EXPECT_TRUE(r.engine.lfo(2).running());  // bit 1 clear: the selected LFO runs
  for (int32_t i = 0; i < FmEngine::kOperators; ++i) EXPECT_TRUE(r.engine.op(i).off()) << i;
  // Connections, pans and gains survive.
  EXPECT_EQ(r.engine.connection(2), 5);
  EXPECT_EQ(r.engine.connection(0), 7);
  // 11394 is the centre-pan gain at volume and expression 127, as in the gain table test.
  EXPECT_EQ(r.engine.gainLeft(0), 11394);
}

TEST(FmEngine, OutputLevelRegisterSetsTheShift) {
  // Each value goes to a fresh rig. The shift falls by one per step from 5 at value 0 and is 0
  // from value 5 upward, 200 included.
  const std::pair<uint8_t, int32_t> cases[] = {{0, 5}, {1, 4}, {3, 2}, {5, 0}, {6, 0}, {200, 0}};
  for (auto [v, shift] : cases) {
    EngineRig r;
    r.write(opm::kOutputLevel, v);
    r.render(1);
    EXPECT_EQ(r.engine.outputShift(), shift) << int(v);
  }
}

TEST(FmEngine, GainsFollowVolumeExpressionAndPan) {
  struct Case {
    uint8_t volume, expression, pan;
    int32_t left, right;
  };
  // Expected gains for each volume, expression and pan. Pans 0 and 1 both give hard left, 127
  // gives hard right, and 64 gives equal gains on both sides.
  const Case cases[] = {{127, 127, 64, 11394, 11394}, {127, 127, 0, 16129, 0}, {127, 127, 1, 16129, 0},
                        {127, 127, 127, 0, 16129},    {100, 127, 0, 10000, 0}, {0, 127, 64, 0, 0},
                        {127, 64, 64, 2893, 2893}};
  for (const Case& c : cases) {
    EngineRig r;
    r.select(6);
    r.write(opm::kVolume, c.volume);
    r.write(opm::kExpression, c.expression);
    r.write(opm::kPan, c.pan);
    r.render(1);
    EXPECT_EQ(r.engine.gainLeft(6), c.left) << int(c.volume) << " " << int(c.expression) << " " << int(c.pan);
    EXPECT_EQ(r.engine.gainRight(6), c.right)
        << int(c.volume) << " " << int(c.expression) << " " << int(c.pan);
    // Channel 5 is never written, so its gain stays 0.
    EXPECT_EQ(r.engine.gainLeft(5), 0);
  }
}

TEST(FmEngine, LevelAndPanValuesAbove127CountAs127) {
  EngineRig r;
  r.select(2);
  r.write(opm::kVolume, 255);
  r.write(opm::kExpression, 200);
  // 0xCE is above 127, so the pan is stored as 127, hard right, and the left gain becomes 0.
  r.write(opm::kPan, 0xCE);
  r.render(1);
  EXPECT_EQ(r.engine.volume(2), 127);
  EXPECT_EQ(r.engine.expression(2), 127);
  EXPECT_EQ(r.engine.pan(2), 127);
  EXPECT_EQ(r.engine.gainLeft(2), 0);
  EXPECT_EQ(r.engine.gainRight(2), 16129);
}

TEST(FmEngine, ChannelStaysSilentUntilOneOfItsLevelRegistersIsWritten) {
  // Channel 1 is keyed without any write to its volume, expression or pan.
  EngineRig r;
  r.write(static_cast<uint8_t>(opm::kConnection + 1), 7);
  r.write(static_cast<uint8_t>(opm::kKeyCode + 1), kKeyA4);
  for (int32_t g = 0; g < 4; ++g) {
    r.write(opm::kTotalLevel + opm::slot(g, 1), 0);
    r.write(opm::kKeyScaleAttack + opm::slot(g, 1), 31);
  }
  r.write(opm::kKeyOn, opm::kKeyOnAll | 1);
  r.render(2000);
  // Operators are numbered four per channel (channel 4 uses ops 16 to 19 below), so op 4 is
  // channel 1's first operator: it is active, yet the output is exactly silent.
  EXPECT_FALSE(r.engine.op(4).off());
  EXPECT_EQ(peak(r.left), 0.0f);
  EXPECT_EQ(peak(r.right), 0.0f);
  r.select(1);
  // Writing only the pan makes the channel audible. Volume and expression keep their defaults, and
  // the centred output gives left equal to right.
  r.write(opm::kPan, 64);
  r.render(2000);
  EXPECT_GT(peak(r.left), 0.1f);
  EXPECT_EQ(r.left, r.right);
}

TEST(FmEngine, OutputEnableBitsOfTheConnectionRegisterChangeNothing) {
  EngineRig a, b;
  a.tone(0, kKeyA4, 5);
  b.tone(0, kKeyA4, 5);
  // These writes land after tone's connection write for algorithm 5 and replace it. Only the low
  // bits are kept, so 0xC7 and 0x07 both store 7 and render identical samples.
  a.write(opm::kConnection, 0xC7);
  b.write(opm::kConnection, 0x07);
  a.render(3000);
  b.render(3000);
  EXPECT_EQ(a.engine.connection(0), 7);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  EXPECT_GT(peak(a.left), 0.1f);
}

TEST(FmEngine, FullLevelCarriersPeakAtTheGainAndEightChannelsClipToExactlyOne) {
  EngineRig one;
  one.tone(0, kKeyA4, 7, opm::kKeyOnAll, 0);
  one.render(4000);
  // One channel at volume and expression 127, panned hard left, peaks near 16129 / 32767.
  EXPECT_NEAR(peak(one.left), 16129.0f / 32767.0f, 0.01f);
  EXPECT_EQ(peak(one.right), 0.0f);

  EngineRig eight;
  for (int32_t ch = 0; ch < 8; ++ch) eight.tone(ch, kKeyA4, 7, opm::kKeyOnAll, 0);
  eight.render(4000);
  // Eight such channels add up past full scale, and the output is clamped at exactly +1.0 and
  // -1.0.
  EXPECT_EQ(*std::max_element(eight.left.begin(), eight.left.end()), 1.0f);
  EXPECT_EQ(*std::min_element(eight.left.begin(), eight.left.end()), -1.0f);
  EXPECT_EQ(peak(eight.right), 0.0f);
}

TEST(FmEngine, EveryAlgorithmSoundsThroughItsCarriers) {
  // Only the carriers of each algorithm keyed: the channel sounds. Only its modulators keyed: silent.
  const uint8_t carriers[8] = {opm::kKeyOnC2,
                               opm::kKeyOnC2,
                               opm::kKeyOnC2,
                               opm::kKeyOnC2,
                               opm::kKeyOnC1 | opm::kKeyOnC2,
                               opm::kKeyOnC1 | opm::kKeyOnM2 | opm::kKeyOnC2,
                               opm::kKeyOnC1 | opm::kKeyOnM2 | opm::kKeyOnC2,
                               opm::kKeyOnAll};
  for (int32_t con = 0; con < 8; ++con) {
    EngineRig c, m;
    c.tone(0, kKeyA4, con, carriers[con]);
    c.render(3000);
    EXPECT_GT(peak(c.left), 0.05f) << con;
    // Algorithm 7 keys every operator as a carrier, so it has no modulator-only case.
    if (con == 7) continue;
    m.tone(0, kKeyA4, con, static_cast<uint8_t>(opm::kKeyOnAll & ~carriers[con]));
    m.render(3000);
    EXPECT_EQ(peak(m.left), 0.0f) << con;
  }
}

TEST(FmEngine, ModulatorsChangeTheCarriersWaveform) {
  // Algorithm 0 with every operator keyed against C2 alone: same pitch, different samples.
  EngineRig chain, alone;
  chain.tone(0, kKeyA4, 0);
  alone.tone(0, kKeyA4, 0, opm::kKeyOnC2);
  chain.render(3000);
  alone.render(3000);
  EXPECT_NE(chain.left, alone.left);
  EXPECT_GT(peak(chain.left), 0.05f);
}

TEST(FmEngine, HardRightPanLeavesTheLeftSideAtZero) {
  EngineRig r;
  r.tone(0, kKeyA4, 7, opm::kKeyOnAll, 127);
  r.render(3000);
  EXPECT_EQ(peak(r.left), 0.0f);
  EXPECT_GT(peak(r.right), 0.4f);
}

TEST(FmEngine, MuteSilencesTheOutputWhileEverythingRuns) {
  EngineRig played, muted;
  // Mute is set before anything runs. Both rigs then get the same note, LFO, noise, decaying C1
  // and an active detector, so every internal counter below must match while only the muted output
  // is zero.
  muted.engine.mute = true;
  for (EngineRig* r : {&played, &muted}) {
    r->tone(0, kKeyA4);
    r->select(0);
    r->write(opm::kLfoFrequency, 0xF0);
    r->write(opm::kLfoWaveform, 3);
    r->write(opm::kNoise, 0x8A);
    r->write(opm::kDecayLevelRelease + opm::slot(opm::kSlotC1, 0), 0x14);
    r->write(opm::kAmEnableDecay1 + opm::slot(opm::kSlotC1, 0), 12);
    // A non-zero mask makes detector 0 listen to bus 0, so its envelope is updated in both rigs.
    r->engine.detectorMask[0] = 1;
    r->render(5000);
  }
  EXPECT_EQ(peak(muted.left), 0.0f);
  EXPECT_EQ(peak(muted.right), 0.0f);
  EXPECT_GT(peak(played.left), 0.1f);
  EXPECT_EQ(muted.engine.envelopeCounter(), played.engine.envelopeCounter());
  EXPECT_EQ(muted.engine.random().state, played.engine.random().state);
  EXPECT_EQ(muted.engine.lfo(0).position(), played.engine.lfo(0).position());
  EXPECT_EQ(muted.engine.detectors[0].envelope, played.engine.detectors[0].envelope);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(muted.engine.op(i).level(), played.engine.op(i).level());
    EXPECT_EQ(muted.engine.op(i).phase(), played.engine.op(i).phase());
  }
}

TEST(FmEngine, EnvelopeClockTicksAtASixthOfTheChipRateAtAnyOutputRate) {
  for (int32_t rate : {8000, 44100, 48000, 96000, 111875, 192000}) {
    EngineRig r(rate);
    // Four seconds of frames at each output rate.
    for (int32_t s = 0; s < 4; ++s) r.render(rate);
    // 4 x 111,875 / 6 = 74,583.3
    EXPECT_NEAR(static_cast<double>(r.engine.envelopeCounter()), 74583.3, 1.0) << rate;
  }
}

TEST(FmEngine, ARateChangeStartsTheEnvelopeClockOver) {
  // The engine's envelope clock after a detour through another rate is the clock of a fresh engine:
  // a note then sounds exactly as it would there.
  for (int32_t detour : {8000, 96000, FmEngine::kHighestOutputRate}) {
    EngineRig fresh;
    EngineRig back;
    back.changeOutputRate(detour);
    back.render(1000);
    back.changeOutputRate(44100);
    // Switching back leaves the envelope counter at 0, the same as a fresh engine's.
    EXPECT_EQ(back.engine.envelopeCounter(), 0u) << detour;
    for (EngineRig* r : {&fresh, &back}) {
      // Key mask 0: the tone writes the patch but keys nothing; the key-on below keys C2 alone
      // with attack 10.
      r->tone(0, kKeyA4, 7, 0);
      // An attack slow enough for the envelope clock's phase to show in every sample.
      r->write(opm::kKeyScaleAttack + opm::slot(3, 0), 10);
      r->write(opm::kKeyOn, opm::kKeyOnC2);
      r->render(4410);
    }
    EXPECT_EQ(back.left, fresh.left) << detour;
  }
}

TEST(FmEngine, ChangingRatesRebuildsAReadyEngineAndOnlyRecordsThemForOneNotYetReady) {
  FmEngine idle;  // readyFlag 0: no tables yet
  // The engine is not ready, so changeRates only stores both rates: the tables stay unbuilt
  // (outputRate 0) and readyFlag stays 0.
  idle.changeRates(48000, 100000);
  EXPECT_EQ(idle.outputRate, 48000);
  EXPECT_EQ(idle.chipRate, 100000);
  EXPECT_EQ(idle.tables().outputRate, 0);
  EXPECT_EQ(idle.readyFlag, 0);

  EngineRig r;
  r.render(1000);
  ASSERT_NE(r.engine.envelopeCounter(), 0u);
  // The rig's engine is ready (readyFlag 2), so the tables are rebuilt for the new rates and the
  // envelope counter restarts.
  r.engine.changeRates(48000, 100000);
  EXPECT_EQ(r.engine.tables().outputRate, 48000);
  EXPECT_EQ(r.engine.tables().chipRate, 100000);
  EXPECT_EQ(r.engine.envelopeCounter(), 0u);  // applyRates ran
  EXPECT_EQ(r.engine.readyFlag, 2);
}

TEST(FmEngine, AFullQueueRunsItsOldestWriteEarlyInsteadOfLosingTheNewOne) {
  EngineRig r;
  // A sounding note, then its key-off stamped late in the block and enough later writes to fill the queue.
  r.tone(0, kKeyA4, 7, opm::kKeyOnC2);
  r.render(64);
  // Stamp 400 lies beyond the frames rendered so far, so the key-off waits in the queue.
  // queueWrite returns true while there is room.
  ASSERT_TRUE(r.engine.queueWrite(opm::kKeyOn, 0, 400));  // key-off of channel 0
  const int32_t free = RegisterQueue::kMaxPending - r.engine.queue().count();
  for (int32_t i = 0; i < free; ++i) ASSERT_TRUE(r.engine.queueWrite(opm::kChannelSelect, 1, 400));
  // Setup check: C2 has not started its release yet, because the key-off is still queued.
  ASSERT_NE(r.engine.op(3).state(), FmOperator::kRelease);
  // The next write finds the queue full: the key-off runs now, the new write is queued.
  EXPECT_FALSE(r.engine.queueWrite(opm::kChannelSelect, 2, 400));
  EXPECT_EQ(r.engine.queue().count(), RegisterQueue::kMaxPending);
  EXPECT_EQ(r.engine.op(3).state(), FmOperator::kRelease) << "the key-off took effect at once";
  EXPECT_EQ(r.engine.queue().front().reg, opm::kChannelSelect);
}

TEST(FmEngine, A4MeasuresAt439Point96HertzAndKeepsItsPitchAcrossARateChange) {
  EngineRig r;
  r.tone(0, kKeyA4, 7, opm::kKeyOnC2);
  r.render(44100);
  EXPECT_NEAR(measuredFrequency(r.left, 44100.0), 439.96, 0.05);
  // C2's (op 3) level and envelope state are recorded to show that the rate change does not
  // disturb them.
  const int32_t level = r.engine.op(3).level();
  const int32_t state = r.engine.op(3).state();
  r.changeOutputRate(48000);
  EXPECT_EQ(r.engine.op(3).level(), level);
  EXPECT_EQ(r.engine.op(3).state(), state);
  r.render(48000);
  EXPECT_NEAR(measuredFrequency(r.left, 48000.0), 439.96, 0.1);
  // One octave up per key code octave.
  EngineRig up;
  // One key-code octave up, so the expected frequency is 2 x 439.96.
  up.tone(0, kKeyA4 + 0x10, 7, opm::kKeyOnC2);
  up.render(44100);
  EXPECT_NEAR(measuredFrequency(up.left, 44100.0), 879.92, 0.1);
}

TEST(FmEngine, EnginesAtDifferentRatesRenderAsEachWouldAlone) {
  // a and c run interleaved with b (whose output rate changes midway); each must match a twin that
  // renders alone. c runs at the 4 MHz chip clock.
  EngineRig aloneA(44100), aloneC(44100), a(44100), b(48000), c(44100);
  // c and its twin use chip rate 125000; the other engines keep the default.
  for (EngineRig* r : {&aloneC, &c}) r->changeChipRate(125000);
  for (EngineRig* r : {&aloneA, &aloneC, &a, &b, &c}) {
    // Every engine gets the same channel-2 patch: algorithm 0 with noise, LFO waveform 3 and deep
    // pitch and amplitude modulation. Any state shared between engines would therefore change the
    // samples.
    r->tone(2, 0x3E, 0);
    r->select(2);
    r->write(opm::kNoise, 0x85);
    r->write(opm::kLfoFrequency, 0xE8);
    r->write(opm::kLfoWaveform, 3);
    r->write(opm::kLfoDepth, 0x80 | 90);
    r->write(opm::kSensitivity + 2, 0x63);
  }
  std::vector<float> expectedA, expectedC, gotA, gotC;
  for (int32_t block = 0; block < 20; ++block) {
    aloneA.render(512);
    expectedA.insert(expectedA.end(), aloneA.left.begin(), aloneA.left.end());
    aloneC.render(512);
    expectedC.insert(expectedC.end(), aloneC.left.begin(), aloneC.left.end());
  }
  // Interleaved run: b renders 480-frame blocks between a and c, and its output rate changes after
  // block 10.
  for (int32_t block = 0; block < 20; ++block) {
    a.render(512);
    gotA.insert(gotA.end(), a.left.begin(), a.left.end());
    b.render(480);
    c.render(512);
    gotC.insert(gotC.end(), c.left.begin(), c.left.end());
    if (block == 10) b.changeOutputRate(96000);
  }
  EXPECT_EQ(gotA, expectedA);
  EXPECT_EQ(gotC, expectedC);
  // Different chip rates must give different output, so the two matches above are not trivial.
  EXPECT_NE(gotA, gotC);
}

TEST(FmEngine, DetectorsReportMinusOneWhenOffAndFollowTheirBuses) {
  EngineRig r;
  // Channel 0 feeds bus 3, which detector 5 listens to; bus 4 gets no channel.
  r.engine.bus[0] = 3;
  r.engine.detectorMask[5] = 1u << 3;  // listens to bus 3
  r.engine.detectorMask[6] = 1u << 4;  // listens to a silent bus
  LevelDetector& d = r.engine.detectors[5];
  d.setRate(44100.0f);
  d.setAttackTime(0.001f);
  d.setReleaseTime(0.1f);
  d.threshold = 100.0f;
  d.setAmount(0.9f);
  r.engine.detectors[6] = d;
  r.render(10);
  // Detector 0 has no mask bits, so it reports -1.0.
  EXPECT_EQ(r.engine.detectorGain[0], -1.0f);
  // Detector 5 listens, but nothing is sounding yet: gain 1.0.
  EXPECT_EQ(r.engine.detectorGain[5], 1.0f);
  r.tone(0, kKeyA4);
  r.render(4000);
  // With the tone above threshold 100 and amount 0.9, the gain settles between 0.1 and 0.2.
  EXPECT_LT(r.engine.detectorGain[5], 0.2f);
  EXPECT_GT(r.engine.detectorGain[5], 0.1f);
  EXPECT_EQ(r.engine.detectorGain[6], 1.0f);
  EXPECT_EQ(r.engine.detectorGain[0], -1.0f);
  // Switched off, the detector reports -1.0 while its envelope keeps moving.
  r.engine.detectorMask[5] = 0;
  // d refers to detectors[5], so its envelope is read live after the next render.
  const float envelope = d.envelope;
  r.render(100);
  EXPECT_EQ(r.engine.detectorGain[5], -1.0f);
  EXPECT_LT(d.envelope, envelope);
}

TEST(FmEngine, ResetRestoresRegisterStateButKeepsOutputSettings) {
  EngineRig r;
  r.tone(3, kKeyA4, 4);
  r.write(opm::kOutputLevel, 2);
  r.write(opm::kOutputFilter, 0);
  r.engine.bus[3] = 9;
  r.engine.detectorMask[2] = 5;
  r.engine.mute = true;
  r.render(100);
  // reset clears the channel registers, buses, detector masks, envelope counter and operators. The
  // output shift, filter switch and mute keep their values.
  r.engine.reset();
  EXPECT_EQ(r.engine.currentChannel(), 0);
  EXPECT_EQ(r.engine.connection(3), 0);
  EXPECT_EQ(r.engine.pan(3), 64);
  EXPECT_EQ(r.engine.volume(3), 127);
  // Volume is back at 127, yet the gain is 0: as in a fresh rig, the channel stays silent until a
  // level register is written.
  EXPECT_EQ(r.engine.gainLeft(3), 0);
  EXPECT_EQ(r.engine.bus[3], 0);
  EXPECT_EQ(r.engine.detectorMask[2], 0u);
  EXPECT_EQ(r.engine.envelopeCounter(), 0u);
  EXPECT_TRUE(r.engine.op(12).off());
  EXPECT_EQ(r.engine.outputShift(), 3);
  EXPECT_FALSE(r.engine.filterEnabled());
  EXPECT_TRUE(r.engine.mute);
}

TEST(FmEngine, FastReleaseSendsTheChannelIntoTheFastestRelease) {
  EngineRig r;
  r.tone(4, kKeyA4);
  r.render(500);
  r.write(opm::kFastRelease, 0x0C);  // channel 4 (bits 0-2)
  r.render(1);
  for (int32_t k = 0; k < 4; ++k) {
    // Channel 4's operators are ops 16 to 19. Each must be in release with mask 0 and step 64, the
    // fastest release, and be off 2000 frames later.
    const FmOperator& o = r.engine.op(16 + k);
    EXPECT_EQ(o.state(), FmOperator::kRelease);
    EXPECT_EQ(o.current().mask, 0);
    EXPECT_EQ(o.current().step, 64);
  }
  r.render(2000);
  for (int32_t k = 0; k < 4; ++k) EXPECT_TRUE(r.engine.op(16 + k).off());
}

TEST(FmEngine, OutputSamplesInFloatEqualTheDoubleQuotientForEveryClippedValue) {
  // outputSample must equal the double division rounded to float for every value in the range plus
  // and minus kFullScale.
  for (int32_t v = -FmEngine::kFullScale; v <= FmEngine::kFullScale; ++v) {
    ASSERT_EQ(FmEngine::outputSample(v), static_cast<float>(v / 32767.0)) << v;
  }
}

TEST(FmEngine, RenderingNothingWritesNothing) {
  EngineRig r;
  float left = 3.0f;
  float right = 4.0f;
  // Frame counts of 0 and -5 return without writing either buffer.
  r.engine.render(&left, &right, 0);
  r.engine.render(&left, &right, -5);
  EXPECT_EQ(left, 3.0f);
  EXPECT_EQ(right, 4.0f);
}

}  // namespace
