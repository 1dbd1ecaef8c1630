// The recorder as a host drives it: controllers 119 and 118, suspend, the editor's requests and save.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "driver/FmDriver.h"
#include "engine/OpmRegisters.h"
#include "formats/vst2/ZELK.h"
#include "output/ChipRegisters.h"
#include "output/RegisterRecorder.h"
#include "output/S98Writer.h"
#include "output/VgmReader.h"
#include "tests/output/PluginDriving.h"
#include "tests/output/S98Reader.h"
#include "tests/support/TempFolder.h"

namespace {

using SaveResult = RegisterRecorder::SaveResult;

constexpr uint8_t kNoteOn = 0x90, kNoteOff = 0x80, kControl = 0xB0;
constexpr uint8_t kRecorder = 119, kLoopMark = 118;

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t milliseconds(int32_t frame) {
  return static_cast<int32_t>(std::lround(frame * 1000.0 / 44100.0));
}

TEST(Recording, PhraseBetweenControllers119IsSavedWithItsTiming) {
  ZELK z(silentHost);
  z.setSampleRate(44100.0f);
  const std::vector<MidiAt> phrase = {
      {0, kControl, kRecorder, 127},  // start
      {300, kNoteOn, 60, 100},       {11025, kNoteOff, 60, 0},     {11025, kNoteOn, 64, 100},
      {22050, kNoteOn | 1, 67, 90},  // a second MIDI channel, overlapping
      {30000, kNoteOff, 64, 0},      {33075, kNoteOff | 1, 67, 0}, {35000, kControl, kRecorder, 0},  // finish
  };
  perform(z, phrase, 36000);
  ASSERT_FALSE(z.instrument().isRecording());
  ASSERT_TRUE(z.instrument().canSaveRecording());

  TempFolder dir;
  ASSERT_EQ(z.instrument().saveLog(dir / "phrase.s98"), SaveResult::kSaved);
  std::vector<uint8_t> file = readFile(dir / "phrase.s98");
  S98File f = parseS98(file);
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.magic, "S983");
  EXPECT_EQ(f.timerNumerator, 1u);
  EXPECT_EQ(f.timerDenominator, 1000u);
  EXPECT_EQ(f.deviceCount, 1u);
  EXPECT_EQ(f.deviceType, 5u);
  EXPECT_EQ(f.deviceClock, 3580000u);
  EXPECT_EQ(f.dataOffset, 48u);
  EXPECT_EQ(f.loopOffset, 48u);
  EXPECT_EQ(f.tagOffset, file.size() - 46);
  ASSERT_FALSE(f.commands.empty());
  EXPECT_EQ(f.commands.back().kind, S98Command::kEnd);

  // Leading silence is dropped: the log begins with the first note and lasts until the finish.
  const int32_t first = milliseconds(300);
  EXPECT_NEAR(static_cast<double>(f.totalTicks()), milliseconds(35000) - first, 1.0);

  // Only the chip's own registers, and the key events at the phrase's times.
  struct KeyEvent {
    int32_t time;
    bool on;
  };
  std::vector<KeyEvent> keys;
  for (const S98File::TimedWrite& w : f.timedWrites()) {
    EXPECT_TRUE(chipreg::isChipRegister(w.reg)) << "register " << int{w.reg};
    if (w.reg == opm::kKeyOn) keys.push_back({static_cast<int32_t>(w.time), (w.value & opm::kKeyOnAll) != 0});
  }
  const std::vector<KeyEvent> expected = {
      {milliseconds(300) - first, true},    {milliseconds(11025) - first, false},
      {milliseconds(11025) - first, true},  {milliseconds(22050) - first, true},
      {milliseconds(30000) - first, false}, {milliseconds(33075) - first, false},
  };
  ASSERT_EQ(keys.size(), expected.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_NEAR(keys[i].time, expected[i].time, 1) << "key event " << i;
    EXPECT_EQ(keys[i].on, expected[i].on) << "key event " << i;
  }
}

