// The VGM writer and reader together: what the writer builds, the reader must give back, and the
// reader must hold against files other tools make and against damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "output/GzipCodec.h"
#include "output/LittleEndian.h"
#include "output/RegisterLog.h"
#include "output/VgmFormat.h"
#include "output/VgmReader.h"
#include "output/VgmWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Write = VgmWriter::Write;

VgmReader::Contents readBack(const Bytes& file) {
  VgmReader::Contents c;
  std::string error;
  EXPECT_TRUE(VgmReader::read(file, c, error)) << error;
  EXPECT_EQ(error, "");
  return c;
}

Bytes build(const std::vector<Write>& writes, int32_t rate, uint64_t endFrame,
            size_t loopIndex = VgmWriter::kNoLoop, uint64_t loopFrame = 0) {
  VgmWriter::Recording r;
  r.writes = writes;
  r.rate = rate;
  r.endFrame = endFrame;
  r.loopIndex = loopIndex;
  r.loopFrame = loopFrame;
  r.clockHz = 4000000;
  return VgmWriter::fileImage(r, {"Test Song", "2026/12/16"});
}

uint64_t expectedSample(uint64_t frame, int32_t rate) {
  // round(frame x 44,100 / rate), halves up
  return static_cast<uint64_t>(static_cast<long double>(frame) * 44100.0L / rate + 0.5L);
}

// A hand-made file: a 0x100-byte 1.71 header with one YM2151 and the given commands.
Bytes handMade(const Bytes& commands, uint32_t version = vgm::kVersion) {
  Bytes f(0x100, 0);
  std::memcpy(f.data(), "Vgm ", 4);
  le::put32(f.data() + 0x08, version);
  le::put32(f.data() + 0x30, 3579545);
  le::put32(f.data() + 0x34, 0xCC);
  for (uint8_t b : commands) f.push_back(b);
  le::put32(f.data() + 0x04, static_cast<uint32_t>(f.size() - 4));
  return f;
}

TEST(VgmWriter, HeaderHoldsTheFieldsOfOneYm2151AndNothingElse) {
  const std::vector<Write> writes = {{0, 0x20, 0xC7}, {441, 0x08, 0x78}, {882, 0x08, 0x00}};
  const Bytes f = build(writes, 44100, 1000);
  ASSERT_GE(f.size(), 0x100u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "Vgm ");
  EXPECT_EQ(le::read32(&f[0x04]), f.size() - 4);
  EXPECT_EQ(le::read32(&f[0x08]), 0x171u);
  EXPECT_EQ(le::read32(&f[0x18]), 1000u);  // total samples
  EXPECT_EQ(le::read32(&f[0x1C]), 0u);     // no loop
  EXPECT_EQ(le::read32(&f[0x20]), 0u);
  EXPECT_EQ(le::read32(&f[0x30]), 4000000u);
  EXPECT_EQ(le::read32(&f[0x34]), 0xCCu);
  const uint32_t gd3 = 0x14 + le::read32(&f[0x14]);
  EXPECT_EQ(std::string(f.begin() + gd3, f.begin() + gd3 + 4), "Gd3 ");
  EXPECT_EQ(f[gd3 - 1], vgm::kEnd);  // the tag follows the end command directly
  for (uint32_t at = 0; at < 0x100; ++at) {
    const bool field = at < 0x0C || (at >= 0x14 && at < 0x24) || (at >= 0x30 && at < 0x38);
    if (!field) {
      EXPECT_EQ(f[at], 0) << "header byte " << at;
    }
  }
  // The commands exactly: write, wait 441, key on, wait 441, key off, wait 118, end.
  const Bytes commands(f.begin() + 0x100, f.begin() + gd3);
  const Bytes expected = {0x54, 0x20, 0xC7, 0x61, 0xB9, 0x01, 0x54, 0x08, 0x78, 0x61,
                          0xB9, 0x01, 0x54, 0x08, 0x00, 0x61, 0x76, 0x00, 0x66};
  EXPECT_EQ(commands, expected);
}

TEST(VgmWriter, WaitsTakeTheShortestCommands) {
  struct Case {
    uint64_t samples;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {}},
      {1, {0x70}},
      {16, {0x7F}},
      {17, {0x61, 0x11, 0x00}},
      {735, {0x62}},
      {882, {0x63}},
      {65535, {0x61, 0xFF, 0xFF}},
      {65536, {0x61, 0xFF, 0xFF, 0x70}},
      {65535 + 735, {0x61, 0xFF, 0xFF, 0x62}},
      {70000, {0x61, 0xFF, 0xFF, 0x61, 0x71, 0x11}},
  };
  for (const Case& c : cases) {
    Bytes out;
    VgmWriter::appendWait(out, c.samples);
    EXPECT_EQ(out, c.bytes) << c.samples << " samples";
  }
}

