/*
 * Tests S98Logger, which appends register writes to a byte buffer as S98 commands. A write is 00
 * reg value; FF waits one tick; FE plus a count in seven-bit groups waits longer; FD ends the
 * stream. The order of calls is start, then record with a time per write, an optional markLoop,
 * then finish. After that, save or fileImage puts a 48-byte header before the stream and a tag
 * after it. The logger drops engine-only registers and most repeated values, drops writes that no
 * longer fit its capacity, and converts frame counts to millisecond ticks through timeStamp.
 */
#include "output/S98Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/output/S98Reader.h"
#include "tests/support/TempFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using SaveResult = S98Logger::SaveResult;

// Copies the first length() bytes of the buffer: the stream only, with no header or tag.
Bytes stream(const S98Logger& log) {
  return Bytes(log.data(), log.data() + log.length());
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Write {
  uint8_t reg, value;
  int32_t time;
};

// Starts a recording, logs the writes, and answers the stream.
Bytes logged(S98Logger& log, const std::vector<Write>& writes) {
  // Every case begins with a fresh start, so the stream holds only the writes given here.
  EXPECT_TRUE(log.start());
  for (const Write& w : writes) log.record(w.reg, w.value, w.time);
  return stream(log);
}

TEST(S98Logger, WaitsBetweenWrites) {
  struct Case {
    const char* what;
    std::vector<Write> writes;
    Bytes expected;
  };
  // In the third case, a wait of 500 ticks is stored as 498 = 0x1F2: its low seven bits with the
  // continue bit give 0xF2, and the 3 that remains gives 0x03.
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
    S98Logger log;
    EXPECT_EQ(logged(log, c.writes), c.expected) << c.what;
  }
}

TEST(S98Logger, LongWaitCountsInSevenBitGroups) {
  struct Case {
    int32_t ticks;
    Bytes wait;
  };
  // FE stores ticks minus 2, low group first, with the high bit set while more bytes follow; for
  // example 1000 ticks gives 998 = 0x3E6, stored as 0xE6 then 0x07.
  const Case cases[] = {
      {2, {0xFE, 0x00}},          {129, {0xFE, 0x7F}},         {130, {0xFE, 0x80, 0x01}},
      {1000, {0xFE, 0xE6, 0x07}}, {16385, {0xFE, 0xFF, 0x7F}}, {16386, {0xFE, 0x80, 0x80, 0x01}},
  };
  for (const Case& c : cases) {
    S98Logger log;
    Bytes expected = {0x00, 0x20, 1};
    expected.insert(expected.end(), c.wait.begin(), c.wait.end());
    expected.insert(expected.end(), {0x00, 0x21, 2});
    EXPECT_EQ(logged(log, {{0x20, 1, 5}, {0x21, 2, 5 + c.ticks}}), expected) << c.ticks;
    // lastTime follows the latest logged write, here the one after the wait.
    EXPECT_EQ(log.lastTime(), 5 + c.ticks);
  }
}

TEST(S98Logger, OnlyTheChipsOwnRegistersAreLogged) {
  // Registers in this list, and every register from 0x20 up, are passed through; any other
  // register gives an empty stream, since a dropped write adds no bytes.
  std::vector<int> chipRegisters = {0x01, 0x08, 0x0F, 0x10, 0x11, 0x12, 0x14, 0x18, 0x19, 0x1B};
  for (int r = 0x20; r <= 0xFF; ++r) chipRegisters.push_back(r);
  for (int r = 0; r <= 0xFF; ++r) {
    bool expected = std::find(chipRegisters.begin(), chipRegisters.end(), r) != chipRegisters.end();
    S98Logger log;
    Bytes want;
    if (expected) want = {0x00, static_cast<uint8_t>(r), 0x12};
    EXPECT_EQ(logged(log, {{static_cast<uint8_t>(r), 0x12, 3}}), want) << "register " << r;
  }
}

