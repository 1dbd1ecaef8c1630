// The ripper on the driver's own register stream: every note's tone comes back from the chip's
// registers alone, once per distinct voice, whatever loudness the notes were played at.
#include "driver/ToneRipper.h"

#include <gtest/gtest.h>

#include <string>

#include "output/ChipRegisters.h"
#include "tests/driver/DriverTestSupport.h"
#include "tests/support/VoiceText.h"

namespace {

// A voice that uses every field with values the default tone does not have.
Tone unusualTone(int32_t seed) {
  Tone t = Tone::defaultTone();
  t.CON = (5 + seed) % 8;
  t.FL = 3 + seed % 5;
  t.AMS = 2;
  t.PMS = 5;
  t.NE = 128;
  t.NFRQ = 17 + seed % 10;
  t.SLOT = 120;
  t.LFRQ = 200 + seed;
  t.PMD = 90;
  t.AMD = 33;
  t.WF = 2;
  for (int32_t i = 0; i < 4; ++i) {
    ToneOperator& o = t.op[i];
    o.TL = 10 * i + seed;
    o.D1L = 3 + i;
    o.AR = 20 + i;
    o.D1R = 7 + i;
    o.D2R = 4 + i;
    o.RR = 9 + i;
    o.KS = i % 4;
    o.DT1 = (2 + i) % 8;
    o.MUL = 11 - i;
    o.DT2 = 3 - i;
    o.AMS_EN = i % 2 == 0 ? 128 : 0;
  }
  t.setName("source");
  return t;
}

class ToneRipperTest : public DriverTest {
 protected:
  // Plays one note and adds the chip's share of the writes to the log at `seconds`.
  void play(int32_t m, int32_t key, int32_t velocity, double seconds) {
    clearWrites();
    driver->noteOn(m, key, velocity);
    for (const Write& w : writes()) {
      if (chipreg::isChipRegister(static_cast<uint8_t>(w.reg))) {
        log.writes.push_back({static_cast<uint64_t>(seconds * 1000.0), static_cast<uint8_t>(w.reg),
                              static_cast<uint8_t>(w.value)});
      }
    }
  }
  ChipLog log{{}, 1000.0, 0, 3579545};
};

TEST_F(ToneRipperTest, EveryFieldOfTheNotesToneComesBack) {
  for (int32_t seed = 0; seed < 8; ++seed) {
    log.writes.clear();
    driver->bank()[3] = unusualTone(seed);
    driver->applyProgram(0, 3);
    play(0, 60, 127, 1.0);
    const ToneRipper::Result r = ToneRipper::rip(log);
    ASSERT_EQ(r.tones.size(), 1u);
    EXPECT_EQ(voiceText(r.tones[0], true), voiceText(driver->bank()[3], true)) << "seed " << seed;
    EXPECT_EQ(r.tones[0].PAN, 64);
    driver->panic();
  }
}

TEST_F(ToneRipperTest, TonesAreKeptOnceInOrderOfFirstUseWhateverTheLoudness) {
  driver->bank()[1] = unusualTone(1);
  driver->bank()[2] = unusualTone(2);
  driver->applyProgram(0, 2);
  driver->applyProgram(1, 1);
  play(0, 60, 127, 0.0);
  play(0, 62, 40, 0.5);  // softer: other carrier levels, the same tone
  play(1, 64, 100, 12.5);
  play(0, 65, 90, 13.0);
  play(1, 67, 10, 75.25);
  driver->noteOff(0, 60);
  const ToneRipper::Result r = ToneRipper::rip(log);
  EXPECT_EQ(r.keyOns, 5);
  EXPECT_EQ(r.distinct, 2);
  ASSERT_EQ(r.tones.size(), 2u);
  EXPECT_EQ(voiceText(r.tones[0], true), voiceText(driver->bank()[2], true));
  EXPECT_EQ(voiceText(r.tones[1], true), voiceText(driver->bank()[1], true));
  // Named by the chip channel (1-8) and the time of first use.
  EXPECT_STREQ(r.tones[0].name, "ch1 0:00.0");
  EXPECT_EQ(std::string(r.tones[1].name).substr(4), "0:12.5");
  // The loudest carrier is at TL 0.
  for (const Tone& t : r.tones) {
    int32_t loudest = 127;
    for (int32_t i = 0; i < 4; ++i) {
      if (Tone::isCarrier(t.CON, i)) loudest = std::min(loudest, t.op[i].TL);
    }
    EXPECT_EQ(loudest, 0);
  }
}

TEST(ToneRipper, KeyOffsAndOtherRegistersMakeNoTone) {
  const ChipLog log{{{0, 0x08, 0x00}, {1, 0x08, 0x07}, {2, 0x28, 0x4A}, {3, 0x01, 0x02}}, 44100, 4, 3579545};
  const ToneRipper::Result r = ToneRipper::rip(log);
  EXPECT_EQ(r.keyOns, 0);
  EXPECT_TRUE(r.tones.empty());
}

TEST(ToneRipper, DepthRegisterFeedsPitchOrAmplitudeDepthByItsTopBit) {
  const ChipLog log{
      {{0, 0x19, 0x80 | 100}, {0, 0x19, 20}, {0, 0x19, 0x80 | 7}, {0, 0x08, 0x7A}}, 44100, 1, 3579545};
  const ToneRipper::Result r = ToneRipper::rip(log);
  ASSERT_EQ(r.tones.size(), 1u);
  EXPECT_EQ(r.tones[0].PMD, 7);
  EXPECT_EQ(r.tones[0].AMD, 20);
  EXPECT_EQ(r.tones[0].SLOT, 0x78);
  EXPECT_STREQ(r.tones[0].name, "ch3 0:00.0");
}

TEST(ToneRipper, KeepsAtMost128TonesAndCountsTheRest) {
  ChipLog log{{}, 44100, 0, 3579545};
  // 200 voices that differ in M1's level and multiple (M1 is a modulator in connection 0).
  for (int32_t n = 0; n < 200; ++n) {
    const auto t = static_cast<uint64_t>(n);
    log.writes.push_back({t, 0x60, static_cast<uint8_t>(n % 128)});
    log.writes.push_back({t, 0x40, static_cast<uint8_t>(n / 128)});
    log.writes.push_back({t, 0x08, 0x78});
  }
  const ToneRipper::Result r = ToneRipper::rip(log);
  EXPECT_EQ(r.keyOns, 200);
  EXPECT_EQ(r.distinct, 200);
  ASSERT_EQ(r.tones.size(), 128u);
  EXPECT_EQ(r.tones[127].op[0].TL, 127);  // the first 128 in order of first use
}

TEST(ToneRipper, NamesGiveChannelMinutesSecondsAndTenths) {
  struct Case {
    int32_t channel;
    double seconds;
    const char* name;
  };
  for (const Case& c :
       {Case{0, 0.0, "ch1 0:00.0"}, Case{2, 12.5, "ch3 0:12.5"}, Case{7, 59.99, "ch8 0:59.9"},
        Case{4, 65.04, "ch5 1:05.0"}, Case{1, 3725.3, "ch2 62:05.3"}, Case{0, -3.0, "ch1 0:00.0"}}) {
    Tone t = Tone::defaultTone();
    ToneRipper::nameTone(t, c.channel, c.seconds);
    EXPECT_STREQ(t.name, c.name) << c.seconds;
  }
}

TEST(ToneRipper, StoresFromTheGivenProgramAndLeavesTheRest) {
  ToneBank bank;
  std::vector<Tone> tones(5, unusualTone(4));
  for (int32_t i = 0; i < 5; ++i) ToneRipper::nameTone(tones[i], i, i);
  EXPECT_EQ(ToneRipper::store(tones, bank, 125), 3);
  EXPECT_STREQ(bank[124].name, "init");
  EXPECT_STREQ(bank[125].name, "ch1 0:00.0");
  EXPECT_STREQ(bank[127].name, "ch3 0:02.0");
  EXPECT_EQ(voiceText(bank[126], false), voiceText(tones[1], false));
}

}  // namespace
