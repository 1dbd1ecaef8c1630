// zelk-render --vgm as a user runs it: the demo song's VGM beside its S98, read back with our reader.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output/GzipCodec.h"
#include "output/S98Reader.h"
#include "output/VgmReader.h"
#include "output/VgmWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolRun.h"
#include "tools/midi/MidiFile.h"
#include "tools/midi/MidiWriter.h"
#include "tools/midi/TempoMap.h"

namespace {
namespace fs = std::filesystem;

int run(const std::string& arguments) {
  const ToolOutcome r = runTool(ZELK_RENDER_PATH, arguments);
  EXPECT_EQ(r.code, 0) << r.output;
  return r.code;
}

fs::path demoSong() {
  return fs::path(ZELK_RENDER_PATH).parent_path() / "demo.mid";
}

std::vector<uint8_t> bytesOf(const fs::path& file) {
  const std::string s = TempFolder::read(file);
  return {s.begin(), s.end()};
}

VgmReader::Contents readVgm(const fs::path& file) {
  VgmReader::Contents c;
  std::string error;
  EXPECT_TRUE(VgmReader::read(bytesOf(file), c, error)) << file << ": " << error;
  return c;
}

int64_t wavFrames(const fs::path& file) {
  SF_INFO info{};
  SNDFILE* wav = sf_open(file.c_str(), SFM_READ, &info);
  if (wav == nullptr) return -1;
  sf_close(wav);
  return info.frames;
}

bool isKeyOn(const ChipLog::Write& w) {
  return w.reg == 0x08 && (w.value & 0x78) != 0;
}

TEST(RenderVgm, DemoSongVgmHoldsEveryWriteOfItsS98WithSampleTiming) {
  TempFolder dir;
  const std::string dayBefore = VgmWriter::today();
  ASSERT_EQ(run(quoted(demoSong()) + " -o " + quoted(dir / "demo.wav") + " --s98 " +
                quoted(dir / "demo.s98") + " --vgm " + quoted(dir / "demo.vgm") + " --format s16 --quiet"),
            0);
  const std::vector<uint8_t> file = bytesOf(dir / "demo.vgm");
  const VgmReader::Contents c = readVgm(dir / "demo.vgm");
  const VgmReader::Header& h = c.header;
  EXPECT_EQ(h.version, 0x171u);
  EXPECT_EQ(h.eofOffset, file.size() - 4);
  EXPECT_EQ(h.dataOffset, 0xCCu);
  EXPECT_EQ(h.dataStart, 0x100u);
  EXPECT_EQ(h.ym2151, 3580000u);  // the default clock selection; no second chip, no YM2164
  EXPECT_EQ(h.loopOffset, 0u);    // the song marks no loop
  EXPECT_EQ(h.loopSamples, 0u);
  EXPECT_TRUE(c.endCommand);
  EXPECT_EQ(file[h.gd3Offset + 0x14 - 1], 0x66) << "the tag follows the end command";
  ASSERT_TRUE(c.hasGd3);
  EXPECT_EQ(c.gd3[vgm::kTrackName], "demo.mid");
  EXPECT_EQ(c.gd3[vgm::kSystemName], "X68000 / arcade (YM2151)");
  EXPECT_EQ(c.gd3[vgm::kMadeBy], "ZELK FM");
  const std::string date = c.gd3[vgm::kReleaseDate];
  EXPECT_TRUE(date == dayBefore || date == VgmWriter::today()) << date;  // midnight may pass meanwhile

  // Total samples: the sum of the waits, and the render's length in samples (44,100 Hz here).
  EXPECT_EQ(h.totalSamples, c.log.length);
  const int64_t frames = wavFrames(dir / "demo.wav");
  EXPECT_LE(std::abs(static_cast<int64_t>(h.totalSamples) - frames), 1);

  // The same writes as the S98 log, in the same order, at the same times (S98 counts milliseconds from
  // its first write).
  S98Reader::Contents s98;
  std::string error;
  ASSERT_TRUE(S98Reader::read(bytesOf(dir / "demo.s98"), s98, error)) << error;
  ASSERT_EQ(c.log.writes.size(), s98.log.writes.size());
  ASSERT_FALSE(c.log.writes.empty());
  const uint64_t first = c.log.writes.front().time;
  for (size_t i = 0; i < c.log.writes.size(); ++i) {
    const ChipLog::Write& v = c.log.writes[i];
    const ChipLog::Write& s = s98.log.writes[i];
    ASSERT_EQ(v.reg, s.reg) << i;
    ASSERT_EQ(v.value, s.value) << i;
    const double ms = static_cast<double>(v.time - first) * 1000.0 / 44100.0;
    ASSERT_NEAR(ms, static_cast<double>(s.time), 1.0) << i;
  }

  // Writing the VGM beside it changes nothing in the S98 log.
  ASSERT_EQ(run(quoted(demoSong()) + " -o " + quoted(dir / "alone.wav") + " --s98 " +
                quoted(dir / "alone.s98") + " --format s16 --quiet"),
            0);
  EXPECT_EQ(TempFolder::read(dir / "alone.s98"), TempFolder::read(dir / "demo.s98"));
}

TEST(RenderVgm, At48kHzKeyOnsLieAtTheirFramesIn44100HzSamples) {
  constexpr uint32_t kRate = 48000;
  TempFolder dir;
  ASSERT_EQ(run(quoted(demoSong()) + " -o " + quoted(dir / "demo.wav") + " --rate 48000 --block 300 --vgm " +
                quoted(dir / "demo.vgz") + " --quiet"),
            0);
  const std::vector<uint8_t> file = bytesOf(dir / "demo.vgz");
  EXPECT_TRUE(GzipCodec::isCompressed(file));
  const VgmReader::Contents c = readVgm(dir / "demo.vgz");

  // Each note-on of the song keys a channel on at the note's frame.
  MidiFile song;
  std::string error;
  ASSERT_TRUE(song.load(demoSong().string(), error)) << error;
  const TempoMap map(song);
  std::vector<int64_t> expected;
  for (const MidiEvent& e : song.events) {
    if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
      const uint64_t frame = map.frame(e.tick, kRate);
      expected.push_back(static_cast<int64_t>((frame * 44100 * 2 + kRate) / (2 * kRate)));
    }
  }
  std::vector<int64_t> keyOns;
  for (const ChipLog::Write& w : c.log.writes) {
    if (isKeyOn(w)) keyOns.push_back(static_cast<int64_t>(w.time));
  }
  std::sort(expected.begin(), expected.end());
  ASSERT_GT(expected.size(), 100u) << "the demo song plays hundreds of notes";
  ASSERT_EQ(keyOns.size(), expected.size());
  for (size_t i = 0; i < keyOns.size(); ++i)
    ASSERT_LE(std::abs(keyOns[i] - expected[i]), 1) << "key-on " << i;
  const int64_t frames = wavFrames(dir / "demo.wav");
  EXPECT_LE(std::abs(static_cast<int64_t>(c.header.totalSamples) - frames * 44100 / kRate), 1);
}

