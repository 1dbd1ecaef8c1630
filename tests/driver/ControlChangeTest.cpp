/*
 * Drives FmDriver::controlChange through the DriverTest fixture and checks what each controller
 * stores in a MIDI channel's state and which register writes it records. Controllers act through
 * two maps. In the extended map a controller sets a per-channel tone override; in the basic map,
 * chosen by NRPN or the extendedMap flag, it sets an offset whose reset value is 0x4000. The
 * directValues flag makes override controllers store the controller value in place of the scaled
 * one. Tests that need chip-only behaviour attach a RecordingChip and detach it again at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/OpmRegisters.h"
#include "tests/driver/DriverTestSupport.h"

namespace {

using ControlChange = DriverTest;

// One override case: controller, value, directValues flag, the field to read, and the stored value
// expected.
struct OverrideCase {
  int32_t cc;
  int32_t value;
  bool direct;
  std::function<int32_t(const ToneOverride&)> field;
  int32_t expected;
};

// Reads member f of operator slot i through a pointer-to-member, so each case can name its field.
int32_t op(const ToneOverride& o, int32_t i, int32_t ToneOperator::*f) {
  return o.op[i].*f;
}

TEST_F(ControlChange, OverrideFamilyStoresTransformedValues) {
  using T = ToneOperator;
  // Scaled values show each field's rule: TL and AR run opposite to the controller (TL 0 gives
  // 127, AR 0 gives 31), MUL 64 gives 8, and AMS_EN becomes 128 from 64 up but 0 at 63.
  const OverrideCase cases[] = {
      {16, 127, false, [](const ToneOverride& o) { return op(o, kStoreM1, &T::TL); }, 0},
      {16, 0, false, [](const ToneOverride& o) { return op(o, kStoreM1, &T::TL); }, 127},
      {16, 5, true, [](const ToneOverride& o) { return op(o, kStoreM1, &T::TL); }, 5},
      {17, 0, false, [](const ToneOverride& o) { return op(o, kStoreC1, &T::TL); }, 127},
      {18, 0, false, [](const ToneOverride& o) { return op(o, kStoreM2, &T::TL); }, 127},
      {19, 0, false, [](const ToneOverride& o) { return op(o, kStoreC2, &T::TL); }, 127},
      {20, 127, false, [](const ToneOverride& o) { return op(o, kStoreM1, &T::MUL); }, 15},
      {21, 64, false, [](const ToneOverride& o) { return op(o, kStoreC1, &T::MUL); }, 8},
      {20, 20, true, [](const ToneOverride& o) { return op(o, kStoreM1, &T::MUL); }, 4},
      {27, 127, false, [](const ToneOverride& o) { return op(o, kStoreC2, &T::DT1); }, 7},
      {28, 64, false, [](const ToneOverride& o) { return op(o, kStoreM1, &T::DT2); }, 2},
      {41, 127, false, [](const ToneOverride& o) { return op(o, kStoreM2, &T::KS); }, 3},
      {43, 127, false, [](const ToneOverride& o) { return op(o, kStoreM1, &T::AR); }, 0},
      {43, 0, false, [](const ToneOverride& o) { return op(o, kStoreM1, &T::AR); }, 31},
      {43, 127, true, [](const ToneOverride& o) { return op(o, kStoreM1, &T::AR); }, 31},
      {47, 127, false, [](const ToneOverride& o) { return op(o, kStoreM1, &T::D1R); }, 0},
      {54, 8, false, [](const ToneOverride& o) { return op(o, kStoreC2, &T::D2R); }, 29},
      {55, 0, false, [](const ToneOverride& o) { return op(o, kStoreM1, &T::D1L); }, 15},
      {62, 127, false, [](const ToneOverride& o) { return op(o, kStoreC2, &T::RR); }, 0},
      {70, 64, false, [](const ToneOverride& o) { return op(o, kStoreM1, &T::AMS_EN); }, 128},
      {70, 63, false, [](const ToneOverride& o) { return op(o, kStoreM1, &T::AMS_EN); }, 0},
      {71, 1, true, [](const ToneOverride& o) { return op(o, kStoreC1, &T::AMS_EN); }, 128},
      {71, 2, true, [](const ToneOverride& o) { return op(o, kStoreC1, &T::AMS_EN); }, 0},
      {2, 100, false, [](const ToneOverride& o) { return o.PMD; }, 100},
      {3, 7, false, [](const ToneOverride& o) { return o.AMD; }, 7},
      {12, 127, false, [](const ToneOverride& o) { return o.WF; }, 3},
      {12, 6, true, [](const ToneOverride& o) { return o.WF; }, 2},
      {14, 127, false, [](const ToneOverride& o) { return o.CON; }, 7},
      {15, 64, false, [](const ToneOverride& o) { return o.FL; }, 4},
      {75, 127, false, [](const ToneOverride& o) { return o.PMS; }, 7},
      {76, 127, false, [](const ToneOverride& o) { return o.AMS; }, 3},
      {80, 64, false, [](const ToneOverride& o) { return o.NE; }, 128},
      {82, 127, false, [](const ToneOverride& o) { return o.NFRQ; }, 31},
      {93, 120, false, [](const ToneOverride& o) { return o.SLOT; }, 120},
  };
  // Every case reapplies program 0 to MIDI channel 4 and sets directValues itself, so one case's
  // flag does not carry into the next.
  for (const OverrideCase& c : cases) {
    driver->applyProgram(4, 0);
    driver->midiChannel(4).directValues = c.direct;
    EXPECT_TRUE(driver->controlChange(4, c.cc, c.value));
    EXPECT_EQ(c.field(driver->midiChannel(4).override), c.expected)
        << "CC " << c.cc << " value " << c.value << (c.direct ? " direct" : "");
  }
}

TEST_F(ControlChange, OverrideRewritesItsRegisterOnEveryChannelOfTheMidiChannel) {
  // MIDI channels 11 and 13 own no OPM channel at construction (OPM channel c starts with MIDI c).
  driver->noteOn(11, 60, 127);  // OPM 0
  driver->noteOn(13, 60, 127);  // OPM 1
  driver->noteOn(11, 62, 127);  // OPM 2
  driver->noteOff(11, 62);      // released channels are refreshed too
  clearWrites();
  driver->controlChange(11, 44, 127);  // C1 AR 0
  // Only OPM 0 and 2, the channels of MIDI 11, are written, including OPM 2 although its note was
  // released; OPM 1 serves MIDI 13.
  EXPECT_EQ(writes(), (std::vector<Write>{{0x90, 0x00, 0}, {0x92, 0x00, 0}}));
  clearWrites();
  driver->controlChange(11, 19, 127);  // C2 TL 0 (velocity 127: no added level)
  EXPECT_EQ(writes(), (std::vector<Write>{{0x78, 0, 0}, {0x7A, 0, 0}}));
  clearWrites();
  driver->controlChange(11, 14, 127);  // CON 7: connection and pan of each channel
  EXPECT_EQ(writes(),
            (std::vector<Write>{
                {0x20, 0xC7, 0}, {0x00, 0, 0}, {0x03, 64, 0}, {0x22, 0xC7, 0}, {0x00, 2, 0}, {0x03, 64, 0}}));
  clearWrites();
  driver->controlChange(11, 80, 127);  // noise on
  // Noise is written once for each of the two channels.
  EXPECT_EQ(writes(), (std::vector<Write>{{0x00, 0, 0}, {0x0F, 0x80, 0}, {0x00, 2, 0}, {0x0F, 0x80, 0}}));
  clearWrites();
  driver->controlChange(11, 93, 8);  // SLOT: used at the next key-on only
  EXPECT_TRUE(writes().empty());
}

// In the extended map CC 17 sets the C1-TL override and leaves M2 unset at -1. In the basic map
// value 0x50 becomes the M2 offset 0x5000, while C1 keeps its reset 0x4000.
TEST_F(ControlChange, Cc17AddressesC1InTheExtendedMapAndM2InTheBasicMap) {
  driver->controlChange(0, 17, 0);
  EXPECT_EQ(driver->midiChannel(0).override.op[kStoreC1].TL, 127);
  EXPECT_EQ(driver->midiChannel(0).override.op[kStoreM2].TL, -1);
  driver->midiChannel(1).extendedMap = false;
  EXPECT_TRUE(driver->controlChange(1, 17, 0x50));
  EXPECT_EQ(driver->midiChannel(1).tlOffset[kStoreM2], 0x5000);
  EXPECT_EQ(driver->midiChannel(1).tlOffset[kStoreC1], 0x4000);
  EXPECT_EQ(driver->midiChannel(1).override.op[kStoreM2].TL, -1);
}

TEST_F(ControlChange, LfrqOverrideSplitsOverTwoControllers) {
  // CC 1 supplies the upper seven bits and CC 33 the low bit: 64 gives 64 x 2 = 128, then a low
  // bit of 1 gives 129. Likewise 127 gives 254 + 1 = 255, and clearing the low bit gives 254.
  EXPECT_TRUE(driver->controlChange(0, 1, 64));
  EXPECT_EQ(driver->midiChannel(0).override.LFRQ, 128);
  EXPECT_TRUE(driver->controlChange(0, 33, 1));
  EXPECT_EQ(driver->midiChannel(0).override.LFRQ, 129);
  driver->midiChannel(0).directValues = true;  // no effect on LFRQ
  driver->controlChange(0, 1, 127);
  EXPECT_EQ(driver->midiChannel(0).override.LFRQ, 255);
  driver->controlChange(0, 33, 0);
  EXPECT_EQ(driver->midiChannel(0).override.LFRQ, 254);
  // A low bit alone starts from 0.
  driver->controlChange(2, 33, 1);
  EXPECT_EQ(driver->midiChannel(2).override.LFRQ, 1);
}

TEST_F(ControlChange, LfrqControllerWritesTheChannelsOfTheMidiChannel) {
  driver->midiChannel(0).lfrqOffset = 0x4000 + (10 << 7);
  driver->noteOn(0, 60, 100);
  clearWrites();
  driver->controlChange(0, 1, 100);
  // CC 1 at 100 doubles to 200, and the channel's LFRQ offset adds 10, giving the 210 written.
  EXPECT_EQ(writes(), (std::vector<Write>{{0x00, 0, 0}, {0x18, 210, 0}}));
}

TEST_F(ControlChange, DataEntryWithNothingSelectedSwitchesToThe4MHzClock) {
  // Data entry with no RPN or NRPN selected selects clock 1 and a chip rate of 125000.
  EXPECT_TRUE(driver->controlChange(0, 6, 100));
  EXPECT_EQ(driver->clockSelect(), 1);
  EXPECT_EQ(engine->chipRate, 125000);
  driver->noteOn(0, 61, 100);
  EXPECT_EQ(lastValueOf(opm::kKeyCode), 0x4D);  // 125,861 units lower
  EXPECT_EQ(lastValueOf(opm::kKeyFraction), 0x14);
}

TEST_F(ControlChange, ChipClockSettings) {
  const struct {
    int32_t value, select, chipRate, chipClock;
  } cases[] = {{0, 0, 111875, 3580000},  {63, 0, 111875, 3580000}, {64, 2, 111860, 3579545},
               {95, 2, 111860, 3579545}, {96, 1, 125000, 4000000}, {127, 1, 125000, 4000000}};
  RecordingChip chip;
  driver->setRealChip(&chip);
  engine->readyFlag = 2;
  for (const auto& c : cases) {
    driver->controlChange(7, 6, c.value);
    EXPECT_EQ(driver->clockSelect(), c.select) << c.value;
    EXPECT_EQ(engine->chipRate, c.chipRate) << c.value;
    EXPECT_EQ(engine->readyFlag, 2);
  }
  driver->setRealChip(nullptr);
}

TEST_F(ControlChange, RpnZeroSetsTheBendRange) {
  const struct { int32_t value, range; } cases[] = {{0, 2}, {1, 1}, {12, 12}, {95, 95}, {96, 2}};
  // CC 101 and CC 100 at 0 select RPN 0. In the cases, values 1 to 95 become the range as sent,
  // while 0 and 96 give 2.
  driver->controlChange(0, 101, 0);
  driver->controlChange(0, 100, 0);
  for (const auto& c : cases) {
    driver->controlChange(0, 6, c.value);
    EXPECT_EQ(driver->midiChannel(0).bendRange, c.range) << c.value;
  }
  // Setting the bend range through data entry leaves the clock selection alone.
  EXPECT_EQ(driver->clockSelect(), 0);
  driver->controlChange(0, 100, 1);  // another RPN: data entry does nothing
  driver->controlChange(0, 6, 12);
  EXPECT_EQ(driver->midiChannel(0).bendRange, 2);
  driver->controlChange(0, 81, 0);  // CC 81 shares the range rule
  EXPECT_EQ(driver->midiChannel(0).bendRange, 2);
  driver->controlChange(0, 81, 24);
  EXPECT_EQ(driver->midiChannel(0).bendRange, 24);
}

TEST_F(ControlChange, NrpnSelectsDirectValuesMapsAndOutputStage) {
  // Sends the NRPN number as CC 99 = number >> 8 and CC 98 = its low seven bits, then the value by
  // data entry.
  auto nrpn = [&](int32_t m, int32_t number, int32_t value) {
    driver->controlChange(m, 99, number >> 8);
    driver->controlChange(m, 98, number & 0x7F);
    driver->controlChange(m, 6, value);
  };
  // NRPN 0x7E00 sets directValues on the sending channel only; 0x7E7F sets it on all channels, and
  // 0x7F7F with value 0 switches every channel to the basic map.
  nrpn(2, 0x7E00, 1);
  EXPECT_TRUE(driver->midiChannel(2).directValues);
  EXPECT_FALSE(driver->midiChannel(3).directValues);
  nrpn(2, 0x7E7F, 1);
  for (int32_t k = 0; k < FmDriver::kMidiChannels; ++k) EXPECT_TRUE(driver->midiChannel(k).directValues);
  nrpn(2, 0x7F7F, 0);
  for (int32_t k = 0; k < FmDriver::kMidiChannels; ++k) EXPECT_FALSE(driver->midiChannel(k).extendedMap);
  clearWrites();
  nrpn(2, 0x0001, 3);
  nrpn(2, 0x0002, 64);
  nrpn(2, 0x0002, 63);
  nrpn(2, 0x1234, 63);  // unknown: nothing
  // NRPN 1 writes its value, and NRPN 2 writes 1 for 64 but 0 for 63; the unknown number writes
  // nothing.
  EXPECT_EQ(writes(), (std::vector<Write>{{0x05, 3, 0}, {0x06, 1, 0}, {0x06, 0, 0}}));
}

TEST_F(ControlChange, BasicMapMakesCc20LearnableAndCc1DrivesTheAmdOffset) {
  // NRPN 0x7F00 with value 0 moves only channel 0 to the basic map; channel 1 stays extended.
  driver->controlChange(0, 99, 0x7F);
  driver->controlChange(0, 98, 0x00);
  driver->controlChange(0, 6, 0);
  EXPECT_FALSE(driver->midiChannel(0).extendedMap);
  EXPECT_TRUE(driver->midiChannel(1).extendedMap);
  // In the basic map CC 20 returns false, so it is left unconsumed.
  EXPECT_FALSE(driver->controlChange(0, 20, 64));
  Tone t = Tone::defaultTone();
  t.AMD = 50;
  driver->bank()[0] = t;
  driver->noteOn(0, 60, 100);
  clearWrites();
  EXPECT_TRUE(driver->controlChange(0, 1, 80));
  // The controller value 80 (0x50) becomes the high byte of the AMD offset.
  EXPECT_EQ(driver->midiChannel(0).amdOffset, 0x5000);
  EXPECT_EQ(writes(), (std::vector<Write>{{0x00, 0, 0}, {0x19, 66, 0}}));  // 50 + 80 - 64
  driver->controlChange(0, 33, 0x7F);                                      // low byte: value x 2, no write
  EXPECT_EQ(driver->midiChannel(0).amdOffset, 0x50FE);
  EXPECT_EQ(writes().size(), 2u);
}

// In the basic map, offsets reach only OPM 0, whose note is held; OPM 1 was released and gets no
// write. This differs from overrides, which also refresh released channels.
TEST_F(ControlChange, BasicMapOffsetsReachOnlyHeldChannels) {
  driver->midiChannel(0).extendedMap = false;
  Tone t = Tone::defaultTone();
  t.PMD = 10;
  t.LFRQ = 20;
  t.op[kStoreM1].TL = 30;
  driver->bank()[0] = t;
  driver->noteOn(0, 60, 127);  // OPM 0, held
  driver->noteOn(0, 61, 127);  // OPM 1, released below
  driver->noteOff(0, 61);
  clearWrites();
  driver->controlChange(0, 2, 70);   // PMD offset +6
  driver->controlChange(0, 3, 66);   // LFRQ offset +4
  driver->controlChange(0, 16, 74);  // M1 TL offset +10
  // The tone values plus offsets: PMD 10 + 6 = 16 with bit 0x80 set, LFRQ 20 + 4 = 24, and M1-TL
  // 30 + 10 = 40.
  EXPECT_EQ(writes(), (std::vector<Write>{
                          {0x00, 0, 0}, {0x19, 0x80 | 16, 0}, {0x00, 0, 0}, {0x18, 24, 0}, {0x60, 40, 0}}));
  // The low-byte controllers add value x 2: C1 1 gives 0x4002, PMD 70 and 3 give 0x4606, and LFRQ
  // 66 and 4 give 0x4208.
  driver->controlChange(0, 50, 1);  // C1 TL low byte
  EXPECT_EQ(driver->midiChannel(0).tlOffset[kStoreC1], 0x4002);
  driver->controlChange(0, 34, 3);
  EXPECT_EQ(driver->midiChannel(0).pmdOffset, 0x4606);
  driver->controlChange(0, 35, 4);
  EXPECT_EQ(driver->midiChannel(0).lfrqOffset, 0x4208);
}

TEST_F(ControlChange, ConsumedControllersOfBothMaps) {
  std::vector<int32_t> extendedUnconsumed;
  std::vector<int32_t> basicConsumed;
  // Each controller gets a fresh driver, so no earlier controller can change the state it sees;
  // each is sent with value 0.
  for (int32_t cc = 0; cc < 128; ++cc) {
    auto e = std::make_unique<FmEngine>();
    auto extended = std::make_unique<FmDriver>(e.get());
    if (!extended->controlChange(0, cc, 0)) extendedUnconsumed.push_back(cc);
    auto basic = std::make_unique<FmDriver>(e.get());
    basic->midiChannel(0).extendedMap = false;
    if (basic->controlChange(0, cc, 0)) basicConsumed.push_back(cc);
  }
  EXPECT_EQ(extendedUnconsumed,
            (std::vector<int32_t>{0, 32, 38, 64, 66, 67, 69, 91, 96, 97, 118, 119, 124, 125}));
  EXPECT_EQ(basicConsumed, (std::vector<int32_t>{1,  2,  3,  5,   6,   7,   10,  11,  12,  13,  16, 17, 18,
                                                 19, 33, 34, 35,  44,  45,  48,  49,  50,  51,  65, 76, 78,
                                                 84, 98, 99, 100, 101, 120, 121, 122, 123, 126, 127}));
}

TEST_F(ControlChange, ChipWideRuleControllerOnChannel1WithAChipWritesNothing) {
  RecordingChip chip;
  driver->setRealChip(&chip);
  driver->noteOn(1, 60, 100);
  driver->noteOn(0, 60, 100);
  clearWrites();
  // With a real chip attached, PMD on MIDI channel 1 is stored as an override but writes nothing,
  // while MIDI channel 0 still writes its register.
  EXPECT_TRUE(driver->controlChange(1, 2, 90));
  EXPECT_EQ(driver->midiChannel(1).override.PMD, 90);
  EXPECT_TRUE(writes().empty());
  driver->controlChange(0, 2, 90);  // MIDI channel 0 writes for each of its channels
  EXPECT_EQ(writes(), (std::vector<Write>{{0x00, 1, 0}, {0x19, 0x80 | 90, 0}}));
  driver->setRealChip(nullptr);
}

TEST_F(ControlChange, VolumeAndExpressionGoToTheEngineOrIntoTheCarriers) {
  driver->noteOn(10, 60, 127);  // OPM 0
  driver->noteOn(10, 62, 127);  // OPM 1
  clearWrites();
  // Without a chip, volume and then expression are written once for each OPM channel of MIDI 10.
  driver->controlChange(10, 7, 50);
  driver->controlChange(10, 11, 40);
  EXPECT_EQ(writes(), (std::vector<Write>{{0x00, 0, 0},
                                          {0x02, 50, 0},
                                          {0x00, 1, 0},
                                          {0x02, 50, 0},
                                          {0x00, 0, 0},
                                          {0x04, 40, 0},
                                          {0x00, 1, 0},
                                          {0x04, 40, 0}}));
  startRecording();
  clearWrites();
  // While recording, volume 0 reaches the carrier C2 as total level 127 instead of the engine
  // volume; only the last two checks compare the exact counts.
  driver->controlChange(10, 7, 0);
  EXPECT_EQ(valuesOf(opm::kVolume), std::vector<int32_t>{});
  EXPECT_EQ(valuesOf(opm::kTotalLevel + 24), std::vector<int32_t>{127});  // C2 of OPM 0 silenced
  EXPECT_EQ(valuesOf(opm::kTotalLevel), std::vector<int32_t>{0});         // M1 untouched
  EXPECT_EQ(writes().size(), 8u);
  stopRecording();
}

TEST_F(ControlChange, PanAndPanPresets) {
  driver->noteOn(6, 60, 100);
  const struct {
    int32_t cc, value, pan;
  } cases[] = {{10, 20, 20}, {77, 1, 0}, {77, 2, 127}, {77, 3, 64}, {77, 4, 64}, {77, 0, 64}};
  for (const auto& c : cases) {
    clearWrites();
    EXPECT_TRUE(driver->controlChange(6, c.cc, c.value));
    EXPECT_EQ(driver->midiChannel(6).pan, c.pan);
    if (c.cc == 77 && (c.value < 1 || c.value > 3)) {
      EXPECT_TRUE(writes().empty());
    } else {
      EXPECT_EQ(lastValueOf(opm::kPan), c.pan);
    }
  }
}

TEST_F(ControlChange, LfoResetControl) {
  driver->noteOn(12, 60, 100);  // OPM 0
  driver->noteOn(12, 61, 100);  // OPM 1
  clearWrites();
  // Value 0 writes 2 and value 9 writes 0, each once for both OPM channels of MIDI 12.
  driver->controlChange(12, 74, 0);
  driver->controlChange(12, 74, 9);
  EXPECT_EQ(writes(), (std::vector<Write>{{0x00, 0, 0},
                                          {0x01, 2, 0},
                                          {0x00, 1, 0},
                                          {0x01, 2, 0},
                                          {0x00, 0, 0},
                                          {0x01, 0, 0},
                                          {0x00, 1, 0},
                                          {0x01, 0, 0}}));
  RecordingChip chip;
  driver->setRealChip(&chip);
  clearWrites();
  // With a chip, the same controller writes one register once, without a per-channel write.
  driver->controlChange(12, 74, 0);
  EXPECT_EQ(writes(), (std::vector<Write>{{0x01, 2, 0}}));
  driver->setRealChip(nullptr);
}

TEST_F(ControlChange, SimpleSettings) {
  MidiChannelState& m = driver->midiChannel(9);
  const struct {
    int32_t cc, value;
    std::function<int32_t()> read;
    int32_t expected;
  } cases[] = {
      {5, 33, [&] { return m.glideTime; }, 33},
      {65, 64, [&] { return m.glideOn ? 1 : 0; }, 1},
      {65, 63, [&] { return m.glideOn ? 1 : 0; }, 0},
      {78, 12, [&] { return m.lfoDelayTime; }, 12},
      {79, 77, [&] { return m.envelopeSelect; }, 77},
      {83, 0, [&] { return m.lfoResetOnKey ? 1 : 0; }, 0},
      {83, 5, [&] { return m.lfoResetOnKey ? 1 : 0; }, 1},
      {84, 45, [&] { return m.lastNote; }, 45},
      {87, 10, [&] { return m.velocitySense[kStoreM1]; }, 10},
      {88, 11, [&] { return m.velocitySense[kStoreC1]; }, 11},
      {89, 12, [&] { return m.velocitySense[kStoreM2]; }, 12},
      {90, 13, [&] { return m.velocitySense[kStoreC2]; }, 13},
      {92, 17, [&] { return m.program; }, 17},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(driver->controlChange(9, c.cc, c.value));
    EXPECT_EQ(c.read(), c.expected) << "CC " << c.cc << " = " << c.value;
  }
}

TEST_F(ControlChange, ProgramControllerClearsTheOverride) {
  // CC 43 at 127 sets the M1-AR override; CC 92 selects program 0 and clears the override back to
  // -1.
  driver->controlChange(0, 43, 127);
  driver->controlChange(0, 92, 0);
  EXPECT_EQ(driver->midiChannel(0).program, 0);
  EXPECT_EQ(driver->midiChannel(0).override.op[kStoreM1].AR, -1);
}

TEST_F(ControlChange, ModeAndNoteControllers) {
  driver->noteOn(1, 60, 100);
  driver->noteOn(1, 62, 100);
  clearWrites();
  // CC 120 fast-releases each sounding channel, here OPM 0 and 1.
  driver->controlChange(1, 120, 0);
  EXPECT_EQ(writes(), (std::vector<Write>{{opm::kFastRelease, 0, 0}, {opm::kFastRelease, 1, 0}}));
  driver->noteOn(1, 64, 100);
  clearWrites();
  // CC 123 keys off only OPM 2, the one channel still holding a key after CC 120.
  driver->controlChange(1, 123, 0);
  EXPECT_EQ(writes(), (std::vector<Write>{{opm::kKeyOn, 2, 0}}));
  driver->controlChange(1, 126, 0);
  EXPECT_FALSE(driver->polyMode());
  // CC 127 at value 0 leaves no free voice, while value 64 leaves one.
  driver->controlChange(1, 127, 0);
  EXPECT_TRUE(driver->polyMode());
  EXPECT_FALSE(driver->voices().firstFree());
  driver->controlChange(1, 127, 64);
  EXPECT_TRUE(driver->voices().firstFree());
}

TEST_F(ControlChange, ChipMuteControllerActsOnlyWithAChip) {
  // Without a chip, CC 122 is consumed but the engine stays unmuted.
  EXPECT_TRUE(driver->controlChange(0, 122, 0));
  EXPECT_FALSE(engine->mute);
  RecordingChip chip;
  driver->setRealChip(&chip);
  // With a chip, values 0 and 64 mute the engine and 127 unmutes it.
  driver->controlChange(0, 122, 0);
  EXPECT_TRUE(engine->mute);
  driver->controlChange(0, 122, 64);
  EXPECT_TRUE(engine->mute);
  driver->controlChange(0, 122, 127);
  EXPECT_FALSE(engine->mute);
  driver->setRealChip(nullptr);
}

TEST_F(ControlChange, ChannelResetRestoresControllersButKeepsProgramBendAndMap) {
  MidiChannelState& m = driver->midiChannel(5);
  driver->applyProgram(5, 9);
  driver->setBend(5, 100);
  // CC 114 at value 0 links the detector to bit 0 of MIDI 5's mask.
  driver->controlChange(5, 114, 0);
  EXPECT_EQ(engine->detectorMask[5], 1u);
  m.extendedMap = false;
  m.volume = 3;
  m.pan = 0;
  m.glideTime = 5;
  m.override.CON = 3;
  m.velocitySense[1] = 9;
  m.softLfoSetting[1].frequency = 5;
  m.setEnvelopeDepth(50, 7);
  driver->noteOn(5, 60, 100);
  clearWrites();
  // CC 121 resets controllers, levels, envelopes and the detector link without a register write
  // and without releasing the held key.
  EXPECT_TRUE(driver->controlChange(5, 121, 0));
  EXPECT_TRUE(writes().empty());  // no register is written
  EXPECT_TRUE(driver->opmChannel(0).holdsKey());
  EXPECT_EQ(m.program, 9);
  EXPECT_EQ(m.bend, 100);
  EXPECT_FALSE(m.extendedMap);
  EXPECT_EQ(m.volume, 127);
  EXPECT_EQ(m.pan, 64);
  EXPECT_EQ(m.glideTime, 0);
  EXPECT_EQ(m.override.CON, -1);
  EXPECT_EQ(m.velocitySense[1], -1);
  EXPECT_EQ(m.softLfoSetting[1].frequency, 96);
  EXPECT_EQ(m.softLfoSetting[1].destination, 1);
  EXPECT_EQ(m.softLfoSetting[0].destination, 2);
  EXPECT_EQ(m.envelopeSetting[50].depth, 0);
  EXPECT_EQ(m.envelopesInUse.bits[0] | m.envelopesInUse.bits[1], 0u);  // no envelope acts any more
  EXPECT_EQ(engine->detectorMask[5], 0u);
}

TEST_F(ControlChange, DetectorLinkChoosesTheSummedChannels) {
  const struct {
    int32_t value;
    uint32_t mask;
    bool softKnee;
  } cases[] = {{35, 0x0018, false},   {0, 0x0001, false},   {15, 0x8000, false}, {16, 0x0001, true},
               {0x6E, 0xC003, false}, {0x5F, 0x8003, true}, {127, 0, true}};  // off: the mask alone changes
  for (const auto& c : cases) {
    EXPECT_TRUE(driver->controlChange(8, 114, c.value));
    EXPECT_EQ(engine->detectorMask[8], c.mask) << c.value;
    EXPECT_EQ(engine->detectors[8].softKnee, c.softKnee) << c.value;
    EXPECT_EQ(driver->midiChannel(8).detectorLink, c.value);
  }
}

TEST_F(ControlChange, DetectorSettingsReachTheEngine) {
  driver->controlChange(3, 115, 32);  // threshold: 32768 x 2^-2
  driver->controlChange(3, 94, 127);  // ratio 1
  driver->controlChange(3, 116, 127);
  driver->controlChange(3, 117, 127);
  const LevelDetector& d = engine->detectors[3];
  EXPECT_FLOAT_EQ(d.threshold, 8192.0f);
  EXPECT_FLOAT_EQ(d.amount, 1.0f);
  EXPECT_FLOAT_EQ(d.oneMinusAmount, 0.0f);
  EXPECT_FLOAT_EQ(d.attackTime, 1.0f);
  EXPECT_FLOAT_EQ(d.releaseTime, 3.3333333f);
  // With attackTime 1, the coefficient is exp(-1 / 44100), so the fixture's detectors run at 44100
  // Hz.
  EXPECT_FLOAT_EQ(d.attackCoef, std::exp(-1.0f / 44100.0f));
  // Makeup 32768 / ((1 - 1) x (32768 - 8192) + 8192) = 4.
  EXPECT_FLOAT_EQ(driver->midiChannel(3).detectorMakeup, 4.0f);
  // Reset values: attack 20 and release 40 give these times.
  EXPECT_FLOAT_EQ(engine->detectors[4].attackTime, 400.0f / 16129.0f);
  EXPECT_FLOAT_EQ(engine->detectors[4].releaseTime, 1600.0f * 3.3333333f / 16129.0f);
  EXPECT_FLOAT_EQ(engine->detectors[4].amount, 90.0f / 127.0f);
  // MIDI 4 was never set, so its makeup is 1.
  EXPECT_FLOAT_EQ(driver->midiChannel(4).detectorMakeup, 1.0f);
}

TEST_F(ControlChange, CompGainFollowsTheDetectorAndAttenuatesCarriers) {
  driver->controlChange(0, 115, 32);
  driver->controlChange(0, 94, 127);  // makeup 4
  driver->noteOn(0, 60, 127);
  // The detector has produced no gain yet, so compGain starts at 0.
  EXPECT_FLOAT_EQ(driver->opmChannel(0).compGain, 0.0f);  // no detector gain yet
  engine->detectorGain[0] = 0.25f;                        // g^2 x makeup = 1/4: -8 x log2 = 16 steps
  driver->refreshCompGain(0);
  EXPECT_FLOAT_EQ(driver->opmChannel(0).compGain, 16.0f);
  clearWrites();
  driver->tick();
  // Only the carrier C2's total level carries the compGain steps; the modulator M1 keeps 0.
  EXPECT_EQ(lastValueOf(opm::kTotalLevel + 24), 16);  // carrier C2
  EXPECT_EQ(lastValueOf(opm::kTotalLevel), 0);        // modulator M1
  driver->controlChange(0, 94, 0);                    // makeup 1 under the same gain: 32 steps
  driver->refreshCompGain(0);
  EXPECT_FLOAT_EQ(driver->opmChannel(0).compGain, 32.0f);
  // A negative detector gain means the detector is off, and compGain returns to 0.
  engine->detectorGain[0] = -1.0f;  // detector off
  driver->refreshCompGain(0);
  EXPECT_FLOAT_EQ(driver->opmChannel(0).compGain, 0.0f);
}

TEST_F(ControlChange, NoteOnTellsTheEngineWhichMidiChannelTheVoiceServes) {
  // A note-on records in bus which MIDI channel each OPM voice serves; OPM 0 takes MIDI 11's note.
  driver->noteOn(11, 60, 100);
  EXPECT_EQ(engine->bus[0], 11);
  driver->setPolyMode(false);
  // After switching to mono mode, a second note on MIDI 11 leaves bus[3] at 3.
  driver->noteOn(11, 62, 100);
  EXPECT_EQ(engine->bus[3], 3);
}

}  // namespace
