// The tick recomputes levels and pitch from the settings and the bank at every tick, but skips the
// envelopes at rest and those of depth 0. Every edit between two ticks must reach the next tick's writes
// exactly as the full formulas give them: the whole resolved tone and every one of the 128 envelopes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "driver/PitchLevel.h"
#include "engine/OpmRegisters.h"
#include "tests/driver/DriverTestSupport.h"

namespace {

constexpr int32_t kCcEnvelopeSelect = 79;
constexpr int32_t kCcEnvelopeDepth = 95;
constexpr int32_t kCcEnvelopeDestination = 102;
constexpr int32_t kCcEnvelopeStage0Level = 105;
constexpr int32_t kCcEnvelopeStage3Level = 111;
constexpr int32_t kCcEnvelopeStage4Level = 113;
constexpr int32_t kCcSoftLfo1Depth = 4;
constexpr int32_t kCcSoftLfo1Destination = 63;

class TickRefresh : public DriverTest {
 protected:
  // Total levels, key code and key fraction by register, as the last tick wrote them.
  using Registers = std::map<int32_t, int32_t>;

  Registers tick() {
    clearWrites();
    driver->tick();
    Registers r;
    for (const Write& w : writes()) {
      if (isLevelOrPitch(w.reg)) r[w.reg] = w.value;
    }
    return r;
  }

  // The same registers from the full formulas for every keyed channel: the effective tone resolved
  // whole, and all envelopes summed, whatever their depth.
  Registers expected() const {
    Registers r;
    const bool folds = recorder.running();
    for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
      const OpmChannelState& c = driver->opmChannel(ch);
      if (c.velocity == 0) continue;
      auto every = std::make_unique<MidiChannelState>(driver->midiChannel(c.midiChannel));
      every->envelopesInUse.bits[0] = every->envelopesInUse.bits[1] = ~uint64_t{0};
      const Tone t = driver->bank().resolve(c.program, every->override);
      for (int32_t i = 0; i < 4; ++i) {
        const int32_t level = PitchLevel::level(c, *every, t.CON, ch, i, folds);
        r[opm::kTotalLevel + 8 * i + ch] = PitchLevel::totalLevel(t.op[i].TL, every->tlAmount(i), level);
      }
      int64_t p = 0;
      if (!PitchLevel::pitch(c, *every, ch, driver->clockSelect(), &p)) continue;
      r[opm::kKeyCode + ch] = PitchLevel::keyCode(p).code;
      r[opm::kKeyFraction + ch] = PitchLevel::keyCode(p).fraction;
    }
    return r;
  }

  static bool isLevelOrPitch(int32_t reg) {
    return (reg >= opm::kTotalLevel && reg < opm::kTotalLevel + 32) ||
           (reg >= opm::kKeyCode && reg < opm::kKeyCode + 8) ||
           (reg >= opm::kKeyFraction && reg < opm::kKeyFraction + 8);
  }

  void envelope(int32_t m, int32_t k, int32_t cc, int32_t value) {
    driver->controlChange(m, kCcEnvelopeSelect, k);
    driver->controlChange(m, cc, value);
  }
};

TEST_F(TickRefresh, EveryEditBetweenTicksReachesTheNextTickAsTheFullFormulasGiveIt) {
  Tone a = Tone::defaultTone();
  a.CON = 4;
  a.op[kStoreM1].TL = 20;
  a.op[kStoreC1].TL = 10;
  driver->bank()[0] = a;
  Tone b = Tone::defaultTone();
  b.CON = 1;
  b.op[kStoreC2].TL = 5;
  driver->bank()[5] = b;
  driver->setCurrentProgram(0);
  // MIDI channel 0: envelope 3 on M1, envelope 7 on pitch, envelope 9 on the carriers without depth.
  envelope(0, 3, kCcEnvelopeDestination, kDestM1);
  envelope(0, 3, kCcEnvelopeDepth, 40);
  envelope(0, 3, kCcEnvelopeStage0Level, 100);
  envelope(0, 3, kCcEnvelopeStage3Level, 60);
  envelope(0, 3, kCcEnvelopeStage4Level, 127);
  envelope(0, 7, kCcEnvelopeDestination, kDestPitch);
  envelope(0, 7, kCcEnvelopeDepth, 3);
  envelope(0, 7, kCcEnvelopeStage3Level, 90);
  envelope(0, 9, kCcEnvelopeStage3Level, 30);
  driver->noteOn(0, 60, 100);  // OPM 0
  driver->noteOn(0, 64, 80);   // OPM 1
  driver->noteOn(2, 67, 110);  // OPM 2
  struct Case {
    const char* what;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"a bank edit of a carrier's TL", [&] { storeField(driver->bank()[0].op[kStoreC2].TL, 30); }},
      {"a bank edit of the connection", [&] { storeField(driver->bank()[0].CON, 7); }},
      {"the editor's connection byte of the current program", [&] { driver->setToneByte(0, 5); }},
      {"an override of an operator's TL", [&] { driver->midiChannel(2).override.op[kStoreM2].TL = 50; }},
      {"an override of the connection", [&] { driver->midiChannel(2).override.CON = 7; }},
      {"depth given to an envelope at rest", [&] { envelope(0, 9, kCcEnvelopeDepth, 60); }},
      {"the sustain level of a holding envelope", [&] { envelope(0, 3, kCcEnvelopeStage3Level, 10); }},
      {"an envelope moved from M1 to pitch", [&] { envelope(0, 3, kCcEnvelopeDestination, kDestPitch); }},
      {"an envelope's depth back to 0", [&] { envelope(0, 7, kCcEnvelopeDepth, 0); }},
      {"a velocity sensitivity", [&] { driver->midiChannel(0).velocitySense[kStoreM1] = 127; }},
      {"a total-level offset", [&] { driver->midiChannel(2).tlOffset[kStoreC2] += 8 << 8; }},
      {"a bend", [&] { driver->setBend(2, 3000); }},
      {"a software LFO on the levels",
       [&] {
         driver->controlChange(0, kCcSoftLfo1Destination, kDestCarriers);
         driver->controlChange(0, kCcSoftLfo1Depth, 100);
       }},
      {"a note-off releasing the envelopes", [&] { driver->noteOff(0, 60); }},
      {"a program change and a new note",
       [&] {
         driver->applyProgram(2, 5);
         driver->noteOn(2, 70, 90);
       }},
      {"recording folds the volume into the carriers",
       [&] {
         startRecording();
         driver->controlChange(0, 7, 64);
       }},
  };
  Registers before = tick();
  for (int t = 0; t < 10; ++t) before = tick();
  ASSERT_EQ(before, expected());
  for (const Case& k : cases) {
    k.edit();
    const Registers after = tick();
    EXPECT_EQ(after, expected()) << k.what;
    EXPECT_NE(after, before) << k.what << ": the edit must change what the tick writes";
    for (int t = 0; t < 10; ++t) {
      before = tick();
      ASSERT_EQ(before, expected()) << k.what << ", tick " << t;
    }
  }
  stopRecording();
}

}  // namespace