TEST(S98Logger, RepeatedValues) {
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
    S98Logger log;
    Bytes got = logged(log, c.writes);
    std::string error;
    int32_t writes = 0;
    // Counts only the write commands decoded from the stream; waits and the end byte are not
    // counted.
    for (const S98Command& cmd : decodeS98Stream(got.data(), got.size(), &error))
      writes += cmd.kind == S98Command::kWrite;
    EXPECT_EQ(error, "") << c.what;
    EXPECT_EQ(writes, c.loggedWrites) << c.what;
  }
}

TEST(S98Logger, WritesOutsideARecordingAreNotLogged) {
  S98Logger log;
  // Before start, record adds nothing.
  log.record(0x30, 1, 5);
  EXPECT_EQ(log.length(), 0);
  ASSERT_TRUE(log.start());
  log.record(0x30, 1, 5);
  log.finish(6);
  int32_t length = log.length();
  // After finish, neither record nor markLoop changes the stream, and the loop point stays 0.
  log.record(0x31, 1, 7);
  log.markLoop();
  EXPECT_EQ(log.length(), length);
  EXPECT_EQ(log.loopPoint(), 0);
}

// 32 writes at one time and one a tick later: exactly 100 stream bytes.
void logHundredBytes(S98Logger& log) {
  // 32 writes at one time take 96 bytes with no waits between them; the last write costs FF plus 3
  // bytes, which makes 100.
  for (int i = 0; i < 32; ++i) log.record(static_cast<uint8_t>(0x40 + i), 1, 5);
  log.record(0x28, 0x4A, 6);
  ASSERT_EQ(log.cursor(), 100);
}

TEST(S98Logger, LoopMarkSetsTheLoopOffset) {
  S98Logger marked;
  ASSERT_TRUE(marked.start());
  logHundredBytes(marked);
  marked.markLoop();
  // markLoop clears the repeat cache, so a value equal to the one already logged is written again.
  marked.record(0x28, 0x4A, 7);  // same value as before the mark: logged again after it
  marked.finish(8);
  S98File f = parseS98(marked.fileImage(3580000));
  // The loop offset is counted in the file: 48 header bytes plus the mark's stream position of
  // 100.
  EXPECT_EQ(f.loopOffset, 148u);
  auto after =
      std::find_if(f.commands.begin(), f.commands.end(), [](const S98Command& c) { return c.offset >= 100; });
  // finish(8) first waits from time 7 to 8, and only then adds the end byte.
  ASSERT_EQ(f.commands.end() - after, 4);  // wait, write, wait, end
  EXPECT_EQ(after[0].offset, 100);
  EXPECT_EQ(after[0].kind, S98Command::kWait);
  EXPECT_EQ(after[1].kind, S98Command::kWrite);
  EXPECT_EQ(after[1].reg, 0x28);

  S98Logger unmarked;
  ASSERT_TRUE(unmarked.start());
  logHundredBytes(unmarked);
  unmarked.finish(8);
  // With no mark, the loop offset is the start of the data, right after the header.
  EXPECT_EQ(parseS98(unmarked.fileImage(3580000)).loopOffset, 48u);
}

TEST(S98Logger, SavedFileLayout) {
  S98Logger log;
  ASSERT_TRUE(log.start());
  log.record(0x20, 0xC7, 10);
  log.record(0x08, 0x78, 11);
  log.record(0x08, 0x00, 1010);
  log.finish(1500);
  // 10 to 11 is FF; 11 to 1010 is 999 ticks, stored as 997 = E5 07; 1010 to 1500 is 490 ticks,
  // stored as 488 = E8 03; FD ends the stream.
  const Bytes expectedStream = {0x00, 0x20, 0xC7, 0xFF, 0x00, 0x08, 0x78, 0xFE, 0xE5,
                                0x07, 0x00, 0x08, 0x00, 0xFE, 0xE8, 0x03, 0xFD};
  ASSERT_EQ(stream(log), expectedStream);

  TempFolder dir;
  std::filesystem::path path = dir.path() / "take.s98";
  { std::ofstream(path) << "an older file, longer than nothing"; }
  EXPECT_EQ(log.save(path, 4000000), SaveResult::kSaved);
  Bytes file = readFile(path);
  // The 46 tag bytes are the three tag lines with the [S98] prefix, plus a closing zero.
  ASSERT_EQ(file.size(), 48 + expectedStream.size() + 46);
  S98File f = parseS98(file);
  EXPECT_EQ(f.error, "");
  EXPECT_EQ(f.magic, "S983");
  // A timer of 1/1000 makes each tick one millisecond.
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
  // The waits sum to 1490 = 1500 - 10, because the silence before the first write at 10 is not
  // stored.
  EXPECT_EQ(f.totalTicks(), 1490u);

  // The log stays and saves again, identically.
  std::filesystem::path again = dir.path() / "again.s98";
  EXPECT_EQ(log.save(again, 4000000), SaveResult::kSaved);
  EXPECT_EQ(readFile(again), file);
}

