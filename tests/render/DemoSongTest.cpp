// The demo song as scripts/main.sh plays it: the built demo.mid through zelk-render with the starter
// bank beside it, into a 16-bit WAV file and an S98 log.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/output/S98Reader.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolRun.h"
#include "tools/midi/MidiFile.h"
#include "tools/midi/TempoMap.h"

namespace {
namespace fs = std::filesystem;

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr double kTailBound = 10.0;     // zelk-render's default longest tail
constexpr double kSilentStretch = 0.1;  // the tail ends after this long below one 16-bit step
constexpr double kFullScale16 = 32767.0 / 32768.0;

int run(const std::string& arguments) {
  return runTool(ZELK_RENDER_PATH, arguments).code;
}

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Largest absolute sample of either channel over frames [begin, end).
float peak(const std::vector<float>& interleaved, size_t begin, size_t end) {
  float p = 0.0f;
  for (size_t i = 2 * begin; i < 2 * end && i < interleaved.size(); ++i)
    p = std::max(p, std::fabs(interleaved[i]));
  return p;
}
}  // namespace

TEST(DemoSong, RendersAudibleBelowFullScaleForTheSongAndItsReleaseAndLogsItAsS98) {
  const fs::path build = fs::path(ZELK_RENDER_PATH).parent_path();
  MidiFile song;
  std::string error;
  ASSERT_TRUE(song.load((build / "demo.mid").string(), error)) << error;
  const auto songFrames = static_cast<int64_t>(TempoMap(song).frame(song.lastTick, kRate));
  const double songSeconds = static_cast<double>(songFrames) / kRate;
  EXPECT_GE(songSeconds, 30.0);
  EXPECT_LE(songSeconds, 60.0);

  TempFolder dir;
  ASSERT_EQ(run(quoted(build / "demo.mid") + " -o " + quoted(dir / "demo.wav") + " --s98 " +
                quoted(dir / "demo.s98") + " --format s16 --quiet"),
            0);

  SF_INFO info{};
  SNDFILE* wav = sf_open((dir / "demo.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr);
  std::vector<float> samples(static_cast<size_t>(info.frames) * 2);
  const sf_count_t read = sf_readf_float(wav, samples.data(), info.frames);
  sf_close(wav);
  ASSERT_EQ(read, info.frames);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, kRate);

  // The song, then a release tail that ends at silence in whole blocks, well before its bound.
  const auto frames = static_cast<int64_t>(info.frames);
  ASSERT_GE(frames, songFrames);
  EXPECT_LT(frames, songFrames + static_cast<int64_t>(kTailBound * kRate));
  EXPECT_EQ(frames % kBlock, 0);
  const auto silentStretch = static_cast<size_t>(kSilentStretch * kRate);
  EXPECT_EQ(peak(samples, static_cast<size_t>(frames) - silentStretch, static_cast<size_t>(frames)), 0.0f);

  const float loudest = peak(samples, 0, static_cast<size_t>(frames));
  EXPECT_GT(loudest, 0.1f);
  EXPECT_LT(loudest, kFullScale16);
  // The song plays to its end: its last second is not dead air.
  EXPECT_GT(peak(samples, static_cast<size_t>(songFrames - kRate), static_cast<size_t>(songFrames)), 0.01f);

  S98File log = parseS98(readFile(dir / "demo.s98"));
  ASSERT_EQ(log.error, "");
  EXPECT_EQ(log.magic, "S983");
  ASSERT_FALSE(log.commands.empty());
  EXPECT_EQ(log.commands.back().kind, S98Command::kEnd);
  // Millisecond ticks from the song's start up to the end of the last rendered block.
  const double seconds = static_cast<double>(frames) / kRate;
  EXPECT_NEAR(static_cast<double>(log.totalTicks()), seconds * 1000.0, 1.0 + 1000.0 * kBlock / kRate);
}
