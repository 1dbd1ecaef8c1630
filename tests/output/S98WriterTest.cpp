/*
 * Tests that a RegisterRecorder's log of chip-register writes becomes the S98 stream and file the
 * S98Writer builds. A Take pairs one recorder with one writer: start opens a recording, record
 * feeds writes stamped in frames, finish ends it at a time and clock, and stream, image or save
 * turn the log into bytes through the writer. The expected streams are byte lists: 0x00 reg value
 * is one write, 0xFF one tick, 0xFE plus a count a longer wait, 0xFD the end. Files are checked
 * with the S98Reader helpers, which decode a stream and parse a whole image.
 */
#include "output/S98Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "output/RegisterRecorder.h"
#include "tests/output/S98Reader.h"
#include "tests/support/TempFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using SaveResult = RegisterRecorder::SaveResult;

// At 1,000 frames per second one frame is one S98 tick, so a write's stamp is its time in ticks.
constexpr int32_t kTickRate = 1000;
// Clock handed to finish by default; SavedFileLayout passes a different one to see the header take
// it.
constexpr int32_t kClock = 3580000;

// Reads the whole file as raw bytes, so a saved image compares byte for byte.
Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One register write with its time in frames, which at kTickRate are ticks.
struct Write {
  uint8_t reg, value;
  int32_t time;
};

// A recorder and an S98 writer of the given stream capacity.
struct Take {
  // The capacity bounds the stream in bytes; the full-buffer tests pass small ones to reach the
  // limit with a few writes.
  explicit Take(int32_t capacity = S98Writer::kCapacity) : writer(capacity) {}
  bool start() { return recorder.start(kTickRate); }
  void record(uint8_t reg, uint8_t value, int32_t time) { recorder.onWrite(reg, value, time); }
  void finish(int32_t time, int32_t clock = kClock) { recorder.finish(time, clock); }
  Bytes stream() const { return writer.stream(recorder.log()); }
  Bytes image() { return recorder.fileImage(writer); }
  SaveResult save(const std::filesystem::path& path) { return recorder.save(path, writer); }

  RegisterRecorder recorder;
  S98Writer writer;
};

// Starts a recording, logs the writes, finishes at the last write's time and answers the stream.
Bytes logged(Take& take, const std::vector<Write>& writes) {
  // Needs at least one write, since the finish time is the last write's time; finishing there adds
  // no trailing wait before the end byte.
  EXPECT_TRUE(take.start());
  for (const Write& w : writes) take.record(w.reg, w.value, w.time);
  take.finish(writes.back().time);
  return take.stream();
}

// Appends the end byte that every finished stream carries, so cases can list only writes and
// waits.
Bytes ended(Bytes stream) {
  stream.push_back(S98Writer::kEnd);
  return stream;
}

TEST(S98Writer, WaitsBetweenWrites) {
  struct Case {
    const char* what;
    std::vector<Write> writes;
    Bytes expected;
  };
  // Case one: times 12, 12, 13, 20 give no wait, no wait, one tick as 0xFF, then seven ticks as FE
  // with 7 - 2 = 5. Case three: 500 ticks give 498 = 0x1F2, low seven bits 0x72 with the high bit
  // set as 0xF2, then 3.
  const Case cases[] = {
      {"leading silence dropped, equal times no wait, one tick FF, seven ticks FE 05",
       {{0x20, 1, 12}, {0x21, 2, 12}, {0x22, 3, 13}, {0x23, 4, 20}},
       {0x00, 0x20, 1, 0x00, 0x21, 2, 0xFF, 0x00, 0x22, 3, 0xFE, 0x05, 0x00, 0x23, 4}},
      {"an earlier time waits nothing and the next wait counts from the latest time",
       {{0x20, 1, 20}, {0x21, 2, 15}, {0x22, 3, 21}},
       {0x00, 0x20, 1, 0x00, 0x21, 2, 0xFF, 0x00, 0x22, 3}},
      {"writes stamped 0 at the start keep their distance to later ones",
       {{0x20, 1, 0}, {0x21, 2, 0}, {0x22, 3, 500}},
       {0x00, 0x20, 1, 0x00, 0x21, 2, 0xFE, 0xF2, 0x03, 0x00, 0x22, 3}},
  };
  for (const Case& c : cases) {
    Take take;
    EXPECT_EQ(logged(take, c.writes), ended(c.expected)) << c.what;
  }
}

