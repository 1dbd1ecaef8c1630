// zelk-render --rip as a user runs it: the demo song's register logs give back the starter tones the
// song plays, and damaged logs stop the tool with exit code 1 and a message naming file and fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/ToneFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolRun.h"
#include "tests/support/VoiceText.h"
#include "tools/midi/MidiFile.h"

namespace {
namespace fs = std::filesystem;

using Outcome = ToolOutcome;

Outcome run(const std::string& arguments) {
  return runTool(ZELK_RENDER_PATH, arguments);
}

fs::path buildFolder() {
  return fs::path(ZELK_RENDER_PATH).parent_path();
}

// The demo song rendered into `dir` as demo.wav, with its register log as demo.s98 and demo.vgm.
Outcome renderDemo(const fs::path& dir, const std::string& options) {
  return run(quoted(buildFolder() / "demo.mid") + " -o " + quoted(dir / "demo.wav") + " --s98 " +
             quoted(dir / "demo.s98") + " --vgm " + quoted(dir / "demo.vgm") + " --quiet" + options);
}

// The programs whose notes the song plays, each once.
std::set<int32_t> programsPlayed(const fs::path& song) {
  MidiFile midi;
  std::string error;
  EXPECT_TRUE(midi.load(song.string(), error)) << error;
  int32_t program[16] = {};
  std::set<int32_t> played;
  for (const MidiEvent& e : midi.events) {
    const int32_t kind = e.status & 0xF0;
    if (kind == 0xC0) program[e.status & 0x0F] = e.data1;
    if (kind == 0x90 && e.data2 > 0) played.insert(program[e.status & 0x0F]);
  }
  return played;
}

ToneBank loadBank(const fs::path& file) {
  ToneBank bank;
  EXPECT_EQ(ToneFile::importToneFile(bank, file), 0) << file;
  return bank;
}

// The voice as a log carries it. A carrier the rip holds at TL 127 was pushed to the chip's limit by a
// soft note, so its own level is lost; the source tone's carrier must be nearly silent there too.
std::string carriedAs(const Tone& source, const Tone& ripped) {
  constexpr int32_t kNearlySilent = 96;  // 72 dB below the loudest carrier
  Tone t = source;
  int32_t loudest = 127;
  for (int32_t i = 0; i < 4; ++i) {
    if (Tone::isCarrier(t.CON, i)) loudest = std::min(loudest, t.op[i].TL);
  }
  for (int32_t i = 0; i < 4; ++i) {
    if (Tone::isCarrier(t.CON, i) && ripped.op[i].TL == 127 && t.op[i].TL - loudest >= kNearlySilent)
      t.op[i].TL = 127 + loudest;
  }
  return voiceText(t, true);
}

// Every played program comes back exactly once, and nothing else.
void expectStarterTones(const ToneBank& ripped, int32_t count, const std::set<int32_t>& played,
                        const ToneBank& starter) {
  ASSERT_EQ(count, static_cast<int32_t>(played.size()));
  std::map<int32_t, int32_t> found;  // program -> ripped tone
  for (int32_t t = 0; t < count; ++t) {
    int32_t match = -1;
    for (int32_t p : played) {
      if (voiceText(ripped[t], true) == carriedAs(starter[p], ripped[t])) match = p;
    }
    EXPECT_NE(match, -1) << "ripped tone " << t << " (" << ripped[t].name
                         << ") is no starter tone the song plays\n"
                         << voiceText(ripped[t], true);
    if (match != -1) {
      EXPECT_EQ(found.count(match), 0u) << "program " << match << " came back twice";
      found[match] = t;
    }
  }
  EXPECT_EQ(found.size(), played.size());
  for (int32_t t = count; t < ToneBank::kTones; ++t) EXPECT_STREQ(ripped[t].name, "init") << t;
}

TEST(Rip, DemoSongS98AndVgmGiveBackTheStarterTonesItPlays) {
  TempFolder dir;
  const fs::path demo = buildFolder() / "demo.mid";
  Outcome r = renderDemo(dir.path(), "");
  ASSERT_EQ(r.code, 0) << r.output;
  const std::set<int32_t> played = programsPlayed(demo);
  const ToneBank starter = loadBank(fs::path(std::getenv("ZELK_SOURCE_DIR")) / "resources/default-bank.opm");
  for (const char* log : {"demo.s98", "demo.vgm"}) {
    SCOPED_TRACE(log);
    const fs::path bank = dir / (std::string(log) + ".opm");
    r = run("--rip " + quoted(dir / log) + " --save-bank " + quoted(bank));
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string count = std::to_string(played.size());
    EXPECT_NE(r.output.find(count + " tones found in "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("programs 0-" + std::to_string(played.size() - 1) + " of " + bank.string()),
              std::string::npos)
        << r.output;
    expectStarterTones(loadBank(bank), static_cast<int32_t>(played.size()), played, starter);
  }
}

TEST(Rip, FillsTheGivenBankFromTheGivenProgramAndSaysWhatDidNotFit) {
  TempFolder dir;
  const fs::path demo = buildFolder() / "demo.mid";
  ASSERT_EQ(renderDemo(dir.path(), " --seconds-tail 0").code, 0);
  const fs::path starter = fs::path(std::getenv("ZELK_SOURCE_DIR")) / "resources/default-bank.opm";
  const int32_t played = static_cast<int32_t>(programsPlayed(demo).size());
  const int32_t first = ToneBank::kTones - played + 3;  // three do not fit
  Outcome r = run("--rip " + quoted(dir / "demo.s98") + " --bank " + quoted(starter) + " --program " +
                  std::to_string(first) + " --save-bank " + quoted(dir / "rip.opm"));
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("programs " + std::to_string(first) + "-127 of "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("(3 more did not fit)"), std::string::npos) << r.output;
  const ToneBank before = loadBank(starter);
  const ToneBank after = loadBank(dir / "rip.opm");
  for (int32_t t = 0; t < first; ++t) EXPECT_EQ(voiceText(after[t], false), voiceText(before[t], false)) << t;
  EXPECT_STREQ(after[first].name, "ch1 0:00.0");
}

TEST(Rip, DamagedOrMissingLogsStopWithExitCode1AndTheFault) {
  TempFolder dir;
  ASSERT_EQ(renderDemo(dir.path(), " --seconds-tail 0").code, 0);
  const std::string s98 = TempFolder::read(dir / "demo.s98");
  TempFolder::write(dir / "cut.s98", s98.substr(0, s98.size() / 2));
  TempFolder::write(dir / "text.vgm", std::string("not a log at all\n"));
  TempFolder::write(dir / "empty.vgz", std::string());
  struct Case {
    const char* file;
    const char* fault;
  };
  for (const Case& c : {Case{"cut.s98", "cut.s98: "}, Case{"text.vgm", "text.vgm: not a register log"},
                        Case{"empty.vgz", "empty.vgz: not a register log"},
                        Case{"missing.vgm", "missing.vgm: cannot open"}}) {
    Outcome r = run("--rip " + quoted(dir / c.file) + " --save-bank " + quoted(dir / "out.opm"));
    EXPECT_EQ(r.code, 1) << c.file << ": " << r.output;
    EXPECT_NE(r.output.find(c.fault), std::string::npos) << r.output;
    if (c.file == std::string("cut.s98")) {
      EXPECT_NE(r.output.find("truncated"), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(dir / "out.opm")) << c.file;
  }
  Outcome r = run("--rip " + quoted(dir / "demo.s98"));
  EXPECT_EQ(r.code, 2) << r.output;
  EXPECT_NE(r.output.find("--rip needs --save-bank"), std::string::npos) << r.output;
}

}  // namespace
