// The S98 reader: our own logger's files read back exactly, other tools' multi-device files give their
// YM2151 alone, damaged files are refused with the fault. And the reader for any log by its content.
#include "output/S98Reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "output/GzipCodec.h"
#include "output/LittleEndian.h"
#include "output/LogReader.h"
#include "output/RegisterRecorder.h"
#include "output/S98Writer.h"
#include "output/VgmWriter.h"
#include "tests/support/TempFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// time is a frame count, which loggerFile records at 1000 frames per second, so it equals a tick.
struct Logged {
  uint8_t reg, value;
  int32_t time;
};

// Recorded at 1,000 frames per second, so a frame is one S98 tick.
Bytes loggerFile(const std::vector<Logged>& writes, int32_t finishTime, bool loopBeforeSecond = false) {
  // Room for 2^16 entries.
  RegisterRecorder recorder(1 << 16);
  EXPECT_TRUE(recorder.start(1000));
  for (size_t i = 0; i < writes.size(); ++i) {
    // Advances by the gap between the target time and the frames counted so far, so each write,
    // made at block offset 0, lands on its absolute frame.
    recorder.advance(writes[i].time - static_cast<int32_t>(recorder.frames()));
    // The mark sits right before the second write, so the loop starts at that write.
    if (loopBeforeSecond && i == 1) recorder.markLoop(0);
    recorder.onWrite(writes[i].reg, writes[i].value, 0);
  }
  // Advances the remaining frames to finishTime, ends with a 4 MHz clock, and lets S98Writer build
  // the file.
  recorder.finish(finishTime - static_cast<int32_t>(recorder.frames()), 4000000);
  return recorder.fileImage(S98Writer());
}

// A version 3 file with the given devices (type, clock) and stream.
Bytes handMade(const std::vector<std::pair<uint32_t, uint32_t>>& devices, const Bytes& stream) {
  // 0x20 header bytes plus 16 per device; with one device the stream starts at 0x30, which is why
  // the faults below cite 0x30.
  Bytes f(0x20 + 16 * devices.size(), 0);
  std::memcpy(f.data(), "S983", 4);
  // The timer is 1/1000, one tick per millisecond.
  le::put32(&f[0x04], 1);
  le::put32(&f[0x08], 1000);
  // The data offset points right past the device list; the tag offset at 0x10 stays zero.
  le::put32(&f[0x14], static_cast<uint32_t>(f.size()));
  le::put32(&f[0x1C], static_cast<uint32_t>(devices.size()));
  for (size_t d = 0; d < devices.size(); ++d) {
    // Each device entry starts with its type, followed by its clock.
    le::put32(&f[0x20 + 16 * d], devices[d].first);
    le::put32(&f[0x24 + 16 * d], devices[d].second);
  }
  f.insert(f.end(), stream.begin(), stream.end());
  return f;
}

// A read that fails is reported, but its contents are still returned, so the checks that follow
// still run.
S98Reader::Contents readBack(const Bytes& file) {
  S98Reader::Contents c;
  std::string error;
  EXPECT_TRUE(S98Reader::read(file, c, error)) << error;
  return c;
}

TEST(S98Reader, ReadsTheLoggersFilesBackExactly) {
  // Times in ticks (ms): the logger drops the silence before the first write, so times count from it.
  const std::vector<Logged> writes = {
      {0x20, 0xC7, 5}, {0x08, 0x78, 5}, {0x28, 0x4A, 6}, {0x08, 0x00, 137}, {0x08, 0x78, 20000}};
  // The first write is at 5, so every expected time and the length are taken minus 5.
  const S98Reader::Contents c = readBack(loggerFile(writes, 20500, true));
  EXPECT_EQ(c.version, '3');
  EXPECT_EQ(c.log.clockHz, 4000000u);
  EXPECT_DOUBLE_EQ(c.log.ticksPerSecond, 1000.0);
  ASSERT_EQ(c.log.writes.size(), writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(c.log.writes[i].reg, writes[i].reg);
    EXPECT_EQ(c.log.writes[i].value, writes[i].value);
    EXPECT_EQ(c.log.writes[i].time, static_cast<uint64_t>(writes[i].time - 5)) << i;
  }
  EXPECT_EQ(c.log.length, 20500u - 5u);
  EXPECT_TRUE(c.looped);
  EXPECT_EQ(c.loopTime, 0u);  // the mark came before the second write, both at the first tick
}

TEST(S98Reader, TakesTheFirstOpmDeviceAndSkipsTheOthers) {
  // Device 0 a YM2608 (type 4), device 1 the YM2151, device 2 a second YM2151.
  const Bytes stream = {0x00, 0x28, 0x01,  // YM2608 port 0
                        0x01, 0x30, 0x02,  // YM2608 port 1
                        0x02, 0x20, 0xC7,  // ours
                        0xFF,              // 1 tick
                        0x04, 0x08, 0x78,  // the second YM2151: not ours
                        0xFE, 0x80, 0x01,  // 128 + 2 ticks
                        0x02, 0x08, 0x78,  // ours
                        0xFD};
  // The first type-5 entry, index 1, is taken, and its clock becomes the log's; writes for the
  // other devices are skipped, but their waits still count, so the last write is at 1 + 130 = 131.
  const S98Reader::Contents c = readBack(handMade({{4, 7987200}, {5, 3579545}, {5, 4000000}}, stream));
  EXPECT_EQ(c.opmDevice, 1u);
  EXPECT_EQ(c.log.clockHz, 3579545u);
  ASSERT_EQ(c.log.writes.size(), 2u);
  EXPECT_EQ(c.log.writes[0].reg, 0x20);
  EXPECT_EQ(c.log.writes[0].time, 0u);
  EXPECT_EQ(c.log.writes[1].reg, 0x08);
  EXPECT_EQ(c.log.writes[1].time, 131u);
  EXPECT_EQ(c.log.length, 131u);
}

