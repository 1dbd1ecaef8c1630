// zelk-render as a user runs it: exit codes and messages for bad input, and inputs left untouched.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/midi/MidiWriter.h"

namespace {
namespace fs = std::filesystem;

struct Outcome {
  int code;
  std::string output;  // standard output and standard error
};

Outcome run(const std::string& arguments) {
  std::string command = std::string("'") + ZELK_RENDER_PATH + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  Outcome r{-1, {}};
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

class RenderCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zelk-render-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    MidiWriter writer(0, 96);
    int t = writer.addTrack();
    writer.note(t, 0, 0, 60, 100, 96);
    song = writer.bytes();
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const char* name) { return "'" + (dir / name).string() + "'"; }

  fs::path dir;
  std::vector<uint8_t> song;
};
}  // namespace

TEST_F(RenderCli, MalformedSongsFailWithAMessageAndLeaveNoDoubtAboutWhy) {
  std::vector<uint8_t> truncated(song.begin(), song.end() - 5);
  std::vector<uint8_t> beyond = song;
  beyond[21] = 0xF0;  // track chunk length low byte: beyond the file end
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* message;
  };
  const Case cases[] = {
      {"truncated.mid", truncated, "truncated.mid: chunk at offset 14 declares"},
      {"beyond.mid", beyond, "beyond.mid: chunk at offset 14 declares 240 bytes"},
      {"text.mid", {'h', 'e', 'l', 'l', 'o'}, "not a Standard MIDI File"},
  };
  for (const Case& c : cases) {
    writeFile(dir / c.name, c.data);
    Outcome r = run(path(c.name) + " -o " + path("out.wav"));
    EXPECT_EQ(r.code, 1) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(readFile(dir / c.name), c.data) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST_F(RenderCli, MissingFilesAndBadOptionsAreReported) {
  writeFile(dir / "song.mid", song);
  writeFile(dir / "bank.txt", {1, 2, 3});
  struct Case {
    std::string arguments;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {path("missing.mid") + " -o " + path("out.wav"), 1, "missing.mid: cannot open"},
      {"", 2, "nothing to do"},
      {path("song.mid"), 2, "-o"},
      {path("song.mid") + " -o " + path("song.mid"), 2, "is an input"},
      {path("song.mid") + " -o " + path("out.wav") + " --rate 12", 2, "rate"},
      {path("song.mid") + " -o " + path("out.wav") + " --format u8", 2, "format"},
      {path("song.mid") + " -o " + path("out.wav") + " --bank " + path("bank.txt"), 2, "unknown bank kind"},
      {path("song.mid") + " -o " + path("out.wav") + " --bank " + path("none.fxb"), 1,
       "none.fxb: cannot open"},
      {path("song.mid") + " -o " + path("no/such/folder/out.wav"), 1, "cannot create"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.arguments);
    EXPECT_EQ(r.code, c.code) << c.arguments << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << ": " << r.output;
  }
  EXPECT_EQ(readFile(dir / "song.mid"), song);
}

TEST_F(RenderCli, WritesAWavFileOfTheSongAndItsTail) {
  writeFile(dir / "song.mid", song);
  for (const char* format : {"f32", "s16", "s24"}) {
    Outcome r =
        run(path("song.mid") + " -o " + path("out.wav") + " --quiet --seconds-tail 1 --format " + format);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "");
    SF_INFO info{};
    SNDFILE* wav = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(wav, nullptr) << format;
    sf_close(wav);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, std::string(format) == "f32"   ? SF_FORMAT_FLOAT
                                               : std::string(format) == "s16" ? SF_FORMAT_PCM_16
                                                                              : SF_FORMAT_PCM_24);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    // The song is one beat at 120 beats per minute: 22,050 frames, then at most the one-second tail,
    // in whole blocks of 512.
    EXPECT_GE(info.frames, 22050);
    EXPECT_LE(info.frames, 22050 + 44100 + 512);
  }
  EXPECT_EQ(readFile(dir / "song.mid"), song);
}