TEST(VgmWriter, WaitsFollowAbsoluteFramePositionsAtEveryRate) {
  // Writes every 7 frames: rounding each step on its own would drift by a sample every few writes.
  for (int32_t rate : {8000, 22050, 44100, 48000, 88200, 96000, 192000}) {
    std::vector<Write> writes;
    for (uint64_t frame = 0; frame < 20000; frame += 7)
      writes.push_back({frame, 0x28, static_cast<uint8_t>(frame)});
    const uint64_t end = 20011;
    const VgmReader::Contents c = readBack(build(writes, rate, end));
    ASSERT_EQ(c.log.writes.size(), writes.size()) << rate;
    for (size_t i = 0; i < writes.size(); ++i) {
      ASSERT_EQ(c.log.writes[i].time, expectedSample(writes[i].frame, rate))
          << "rate " << rate << " write " << i;
      ASSERT_EQ(c.log.writes[i].value, writes[i].value);
    }
    EXPECT_EQ(c.header.totalSamples, expectedSample(end, rate)) << rate;
    EXPECT_EQ(c.log.length, c.header.totalSamples) << "total samples are the sum of the waits";
  }
}

TEST(VgmWriter, SamplePositionRoundsToTheNearest) {
  EXPECT_EQ(VgmWriter::samplePosition(0, 48000), 0u);
  EXPECT_EQ(VgmWriter::samplePosition(48000, 48000), 44100u);
  EXPECT_EQ(VgmWriter::samplePosition(1, 48000), 1u);      // 0.91875
  EXPECT_EQ(VgmWriter::samplePosition(160, 48000), 147u);  // exactly 147
  EXPECT_EQ(VgmWriter::samplePosition(1, 88200), 1u);      // exactly one half: up
  EXPECT_EQ(VgmWriter::samplePosition(3, 96000), 1u);      // 1.378
  EXPECT_EQ(VgmWriter::samplePosition(uint64_t{1} << 32, 44100), uint64_t{1} << 32);
  EXPECT_EQ(VgmWriter::samplePosition(100, 0), 0u);
}

TEST(VgmWriter, LoopPointStartsAtTheMarkAndCountsTheSamplesToTheEnd) {
  const std::vector<Write> writes = {
      {0, 0x08, 0x78}, {4800, 0x08, 0x00}, {9600, 0x08, 0x79}, {9600, 0x08, 0x01}};
  // Marked at frame 7200, before the third write.
  const Bytes f = build(writes, 48000, 14400, 2, 7200);
  const VgmReader::Contents c = readBack(f);
  ASSERT_TRUE(c.looped);
  EXPECT_EQ(c.loopSample, 6615u);  // 7200 x 44100 / 48000
  EXPECT_EQ(c.header.loopSamples, 13230u - 6615u);
  EXPECT_EQ(c.header.totalSamples, 13230u);
  // The loop point is the wait that leads from the mark to the third write.
  const size_t point = 0x1C + c.header.loopOffset;
  EXPECT_EQ(f[point], vgm::kWait);
  EXPECT_EQ(le::read16(&f[point + 1]), 8820u - 6615u);
  EXPECT_EQ(f[point + 3], vgm::kWriteYm2151);
}

TEST(VgmWriter, LoopWithoutTimeAfterItIsLeftOut) {
  const std::vector<Write> writes = {{0, 0x08, 0x78}, {100, 0x08, 0x00}};
  struct Case {
    size_t index;
    uint64_t frame;
    uint64_t end;
  };
  // Marked after every write at the very end; marked before the last write with nothing after it.
  for (const Case& k : {Case{2, 100, 100}, Case{1, 100, 100}}) {
    const Bytes f = build(writes, 44100, k.end, k.index, k.frame);
    EXPECT_EQ(le::read32(&f[0x1C]), 0u);
    EXPECT_EQ(le::read32(&f[0x20]), 0u);
    EXPECT_FALSE(readBack(f).looped);
  }
  // Marked after the last write but with time before the end: a loop of silence is kept.
  const Bytes f = build(writes, 44100, 300, 2, 200);
  const VgmReader::Contents c = readBack(f);
  EXPECT_TRUE(c.looped);
  EXPECT_EQ(c.header.loopSamples, 100u);
  EXPECT_EQ(c.loopSample, 200u);
}