TEST(RenderVgm, LoopMarkOfController118BecomesTheLoopPoint) {
  TempFolder dir;
  // 96 ticks per quarter at 120 beats per minute: one tick is 1/192 s.
  MidiWriter writer(0, 96);
  const int t = writer.addTrack();
  writer.note(t, 0, 0, 60, 100, 96);    // 0 .. 0.5 s
  writer.control(t, 192, 0, 118, 127);  // loop mark at 1 s
  writer.note(t, 288, 0, 62, 100, 96);  // 1.5 .. 2 s
  writer.endAt(t, 480);                 // 2.5 s
  std::string error;
  ASSERT_TRUE(writer.save((dir / "loop.mid").string(), error)) << error;
  ASSERT_EQ(run(quoted(dir / "loop.mid") + " -o " + quoted(dir / "loop.wav") + " --vgm " +
                quoted(dir / "loop.vgm") + " --quiet --seconds-tail 1"),
            0);
  const VgmReader::Contents c = readVgm(dir / "loop.vgm");
  ASSERT_TRUE(c.looped);
  EXPECT_EQ(c.header.loopSamples, c.header.totalSamples - c.loopSample);
  // The loop starts after the first note's writes and before the second note's key-on.
  uint64_t firstKeyOff = 0, secondKeyOn = 0;
  for (const ChipLog::Write& w : c.log.writes) {
    if (w.reg == 0x08 && (w.value & 0x78) == 0 && firstKeyOff == 0) firstKeyOff = w.time;
    if (isKeyOn(w) && w.time > 44100) secondKeyOn = w.time;
  }
  // The mark lies at its controller's frame, 1 s in, between the first note's key-off and the second
  // note's key-on.
  EXPECT_EQ(c.loopSample, 44100u);
  EXPECT_LT(firstKeyOff, c.loopSample);
  EXPECT_GT(secondKeyOn, c.loopSample);
}

}  // namespace