TEST(S98Reader, TimerOfZeroMeansTenMilliseconds) {
  Bytes f = handMade({{5, 3579545}}, {0xFF, 0xFD});
  // Zeroes both timer words, the numerator and the denominator.
  le::put32(&f[0x04], 0);
  le::put32(&f[0x08], 0);
  EXPECT_DOUBLE_EQ(readBack(f).log.ticksPerSecond, 100.0);
}

TEST(S98Reader, DamagedFilesAreRefusedWithTheFault) {
  const Bytes good = handMade({{5, 3579545}}, {0x00, 0x08, 0x78, 0xFF, 0xFD});
  // Returns a copy of the good file with one 32-bit little-endian word replaced at the given
  // offset.
  auto changed = [&good](size_t at, uint32_t value) {
    Bytes f = good;
    for (size_t i = 0; i < 4; ++i) f.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    return f;
  };
  // Wraps a stream in a valid one-device header, so each case faults only in its commands.
  auto stream = [](const Bytes& s) { return handMade({{5, 3579545}}, s); };
  struct Case {
    const char* what;
    Bytes file;
    const char* fault;
  };
  Bytes version2 = good;
  // The version is the fourth byte of the magic.
  version2[3] = '2';
  const Case cases[] = {
      {"empty", {}, "not an S98 log"},
      {"short header", Bytes(good.begin(), good.begin() + 0x18), "too short for an S98 header"},
      {"version 2", version2, "S98 version '2' is not supported"},
      {"no devices", changed(0x1C, 0), "lists no device"},
      {"too many devices", changed(0x1C, 65), "lists 65 devices"},
      {"device list cut", changed(0x1C, 3), "device list is cut short"},
      {"no OPM", changed(0x20, 4), "has no YM2151 (OPM) device"},
      {"data outside", changed(0x14, 0x1000), "data offset 0x1000 lies outside"},
      {"no end", stream({0x00, 0x08, 0x78, 0xFF}), "ends without its end command"},
      {"cut write", stream({0x00, 0x08}), "register write at 0x30 is cut short"},
      {"cut wait", stream({0xFE, 0x80}), "wait at 0x30 is cut short"},
      {"long wait", stream({0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0xFD}), "longer than 32 bits"},
      {"unknown device", stream({0x02, 0x08, 0x78, 0xFD}), "is for device 1, but only 1 are listed"},
      {"undefined command", stream({0x80, 0xFD}), "undefined command 0x80 at 0x30"},
  };
  for (const Case& c : cases) {
    S98Reader::Contents contents;
    std::string error;
    EXPECT_FALSE(S98Reader::read(c.file, contents, error)) << c.what;
    EXPECT_NE(error.find(c.fault), std::string::npos) << c.what << ": " << error;
  }
}

TEST(LogReader, TellsTheKindByContentAndNamesTheFileInFaults) {
  TempFolder dir;
  const std::vector<Logged> writes = {{0x08, 0x78, 0}, {0x08, 0x00, 50}};
  VgmWriter::Recording r;
  // At 44100 samples per second, the second write at 2205 lies 0.05 s in, the same as the S98
  // write at 50 ticks of 1 ms.
  const std::vector<VgmWriter::Write> vgmWrites = {{0, 0x08, 0x78}, {2205, 0x08, 0x00}};
  r.writes = vgmWrites;
  r.endFrame = 4410;
  const Bytes vgm = VgmWriter::fileImage(r, {"x", "2026"});
  // Each kind under a misleading name still reads.
  TempFolder::write(dir / "a.s98", vgm);
  TempFolder::write(dir / "b.vgm", GzipCodec::compress(vgm));
  TempFolder::write(dir / "c.vgz", loggerFile(writes, 100));
  for (const char* name : {"a.s98", "b.vgm", "c.vgz"}) {
    ChipLog log;
    std::string error;
    EXPECT_TRUE(LogReader::readFile(dir / name, log, error)) << error;
    ASSERT_EQ(log.writes.size(), 2u) << name;
    // Times are compared in seconds, because VGM and S98 count ticks at different rates.
    EXPECT_DOUBLE_EQ(static_cast<double>(log.writes[1].time) / log.ticksPerSecond, 0.05) << name;
  }
  TempFolder::write(dir / "d.vgm", std::string("RIFF....WAVE"));
  // Cutting the VGM to 0x104 bytes breaks the command that starts at 0x103.
  TempFolder::write(dir / "e.vgm", Bytes(vgm.begin(), vgm.begin() + 0x104));
  const std::pair<const char*, const char*> faults[] = {
      {"d.vgm", "d.vgm: not a register log"},
      {"e.vgm", "e.vgm: command 0x61 at 0x103 is cut short (the file is truncated"},
      {"missing.vgm", "missing.vgm: cannot open"},
  };
  for (const auto& [name, fault] : faults) {
    ChipLog log;
    std::string error;
    EXPECT_FALSE(LogReader::readFile(dir / name, log, error));
    EXPECT_NE(error.find(fault), std::string::npos) << error;
  }
  // The extension check ignores case and the folder part; .opm is not a log name.
  EXPECT_TRUE(LogReader::knownName("x/Song.VGZ"));
  EXPECT_TRUE(LogReader::knownName("song.s98"));
  EXPECT_FALSE(LogReader::knownName("song.opm"));
}

}  // namespace