TEST(S98Logger, FinishTwiceWritesOneEndByte) {
  S98Logger log;
  ASSERT_TRUE(log.start());
  log.record(0x20, 1, 3);
  log.finish(3);
  // The second finish is ignored: it adds no wait up to 9 and no second end byte.
  log.finish(9);
  EXPECT_EQ(stream(log), (Bytes{0x00, 0x20, 1, 0xFD}));
  EXPECT_TRUE(log.finished());
  EXPECT_TRUE(log.canSave());
}

TEST(S98Logger, RecordingWithoutWritesCannotBeSaved) {
  S98Logger log;
  TempFolder dir;
  std::filesystem::path path = dir.path() / "empty.s98";
  EXPECT_EQ(log.save(path, 3580000), SaveResult::kNothingRecorded);  // never recorded

  ASSERT_TRUE(log.start());
  // An engine-only register is dropped, so the stream stays empty.
  log.record(0x03, 64, 2);  // an engine-only register logs nothing
  EXPECT_EQ(log.save(path, 3580000), SaveResult::kRecording);
  log.finish(10);
  // Finishing an empty recording adds no end byte and leaves nothing that can be saved.
  EXPECT_FALSE(log.finished());
  EXPECT_FALSE(log.isRecording());
  EXPECT_FALSE(log.canSave());
  EXPECT_EQ(log.length(), 0);
  EXPECT_EQ(log.save(path, 3580000), SaveResult::kNothingRecorded);
  // No image and no file are produced for an empty log.
  EXPECT_TRUE(log.fileImage(3580000).empty());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(S98Logger, StartDiscardsThePreviousLog) {
  S98Logger log;
  ASSERT_TRUE(log.start());
  log.record(0x30, 9, 1);
  log.record(0x31, 9, 3);
  log.markLoop();
  log.record(0x32, 9, 4);
  log.finish(5);
  ASSERT_TRUE(log.canSave());

  // start clears the stream, the loop point, the finished flag, the repeat cache and the last
  // time.
  ASSERT_TRUE(log.start());
  EXPECT_TRUE(log.isRecording());
  EXPECT_FALSE(log.canSave());
  EXPECT_EQ(log.length(), 0);
  EXPECT_EQ(log.loopPoint(), 0);
  EXPECT_FALSE(log.finished());
  log.record(0x30, 9, 100);  // the cache was cleared: logged again, and no wait from the old times
  log.record(0x31, 9, 101);
  // 100 to 101 is one tick, FF; nothing is waited from the old recording's time of 5.
  EXPECT_EQ(stream(log), (Bytes{0x00, 0x30, 9, 0xFF, 0x00, 0x31, 9}));

  ASSERT_TRUE(log.start());  // a restart while recording also begins afresh
  EXPECT_EQ(log.length(), 0);
}

TEST(S98Logger, FullBufferDropsWritesAndStillEnds) {
  struct Case {
    const char* what;
    int32_t capacity;
    std::vector<Write> writes;
    int32_t finishTime;
    Bytes expected;
    int32_t lastTime;
  };
  const Case cases[] = {
      {"writes beyond the room are lost, the end byte takes the last one",
       10,
       {{0x20, 1, 0}, {0x21, 2, 1000}, {0x22, 3, 1001}, {0x23, 4, 1002}},
       2000,
       {0x00, 0x20, 1, 0xFE, 0xE6, 0x07, 0x00, 0x21, 2, 0xFD},
       1000},
      {"a wait whose count no longer fits is taken back",
       6,
       {{0x20, 1, 0}, {0x21, 2, 1000}},
       1000,
       {0x00, 0x20, 1, 0xFD},
       0},
      {"a wait taken back still leaves room for the write",
       7,
       {{0x20, 1, 0}, {0x21, 2, 20000}},
       20000,
       {0x00, 0x20, 1, 0x00, 0x21, 2, 0xFD},
       0},
  };
  for (const Case& c : cases) {
    S98Logger log(c.capacity);
    ASSERT_TRUE(log.start());
    for (const Write& w : c.writes) log.record(w.reg, w.value, w.time);
    EXPECT_EQ(log.lastTime(), c.lastTime) << c.what;
    log.finish(c.finishTime);
    EXPECT_EQ(stream(log), c.expected) << c.what;
    EXPECT_LE(log.length(), c.capacity) << c.what;
    EXPECT_TRUE(log.finished()) << c.what;
  }
}

TEST(S98Logger, FullSizeBufferFillsAndEnds) {
  S98Logger log;
  // The default capacity is 2^24 bytes.
  ASSERT_EQ(log.capacity(), 16777216);
  ASSERT_TRUE(log.start());
  // Alternating values defeat the repeat filter; one write per tick costs four bytes.
  int32_t time = 0;
  // The first write costs 3 bytes and each later one costs 4 (FF plus the write), so the cursor
  // climbs to the last byte below capacity.
  for (; log.cursor() < log.capacity() - 4; ++time) log.record(0x30, static_cast<uint8_t>(time & 1), time);
  int32_t before = log.cursor();
  for (int i = 0; i < 10; ++i, ++time) log.record(0x30, static_cast<uint8_t>(time & 1), time);
  // The cursor never passes the last byte, which is held for the end command.
  EXPECT_LE(log.cursor(), log.capacity() - 1);
  // At most one more 3-byte write can still fit in the remaining room.
  EXPECT_LE(log.cursor() - before, 3);
  log.finish(time);
  EXPECT_LE(log.length(), log.capacity());
  EXPECT_EQ(log.data()[log.length() - 1], S98Logger::kEnd);
  std::string error;
  std::vector<S98Command> commands = decodeS98Stream(log.data(), static_cast<size_t>(log.length()), &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(commands.back().kind, S98Command::kEnd);
}

TEST(S98Logger, SaveReportsFailure) {
  S98Logger log;
  ASSERT_TRUE(log.start());
  log.record(0x20, 1, 3);
  log.finish(3);
  TempFolder dir;
  std::filesystem::path missingFolder = dir.path() / "no such folder" / "take.s98";
  // A missing folder, or a path that is itself a folder, counts as a file that cannot be created,
  // and nothing is left on disk.
  EXPECT_EQ(log.save(missingFolder, 3580000), SaveResult::kCannotCreate);
  EXPECT_FALSE(std::filesystem::exists(missingFolder));
  EXPECT_EQ(log.save(dir.path(), 3580000), SaveResult::kCannotCreate);  // a folder is no file
  // /dev/full accepts the open but fails the write, so this checks the separate write-failure
  // result where that device exists.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(log.save("/dev/full", 3580000), SaveResult::kWriteFailed);  // created, then the disk is full
  }
  EXPECT_TRUE(log.canSave());  // a failed save keeps the log
  // The kept log still saves to a valid path.
  EXPECT_EQ(log.save(dir.path() / "take.s98", 3580000), SaveResult::kSaved);
}

TEST(S98Logger, TimeStampInMilliseconds) {
  struct Case {
    uint32_t frames;
    int32_t rate;
    int32_t expected;
  };
  // frames × ticks per second ÷ rate, rounded half up; for example 44200 × 1000 ÷ 44100 = 1002.27
  // gives 1002.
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
    EXPECT_EQ(S98Logger::timeStamp(c.frames, S98Logger::kTicksPerSecond, c.rate), c.expected)
        << c.frames << " frames at " << c.rate;
}

}  // namespace