TEST(S98Writer, LongWaitCountsInSevenBitGroups) {
  struct Case {
    int32_t ticks;
    Bytes wait;
  };
  // FE counts ticks minus two in little-endian groups of seven bits, the high bit marking that a
  // group follows: 1000 ticks are 998 = 0x3E6, written as 0xE6 (0x66 | 0x80) then 0x07; 130 ticks
  // are 128, which needs a second group.
  const Case cases[] = {
      {2, {0xFE, 0x00}},          {129, {0xFE, 0x7F}},         {130, {0xFE, 0x80, 0x01}},
      {1000, {0xFE, 0xE6, 0x07}}, {16385, {0xFE, 0xFF, 0x7F}}, {16386, {0xFE, 0x80, 0x80, 0x01}},
  };
  for (const Case& c : cases) {
    Take take;
    Bytes expected = {0x00, 0x20, 1};
    expected.insert(expected.end(), c.wait.begin(), c.wait.end());
    expected.insert(expected.end(), {0x00, 0x21, 2, S98Writer::kEnd});
    // Both writes sit at 5 + ticks apart, so the only wait between them is the case's.
    EXPECT_EQ(logged(take, {{0x20, 1, 5}, {0x21, 2, 5 + c.ticks}}), expected) << c.ticks;
  }
}

TEST(S98Writer, TicksAreFramesRoundedToMilliseconds) {
  // At 44,100 Hz: frame 44,200 is 1002.27 ms, frame 44,222 is 1002.77 ms (1003), 88,200 is 2000.
  RegisterRecorder recorder;
  ASSERT_TRUE(recorder.start(44100));
  // advance moves the recording's base by whole frames, and the later onWrite times count from
  // that base: 44,100 + 100 = 44,200 frames.
  recorder.advance(44100);
  recorder.onWrite(0x20, 1, 100);
  recorder.onWrite(0x21, 1, 122);
  recorder.advance(44100);
  recorder.finish(0, kClock);
  // The first write lands at 1002 ms and the second at 1003, one tick (0xFF). finish(0) after
  // another second is 2000 ms, so the wait is 997 ticks, sent as 995 = 0x3E3 as E3 07.
  EXPECT_EQ(S98Writer().stream(recorder.log()),
            (Bytes{0x00, 0x20, 1, 0xFF, 0x00, 0x21, 1, 0xFE, 0xE3, 0x07, 0xFD}));
}

TEST(S98Writer, OnlyTheChipsOwnRegistersAreLogged) {
  // The registers the recorder keeps; every other register below 0x20 must leave the stream empty,
  // without even an end byte.
  std::vector<int> chipRegisters = {0x01, 0x08, 0x0F, 0x10, 0x11, 0x12, 0x14, 0x18, 0x19, 0x1B};
  for (int r = 0x20; r <= 0xFF; ++r) chipRegisters.push_back(r);
  for (int r = 0; r <= 0xFF; ++r) {
    bool expected = std::find(chipRegisters.begin(), chipRegisters.end(), r) != chipRegisters.end();
    Take take;
    Bytes want;
    // An empty want stands for a recording that logged nothing, whose stream is empty.
    if (expected) want = {0x00, static_cast<uint8_t>(r), 0x12, S98Writer::kEnd};
    EXPECT_EQ(logged(take, {{static_cast<uint8_t>(r), 0x12, 3}}), want) << "register " << r;
  }
}

TEST(S98Writer, RepeatedValues) {
  struct Case {
    const char* what;
    std::vector<Write> writes;
    int32_t loggedWrites;
  };
  const Case cases[] = {
      {"0x30 with the same value twice is logged once", {{0x30, 7, 1}, {0x30, 7, 2}}, 1},
      {"0x30 with a new value is logged again", {{0x30, 7, 1}, {0x30, 8, 2}, {0x30, 7, 3}}, 3},
      {"0x08 key events always", {{0x08, 0x78, 1}, {0x08, 0x78, 2}}, 2},
      {"0x01 LFO reset always", {{0x01, 2, 1}, {0x01, 2, 2}}, 2},
      {"0x14 timer control always", {{0x14, 0x15, 1}, {0x14, 0x15, 2}}, 2},
      {"the cache is per register", {{0x30, 7, 1}, {0x31, 7, 2}, {0x30, 7, 3}}, 2},
      {"a dropped engine register does not disturb the cache", {{0x30, 7, 1}, {0x03, 7, 2}, {0x30, 7, 3}}, 1},
  };
  for (const Case& c : cases) {
    Take take;
    Bytes got = logged(take, c.writes);
    std::string error;
    int32_t writes = 0;
    // Counts only write commands, so waits and the end byte do not enter the count; the decoder's
    // error must stay empty too.
    for (const S98Command& cmd : decodeS98Stream(got.data(), got.size(), &error))
      writes += cmd.kind == S98Command::kWrite;
    EXPECT_EQ(error, "") << c.what;
    EXPECT_EQ(writes, c.loggedWrites) << c.what;
    // The log holds exactly the writes that reached the stream, so a filtered repeat never takes a
    // log entry.
    EXPECT_EQ(take.recorder.log().size(), c.loggedWrites) << c.what;
  }
}

