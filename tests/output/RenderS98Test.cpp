// zelk-render --s98: the register log of a whole render, as a user gets it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/OpmRegisters.h"
#include "tests/output/S98Reader.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolRun.h"
#include "tools/midi/MidiWriter.h"

namespace {

using Outcome = ToolOutcome;

// Runs the built zelk-render binary with the given argument string and returns its exit code and
// captured output.
Outcome run(const std::string& arguments) {
  return runTool(ZELK_RENDER_PATH, arguments);
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector, which
// parseS98 then reports as shorter than the header.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Converts seconds to whole milliseconds, rounded to nearest; the log's ticks are compared against
// these values.
int32_t milliseconds(double seconds) {
  return static_cast<int32_t>(std::lround(seconds * 1000.0));
}

TEST(RenderS98, LogsTheWholeRenderWithItsTiming) {
  TempFolder dir;
  // 96 ticks per quarter at 120 beats per minute: one tick is 1/192 s.
  MidiWriter writer(0, 96);
  int t = writer.addTrack();
  writer.note(t, 48, 0, 60, 100, 96);   // 0.25 s .. 0.75 s
  writer.note(t, 192, 1, 67, 100, 48);  // 1.0 s .. 1.25 s, another MIDI channel
  std::string error;
  ASSERT_TRUE(writer.save((dir / "song.mid").string(), error)) << error;

  // One second of tail after the last note sets how far the render, and so the log, runs past the
  // last key-off.
  Outcome r = run(quoted(dir / "song.mid") + " -o " + quoted(dir / "out.wav") + " --s98 " +
                  quoted(dir / "out.s98") + " --quiet --seconds-tail 1");
  ASSERT_EQ(r.code, 0) << r.output;

  // The WAV is opened only for its frame count, which sets the expected end of the log below.
  SF_INFO info{};
  SNDFILE* wav = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr);
  sf_close(wav);

  S98File f = parseS98(readFile(dir / "out.s98"));
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.magic, "S983");
  // Device type 5 with a 3580000 Hz clock is what the tool writes for its chip.
  EXPECT_EQ(f.deviceType, 5u);
  EXPECT_EQ(f.deviceClock, 3580000u);
  ASSERT_FALSE(f.commands.empty());
  EXPECT_EQ(f.commands.back().kind, S98Command::kEnd);

  // The log runs from its first write to the last rendered block, and the key events keep the song's
  // distances (its first write may be the driver's tick before the first note).
  std::vector<int32_t> keyOns, keyOffs;
  for (const S98File::TimedWrite& w : f.timedWrites()) {
    // Key register writes are split by whether any key-on bit is set, so each note gives one entry
    // in each list.
    if (w.reg != opm::kKeyOn) continue;
    ((w.value & opm::kKeyOnAll) != 0 ? keyOns : keyOffs).push_back(static_cast<int32_t>(w.time));
  }
  ASSERT_EQ(keyOns.size(), 2u);
  ASSERT_EQ(keyOffs.size(), 2u);
  // Distances are measured from the first key-on, because the log's time zero is its first write
  // and not the song's start.
  const int32_t firstNote = keyOns[0];
  EXPECT_LE(firstNote, milliseconds(0.25));
  EXPECT_NEAR(keyOffs[0] - firstNote, milliseconds(0.5), 1);
  EXPECT_NEAR(keyOns[1] - firstNote, milliseconds(0.75), 1);
  EXPECT_NEAR(keyOffs[1] - firstNote, milliseconds(1.0), 1);
  // The render's length in seconds at 44100 frames per second; minus the 0.25 s of the first note,
  // it is the span the log should cover after that key-on.
  const double end = static_cast<double>(info.frames) / 44100.0;
  EXPECT_NEAR(static_cast<double>(f.totalTicks()) - firstNote, milliseconds(end - 0.25), 1.0);
}

TEST(RenderS98, FailuresAreReported) {
  TempFolder dir;
  MidiWriter writer(0, 96);
  int t = writer.addTrack();
  writer.note(t, 0, 0, 60, 100, 96);
  std::string error;
  ASSERT_TRUE(writer.save((dir / "song.mid").string(), error)) << error;

  struct Case {
    const char* what;
    std::string arguments;
    int code;
    const char* message;
  };
  // Exit code 1 marks a file that cannot be written, and 2 marks an argument error found before
  // rendering.
  const Case cases[] = {
      {"a folder that does not exist",
       quoted(dir / "song.mid") + " -o " + quoted(dir / "out.wav") + " --s98 " +
           quoted(dir / "none" / "x.s98"),
       1, "cannot create"},
      {"no song",
       "--bank " + quoted(dir / "a.fxb") + " --save-bank " + quoted(dir / "b.fxb") + " --s98 " +
           quoted(dir / "x.s98"),
       2, "--s98 need a MIDI file"},
      {"the log would replace the song",
       quoted(dir / "song.mid") + " -o " + quoted(dir / "out.wav") + " --s98 " + quoted(dir / "song.mid"), 2,
       "is an input"},
  };
  for (const Case& c : cases) {
    // A tail of zero keeps each run short.
    Outcome r = run(c.arguments + " --quiet --seconds-tail 0");
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
  }
  // The argument error leaves no log file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.s98"));
}

}  // namespace
