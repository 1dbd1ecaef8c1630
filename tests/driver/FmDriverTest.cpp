/*
 * Tests for FmDriver. Each test drives the MIDI-style entry points, such as noteOn, noteOff,
 * controlChange, tick, setBend, applyProgram and setPolyMode, on the fixture. It then checks the
 * register writes captured by the monitor, the engine queue, the recorder log or a RecordingChip,
 * together with the driver's channel and allocation state. The groups cover the exact note-on
 * write order, routing of each write, the rules that apply while a chip is attached, pitch and
 * level arithmetic, LFO settings, voice allocation lists, mono and legato, portamento, release
 * commands, programs and construction defaults. Within a test, clearWrites calls mark which writes
 * an expectation covers.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/PitchLevel.h"
#include "engine/OpmRegisters.h"
#include "output/S98Writer.h"
#include "tests/driver/DriverTestSupport.h"

namespace {

// A tone in which every field differs from the default, so that each register value shows its source.
Tone busyTone() {
  // Starting from the default tone keeps any field not set below valid.
  Tone t = Tone::defaultTone();
  t.CON = 4;
  t.FL = 5;
  t.AMS = 2;
  t.PMS = 3;
  t.NE = 128;
  t.NFRQ = 17;
  t.LFRQ = 200;
  t.PMD = 100;
  t.AMD = 50;
  t.WF = 2;
  t.SLOT = 120;
  //          TL  D1L AR  D1R D2R RR  KS  DT1 MUL DT2 AMS-EN
  t.op[0] = {20, 3, 25, 10, 5, 7, 1, 2, 3, 1, 128};  // M1
  // Each operator row is chosen so every packed register byte is distinct. For M1, DT1 2 and MUL 3
  // give 0x23, and KS 1 with AR 25 gives 0x40 | 25 = 0x59.
  t.op[1] = {30, 4, 26, 11, 6, 8, 2, 3, 4, 2, 0};    // M2
  t.op[2] = {5, 5, 27, 12, 7, 9, 3, 5, 5, 3, 128};   // C1
  t.op[3] = {8, 6, 28, 13, 8, 10, 0, 7, 15, 0, 0};   // C2
  return t;
}

TEST_F(DriverTest, NoteOnWritesTheChannelInTheFixedOrder) {
  // Program 0 is the one used by MIDI channels that never had applyProgram called.
  driver->bank()[0] = busyTone();
  // The two notes on MIDI 1 take OPM 0 and 1 from the front of the free list. The note under test
  // therefore lands on OPM 2, and every per-channel register below ends in 2, 0xA, 0x12 or 0x1A.
  driver->noteOn(1, 40, 100);  // occupy OPM channels 0 and 1
  driver->noteOn(1, 41, 100);
  clearWrites();
  // Every write of the next note-on carries this stamp of 37.
  driver->setEventTime(37);
  driver->noteOn(0, 61, 64);

  const std::vector<Write> expected = {
      {0x00, 2, 37},
      {0x0F, 0x91, 37},  // noise: NE | NFRQ
      {0x00, 2, 37},
      {0x1B, 2, 37},  // waveform
      {0x00, 2, 37},
      {0x19, 0x80 | 100, 37},  // PMD
      {0x00, 2, 37},
      {0x19, 50, 37},  // AMD
      {0x00, 2, 37},
      {0x18, 200, 37},  // LFRQ
      {0x42, 0x23, 37},
      {0x82, 0x59, 37},
      {0xA2, 0x8A, 37},
      {0xC2, 0x45, 37},
      {0xE2, 0x37, 37},  // M1
      {0x4A, 0x34, 37},
      {0x8A, 0x9A, 37},
      {0xAA, 0x0B, 37},
      {0xCA, 0x86, 37},
      {0xEA, 0x48, 37},  // M2
      {0x52, 0x55, 37},
      {0x92, 0xDB, 37},
      {0xB2, 0x8C, 37},
      {0xD2, 0xC7, 37},
      {0xF2, 0x59, 37},  // C1
      {0x5A, 0x7F, 37},
      {0x9A, 0x1C, 37},
      {0xBA, 0x0D, 37},
      {0xDA, 0x08, 37},
      {0xFA, 0x6A, 37},  // C2
      {0x01, 2, 37},
      {0x3A, 0x32, 37},
      {0x01, 0, 37},  // sensitivity with the LFO held meanwhile
      {0x22, 0xEC, 37},
      {0x00, 2, 37},
      {0x03, 64, 37},  // connection and pan
      {0x2A, 0x50, 37},
      {0x32, 0x00, 37},  // key 61
      // Velocity 64 adds 16 steps to the carriers C1 and C2 of connection 4 only.
      {0x62, 20, 37},
      {0x6A, 30, 37},
      {0x72, 21, 37},
      {0x7A, 24, 37},
      {0x02, 127, 37},
      {0x04, 127, 37},  // volume, expression
      {0x01, 0, 37},
      {0x08, 0x7A, 37},  // key on all four operators
  };
  // Operator registers step by 8 per slot in the order M1, M2, C1, C2, for example 0x42, 0x4A,
  // 0x52 and 0x5A. In 0x22 = 0xEC, pan 64 gives bits 0xC0, FL 5 gives 5 << 3 = 0x28, and CON is 4.
  // In the key-on value 0x7A, the low bits are the channel, 2.
  EXPECT_EQ(writes(), expected);
}

TEST_F(DriverTest, EveryWriteReachesTheEngineQueueWithTheEventStamp) {
  driver->setEventTime(123);
  driver->noteOn(0, 60, 100);
  RegisterQueue& q = engine->queue();
  // The queue starts empty in a fresh fixture, so its count must equal exactly the writes of this
  // one note-on.
  ASSERT_EQ(q.count(), static_cast<int32_t>(writes().size()));
  for (int32_t i = 0; i < q.count(); ++i) {
    const RegisterQueue::Entry& e = q.at(i);
    // Entries are matched by index: the queue holds the writes in the same order as the monitor,
    // each stamped 123.
    EXPECT_EQ((Write{e.reg, e.value, e.stamp}), writes()[static_cast<size_t>(i)]) << i;
  }
}

TEST_F(DriverTest, AFullQueueStillTakesTheWriteAndRunsItsOldestEarly) {
  RegisterQueue& q = engine->queue();
  // The first entry has value 1 and all later ones have value 0, so the front's value shows
  // whether the oldest entry has been removed.
  q.append(0x07, 1, 0);
  while (q.count() < RegisterQueue::kMaxPending) q.append(0x07, 0, 0);
  driver->writeRegister(0x30, 5);
  // The count stays at kMaxPending: one old entry left and one new entry joined.
  EXPECT_EQ(q.count(), RegisterQueue::kMaxPending);
  EXPECT_EQ(q.front().value, 0) << "the oldest write has taken effect";
  const RegisterQueue::Entry& last = q.at(q.count() - 1);
  EXPECT_EQ(last.reg, 0x30);
  EXPECT_EQ(last.value, 5);
  ASSERT_EQ(writes().size(), 1u);
  // No setEventTime call in this test, so the stamp is 0.
  EXPECT_EQ(writes()[0], (Write{0x30, 5, 0}));
}

TEST_F(DriverTest, WhileRecordingEveryWriteIsAlsoLoggedWithItsMillisecondTime) {
  ASSERT_EQ(engine->outputRate, 44100);
  startRecording();
  // 44,100 frames is one second at the output rate.
  recorder.advance(44100);
  driver->setEventTime(100);
  driver->writeRegister(0x30, 5);
  ASSERT_EQ(recorder.log().size(), 1);
  // The event time of 100 is added to the 44,100 frames already advanced: 44,100 + 100 = 44,200.
  EXPECT_EQ(recorder.log()[0].frame, 44200u);
  // trunc(44,200 x 1000 / 44,100 + 0.5)
  EXPECT_EQ(S98Writer::timeStamp(recorder.log()[0].frame, S98Writer::kTicksPerSecond, 44100), 1002);
  EXPECT_EQ(writes(), (std::vector<Write>{{0x30, 5, 100}}));  // and the engine still gets it
  stopRecording();
  // Once the recording is finished, writes no longer reach the log.
  driver->writeRegister(0x31, 5);
  EXPECT_EQ(recorder.log().size(), 1);
}

TEST_F(DriverTest, WithAChipOpenEveryWriteAlsoGoesToTheChipWithItsOffsetInMilliseconds) {
  RecordingChip chip;
  driver->setRealChip(&chip);
  driver->setEventTime(441);
  driver->writeRegister(0x30, 5);
  driver->setEventTime(440);
  driver->writeRegister(0x38, 7);
  // 441 frames at 44,100 Hz is exactly 10 ms. 440 frames is 9.977 ms, which is truncated to 9
  // rather than rounded as in the recorder's time stamp.
  EXPECT_EQ(chip.writes, (std::vector<Write>{{0x30, 5, 10}, {0x38, 7, 9}}));
  EXPECT_EQ(writes().size(), 2u);
  // Detaches the chip before the local object is destroyed, since the driver keeps the pointer and
  // writes to it.
  driver->setRealChip(nullptr);
}

TEST_F(DriverTest, WithAChipOnlyMidiChannel0WritesTheLfoRegisters) {
  RecordingChip chip;
  driver->setRealChip(&chip);
  // MIDI 1 with a chip attached: no LFO register is touched at all.
  driver->noteOn(1, 60, 100);
  EXPECT_TRUE(valuesOf(opm::kLfoFrequency).empty());
  EXPECT_TRUE(valuesOf(opm::kLfoDepth).empty());
  EXPECT_TRUE(valuesOf(opm::kLfoWaveform).empty());
  driver->noteOn(0, 60, 100);
  EXPECT_EQ(valuesOf(opm::kLfoFrequency).size(), 1u);
  // The depth register gets two writes, one for PMD and one for AMD, as in the full note-on
  // sequence.
  EXPECT_EQ(valuesOf(opm::kLfoDepth).size(), 2u);
  EXPECT_EQ(valuesOf(opm::kLfoWaveform).size(), 1u);
  driver->setRealChip(nullptr);
}

TEST_F(DriverTest, WithAChipVolumeIsFoldedIntoTheCarriers) {
  RecordingChip chip;
  driver->setRealChip(&chip);
  // Velocity 127 adds nothing. So C2's total level of 127 comes only from volume 0, which is
  // folded into the carrier instead of being written to the volume register.
  driver->midiChannel(0).volume = 0;
  driver->noteOn(0, 60, 127);
  EXPECT_EQ(lastValueOf(opm::kTotalLevel + 24), 127);
  // M1 is a modulator under the default connection, so folding leaves it at 0.
  EXPECT_EQ(lastValueOf(opm::kTotalLevel), 0);
  EXPECT_TRUE(valuesOf(opm::kVolume).empty());
  EXPECT_TRUE(valuesOf(opm::kExpression).empty());
  driver->setRealChip(nullptr);
}

// While volume and expression are folded into the total levels (recording or chip), the engine's own
// gain registers must not attenuate a second time, and once folding ends they must hold the MIDI
// channels' values again. The tick that starts or stops folding the levels switches them too.
TEST_F(DriverTest, EngineGainsFollowTheSwitchBetweenEngineAndFoldedLevels) {
  // Without a recording or chip, the first tick writes the changed gains, so the clearWrites after
  // it starts from a settled state.
  driver->noteOn(0, 60, 127);  // OPM 0
  driver->noteOn(3, 60, 127);  // OPM 1
  driver->controlChange(0, 7, 64);
  driver->controlChange(0, 11, 100);
  driver->tick();
  clearWrites();
  driver->tick();  // nothing changed: no gain writes
  EXPECT_TRUE(valuesOf(opm::kVolume).empty());

  std::vector<Write> neutral;
  for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
    // A neutral gain set: channel select followed by volume and expression at 127 for each of the
    // eight OPM channels.
    neutral.insert(neutral.end(),
                   {{opm::kChannelSelect, ch, 0}, {opm::kVolume, 127, 0}, {opm::kExpression, 127, 0}});
  }
  std::vector<Write> own = neutral;
  // Only OPM 0 belongs to MIDI 0, the channel that was given volume 64 and expression 100. OPM 1
  // plays MIDI 3, which kept 127.
  own[1].value = 64;  // OPM 0 plays MIDI channel 0
  own[2].value = 100;
  const auto gainWrites = [&] {
    std::vector<Write> out;
    for (size_t i = 0; i < writes().size(); ++i) {
      const Write& w = writes()[i];
      if (w.reg == opm::kVolume || w.reg == opm::kExpression) {
        // Pairs each volume write with the write just before it, expected to be the channel
        // select, so the result can be compared with the neutral and own lists.
        if (w.reg == opm::kVolume) out.push_back(writes()[i - 1]);
        out.push_back(w);
      }
    }
    return out;
  };

  RecordingChip chip;
  for (bool recording : {true, false}) {
    if (recording)
      startRecording();
    else
      driver->setRealChip(&chip);
    clearWrites();
    driver->tick();
    EXPECT_EQ(gainWrites(), neutral) << recording;
    // 21 on OPM 0's C2 at velocity 127 is above the 16 that volume 64 alone gives in the level
    // cases, so expression 100 is folded in as well.
    EXPECT_EQ(lastValueOf(opm::kTotalLevel + 24), 21) << recording;  // C2 of OPM 0 takes the gains
    clearWrites();
    driver->tick();
    EXPECT_TRUE(valuesOf(opm::kVolume).empty()) << recording;
    // Both stopRecording and setRealChip(nullptr) run on every pass, so each pass ends unfolded,
    // whichever way it started.
    stopRecording();
    driver->setRealChip(nullptr);
    clearWrites();
    driver->tick();
    EXPECT_EQ(gainWrites(), own) << recording;
    // Unfolded again, C2 returns to the tone's own level of 0.
    EXPECT_EQ(lastValueOf(opm::kTotalLevel + 24), 0) << recording;
  }
}

TEST_F(DriverTest, WithAChipNoiseTonesAllPlayOnChannel7) {
  Tone t = Tone::defaultTone();
  t.NE = 128;
  driver->bank()[3] = t;
  driver->applyProgram(2, 3);
  driver->noteOn(2, 60, 100);  // without a chip a noise tone allocates as usual
  // Without a chip, the noise note takes the front of the free list, OPM 0.
  EXPECT_EQ(driver->findChannel(2, 60), 0);
  RecordingChip chip;
  driver->setRealChip(&chip);
  driver->noteOn(2, 62, 100);
  EXPECT_EQ(driver->findChannel(2, 62), 7);
  driver->noteOn(2, 64, 100);  // steals channel 7 from the previous noise note
  EXPECT_EQ(driver->findChannel(2, 64), 7);
  // The stolen note is forgotten, so its MIDI channel and key no longer find any OPM channel.
  EXPECT_EQ(driver->findChannel(2, 62), FmDriver::kNoChannel);
  EXPECT_EQ(list(driver->voices().busy()), (std::vector<int32_t>{0, 7}));
  // Channel 7 is not on the free list; it stays busy, held by the second noise note.
  EXPECT_EQ(list(driver->voices().free()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  clearWrites();
  driver->noteOn(2, 64, 100);  // the same key held: ignored
  EXPECT_TRUE(writes().empty());
  driver->setPolyMode(false);
  driver->noteOn(2, 65, 100);  // mono mode too
  // In mono mode the noise note also lands on 7, and it replaces the note there.
  EXPECT_EQ(driver->opmChannel(7).note, 65);
  driver->setRealChip(nullptr);
}

// In mono mode a noise note plays on channel 7, not on the MIDI channel's own; its note-off must still
// find it, or it sounds on and every later note of the MIDI channel is taken as legato.
TEST_F(DriverTest, WithAChipMonoNoiseNotesAreReleasedByTheirNoteOff) {
  Tone t = Tone::defaultTone();
  t.NE = 128;
  driver->bank()[3] = t;
  driver->applyProgram(2, 3);
  RecordingChip chip;
  driver->setRealChip(&chip);
  driver->setPolyMode(false);
  driver->noteOn(2, 60, 100);
  ASSERT_EQ(driver->opmChannel(7).note, 60);
  clearWrites();
  driver->noteOff(2, 60);
  // Note-off writes the key-on register with only the channel bits (7), which releases all four
  // operators.
  EXPECT_EQ(writes(), (std::vector<Write>{{opm::kKeyOn, 7, 0}}));
  EXPECT_TRUE(heldChannels().empty());
  clearWrites();
  driver->noteOn(2, 62, 100);  // nothing held any more: a new key-on
  // The low bits of 0x47 are channel 7; the key-on write shows the note was not taken as legato.
  EXPECT_EQ(valuesOf(opm::kKeyOn), std::vector<int32_t>{0x47});

  // Channel 7 taken over by MIDI channel 7's own note no longer answers MIDI channel 2's note-off.
  driver->applyProgram(7, 0);
  driver->noteOn(7, 64, 100);
  clearWrites();
  driver->noteOff(2, 62);
  EXPECT_TRUE(writes().empty());
  // Channel 7 still holds MIDI 7's key 64; MIDI 2's note-off left it alone.
  EXPECT_EQ(driver->opmChannel(7).note, 64);
  driver->setRealChip(nullptr);
}

struct PitchCase {
  int32_t key;
  int32_t bend;
  int32_t bendRange;
  int32_t clockSelect;
  int32_t keyCode;
  int32_t keyFraction;
};

TEST_F(DriverTest, KeyCodeAndFraction) {
  // Key codes skip a value every few keys: 60 is 0x4E but 61 is 0x50. In the bend case, 8191 at
  // range 2 is 0.99988 of two keys above 60, which is 0x50 with the largest fraction 0xFC.
  const PitchCase cases[] = {
      {61, 0, 2, 0, 0x50, 0x00},
      {60, 0, 2, 0, 0x4E, 0x00},
      {69, 0, 2, 0, 0x5A, 0x00},
      {57, 0, 2, 0, 0x4A, 0x00},
      {60, 8191, 2, 0, 0x50, 0xFC},   // just below key 62
      {61, 0, 2, 1, 0x4D, 0x14},      // 4 MHz clock: 125,861 units lower
      {62, -8192, 2, 0, 0x4E, 0x00},  // a full bend down is exactly two keys
      {13, 0, 2, 0, 0x10, 0x00},
      {12, 0, 2, 0, 0x0E, 0x00},
      {1, 0, 2, 0, 0x00, 0x00},
      // Below key 1 the pitch holds at the lowest key code instead of wrapping.
      {0, 0, 2, 0, 0x00, 0x00},
      {5, -8192, 95, 0, 0x00, 0x00},
      // Key 96 is the top key code; above it the pitch holds just below key 97 instead of wrapping
      // to the low octaves.
      {96, 0, 2, 0, 0x7E, 0x00},
      {97, 0, 2, 0, 0x7E, 0xFC},
      {127, 0, 2, 0, 0x7E, 0xFC},
      {90, 8191, 95, 0, 0x7E, 0xFC},
      {96, 0, 2, 2, 0x7E, 0x00},  // the 3,579,545 Hz correction stays below the limit
  };
  for (const PitchCase& c : cases) {
    const int32_t dataEntry[] = {0, 127, 64};  // data entry with nothing selected picks the clock
    // Data entry is sent on MIDI channel 15. The ASSERT confirms that 0, 127 and 64 select clocks
    // 0, 1 and 2 before the pitches are checked against them.
    driver->controlChange(15, 6, dataEntry[c.clockSelect]);
    ASSERT_EQ(driver->clockSelect(), c.clockSelect);
    driver->midiChannel(0).bendRange = c.bendRange;
    driver->midiChannel(0).bend = c.bend;
    clearWrites();
    // findChannel is used because the freed channels rotate through the free list from case to
    // case.
    driver->noteOn(0, c.key, 100);
    const int32_t ch = driver->findChannel(0, c.key);
    EXPECT_EQ(valuesOf(opm::kKeyCode + ch), std::vector<int32_t>{c.keyCode})
        << "key " << c.key << " bend " << c.bend;
    EXPECT_EQ(valuesOf(opm::kKeyFraction + ch), std::vector<int32_t>{c.keyFraction}) << "key " << c.key;
    // Releasing each note lets the next case allocate without stealing.
    driver->noteOff(0, c.key);
  }
}

TEST_F(DriverTest, BendRepitchesEveryChannelOfItsMidiChannelOnly) {
  driver->noteOn(0, 60, 100);  // OPM 0
  driver->noteOn(1, 60, 100);  // OPM 1
  driver->noteOn(0, 64, 100);  // OPM 2
  // OPM 2 has been released but still belongs to MIDI 0, so the bend writes to it too. OPM 1
  // belongs to MIDI 1 and gets no write.
  driver->noteOff(0, 64);      // released channels keep following the bend
  clearWrites();
  driver->setBend(0, 8191);
  // Key 60 bent up just short of 62 gives 0x50 with fraction 0xFC on OPM 0. Key 64 bent just short
  // of 66 gives 0x55 with 0xFC on OPM 2.
  const std::vector<Write> expected = {{0x28, 0x50, 0}, {0x30, 0xFC, 0}, {0x2A, 0x55, 0}, {0x32, 0xFC, 0}};
  EXPECT_EQ(writes(), expected);
}

struct LevelCase {
  const char* name;
  int32_t velocity;
  int32_t sense;   // for every operator; -1 = default curve
  bool recording;  // folds volume and expression into the carriers
  int32_t volume;
  int32_t expression;
  int32_t modulatorTL;  // M1, M2, C1 of connection 0
  int32_t carrierTL;    // C2
};

TEST_F(DriverTest, TotalLevelsFromVelocityVolumeAndExpression) {
  // On the default curve only carriers follow velocity: velocity 64 adds 16 to C2. Sensitivity 127
  // adds 16 to every operator, and sensitivity 71 adds 6. While recording, volume 0 or expression
  // 0 drives C2 to 127, volume 64 adds 16, and velocity 64 plus volume 64 add up to 32.
  const LevelCase cases[] = {
      {"full velocity", 127, -1, false, 127, 127, 0, 0},
      {"velocity 64 on the default curve", 64, -1, false, 127, 127, 0, 16},
      {"velocity 64 with sensitivity 127", 64, 127, false, 127, 127, 16, 16},
      {"sensitivity 0 ignores velocity", 1, 0, false, 127, 127, 0, 0},
      {"a flatter curve", 64, 71, false, 127, 127, 6, 6},
      {"volume goes to the engine without a recording", 127, -1, false, 0, 127, 0, 0},
      {"volume 0 while recording silences carriers", 127, -1, true, 0, 127, 0, 127},
      {"expression 0 while recording", 127, -1, true, 127, 0, 0, 127},
      {"half volume while recording", 127, -1, true, 64, 127, 0, 16},
      {"velocity and volume add up", 64, -1, true, 64, 127, 0, 32},
  };
  for (const LevelCase& c : cases) {
    MidiChannelState& m = driver->midiChannel(0);
    // The same sensitivity goes to all four operators; -1 selects each operator's default curve.
    std::fill(std::begin(m.velocitySense), std::end(m.velocitySense), c.sense);
    m.volume = c.volume;
    m.expression = c.expression;
    // Recording is started or stopped on every case, so each case runs with exactly the folding
    // state it names.
    if (c.recording) {
      startRecording();
    } else {
      stopRecording();
    }
    clearWrites();
    driver->noteOn(0, 60, c.velocity);
    const int32_t ch = driver->findChannel(0, 60);
    ASSERT_NE(ch, FmDriver::kNoChannel);
    EXPECT_EQ(lastValueOf(opm::kTotalLevel + ch), c.modulatorTL) << c.name;
    EXPECT_EQ(lastValueOf(opm::kTotalLevel + 8 + ch), c.modulatorTL) << c.name;
    EXPECT_EQ(lastValueOf(opm::kTotalLevel + 16 + ch), c.modulatorTL) << c.name;
    EXPECT_EQ(lastValueOf(opm::kTotalLevel + 24 + ch), c.carrierTL) << c.name;
    // The engine's volume and expression registers are written only when they are not folded in.
    EXPECT_EQ(valuesOf(opm::kVolume), c.recording ? std::vector<int32_t>{} : std::vector<int32_t>{c.volume})
        << c.name;
    driver->noteOff(0, 60);
  }
  stopRecording();
}

TEST_F(DriverTest, LevelOfVelocity64WithFullSensitivityRoundsUpTo16) {
  // Only M1's sensitivity is raised; M2 keeps its default.
  driver->midiChannel(0).velocitySense[kStoreM1] = 127;
  driver->noteOn(0, 60, 64);
  EXPECT_EQ(driver->level(0, kStoreM1), 16);  // 15.8 rounded
  // With default sensitivity, C2 gets the same 16 steps at velocity 64 as a full-sensitivity M1.
  EXPECT_EQ(driver->level(0, kStoreC2), 16);  // a carrier's default curve is the same
  EXPECT_EQ(driver->level(0, kStoreM2), 0);   // a modulator's default ignores velocity
}

TEST_F(DriverTest, LevelsAddToTheToneAndClampAt127) {
  Tone t = Tone::defaultTone();
  t.op[kStoreC2].TL = 120;
  driver->bank()[0] = t;
  driver->noteOn(0, 60, 64);
  // 120 + 16 = 136, which is held at 127.
  EXPECT_EQ(lastValueOf(opm::kTotalLevel + 24), 127);  // 120 + 16
}

TEST_F(DriverTest, PanBitsOfTheConnectionRegister) {
  const struct {
    int32_t pan;
    int32_t bits;
  } cases[] = {{0, 0x40}, {31, 0x40}, {32, 0xC0}, {64, 0xC0}, {96, 0xC0}, {97, 0x80}, {127, 0x80}};
  for (const auto& c : cases) {
    driver->midiChannel(0).pan = c.pan;
    clearWrites();
    driver->noteOn(0, 60, 100);
    EXPECT_EQ(lastValueOf(opm::kConnection + driver->findChannel(0, 60)) & 0xC0, c.bits) << c.pan;
    // The raw pan value is also written to the pan register unchanged.
    EXPECT_EQ(lastValueOf(opm::kPan), c.pan);
    driver->noteOff(0, 60);
  }
}

TEST_F(DriverTest, ChipWideLfoRuleWithoutAChipLetsEveryMidiChannelWrite) {
  // With no chip attached, a MIDI channel other than 0 writes the LFO registers too.
  driver->noteOn(5, 60, 100);
  EXPECT_EQ(valuesOf(opm::kLfoFrequency).size(), 1u);
  EXPECT_EQ(valuesOf(opm::kLfoDepth).size(), 2u);
  EXPECT_EQ(valuesOf(opm::kLfoWaveform).size(), 1u);
}

TEST_F(DriverTest, OffsetsAndOverridesEnterTheNoteOnValues) {
  Tone t = Tone::defaultTone();
  t.PMD = 120;
  t.AMD = 3;
  t.LFRQ = 10;
  t.op[kStoreM1].TL = 10;
  driver->bank()[0] = t;
  MidiChannelState& m = driver->midiChannel(0);
  // In these offsets 0x4000 means no change. PMD 120 + 63 = 183 is held at 127, and AMD 3 − 64 is
  // held at 0.
  m.pmdOffset = 0x7F00;                      // +63: clamps at 127
  m.amdOffset = 0x0000;                      // -64: clamps at 0
  m.lfrqOffset = 0x4000 + (20 << 7);         // +20
  m.tlOffset[kStoreM1] = 0x4000 + (5 << 8);  // +5
  m.override.SLOT = 8;                       // M1 only
  m.override.WF = 3;
  driver->noteOn(0, 60, 127);
  // The PMD value carries the 0x80 flag that tells it apart from AMD in the shared depth register.
  EXPECT_EQ(valuesOf(opm::kLfoDepth), (std::vector<int32_t>{0x80 | 127, 0}));
  // 10 + 20 = 30.
  EXPECT_EQ(valuesOf(opm::kLfoFrequency), std::vector<int32_t>{30});
  EXPECT_EQ(valuesOf(opm::kLfoWaveform), std::vector<int32_t>{3});
  // M1's total level: 10 + 5 = 15, with velocity 127 adding nothing.
  EXPECT_EQ(lastValueOf(opm::kTotalLevel), 15);
  // The SLOT override gives key-on value 0x08 on OPM channel 0: M1 alone, not all four operators.
  EXPECT_EQ(valuesOf(opm::kKeyOn), std::vector<int32_t>{0x08});
}

TEST_F(DriverTest, LfoDelayWritesSensitivityZeroAndSwitchesItOnAtTheLastDelayTick) {
  Tone t = Tone::defaultTone();
  t.PMS = 5;
  t.AMS = 1;
  driver->bank()[0] = t;
  // A delay of 3 ticks: the sensitivity is zeroed at note-on and restored on the third tick.
  driver->midiChannel(0).lfoDelayTime = 3;
  driver->noteOn(0, 60, 100);
  EXPECT_EQ(valuesOf(opm::kSensitivity), std::vector<int32_t>{0});
  for (int tick = 1; tick <= 2; ++tick) {
    clearWrites();
    driver->tick();
    EXPECT_TRUE(valuesOf(opm::kSensitivity).empty()) << tick;
  }
  clearWrites();
  driver->tick();
  // 0x51 = PMS 5 << 4 | AMS 1.
  EXPECT_EQ(valuesOf(opm::kSensitivity), std::vector<int32_t>{0x51});
  clearWrites();
  driver->tick();
  // After the delay expires, further ticks leave the sensitivity alone.
  EXPECT_TRUE(valuesOf(opm::kSensitivity).empty());
}

// --- Voices ---

TEST_F(DriverTest, NinthOverlappingNoteStealsTheFirst) {
  // Eight overlapping notes use up all eight OPM channels in free-list order.
  for (int32_t k = 0; k < 8; ++k) driver->noteOn(0, 60 + k, 100);
  EXPECT_EQ(list(driver->voices().busy()), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  clearWrites();
  driver->noteOn(0, 68, 100);
  EXPECT_EQ(driver->findChannel(0, 68), 0);
  // The stolen channel 0 moves from the front of the busy list to its back, as the newest note.
  EXPECT_EQ(list(driver->voices().busy()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 0}));
  // Key-on 0x40 is channel 0 with the new slots, written without a key-off first.
  EXPECT_EQ(valuesOf(opm::kKeyOn), std::vector<int32_t>{0x40});  // no key-off before the new key-on
  clearWrites();
  driver->noteOff(0, 60);  // the stolen note is forgotten
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(driver->findChannel(0, 68), 0);
}

// A repeated note-on for a held key writes nothing, and one note-off fully releases the key.
TEST_F(DriverTest, SecondNoteOnForAHeldKeyIsIgnored) {
  driver->noteOn(0, 60, 100);
  clearWrites();
  driver->noteOn(0, 60, 90);
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(heldChannels(), std::vector<int32_t>{0});
  driver->noteOff(0, 60);
  // Key-on value 0 is channel 0 with no operator on.
  EXPECT_EQ(valuesOf(opm::kKeyOn), std::vector<int32_t>{0});
  EXPECT_TRUE(heldChannels().empty());
  EXPECT_EQ(driver->findChannel(0, 60), FmDriver::kNoChannel);
}

TEST_F(DriverTest, FreeListOrderAfterReleasingThreeChannels) {
  for (int32_t k = 0; k < 3; ++k) driver->noteOn(0, 60 + k, 100);
  for (int32_t k = 0; k < 3; ++k) driver->noteOff(0, 60 + k);
  // Released channels are appended to the back of the free list in release order, behind the
  // never-used 3 to 7.
  EXPECT_EQ(list(driver->voices().free()), (std::vector<int32_t>{3, 4, 5, 6, 7, 0, 1, 2}));
  EXPECT_TRUE(driver->voices().busy().empty());
  driver->noteOn(0, 70, 100);
  // The next note takes the front of the free list, 3, not the most recently released channel.
  EXPECT_EQ(driver->findChannel(0, 70), 3);
}

TEST_F(DriverTest, SameKeyOnTwoMidiChannelsUsesTwoChannels) {
  driver->noteOn(0, 60, 100);
  driver->noteOn(1, 60, 100);
  EXPECT_EQ(driver->findChannel(0, 60), 0);
  EXPECT_EQ(driver->findChannel(1, 60), 1);
  driver->noteOff(1, 60);
  // The note-off on MIDI 1 releases only OPM 1.
  EXPECT_EQ(heldChannels(), std::vector<int32_t>{0});
}

TEST_F(DriverTest, ReleasedChannelKeepsItsPitchAndOwner) {
  driver->noteOn(3, 60, 77);
  driver->noteOff(3, 60);
  const OpmChannelState& c = driver->opmChannel(0);
  // Release clears note but keeps pitchNote, velocity and owner, so the channel can still be
  // repitched while it decays.
  EXPECT_EQ(c.note, FmDriver::kNoKey);
  EXPECT_EQ(c.pitchNote, 60);
  EXPECT_EQ(c.velocity, 77);
  EXPECT_EQ(c.midiChannel, 3);
  clearWrites();
  driver->updatePitch(0);
  // updatePitch works from pitchNote 60, which gives 0x4E.
  EXPECT_EQ(valuesOf(opm::kKeyCode), std::vector<int32_t>{0x4E});
}

TEST_F(DriverTest, NeverKeyedChannelWritesNoPitch) {
  driver->updatePitch(4);
  // A channel that was never keyed has no pitch to write.
  EXPECT_TRUE(writes().empty());
}

TEST_F(DriverTest, MonoModeOnMidiChannel9PlaysLegatoOnOpmChannel1) {
  driver->setPolyMode(false);
  clearWrites();
  driver->noteOn(9, 60, 100);
  // In mono mode, MIDI 9 plays on OPM 1. The 0x41 key-on has channel 1 in its low bits.
  EXPECT_EQ(valuesOf(opm::kKeyOn), std::vector<int32_t>{0x41});
  // The OPM channel records owner 1, not 9.
  EXPECT_EQ(driver->opmChannel(1).midiChannel, 1);
  EXPECT_EQ(driver->opmChannel(1).note, 60);
  clearWrites();
  driver->noteOn(9, 64, 100);  // legato: new pitch, no key-on
  EXPECT_TRUE(valuesOf(opm::kKeyOn).empty());
  // Key 64 gives code 0x54, written without a new key-on.
  EXPECT_EQ(valuesOf(opm::kKeyCode + 1), std::vector<int32_t>{0x54});
  clearWrites();
  driver->noteOff(9, 60);  // no longer the held key
  // Note-off for key 60, which is no longer held, writes nothing.
  EXPECT_TRUE(writes().empty());
  driver->noteOff(9, 64);
  EXPECT_EQ(writes(), (std::vector<Write>{{opm::kKeyOn, 1, 0}}));
  EXPECT_EQ(list(driver->voices().free()),
            (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));  // lists untouched
  clearWrites();
  driver->noteOn(9, 67, 100);  // nothing held: a new key-on
  EXPECT_EQ(valuesOf(opm::kKeyOn), std::vector<int32_t>{0x41});
}

TEST_F(DriverTest, MonoModeWithPortamentoGlidesFromThePreviousKey) {
  driver->setPolyMode(false);
  driver->midiChannel(2).glideTime = 4;
  // glideTime is set without glideOn: the first mono note has no previous key to glide from.
  driver->noteOn(2, 60, 100);  // nothing held before: no glide without glideOn
  EXPECT_EQ(driver->opmChannel(2).glide, 0);
  driver->noteOn(2, 62, 100);
  // Glide is kept in 1/65536 key units, relative to the target: from 62 back to 60 is -2 × 65,536.
  // Each tick moves it 2 × 65,536 / 4 = 32,768 toward zero.
  EXPECT_EQ(driver->opmChannel(2).glide, -2 * 65536);
  EXPECT_EQ(driver->opmChannel(2).glideStep, 2 * 65536 / 4);
}

TEST_F(DriverTest, PolyPortamentoNeedsGlideOn) {
  MidiChannelState& m = driver->midiChannel(0);
  m.glideTime = 10;
  // Without glideOn, poly mode does not glide.
  driver->noteOn(0, 60, 100);
  EXPECT_EQ(driver->opmChannel(0).glide, 0);
  m.glideOn = true;
  driver->noteOn(0, 64, 100);
  // OPM 1 starts 4 keys below key 64, at key 60, and moves 262,144 / 10 = 26,214 units per tick.
  EXPECT_EQ(driver->opmChannel(1).glide, (60 - 64) * 65536);
  EXPECT_EQ(driver->opmChannel(1).glideStep, 4 * 65536 / 10);
}

TEST_F(DriverTest, StepGlideMovesTowardZeroAndSnaps) {
  OpmChannelState& c = driver->opmChannel(0);
  const struct {
    int32_t glide, step, after;
  } cases[] = {{-65536, 16384, -49152}, {65536, 16384, 49152}, {-1024, 100, -924}, {-1023, 100, 0},
               {1023, 100, 0},          {1024, 100, 924},      {0, 100, 0}};
  for (const auto& k : cases) {
    c.glide = k.glide;
    c.glideStep = k.step;
    PitchLevel::stepGlide(c);
    EXPECT_EQ(c.glide, k.after) << k.glide;
  }
}

TEST_F(DriverTest, GlideReachesTheTargetKeyAfterGlideTimeTicks) {
  MidiChannelState& m = driver->midiChannel(0);
  m.glideOn = true;
  m.glideTime = 7;
  // lastNote set by hand supplies the key to glide from.
  m.lastNote = 57;
  driver->noteOn(0, 69, 100);
  // The first write is at key 57 (0x4A) because glide starts at the full distance of -12 keys.
  EXPECT_EQ(lastValueOf(opm::kKeyCode), 0x4A);  // starts at key 57
  std::vector<int32_t> codes;
  std::vector<int32_t> fractions;
  for (int t = 0; t < 8; ++t) {
    clearWrites();
    driver->tick();
    codes.push_back(lastValueOf(opm::kKeyCode));
    fractions.push_back(lastValueOf(opm::kKeyFraction));
  }
  // Seven steps of 12 x 65536 / 7 leave the truncation remainder of 3 units, which the eighth tick snaps.
  EXPECT_EQ(codes[0], 0x4C);
  EXPECT_EQ(codes[6], 0x59);
  // After seven ticks, 3 units remain, just below key 69: code 0x59 with fraction 0xFC.
  EXPECT_EQ(fractions[6], 0xFC);
  EXPECT_EQ(codes[7], 0x5A);
  EXPECT_EQ(fractions[7], 0x00);
  EXPECT_EQ(driver->opmChannel(0).glide, 0);
}

// MIDI channels 10 and 12 own no OPM channel at construction (OPM channel c starts owned by MIDI c).
TEST_F(DriverTest, FirstFreeAllocationOffReusesTheChannelOfTheSameMidiChannelAndTone) {
  // Each program change takes effect on the next note, so OPM 0 gets program 5 and OPM 1 gets
  // program 6.
  driver->applyProgram(10, 5);
  driver->noteOn(10, 60, 100);  // OPM 0 with program 5
  driver->applyProgram(10, 6);
  driver->noteOn(10, 61, 100);  // OPM 1 with program 6
  driver->noteOff(10, 60);
  driver->noteOff(10, 61);
  // Both released channels sit at the back of the free list, behind 2 to 7.
  EXPECT_EQ(list(driver->voices().free()), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 0, 1}));
  driver->applyProgram(10, 5);
  // This control change is sent on MIDI 0 but applies to allocation for every MIDI channel.
  driver->controlChange(0, 127, 0);  // poly mode, first-free allocation off
  driver->noteOn(10, 62, 100);
  // OPM 0 is chosen over the front of the list, 2, because MIDI 10 last played program 5 there.
  EXPECT_EQ(driver->findChannel(10, 62), 0);
  // The other candidate goes to the back of the free list.
  EXPECT_EQ(list(driver->voices().free()), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 1}));
  // A MIDI channel with no former channel takes the front as usual.
  driver->noteOn(12, 62, 100);
  // MIDI 12 never played a note, so it gets the front of the free list, 2.
  EXPECT_EQ(driver->findChannel(12, 62), 2);
}

TEST_F(DriverTest, FirstFreeAllocationOffTakesAFormerChannelOfAnotherToneWhenNoneMatches) {
  driver->noteOn(10, 60, 100);  // OPM 0, program 0
  driver->noteOn(10, 61, 100);  // OPM 1
  driver->noteOff(10, 61);
  // Released in reverse, so the free list ends with 1 and then 0.
  driver->noteOff(10, 60);
  driver->applyProgram(10, 9);
  driver->controlChange(0, 127, 0);  // poly mode, first-free allocation off
  driver->noteOn(10, 60, 100);
  // Program 9 matches neither former channel, so the former channel met first in free-list order
  // is taken.
  EXPECT_EQ(driver->findChannel(10, 60), 1);  // the first one taken out, in free-list order
  EXPECT_EQ(list(driver->voices().free()), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 0}));
}

TEST_F(DriverTest, FirstFreeAllocationOffStartsFromTheChannelsOwnMidiChannel) {
  driver->controlChange(0, 127, 0);  // poly mode, first-free allocation off
  driver->noteOn(4, 60, 100);
  // OPM 4 has been owned by MIDI 4 since construction, so it is chosen ahead of the front of the
  // free list, 0.
  EXPECT_EQ(driver->findChannel(4, 60), 4);
}

TEST_F(DriverTest, MonoNotesAreReleasedByAllNotesOffAllSoundOffAndTheSwitchToPoly) {
  driver->setPolyMode(false);
  driver->noteOn(2, 60, 100);  // OPM 2
  driver->noteOn(5, 60, 100);  // OPM 5
  clearWrites();
  driver->allNotesOff(2);
  // Only MIDI 2's mono channel is released; OPM 5 of MIDI 5 stays held.
  EXPECT_EQ(writes(), (std::vector<Write>{{opm::kKeyOn, 2, 0}}));
  EXPECT_EQ(heldChannels(), std::vector<int32_t>{5});
  clearWrites();
  driver->noteOn(2, 62, 100);  // a new key-on, not a legato change
  // After the release, the next note is keyed on with 0x42 instead of being taken as legato.
  EXPECT_EQ(valuesOf(opm::kKeyOn), std::vector<int32_t>{0x42});
  clearWrites();
  driver->allSoundOff(2);
  // allSoundOff writes the fast-release register with the channel, not a key-on value.
  EXPECT_EQ(writes(), (std::vector<Write>{{opm::kFastRelease, 2, 0}}));
  clearWrites();
  driver->setPolyMode(true);
  // Switching back to poly mode releases the remaining mono note on OPM 5.
  EXPECT_EQ(writes(), (std::vector<Write>{{opm::kKeyOn, 5, 0}}));
  EXPECT_TRUE(heldChannels().empty());
  EXPECT_EQ(list(driver->voices().free()),
            (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));  // lists untouched
}

TEST_F(DriverTest, AfterAPanicTheNextMonoNoteIsKeyedOn) {
  driver->setPolyMode(false);
  driver->noteOn(1, 60, 100);
  // A panic clears the held mono note, so the next note counts as a fresh key-on.
  driver->panic();
  EXPECT_TRUE(heldChannels().empty());
  clearWrites();
  driver->noteOn(1, 64, 100);
  // 0x41 is a key-on on OPM 1, proving the note was not taken as legato.
  EXPECT_EQ(valuesOf(opm::kKeyOn), std::vector<int32_t>{0x41});
}

TEST_F(DriverTest, SetPolyModeReleasesOnlyMidiChannels0To7) {
  driver->noteOn(3, 60, 100);   // OPM 0
  driver->noteOn(11, 60, 100);  // OPM 1
  clearWrites();
  driver->setPolyMode(false);
  // MIDI 3's note on OPM 0 gets a key-off; MIDI 11's note on OPM 1 is not released.
  EXPECT_EQ(writes(), (std::vector<Write>{{opm::kKeyOn, 0, 0}}));
  EXPECT_EQ(heldChannels(), std::vector<int32_t>{1});
  EXPECT_FALSE(driver->polyMode());
}

TEST_F(DriverTest, AllNotesOffAndAllSoundOffReleaseOneMidiChannel) {
  driver->noteOn(0, 60, 100);  // OPM 0
  driver->noteOn(1, 60, 100);  // OPM 1
  driver->noteOn(0, 62, 100);  // OPM 2
  clearWrites();
  driver->allNotesOff(0);
  // Key-offs for MIDI 0's channels 0 and 2; MIDI 1's OPM 1 keeps sounding.
  EXPECT_EQ(writes(), (std::vector<Write>{{opm::kKeyOn, 0, 0}, {opm::kKeyOn, 2, 0}}));
  driver->noteOn(1, 64, 100);  // OPM 3
  clearWrites();
  driver->allSoundOff(1);
  EXPECT_EQ(writes(), (std::vector<Write>{{opm::kFastRelease, 1, 0}, {opm::kFastRelease, 3, 0}}));
  EXPECT_TRUE(heldChannels().empty());
  // Each release appends to the free list in order: 0 and 2 first, then 1 and 3, behind the unused
  // 4 to 7.
  EXPECT_EQ(list(driver->voices().free()), (std::vector<int32_t>{4, 5, 6, 7, 0, 2, 1, 3}));
}

TEST_F(DriverTest, PanicForgetsEveryNoteWithoutWritesAndEmptiesTheQueue) {
  driver->noteOn(0, 60, 100);
  driver->noteOn(9, 61, 100);
  driver->noteOn(0, 62, 100);
  // The queue must hold pending writes beforehand so the empty queue afterwards shows that panic
  // cleared it.
  ASSERT_GT(engine->queue().count(), 0);
  clearWrites();
  driver->panic();
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(engine->queue().count(), 0);
  EXPECT_TRUE(heldChannels().empty());
  // The order 0, 2, 1 behind 3 to 7 is the order in which panic releases the channels, which
  // differs from channel-number order.
  EXPECT_EQ(list(driver->voices().free()), (std::vector<int32_t>{3, 4, 5, 6, 7, 0, 2, 1}));
}

TEST_F(DriverTest, RequestedPanicRunsOnlyWhenTheAudioThreadAsks) {
  driver->noteOn(0, 60, 100);
  driver->requestPanic();
  // Requesting a panic changes nothing until runPendingPanic is called.
  EXPECT_EQ(heldChannels(), std::vector<int32_t>{0});
  driver->runPendingPanic();
  EXPECT_TRUE(heldChannels().empty());
  driver->noteOn(0, 60, 100);
  driver->runPendingPanic();  // the request was used up
  // A second runPendingPanic without a new request leaves the new note held.
  EXPECT_EQ(heldChannels().size(), 1u);
}

// --- Programs ---

TEST_F(DriverTest, ApplyProgramClearsOverridesAndVelocitySensitivityOnly) {
  MidiChannelState& m = driver->midiChannel(3);
  m.override.op[kStoreM1].AR = 5;
  m.override.CON = 2;
  m.velocitySense[2] = 40;
  m.volume = 50;
  m.bendRange = 12;
  driver->applyProgram(3, 3);
  EXPECT_EQ(m.program, 3);
  // Override fields and velocity sensitivity go back to -1, which marks them as unset.
  EXPECT_EQ(m.override.op[kStoreM1].AR, -1);
  EXPECT_EQ(m.override.CON, -1);
  EXPECT_EQ(m.velocitySense[2], -1);
  // Volume and bend range survive the program change.
  EXPECT_EQ(m.volume, 50);
  EXPECT_EQ(m.bendRange, 12);
}

TEST_F(DriverTest, ProgramChangeReachesTheNextNoteOnly) {
  Tone t = Tone::defaultTone();
  t.CON = 7;
  driver->bank()[5] = t;
  driver->noteOn(3, 60, 100);
  clearWrites();
  driver->applyProgram(3, 5);
  // Changing the program writes no register and does not alter OPM 0's stored program.
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(driver->opmChannel(0).program, 0);
  driver->noteOn(3, 62, 100);
  // MIDI 3's next note, on OPM 1, takes connection 7 from program 5.
  EXPECT_EQ(lastValueOf(opm::kConnection + 1) & 7, 7);
  driver->noteOn(4, 62, 100);
  // MIDI 4 is still on program 0, whose connection is 0.
  EXPECT_EQ(lastValueOf(opm::kConnection + 2) & 7, 0);
}

TEST_F(DriverTest, ConstructionState) {
  EXPECT_TRUE(driver->polyMode());
  EXPECT_TRUE(driver->voices().firstFree());
  EXPECT_EQ(driver->clockSelect(), 0);
  EXPECT_EQ(list(driver->voices().free()), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
    EXPECT_EQ(driver->opmChannel(ch).midiChannel, ch);
    // 255 marks a channel holding no key.
    EXPECT_EQ(driver->opmChannel(ch).note, 255);
    EXPECT_EQ(driver->opmChannel(ch).velocity, 0);
  }
  for (int32_t k = 0; k < FmDriver::kMidiChannels; ++k) {
    const MidiChannelState& m = driver->midiChannel(k);
    EXPECT_EQ(m.override.CON, -1);
    EXPECT_EQ(m.override.SLOT, -1);
    // Every override and sensitivity starts at -1 (unset), so notes use the tone's own values.
    EXPECT_EQ(m.override.op[kStoreC2].TL, -1);
    EXPECT_EQ(m.velocitySense[kStoreM1], -1);
    EXPECT_EQ(m.volume, 127);
    EXPECT_EQ(m.expression, 127);
    EXPECT_EQ(m.pan, 64);
    EXPECT_EQ(m.bendRange, 2);
    // No previous note at start, so no glide source until a note is played.
    EXPECT_EQ(m.lastNote, 255);
    EXPECT_TRUE(m.extendedMap);
    EXPECT_TRUE(m.lfoResetOnKey);
    EXPECT_FALSE(m.directValues);
  }
}

}  // namespace