// A host that hands a block's events out of order (a note-off stamped before its note-on): the saved
// VGM keeps the song's length instead of waiting 2^32 frames at the out-of-order write.
TEST(Recording, EventsOutOfOrderInABlockKeepTheVgmsLength) {
  ZELK z(silentHost);
  z.setSampleRate(44100.0f);
  z.setBlockSize(512);
  const std::vector<MidiAt> phrase = {
      {0, kControl, kRecorder, 127}, {300, kNoteOn, 60, 100},  {250, kNoteOff, 60, 0},
      {11025, kNoteOn, 64, 100},     {20000, kNoteOff, 64, 0}, {22050, kControl, kRecorder, 0},
  };
  perform(z, phrase, 23000);
  TempFolder dir;
  ASSERT_EQ(z.instrument().saveLog(dir / "unsorted.vgm"), SaveResult::kSaved);
  VgmReader::Contents c;
  std::string error;
  ASSERT_TRUE(VgmReader::read(readFile(dir / "unsorted.vgm"), c, error)) << error;
  EXPECT_LE(c.header.totalSamples, 22050u);
  ASSERT_FALSE(c.log.writes.empty());
  for (size_t i = 1; i < c.log.writes.size(); ++i) EXPECT_LE(c.log.writes[i - 1].time, c.log.writes[i].time);
  EXPECT_LE(c.log.writes.back().time, c.header.totalSamples);
}

TEST(Recording, Controller119And118) {
  struct Case {
    const char* what;
    std::vector<MidiAt> events;
    bool recording;
    bool savable;
    bool emptyLog;
  };
  // One block of 256 frames: no driver tick writes anything in between.
  const Case cases[] = {
      {"119 with 64 does not start", {{0, kControl, kRecorder, 64}}, false, false, true},
      {"119 with 64 does not stop",
       {{0, kControl, kRecorder, 127}, {10, kNoteOn, 60, 100}, {20, kControl, kRecorder, 64}},
       true,
       false,
       false},
      {"119 with 127 while recording restarts with an empty log",
       {{0, kControl, kRecorder, 127}, {10, kNoteOn, 60, 100}, {20, kControl, kRecorder, 127}},
       true,
       false,
       true},
      {"119 on any MIDI channel",
       {{0, kControl | 9, kRecorder, 127}, {10, kNoteOn, 60, 100}, {200, kControl | 5, kRecorder, 0}},
       false,
       true,
       false},
      {"119 with 0 after no write leaves nothing to save",
       {{0, kControl, kRecorder, 127}, {20, kControl, kRecorder, 0}},
       false,
       false,
       true},
      {"118 while not recording does nothing", {{0, kControl, kLoopMark, 127}}, false, false, true},
  };
  for (const Case& c : cases) {
    ZELK z(silentHost);
    perform(z, c.events, 256);
    EXPECT_EQ(z.instrument().isRecording(), c.recording) << c.what;
    EXPECT_EQ(z.instrument().recorder().running(), c.recording) << c.what;
    EXPECT_EQ(z.instrument().canSaveRecording(), c.savable) << c.what;
    EXPECT_EQ(z.instrument().recorder().log().size() == 0, c.emptyLog) << c.what;
    EXPECT_EQ(z.instrument().recorder().log().loopEntry(), 0) << c.what;
  }
}

TEST(Recording, LoopMarkByController118) {
  ZELK z(silentHost);
  perform(z, {{0, kControl, kRecorder, 127}, {10, kNoteOn, 60, 100}}, 256);
  // The stream so far, without the end byte a finish would add.
  const int32_t markedAt =
      static_cast<int32_t>(S98Writer().stream(z.instrument().recorder().log()).size()) - 1;
  ASSERT_GT(markedAt, 0);
  // The driver's tick at the end of the next block rewrites the held note's pitch unchanged: logged
  // only because the mark forgot what was logged before it.
  perform(z, {{5, kControl, kLoopMark, 0}}, 512);
  perform(z, {{10, kControl, kRecorder, 0}}, 64);
  std::vector<uint8_t> image = z.instrument().recorder().fileImage(S98Writer());
  S98File f = parseS98(image);
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.loopOffset, 48u + static_cast<uint32_t>(markedAt));
  int32_t before = 0, after = 0;
  for (const S98Command& cmd : f.commands) {
    if (cmd.kind == S98Command::kWrite && cmd.reg == opm::kKeyCode)
      ++(cmd.offset >= markedAt ? after : before);
  }
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);

  // Without a mark a tick that repeats the last one logs nothing new.
  ZELK unmarked(silentHost);
  perform(unmarked, {{0, kControl, kRecorder, 127}, {10, kNoteOn, 60, 100}}, 256);
  perform(unmarked, {}, 512);
  const int32_t length = unmarked.instrument().recorder().log().size();
  perform(unmarked, {}, 512);
  EXPECT_EQ(unmarked.instrument().recorder().log().size(), length);
}