TEST(S98Writer, WritesOutsideARecordingAreNotLogged) {
  Take take;
  // Before start the write is ignored; after finish, writes and loop marks are ignored too,
  // leaving the stream and the loop entry as they were.
  take.record(0x30, 1, 5);
  EXPECT_EQ(take.recorder.log().size(), 0);
  ASSERT_TRUE(take.start());
  take.record(0x30, 1, 5);
  take.finish(6);
  const Bytes finished = take.stream();
  take.record(0x31, 1, 7);
  take.recorder.markLoop(0);
  EXPECT_EQ(take.stream(), finished);
  EXPECT_EQ(take.recorder.log().loopEntry(), 0);
}

// 32 writes at one time and one a tick later: exactly 100 stream bytes.
void logHundredBytes(Take& take) {
  // Each of the 32 writes is 3 bytes (96), then a one-tick wait (1) and a write (3) make 100.
  for (int i = 0; i < 32; ++i) take.record(static_cast<uint8_t>(0x40 + i), 1, 5);
  take.record(0x28, 0x4A, 6);
}

TEST(S98Writer, LoopMarkSetsTheLoopOffset) {
  Take marked;
  ASSERT_TRUE(marked.start());
  logHundredBytes(marked);
  marked.recorder.markLoop(0);
  // The mark also resets the repeat filter, so a value equal to one before the mark is logged
  // again.
  marked.record(0x28, 0x4A, 7);  // same value as before the mark: logged again after it
  marked.finish(8);
  S98File f = parseS98(marked.image());
  // The 48-byte header comes first, so the loop offset 148 is stream byte 100, the wait that leads
  // to the first write after the mark.
  EXPECT_EQ(f.loopOffset, 148u);
  auto after =
      std::find_if(f.commands.begin(), f.commands.end(), [](const S98Command& c) { return c.offset >= 100; });
  // After the mark come the wait to tick 7, the write, the wait to the finish at tick 8 and the
  // end byte.
  ASSERT_EQ(f.commands.end() - after, 4);  // wait, write, wait, end
  EXPECT_EQ(after[0].offset, 100);
  EXPECT_EQ(after[0].kind, S98Command::kWait);
  EXPECT_EQ(after[1].kind, S98Command::kWrite);
  EXPECT_EQ(after[1].reg, 0x28);

  Take unmarked;
  ASSERT_TRUE(unmarked.start());
  logHundredBytes(unmarked);
  unmarked.finish(8);
  // Without a mark the loop offset is the start of the data, right after the header.
  EXPECT_EQ(parseS98(unmarked.image()).loopOffset, 48u);

  // A mark after the last write loops to the wait before the end byte.
  Take late;
  ASSERT_TRUE(late.start());
  logHundredBytes(late);
  late.recorder.markLoop(0);
  late.finish(8);
  EXPECT_EQ(parseS98(late.image()).loopOffset, 148u);
}

