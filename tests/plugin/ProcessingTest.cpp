// Block processing and MIDI intake of the plug-in object. Checks that need the instance's driver state
// construct the object directly; the others go through the built plug-in as a host does.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/FmDriver.h"
#include "engine/FmEngine.h"
#include "engine/OpmRegisters.h"
#include "formats/vst2/ZELK.h"
#include "output/GmcInterface.h"
#include "output/RegisterSink.h"
#include "tests/host/TestHost.h"

namespace {

VstIntPtr ZELK_VST_CALL quietHost(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
  return opcode == kHostVersion ? kVstVersion : 0;
}

struct Write {
  int32_t reg, value, stamp;
  bool operator==(const Write& o) const { return reg == o.reg && value == o.value && stamp == o.stamp; }
};

class RecordingMonitor : public RegisterSink {
 public:
  void onWrite(uint8_t reg, uint8_t value, int32_t stamp) override { writes.push_back({reg, value, stamp}); }
  int32_t count(int32_t reg) const {
    int32_t n = 0;
    for (const Write& w : writes) n += w.reg == reg ? 1 : 0;
    return n;
  }
  std::vector<Write> writes;
};

// A host's event list: a VstEvents header followed by one pointer per event.
class EventList {
 public:
  EventList& midi(int32_t delta, uint8_t status, uint8_t d1, uint8_t d2) {
    VstMidiEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = kEventMidi;
    e.byteSize = sizeof e;
    e.deltaFrames = delta;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(d1);
    e.midiData[2] = static_cast<char>(d2);
    events_.push_back(e);
    return *this;
  }
  EventList& sysex(int32_t delta) {
    VstMidiEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = kEventSysex;
    e.byteSize = sizeof e;
    e.deltaFrames = delta;
    e.midiData[0] = static_cast<char>(0x90);  // would be a note-on if it were read as MIDI
    e.midiData[1] = 60;
    e.midiData[2] = 100;
    events_.push_back(e);
    return *this;
  }
  VstEvents* get() {
    storage_.assign(offsetof(VstEvents, events) + (events_.size() + 2) * sizeof(VstEvent*), 0);
    auto* list = reinterpret_cast<VstEvents*>(storage_.data());
    list->numEvents = static_cast<int32_t>(events_.size());
    VstEvent** slots = list->events;
    for (size_t i = 0; i < events_.size(); ++i) slots[i] = reinterpret_cast<VstEvent*>(&events_[i]);
    return list;
  }

 private:
  std::vector<VstMidiEvent> events_;
  std::vector<unsigned char> storage_;
};

class Processing : public ::testing::Test {
 protected:
  Processing() { z.instrument().driver().setMonitor(&rec); }
  void send(EventList& events) { EXPECT_EQ(z.processEvents(events.get()), 1); }
  void render(int32_t frames) {
    left.assign(static_cast<size_t>(frames), 1.0f);
    right.assign(static_cast<size_t>(frames), 1.0f);
    float* out[2] = {left.data(), right.data()};
    z.processReplacing(nullptr, out, frames);
  }