TEST(VgmWriter, Gd3TagHoldsNameSystemCreatorAndDate) {
  VgmWriter::Recording r;
  const std::vector<Write> writes = {{0, 0x08, 0x78}};
  r.writes = writes;
  r.endFrame = 10;
  const std::string name = "Über \xF0\x9F\x8E\xB9 x";  // a letter outside ASCII and one above U+FFFF
  const Bytes f = VgmWriter::fileImage(r, {name, "2026/12/16"});
  const VgmReader::Contents c = readBack(f);
  ASSERT_TRUE(c.hasGd3);
  EXPECT_EQ(c.gd3[vgm::kTrackName], name);
  EXPECT_EQ(c.gd3[vgm::kSystemName], "X68000 / arcade (YM2151)");
  EXPECT_EQ(c.gd3[vgm::kMadeBy], "ZELK FM");
  EXPECT_EQ(c.gd3[vgm::kReleaseDate], "2026/12/16");
  for (int32_t k : {vgm::kTrackNameOriginal, vgm::kGameName, vgm::kAuthor, vgm::kNotes})
    EXPECT_EQ(c.gd3[k], "");
  // The length counts the string bytes only; the tag ends the file.
  const uint32_t gd3 = 0x14 + le::read32(&f[0x14]);
  EXPECT_EQ(gd3 + 12 + le::read32(&f[gd3 + 8]), f.size());
  // "Ü" is one UTF-16 unit, the keyboard a surrogate pair.
  const uint8_t* s = &f[gd3 + 12];
  EXPECT_EQ(le::read16(s), 0xDCu);
  EXPECT_EQ(le::read16(s + 10), 0xD83Cu);
  EXPECT_EQ(le::read16(s + 12), 0xDFB9u);
}

TEST(VgmWriter, MalformedUtf8InTheNameBecomesReplacementCharacters) {
  VgmWriter::Recording r;
  r.endFrame = 1;
  const Bytes f = VgmWriter::fileImage(r, {std::string("a\xC3(\xFF") + "b", "2026"});
  EXPECT_EQ(readBack(f).gd3[vgm::kTrackName],
            "a\xEF\xBF\xBD(\xEF\xBF\xBD"
            "b");
}

TEST(VgmWriter, CompressedFileReadsAsThePlainOne) {
  const std::vector<Write> writes = {{0, 0x20, 0xC7}, {100, 0x08, 0x78}, {200, 0x08, 0x00}};
  const Bytes plain = build(writes, 48000, 300);
  const Bytes packed = GzipCodec::compress(plain);
  ASSERT_TRUE(GzipCodec::isCompressed(packed));
  const VgmReader::Contents a = readBack(plain);
  const VgmReader::Contents b = readBack(packed);
  ASSERT_EQ(a.log.writes.size(), b.log.writes.size());
  for (size_t i = 0; i < a.log.writes.size(); ++i) {
    EXPECT_EQ(a.log.writes[i].time, b.log.writes[i].time);
    EXPECT_EQ(a.log.writes[i].value, b.log.writes[i].value);
  }
  EXPECT_EQ(b.header.totalSamples, a.header.totalSamples);
  Bytes unpacked;
  EXPECT_EQ(GzipCodec::decompress(packed, plain.size(), unpacked), GzipCodec::Result::kDone);
  EXPECT_EQ(unpacked, plain);
  EXPECT_EQ(GzipCodec::decompress(packed, plain.size() - 1, unpacked), GzipCodec::Result::kTooLarge);
}