TEST(S98Writer, SavedFileLayout) {
  Take take;
  ASSERT_TRUE(take.start());
  take.record(0x20, 0xC7, 10);
  take.record(0x08, 0x78, 11);
  take.record(0x08, 0x00, 1010);
  // Writes at ticks 10, 11 and 1010, ending at 1500: leading silence dropped, then 1 tick (0xFF),
  // 999 ticks as 997 = E5 07, and 490 ticks as 488 = E8 03, which total 1490.
  take.finish(1500, 4000000);
  const Bytes expectedStream = {0x00, 0x20, 0xC7, 0xFF, 0x00, 0x08, 0x78, 0xFE, 0xE5,
                                0x07, 0x00, 0x08, 0x00, 0xFE, 0xE8, 0x03, 0xFD};
  ASSERT_EQ(take.stream(), expectedStream);

  TempFolder dir;
  std::filesystem::path path = dir.path() / "take.s98";
  { std::ofstream(path) << "an older file, longer than nothing"; }
  EXPECT_EQ(take.save(path), SaveResult::kSaved);
  Bytes file = readFile(path);
  // Header of 48 bytes, the stream, then a 46-byte tag.
  ASSERT_EQ(file.size(), 48 + expectedStream.size() + 46);
  S98File f = parseS98(file);
  EXPECT_EQ(f.error, "");
  EXPECT_EQ(f.magic, "S983");
  EXPECT_EQ(f.timerNumerator, 1u);
  EXPECT_EQ(f.timerDenominator, 1000u);
  EXPECT_EQ(f.compression, 0u);
  EXPECT_EQ(f.tagOffset, 48 + expectedStream.size());
  EXPECT_EQ(f.dataOffset, 48u);
  EXPECT_EQ(f.loopOffset, 48u);
  EXPECT_EQ(f.deviceCount, 1u);
  EXPECT_EQ(f.deviceType, 5u);
  EXPECT_EQ(f.deviceClock, 4000000u);
  EXPECT_EQ(f.devicePan, 0u);
  EXPECT_EQ(f.reserved, 0u);
  EXPECT_EQ(Bytes(file.begin() + 48, file.begin() + 48 + static_cast<long>(expectedStream.size())),
            expectedStream);
  EXPECT_EQ(f.tag, std::string("[S98]title=Title\nartist=Artist\ncopyright=(c)\n") + '\0');
  EXPECT_EQ(f.totalTicks(), 1490u);

  // The log stays and saves again, identically.
  std::filesystem::path again = dir.path() / "again.s98";
  EXPECT_EQ(take.save(again), SaveResult::kSaved);
  // Saving leaves the log in place, so a second save gives the same bytes.
  EXPECT_EQ(readFile(again), file);
}

TEST(S98Writer, FinishTwiceWritesOneEndByte) {
  Take take;
  ASSERT_TRUE(take.start());
  take.record(0x20, 1, 3);
  take.finish(3);
  take.finish(9);
  // The second finish adds neither a wait to tick 9 nor a second end byte.
  EXPECT_EQ(take.stream(), (Bytes{0x00, 0x20, 1, 0xFD}));
  EXPECT_TRUE(take.recorder.canSave());
}