TEST_F(RenderCli, ToneFileErrorsAreReportedWithTheirKindAndLine) {
  writeFile(dir / "song.mid", song);
  const std::string syntax = "//bank\n@:0 Lead\nPAN: 1 2 3\n";
  const std::string few = "@:0 Lead\nCH: 64 0 4 0 0 120\n";
  writeFile(dir / "syntax.opm", std::vector<uint8_t>(syntax.begin(), syntax.end()));
  writeFile(dir / "few.opm", std::vector<uint8_t>(few.begin(), few.end()));
  struct Case {
    std::string arguments;
    const char* message;
  };
  const Case cases[] = {
      {"--bank " + path("syntax.opm") + " --save-bank " + path("out.fxb"),
       "syntax.opm: syntax error on line 3"},
      {"--bank " + path("few.opm") + " --save-bank " + path("out.fxb"),
       "few.opm: too few parameters on line 2"},
      {path("song.mid") + " -o " + path("out.wav") + " --bank " + path("few.opm"),
       "too few parameters on line 2"},
      {"--bank " + path("none.opm") + " --save-bank " + path("out.fxb"), "none.opm: cannot open"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.arguments);
    EXPECT_EQ(r.code, 1) << c.arguments << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << ": " << r.output;
  }
  EXPECT_FALSE(fs::exists(dir / "out.fxb"));
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST_F(RenderCli, BanksConvertBetweenToneFileAndBankFileWithoutLoss) {
  const fs::path source = fs::path(std::getenv("ZELK_SOURCE_DIR")) / "resources" / "default-bank.opm";
  const std::vector<uint8_t> original = readFile(source);
  ASSERT_EQ(run("--quiet --bank '" + source.string() + "' --save-bank " + path("a.fxb")).code, 0);
  ASSERT_EQ(run("--quiet --bank " + path("a.fxb") + " --save-bank " + path("b.opm")).code, 0);
  ASSERT_EQ(run("--quiet --bank " + path("b.opm") + " --save-bank " + path("c.fxb")).code, 0);
  std::vector<uint8_t> a = readFile(dir / "a.fxb");
  EXPECT_EQ(a.size(), 160u + 128u * 71u);
  EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "CcnK");
  EXPECT_EQ(std::string(a.begin() + 8, a.begin() + 12), "FBCh");
  EXPECT_EQ(std::string(a.begin() + 16, a.begin() + 20), "ZELK");
  EXPECT_EQ(readFile(dir / "c.fxb"), a);
  // The bank file built beside the plug-in is this conversion.
  EXPECT_EQ(readFile(fs::path(ZELK_RENDER_PATH).parent_path() / "ZELK.fxb"), a);
  EXPECT_EQ(readFile(source), original);
}

TEST_F(RenderCli, ABankOfVariedTonesSurvivesTheToneFileBothWays) {
  // The 128 programs all differ, names up to the full 15 characters, so a field the tone file drops or
  // misplaces shows.
  const fs::path varied =
      fs::path(std::getenv("ZELK_SOURCE_DIR")) / "fuzz" / "corpus" / "bank_file" / "varied.fxb";
  const std::vector<uint8_t> original = readFile(varied);
  ASSERT_EQ(original.size(), 160u + 128u * 71u);
  ASSERT_EQ(run("--quiet --bank '" + varied.string() + "' --save-bank " + path("v.opm")).code, 0);
  ASSERT_EQ(run("--quiet --bank " + path("v.opm") + " --save-bank " + path("v.fxb")).code, 0);
  const std::vector<uint8_t> back = readFile(dir / "v.fxb");
  ASSERT_EQ(back.size(), original.size());
  EXPECT_TRUE(std::equal(back.begin() + 160, back.end(), original.begin() + 160));
  EXPECT_EQ(readFile(varied), original);
}

TEST_F(RenderCli, MalformedBankFilesAreRefusedInWordsAndLeaveNoOutput) {
  const fs::path source = fs::path(std::getenv("ZELK_SOURCE_DIR")) / "resources" / "default-bank.opm";
  ASSERT_EQ(run("--quiet --bank '" + source.string() + "' --save-bank " + path("good.fxb")).code, 0);
  const std::vector<uint8_t> good = readFile(dir / "good.fxb");
  ASSERT_EQ(good.size(), 160u + 9088u);
  auto changed = [&](size_t offset, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> file = good;
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    return file;
  };
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> oneProgram(good.begin(), good.begin() + 160 + 71);
  oneProgram[156] = 0;
  oneProgram[157] = 0;
  oneProgram[158] = 0;
  oneProgram[159] = 71;
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* message;
  };
  const Case cases[] = {
      {"short.fxb", std::vector<uint8_t>(good.begin(), good.begin() + 100),
       "too short for a bank file header"},
      {"magic.fxb", changed(0, {'C', 'C', 'n', 'K'}), "not a VST bank file holding a chunk"},
      {"params.fxb", changed(8, {'F', 'x', 'B', 'k'}), "not a VST bank file holding a chunk"},
      {"other.fxb", changed(16, {'A', 'B', 'C', 'D'}), "a bank of another plug-in"},
      {"cut.fxb", cut, "ends before its declared chunk"},
      {"huge.fxb", changed(156, {0xFF, 0xFF, 0xFF, 0xFF}), "ends before its declared chunk"},
      {"one.fxb", oneProgram, "holds a chunk of 71 bytes, not a ZELK bank of 9088"},
  };
  for (const Case& c : cases) {
    writeFile(dir / c.name, c.data);
    Outcome r = run("--bank " + path(c.name) + " --save-bank " + path("out.opm"));
    EXPECT_EQ(r.code, 1) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(std::string(c.name) + ": " + c.message), std::string::npos) << r.output;
    EXPECT_EQ(readFile(dir / c.name), c.data) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir / "out.opm"));
}

TEST_F(RenderCli, ABankThatCannotBeWrittenCompletelyIsAFailure) {
  // Both kinds reach a device that is always full: the fault shows only when the data is flushed.
  for (const char* name : {"full.opm", "full.fxb"}) {
    fs::create_symlink("/dev/full", dir / name);
    Outcome r = run("--quiet --save-bank " + path(name));
    EXPECT_EQ(r.code, 1) << name << ": " << r.output;
    EXPECT_NE(r.output.find(std::string(name) + ": cannot write"), std::string::npos) << r.output;
  }
}