TEST(VgmWriter, WritesARecordersLogWithItsRateLoopMarkEndAndClock) {
  RegisterLog log(16);
  log.clear(48000);
  log.append(0, 0x20, 0xC7);
  log.append(4800, 0x08, 0x78);
  log.markLoop(7200);
  log.append(9600, 0x08, 0x00);
  log.setEnd(14400, 4000000);
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    const Bytes f = VgmWriter({"log", "2026/12/16"}, compressed).write(log);
    EXPECT_EQ(GzipCodec::isCompressed(f), compressed);
    const VgmReader::Contents c = readBack(f);
    EXPECT_EQ(c.log.clockHz, 4000000u);
    ASSERT_EQ(c.log.writes.size(), 3u);
    EXPECT_EQ(c.log.writes[0].reg, 0x20);
    EXPECT_EQ(c.log.writes[0].value, 0xC7);
    EXPECT_EQ(c.log.writes[0].time, 0u);
    EXPECT_EQ(c.log.writes[1].value, 0x78);
    EXPECT_EQ(c.log.writes[1].time, 4410u);
    EXPECT_EQ(c.log.writes[2].value, 0x00);
    EXPECT_EQ(c.log.writes[2].time, 8820u);
    EXPECT_EQ(c.header.totalSamples, 13230u);
    EXPECT_EQ(c.log.length, 13230u);
    ASSERT_TRUE(c.looped);
    EXPECT_EQ(c.loopSample, 6615u);
    EXPECT_EQ(c.header.loopSamples, 13230u - 6615u);
    EXPECT_EQ(c.gd3[vgm::kTrackName], "log");
    EXPECT_EQ(c.gd3[vgm::kReleaseDate], "2026/12/16");
  }
}

TEST(VgmWriter, RecordersLogWithoutALoopMarkHasNoLoopAndTodaysDate) {
  // The log's loop entry is 0 then, as if it looped to the start (S98 does): VGM has no loop instead.
  RegisterLog log(4);
  log.clear(44100);
  log.append(0, 0x08, 0x78);
  log.setEnd(100, 3579545);
  ASSERT_FALSE(log.looped());
  const std::string before = VgmWriter::today();
  const Bytes f = VgmWriter().write(log);
  const VgmReader::Contents c = readBack(f);
  EXPECT_FALSE(c.looped);
  EXPECT_EQ(le::read32(&f[vgm::kOffsetLoop]), 0u);
  EXPECT_EQ(le::read32(&f[vgm::kOffsetLoopSamples]), 0u);
  EXPECT_EQ(c.header.totalSamples, 100u);
  EXPECT_EQ(c.log.clockHz, 3579545u);
  const std::string date = c.gd3[vgm::kReleaseDate];
  EXPECT_TRUE(date == before || date == VgmWriter::today()) << date;  // midnight may pass between
}

TEST(VgmWriter, RecordersLogMarkedAtTheEndOrBeforeEveryWrite) {
  struct Case {
    int32_t loopEntry;  // entries before the mark
    uint32_t loopFrame;
    bool looped;  // a mark at the end encloses no time
    uint32_t loopSample;
  };
  for (const Case& k :
       {Case{0, 0, true, 0}, Case{0, 441, true, 441}, Case{2, 1764, true, 1764}, Case{2, 4410, false, 0}}) {
    SCOPED_TRACE(k.loopEntry);
    SCOPED_TRACE(k.loopFrame);
    RegisterLog log(4);
    log.clear(44100);
    if (k.loopEntry == 0) log.markLoop(k.loopFrame);
    log.append(882, 0x08, 0x78);
    log.append(1323, 0x08, 0x00);
    if (k.loopEntry == 2) log.markLoop(k.loopFrame);
    log.setEnd(4410, 3579545);
    const VgmReader::Contents c = readBack(VgmWriter({"x", "2026/12/16"}).write(log));
    ASSERT_EQ(c.log.writes.size(), 2u);
    EXPECT_EQ(c.log.writes[0].time, 882u);
    EXPECT_EQ(c.log.writes[1].time, 1323u);
    EXPECT_EQ(c.header.totalSamples, 4410u);
    EXPECT_EQ(c.looped, k.looped);
    if (k.looped) {
      EXPECT_EQ(c.loopSample, k.loopSample);
      EXPECT_EQ(c.header.loopSamples, 4410u - k.loopSample);
    }
  }
}

TEST(VgmWriter, RecordersFramesThatWrapPastTwoToTheThirtyTwoKeepCounting) {
  // 2^32 frames at 65,536 Hz are exactly 65,536 s: 2,890,137,600 samples at 44,100 Hz.
  constexpr int32_t kRate = 65536;
  constexpr uint64_t kWrapSamples = 2890137600;
  RegisterLog log(4);
  log.clear(kRate);
  log.append(0xFFFF0000u, 0x08, 0x78);  // one second before the wrap
  log.markLoop(0x00008000u);            // half a second after it
  log.append(0x00010000u, 0x08, 0x00);  // one second after it
  log.setEnd(0x00020000u, 3579545);
  const VgmReader::Contents c = readBack(VgmWriter({"x", "2026/12/16"}).write(log));
  ASSERT_EQ(c.log.writes.size(), 2u);
  EXPECT_EQ(c.log.writes[0].time, kWrapSamples - 44100);
  EXPECT_EQ(c.log.writes[1].time, kWrapSamples + 44100);
  ASSERT_TRUE(c.looped);
  EXPECT_EQ(c.loopSample, kWrapSamples + 22050);
  EXPECT_EQ(c.header.totalSamples, kWrapSamples + 88200);
  EXPECT_EQ(c.header.loopSamples, 88200u - 22050u);
}