TEST(S98Writer, RecordingWithoutWritesCannotBeSaved) {
  Take take;
  TempFolder dir;
  std::filesystem::path path = dir.path() / "empty.s98";
  EXPECT_EQ(take.save(path), SaveResult::kNothingRecorded);  // never recorded

  ASSERT_TRUE(take.start());
  take.record(0x03, 64, 2);  // an engine-only register logs nothing
  EXPECT_EQ(take.save(path), SaveResult::kRecording);
  take.finish(10);
  EXPECT_FALSE(take.recorder.isRecording());
  EXPECT_FALSE(take.recorder.canSave());
  EXPECT_EQ(take.recorder.log().size(), 0);
  // A finished recording with an empty log cannot be saved, and the file is not created.
  EXPECT_EQ(take.save(path), SaveResult::kNothingRecorded);
  EXPECT_TRUE(take.image().empty());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(S98Writer, StartDiscardsThePreviousLog) {
  Take take;
  ASSERT_TRUE(take.start());
  take.record(0x30, 9, 1);
  take.record(0x31, 9, 3);
  take.recorder.markLoop(0);
  take.record(0x32, 9, 4);
  take.finish(5);
  ASSERT_TRUE(take.recorder.canSave());

  ASSERT_TRUE(take.start());
  EXPECT_TRUE(take.recorder.isRecording());
  EXPECT_FALSE(take.recorder.canSave());
  EXPECT_EQ(take.recorder.log().size(), 0);
  EXPECT_EQ(take.recorder.log().loopEntry(), 0);
  // The time base was reset too: the first write of the new take gets no wait for the hundred
  // ticks before it.
  take.record(0x30, 9, 100);  // the cache was cleared: logged again, and no wait from the old times
  take.record(0x31, 9, 101);
  take.finish(101);
  EXPECT_EQ(take.stream(), (Bytes{0x00, 0x30, 9, 0xFF, 0x00, 0x31, 9, 0xFD}));

  ASSERT_TRUE(take.start());  // a restart while recording also begins afresh
  EXPECT_EQ(take.recorder.log().size(), 0);
}

TEST(S98Writer, FullBufferDropsWritesAndStillEnds) {
  struct Case {
    const char* what;
    int32_t capacity;
    std::vector<Write> writes;
    int32_t finishTime;
    Bytes expected;
  };
  // Capacity 10: write 3, wait 3, write 3 fill 9, and the end byte takes the tenth. Capacity 6:
  // the wait fills 6 with no room for its write plus the end, so it is dropped. Capacity 7: the
  // 20,000-tick wait needs FE plus three groups, so it is dropped and the 3-byte write fits with
  // the end byte, 7 in all.
  const Case cases[] = {
      {"writes beyond the room are lost, the end byte takes the last one",
       10,
       {{0x20, 1, 0}, {0x21, 2, 1000}, {0x22, 3, 1001}, {0x23, 4, 1002}},
       2000,
       {0x00, 0x20, 1, 0xFE, 0xE6, 0x07, 0x00, 0x21, 2, 0xFD}},
      {"a wait whose count no longer fits is taken back",
       6,
       {{0x20, 1, 0}, {0x21, 2, 1000}},
       1000,
       {0x00, 0x20, 1, 0xFD}},
      {"a wait taken back still leaves room for the write",
       7,
       {{0x20, 1, 0}, {0x21, 2, 20000}},
       20000,
       {0x00, 0x20, 1, 0x00, 0x21, 2, 0xFD}},
  };
  for (const Case& c : cases) {
    Take take(c.capacity);
    ASSERT_TRUE(take.start());
    for (const Write& w : c.writes) take.record(w.reg, w.value, w.time);
    take.finish(c.finishTime);
    const Bytes got = take.stream();
    EXPECT_EQ(got, c.expected) << c.what;
    // Whatever is dropped, the stream never exceeds its capacity.
    EXPECT_LE(static_cast<int32_t>(got.size()), c.capacity) << c.what;
  }
}

TEST(S98Writer, FullSizeBufferFillsAndEnds) {
  Take take;
  ASSERT_TRUE(take.start());
  // Alternating values defeat the repeat filter; one write per tick costs four bytes, so these are
  // ten writes more than the 16 MiB stream holds.
  const int32_t writes = S98Writer::kCapacity / 4 + 10;
  // A write (3 bytes) and a one-tick wait (1) cost four bytes per tick.
  for (int32_t time = 0; time < writes; ++time) take.record(0x30, static_cast<uint8_t>(time & 1), time);
  take.finish(writes);
  const Bytes stream = take.stream();
  EXPECT_LE(static_cast<int32_t>(stream.size()), S98Writer::kCapacity);
  // Writes stop once the next four bytes would not fit, so at most four bytes are left unused.
  EXPECT_GE(static_cast<int32_t>(stream.size()), S98Writer::kCapacity - 4);
  EXPECT_EQ(stream.back(), S98Writer::kEnd);
  std::string error;
  std::vector<S98Command> commands = decodeS98Stream(stream.data(), stream.size(), &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(commands.back().kind, S98Command::kEnd);
}

TEST(S98Writer, SaveReportsFailure) {
  Take take;
  ASSERT_TRUE(take.start());
  take.record(0x20, 1, 3);
  take.finish(3);
  TempFolder dir;
  std::filesystem::path missingFolder = dir.path() / "no such folder" / "take.s98";
  // A path in a missing folder cannot be opened, and nothing is created there.
  EXPECT_EQ(take.save(missingFolder), SaveResult::kCannotCreate);
  EXPECT_FALSE(std::filesystem::exists(missingFolder));
  EXPECT_EQ(take.save(dir.path()), SaveResult::kCannotCreate);  // a folder is no file
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(take.save("/dev/full"), SaveResult::kWriteFailed);  // created, then the disk is full
  }
  // Each failed save leaves the log, so the next save to a good path still succeeds.
  EXPECT_TRUE(take.recorder.canSave());  // a failed save keeps the log
  EXPECT_EQ(take.save(dir.path() / "take.s98"), SaveResult::kSaved);
}

TEST(S98Writer, TimeStampInMilliseconds) {
  struct Case {
    uint32_t frames;
    int32_t rate;
    int32_t expected;
  };
  // Ticks are frames × ticks per second ÷ rate, halves rounded up: 4,294,967,295 frames at 44,100
  // Hz are 97,391,548.6 ms, so 97,391,549. A result past int32 and a zero rate give the int32
  // maximum; a negative rate gives 0.
  const Case cases[] = {
      {44200, 44100, 1002},  // 1002.27
      {0, 44100, 0},
      {22, 44100, 0},  // 0.499 rounds down
      {23, 44100, 1},  // 0.522 rounds up
      {24, 48000, 1},  // exactly 0.5 rounds up
      {4294967295u, 44100, 97391549},
      {4294967295u, 1, std::numeric_limits<int32_t>::max()},
      {100, 0, std::numeric_limits<int32_t>::max()},
      {0, 0, std::numeric_limits<int32_t>::max()},
      {100, -44100, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(S98Writer::timeStamp(c.frames, S98Writer::kTicksPerSecond, c.rate), c.expected)
        << c.frames << " frames at " << c.rate;
}

}  // namespace