  ZELK z{quietHost};
  RecordingMonitor rec;
  std::vector<float> left, right;
};

TEST_F(Processing, NoteOnIsStampedWithItsDeltaFrame) {
  EventList e;
  e.midi(0, 0x90, 60, 100).midi(200, 0x91, 64, 100).midi(311, 0x80, 60, 0);
  send(e);
  std::vector<Write> keyWrites;
  for (const Write& w : rec.writes) {
    if (w.reg == opm::kKeyOn) keyWrites.push_back(w);
  }
  EXPECT_EQ(keyWrites,
            (std::vector<Write>{{opm::kKeyOn, 0x40, 0}, {opm::kKeyOn, 0x41, 200}, {opm::kKeyOn, 0, 311}}));
  // The engine's queue holds the same writes with the same stamps.
  const RegisterQueue& q = z.instrument().engine().queue();
  ASSERT_EQ(q.count(), static_cast<int32_t>(rec.writes.size()));
}

// A faulty host's delta frame outside the coming block: beyond it (up to 2^31) the event is taken at
// the block's last frame, so it holds back no later write; before it, at frame 0. Every sink (engine,
// recording, real chip) gets the same stamp.
TEST_F(Processing, ADeltaFrameOutsideTheBlockIsStampedAtItsNearestEdge) {
  z.setBlockSize(256);
  const struct {
    int32_t delta, stamp;
  } cases[] = {{0, 0},  {255, 255}, {256, 255},       {600, 255},
               {-1, 0}, {-5000, 0}, {INT32_MAX, 255}, {INT32_MIN, 0}};
  for (const auto& c : cases) {
    EventList e;
    e.midi(c.delta, 0x90, 60, 100).midi(c.delta, 0x80, 60, 0);
    rec.writes.clear();
    send(e);
    std::vector<int32_t> keyStamps;
    for (const Write& w : rec.writes) {
      if (w.reg == opm::kKeyOn) keyStamps.push_back(w.stamp);
    }
    EXPECT_EQ(keyStamps, (std::vector<int32_t>{c.stamp, c.stamp})) << c.delta;
    render(256);
  }
}

TEST_F(Processing, PitchBendBytes) {
  const struct {
    uint8_t lsb, msb;
    int32_t bend;
  } cases[] = {{0x00, 0x40, 0}, {0x7F, 0x7F, 8191}, {0x00, 0x00, -8192}, {0x01, 0x3F, -127}};
  for (const auto& c : cases) {
    EventList e;
    e.midi(0, 0xE5, c.lsb, c.msb);
    send(e);
    EXPECT_EQ(z.instrument().driver().midiChannel(5).bend, c.bend);
  }
  EXPECT_EQ(z.instrument().driver().midiChannel(0).bend, 0);
}

TEST_F(Processing, PitchBendRepitchesTheSoundingNote) {
  EventList e;
  e.midi(0, 0x90, 60, 100).midi(10, 0xE0, 0x7F, 0x7F);
  send(e);
  EXPECT_EQ(rec.writes.back(), (Write{opm::kKeyFraction, 0xFC, 10}));
  EXPECT_EQ(rec.writes[rec.writes.size() - 2], (Write{opm::kKeyCode, 0x50, 10}));
}

TEST_F(Processing, DataBytesAreMaskedToSevenBits) {
  EventList e;
  e.midi(0, 0x90, 0x80 | 60, 0x80 | 100);
  send(e);
  EXPECT_EQ(z.instrument().driver().opmChannel(0).note, 60);
  EXPECT_EQ(z.instrument().driver().opmChannel(0).velocity, 100);
}

TEST_F(Processing, VelocityZeroIsANoteOff) {
  ZELK other(quietHost);
  RecordingMonitor otherRec;
  other.instrument().driver().setMonitor(&otherRec);
  EventList a;
  a.midi(0, 0x93, 60, 100).midi(7, 0x93, 60, 0).midi(9, 0x93, 62, 100);
  EventList b;
  b.midi(0, 0x93, 60, 100).midi(7, 0x83, 60, 64).midi(9, 0x93, 62, 100);
  send(a);
  other.processEvents(b.get());
  EXPECT_EQ(rec.writes, otherRec.writes);
  EXPECT_EQ(rec.count(opm::kKeyOn), 3);
}

TEST_F(Processing, IgnoredEventsAndCommandsChangeNothing) {
  EventList e;
  e.sysex(0).midi(0, 0xA0, 60, 100).midi(0, 0xD0, 60, 0).midi(0, 0xF0, 60, 100);
  send(e);
  EXPECT_TRUE(rec.writes.empty());
  EXPECT_EQ(z.processEvents(nullptr), 1);
}

TEST_F(Processing, ProgramChangeOnChannel3AffectsOnlyItsNextNote) {
  Tone t = Tone::defaultTone();
  t.CON = 7;
  z.instrument().driver().bank()[5] = t;
  EventList first;
  first.midi(0, 0x93, 60, 100).midi(1, 0xC3, 5, 0);
  send(first);
  EXPECT_EQ(z.instrument().driver().midiChannel(3).program, 5);
  EXPECT_EQ(z.instrument().driver().opmChannel(0).program, 0);  // the sounding note keeps its tone
  EXPECT_EQ(z.instrument().driver().currentProgram(), 0);       // the host's program is not moved
  EXPECT_EQ(z.getProgram(), 0);
  rec.writes.clear();
  EventList next;
  next.midi(0, 0x93, 62, 100).midi(0, 0x94, 62, 100);
  send(next);
  int32_t con3 = -1, con4 = -1;
  for (const Write& w : rec.writes) {
    if (w.reg == opm::kConnection + 1) con3 = w.value & 7;
    if (w.reg == opm::kConnection + 2) con4 = w.value & 7;
  }
  EXPECT_EQ(con3, 7);
  EXPECT_EQ(con4, 0);
}

TEST_F(Processing, SetProgramDrivesMidiChannel0Only) {
  z.instrument().driver().midiChannel(0).override.op[kStoreM1].AR = 3;
  z.instrument().driver().applyProgram(1, 2);
  z.setProgram(5);
  EXPECT_EQ(z.getProgram(), 5);
  EXPECT_EQ(z.instrument().driver().currentProgram(), 5);
  EXPECT_TRUE(rec.writes.empty());
  // MIDI channel 0 belongs to the audio thread: it takes the selection at its next call.
  EXPECT_EQ(z.instrument().driver().midiChannel(0).program, 0);
  EXPECT_EQ(z.instrument().driver().midiChannel(0).override.op[kStoreM1].AR, 3);
  render(1);
  EXPECT_EQ(z.instrument().driver().midiChannel(0).program, 5);
  EXPECT_EQ(z.instrument().driver().midiChannel(0).override.op[kStoreM1].AR, -1);
  EXPECT_EQ(z.instrument().driver().midiChannel(1).program, 2);
}

TEST_F(Processing, SetProgramThroughTheHost) {
  TestHost host(TestHost::builtPlugin());
  ASSERT_TRUE(host.hasEffect());
  host.setProgram(5);
  EXPECT_EQ(host.program(), 5);
  host.setProgram(128);  // refused by the dispatcher
  EXPECT_EQ(host.program(), 5);
}

TEST_F(Processing, BlocksOf512RunOneTickAndCarryTheRest) {
  render(512);
  EXPECT_EQ(z.instrument().tickSamples(), 71);
  EXPECT_EQ(rec.count(opm::kPan), 8);  // one tick rewrites the connection of all eight channels
  for (const Write& w : rec.writes) EXPECT_EQ(w.stamp, 0);
  rec.writes.clear();
  render(512);  // 583 frames: one tick, 142 left
  EXPECT_EQ(z.instrument().tickSamples(), 142);
  EXPECT_EQ(rec.count(opm::kPan), 8);
}

TEST_F(Processing, ExactlyOneIntervalDoesNotTickYet) {
  render(441);
  EXPECT_EQ(z.instrument().tickSamples(), 441);
  EXPECT_TRUE(rec.writes.empty());
  render(1);
  EXPECT_EQ(z.instrument().tickSamples(), 1);
  EXPECT_EQ(rec.count(opm::kPan), 8);
}

TEST_F(Processing, LongBlockRunsSeveralTicksBackToBack) {
  render(4096);  // 4096 = 9 x 441 + 127
  EXPECT_EQ(z.instrument().tickSamples(), 127);
  EXPECT_EQ(rec.count(opm::kPan), 9 * 8);
}

TEST_F(Processing, TickIntervalFollowsTheSampleRate) {
  z.setSampleRate(48000.0f);
  render(481);
  EXPECT_EQ(z.instrument().tickSamples(), 1);
}

TEST_F(Processing, RateBelow100HzStillEndsTheTickLoop) {
  z.setSampleRate(50.0f);
  render(3);  // interval 1 frame: 3 > 1, 2 > 1, then 1 is kept
  EXPECT_EQ(z.instrument().tickSamples(), 1);
  EXPECT_EQ(rec.count(opm::kPan), 2 * 8);
}

TEST_F(Processing, RenderAdvancesTheRecordingFrameCount) {
  render(300);
  render(200);
  EXPECT_EQ(z.instrument().recorder().frames(), 500u);
}

TEST_F(Processing, AnOpenChipHearsTheEndOfEveryBlock) {
  class CountingChip : public GmcInterface {
   public:
    void write(uint8_t, uint8_t, uint32_t) override { ++writes; }
    void endBlock() override { ++blocks; }
    int32_t writes = 0;
    int32_t blocks = 0;
  };
  auto link = std::make_unique<CountingChip>();
  const CountingChip& chip = *link;
  z.instrument().openChipLink(std::move(link));
  render(100);
  render(100);
  EXPECT_EQ(chip.blocks, 2);
  z.instrument().closeChipLink();
}

// A format that renders a block in pieces with events between them (CLAP) holds its chip link for the
// whole call: a close made in the middle frees the link only after the call ends, never while the
// events after a piece still write to it (the ASan build catches such a write to a freed link).
TEST_F(Processing, AChipLinkClosedInTheMiddleOfACallLivesUntilTheCallEnds) {
  class WatchedChip : public GmcInterface {
   public:
    WatchedChip(bool& gone, int32_t& writes) : gone_(gone), writes_(writes) {}
    ~WatchedChip() override { gone_ = true; }
    void write(uint8_t, uint8_t, uint32_t) override { ++writes_; }

   private:
    bool& gone_;
    int32_t& writes_;
  };
  bool gone = false;
  int32_t writes = 0;
  ZelkInstrument& instrument = z.instrument();
  instrument.openChipLink(std::make_unique<WatchedChip>(gone, writes));
  left.assign(64, 0.0f);
  right.assign(64, 0.0f);
  instrument.beginCall();
  instrument.render(left.data(), right.data(), 32);
  instrument.closeChipLink();
  EXPECT_FALSE(gone) << "freed while the call still holds it";
  instrument.handleMidi(MidiMessage{0, 0x90, 60, 100});
  EXPECT_GT(writes, 0) << "the call plays on the link it took up to its end";
  instrument.render(left.data() + 32, right.data() + 32, 32);
  instrument.endCall();
  instrument.suspend();
  EXPECT_TRUE(gone) << "once the call is over the link goes";
  // The next call plays on no link.
  writes = 0;
  gone = false;
  instrument.beginCall();
  instrument.handleMidi(MidiMessage{0, 0x90, 64, 100});
  instrument.endCall();
  EXPECT_EQ(writes, 0);
}

TEST_F(Processing, TickWritesTheHeldNotesPitchAndLevelsWithStampZero) {
  EventList e;
  e.midi(100, 0x90, 69, 127);
  send(e);
  rec.writes.clear();
  render(512);
  std::vector<Write> expected = {{opm::kKeyCode, 0x5A, 0}, {opm::kKeyFraction, 0, 0}};
  std::vector<Write> pitch;
  for (const Write& w : rec.writes) {
    if (w.reg == opm::kKeyCode || w.reg == opm::kKeyFraction) pitch.push_back(w);
  }
  EXPECT_EQ(pitch, expected);
}

TEST_F(Processing, RequestedPanicRunsAtTheNextEventOrRenderCall) {
  EventList e;
  e.midi(0, 0x90, 60, 100);
  send(e);
  z.instrument().driver().requestPanic();
  EXPECT_TRUE(z.instrument().driver().opmChannel(0).holdsKey());
  EXPECT_GT(z.instrument().engine().queue().count(), 0);
  render(16);
  EXPECT_FALSE(z.instrument().driver().opmChannel(0).holdsKey());
  EXPECT_EQ(z.instrument().engine().queue().count(), 0);

  send(e);
  z.instrument().driver().requestPanic();
  EventList none;
  send(none);
  EXPECT_FALSE(z.instrument().driver().opmChannel(0).holdsKey());
}

// The learn mapping calls this instance's setParameter; a subclass records the calls.
class RecordingZELK : public ZELK {
 public:
  using ZELK::ZELK;
  void setParameter(int32_t index, float value) override { calls.push_back({index, value}); }
  struct Call {
    int32_t index;
    float value;
  };
  std::vector<Call> calls;
};

TEST(MidiLearn, AnUnconsumedControllerDrivesItsMappedParameterOnEveryChannel) {
  RecordingZELK z(quietHost);
  z.instrument().learnMap()[64] = 11;
  EventList e;
  e.midi(0, 0xB0, 64, 64).midi(0, 0xBD, 64, 127).midi(0, 0xB2, 66, 9);
  EXPECT_EQ(z.processEvents(e.get()), 1);
  ASSERT_EQ(z.calls.size(), 3u);
  EXPECT_EQ(z.calls[0].index, 11);
  EXPECT_EQ(z.calls[0].value, static_cast<float>(64 / 127.0));
  EXPECT_EQ(z.calls[1].index, 11);
  EXPECT_EQ(z.calls[1].value, 1.0f);
  EXPECT_EQ(z.calls[2].index, -1);  // nothing learned for 66: the call changes nothing
  EXPECT_EQ(z.calls[2].value, static_cast<float>(9 / 127.0));
  EXPECT_EQ(z.instrument().learnMap()[66], -1);
}

}  // namespace