// A host's events out of order give the log a frame below the one before it: that write is kept at
// the earlier write's time, not read as a wrap 2^32 frames (27 hours of waits) later.
TEST(VgmWriter, RecordersFrameOutOfOrderStaysAtThePositionBeforeIt) {
  RegisterLog log(4);
  log.clear(44100);
  log.append(4410, 0x08, 0x78);
  log.append(2205, 0x08, 0x00);
  log.append(8820, 0x08, 0x79);
  log.setEnd(13230, 3579545);
  const VgmReader::Contents c = readBack(VgmWriter({"x", "2026/12/16"}).write(log));
  ASSERT_EQ(c.log.writes.size(), 3u);
  EXPECT_EQ(c.log.writes[0].time, 4410u);
  EXPECT_EQ(c.log.writes[1].time, 4410u);
  EXPECT_EQ(c.log.writes[2].time, 8820u);
  EXPECT_EQ(c.header.totalSamples, 13230u);
}

TEST(VgmWriter, FileNamesPickTheFormatByTheirExtension) {
  struct Case {
    const char* name;
    bool vgm;
    bool compressed;
  };
  for (const Case& k :
       {Case{"song.vgm", true, false}, Case{"a/Song.VGZ", true, true}, Case{"x.Vgm", true, false},
        Case{"song.vgz", true, true}, Case{"song.S98", false, false}, Case{"vgm", false, false},
        Case{"song.vgm.s98", false, false}, Case{"song.vgmx", false, false}}) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(VgmWriter::isVgmName(k.name), k.vgm);
    EXPECT_EQ(VgmWriter::isCompressedName(k.name), k.compressed);
  }
}

TEST(VgmReader, SkipsOtherChipsCommandsByTheirLength) {
  const Bytes commands = {
      0x50, 0x9F,                                            // PSG
      0x52, 0x28, 0xF0,                                      // YM2612
      0x54, 0x20, 0xC7,                                      // ours, at 0
      0xA4, 0x08, 0x78,                                      // the second YM2151: not ours
      0x67, 0x66, 0x00, 0x03, 0x00, 0x00, 0x80, 1, 2, 3,     // data block of 3 bytes, second-chip bit set
      0x7F,                                                  // wait 16
      0x85,                                                  // YM2612 DAC write, wait 5
      0xC0, 1,    2,    3,                                   // Sega PCM
      0xE0, 1,    2,    3,    4,                             // PCM seek
      0x90, 1,    2,    3,    4,    0x92, 1,    2, 3, 4, 5,  // DAC stream setup, frequency
      0x93, 1,    2,    3,    4,    5,    6,    7, 8, 9, 10, 0x94, 1,  // DAC stream start, stop
      0x68, 0x66, 1,    2,    3,    4,    5,    6, 7, 8, 9,  10,       // PCM RAM write
      0x31, 0xFF, 0x4F, 0xFF,                                          // AY stereo mask, Game Gear stereo
      0x62, 0x63,                                                      // 735 + 882
      0x54, 0x08, 0x78,                                                // ours, at 16 + 5 + 1617
      0x66,
  };
  const VgmReader::Contents c = readBack(handMade(commands));
  ASSERT_EQ(c.log.writes.size(), 2u);
  EXPECT_EQ(c.log.writes[0].reg, 0x20);
  EXPECT_EQ(c.log.writes[0].time, 0u);
  EXPECT_EQ(c.log.writes[1].reg, 0x08);
  EXPECT_EQ(c.log.writes[1].value, 0x78);
  EXPECT_EQ(c.log.writes[1].time, 16u + 5u + 735u + 882u);
  EXPECT_TRUE(c.endCommand);
  EXPECT_EQ(c.log.clockHz, 3579545u);
}