TEST(Recording, SuspendFinishesARunningRecording) {
  ZELK idle(silentHost);
  idle.suspend();
  EXPECT_FALSE(idle.instrument().isRecording());
  EXPECT_FALSE(idle.instrument().canSaveRecording());
  EXPECT_EQ(idle.instrument().recorder().log().size(), 0);

  ZELK z(silentHost);
  perform(z, {{0, kControl, kRecorder, 127}, {10, kNoteOn, 60, 100}}, 4410);
  EXPECT_TRUE(z.instrument().isRecording());
  z.suspend();
  EXPECT_FALSE(z.instrument().isRecording());
  EXPECT_FALSE(z.instrument().recorder().running());
  ASSERT_TRUE(z.instrument().canSaveRecording());
  S98File f = parseS98(z.instrument().recorder().fileImage(S98Writer()));
  EXPECT_EQ(f.commands.back().kind, S98Command::kEnd);
  EXPECT_NEAR(static_cast<double>(f.totalTicks()), 100.0 - milliseconds(10),
              1.0);  // up to the frames rendered
  z.suspend();       // again: nothing more is written
  EXPECT_EQ(parseS98(z.instrument().recorder().fileImage(S98Writer())).commands.size(), f.commands.size());
}

TEST(Recording, EditorRequestIsCarriedOutByTheAudioThread) {
  ZELK z(silentHost);
  perform(z, {{0, kControl, kRecorder, 127}, {10, kNoteOn, 60, 100}}, 512);
  std::thread editor([&] { z.instrument().requestRecordingFinish(); });
  editor.join();
  EXPECT_TRUE(z.instrument().isRecording()) << "nothing changes until the audio thread's next call";
  EXPECT_EQ(z.instrument().saveLog("/nonexistent-folder/x.s98"), SaveResult::kRecording);
  perform(z, {}, 256);
  EXPECT_FALSE(z.instrument().isRecording());
  EXPECT_TRUE(z.instrument().canSaveRecording());

  // The request is used up: a new recording is not finished by it.
  perform(z, {{0, kControl, kRecorder, 127}, {10, kNoteOn, 62, 100}}, 512);
  EXPECT_TRUE(z.instrument().isRecording());
}

TEST(Recording, SaveReportsWhatWentWrongAndUsesTheClockInUse) {
  TempFolder dir;
  ZELK z(silentHost);
  EXPECT_EQ(z.instrument().saveLog(dir / "never.s98"), SaveResult::kNothingRecorded);
  perform(z, {{0, kControl, kRecorder, 127}, {10, kNoteOn, 60, 100}}, 512);
  z.instrument().driver().controlChange(15, 6, 64);  // data entry with nothing selected: 3,579,545 Hz
  perform(z, {{100, kControl, kRecorder, 0}}, 512);
  z.instrument().driver().controlChange(15, 6, 127);  // a later change does not relabel the finished log
  EXPECT_EQ(z.instrument().saveLog(dir / "missing" / "x.s98"), SaveResult::kCannotCreate);
  ASSERT_EQ(z.instrument().saveLog(dir / "take.s98"), SaveResult::kSaved);
  EXPECT_EQ(parseS98(readFile(dir / "take.s98")).deviceClock, 3579545u);
}

TEST(Recording, TheClockDataEntryLabelsTheLog) {
  TempFolder dir;
  ZELK z(silentHost);
  // Data entry with no parameter selected picks the chip clock: 100 is 4 MHz.
  perform(z,
          {{0, kControl, 6, 100},
           {10, kControl, kRecorder, 127},
           {20, kNoteOn, 60, 100},
           {200, kControl, kRecorder, 0}},
          256);
  ASSERT_EQ(z.instrument().saveLog(dir / "take.s98"), SaveResult::kSaved);
  EXPECT_EQ(parseS98(readFile(dir / "take.s98")).deviceClock, 4000000u);
}

TEST(Recording, ChipClockBySelection) {
  EXPECT_EQ(FmDriver::clockHertz(0), 3580000);
  EXPECT_EQ(FmDriver::clockHertz(1), 4000000);
  EXPECT_EQ(FmDriver::clockHertz(2), 3579545);
}

}  // namespace