TEST(VgmReader, OlderVersionsStartTheDataAt0x40AndReadNoFieldsBeyondIt) {
  // Version 1.10: no data offset field, so the data starts at 0x40 and the bytes from 0x40 on are
  // commands even where a newer header would have fields.
  Bytes f(0x40, 0);
  std::memcpy(f.data(), "Vgm ", 4);
  le::put32(&f[0x08], 0x110);
  le::put32(&f[0x30], 3579545);
  le::put32(&f[0x34], 0xCC);  // ignored below 1.50
  for (uint8_t b : Bytes{0x54, 0x28, 0x4A, 0x70, 0x66}) f.push_back(b);
  le::put32(&f[0x04], static_cast<uint32_t>(f.size() - 4));
  const VgmReader::Contents c = readBack(f);
  EXPECT_EQ(c.header.dataStart, 0x40u);
  ASSERT_EQ(c.log.writes.size(), 1u);
  EXPECT_EQ(c.log.writes[0].value, 0x4A);
  EXPECT_EQ(c.log.length, 1u);

  // 1.51 with its data at 0x40: the clock field at 0x30 is still header, 0x40 on are commands.
  Bytes g = f;
  le::put32(&g[0x08], 0x151);
  le::put32(&g[0x34], 0x0C);
  EXPECT_EQ(readBack(g).log.writes.size(), 1u);
}

TEST(VgmReader, MissingEndCommandIsAcceptedWhenNothingIsCutOff) {
  const VgmReader::Contents c = readBack(handMade({0x54, 0x08, 0x78, 0x70}));
  EXPECT_FALSE(c.endCommand);
  EXPECT_EQ(c.log.writes.size(), 1u);
  EXPECT_EQ(c.log.length, 1u);
}

TEST(VgmReader, DamagedFilesAreRefusedWithTheFault) {
  const std::vector<Write> writes = {{0, 0x20, 0xC7}, {100, 0x08, 0x78}, {200, 0x08, 0x00}};
  const Bytes good = build(writes, 44100, 300);
  const uint32_t gd3 = 0x14 + le::read32(&good[0x14]);
  struct Case {
    const char* what;
    Bytes file;
    const char* fault;
  };
  auto changed = [&good](size_t at, uint32_t value) {
    Bytes f = good;
    le::put32(&f[at], value);
    return f;
  };
  auto cut = [&good](size_t size) { return Bytes(good.begin(), good.begin() + static_cast<long>(size)); };
  Bytes packed = GzipCodec::compress(good);
  Bytes packedCut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  Bytes packedBad = packed;
  packedBad[packedBad.size() / 2] ^= 0xFF;
  packedBad[packedBad.size() / 2 + 1] ^= 0xFF;
  const Case cases[] = {
      {"empty", {}, "not a VGM log"},
      {"other ident", changed(0, 0x20534747), "not a VGM log"},
      {"short header", cut(0x30), "too short for a VGM header"},
      {"cut inside the data", cut(0x100 + 4), "cut short (the file is truncated"},
      {"cut after a command", cut(0x100 + 6), "ends without its end command (the file is truncated"},
      {"cut inside the tag", cut(gd3 + 20), "GD3 strings"},
      {"cut inside the tag header", cut(gd3 + 6), "GD3 tag at"},
      {"no YM2151", changed(0x30, 0), "holds no YM2151"},
      {"data beyond the end", changed(0x34, 0x10000), "lies beyond the end"},
      {"data inside the header", changed(0x34, 4), "points into the header"},
      {"end inside the header", changed(0x04, 8), "end-of-file field points into the header"},
      {"tag beyond the end", changed(0x14, 0x100000), "GD3 tag offset"},
      {"tag without ident", changed(gd3, 0x12345678), "no \"Gd3 \" ident"},
      {"tag of version 2", changed(gd3 + 4, 0x200), "GD3 tag version"},
      {"tag length too large", changed(gd3 + 8, 0x7FFFFFFF), "run past the end"},
      {"tag with too few strings", changed(gd3 + 8, 4), "complete strings instead of 11"},
      {"undefined command", changed(0x100, 0x00000000), "undefined command 0x0 at 0x100"},
      {"data block past the end", changed(0x100, 0x00006667), "cut short"},
      {"gzip cut", packedCut, "gzip data ends early"},
      {"gzip corrupt", packedBad, "gzip data is corrupt"},
  };
  for (const Case& c : cases) {
    VgmReader::Contents contents;
    std::string error;
    EXPECT_FALSE(VgmReader::read(c.file, contents, error)) << c.what;
    EXPECT_NE(error.find(c.fault), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
