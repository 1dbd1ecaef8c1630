// zelk-render as a user runs it: exit codes and messages for bad input, and inputs left untouched.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ToolRun.h"
#include "tools/midi/MidiWriter.h"

namespace {
namespace fs = std::filesystem;

using Outcome = ToolOutcome;

// Every test runs the built tool through runTool and reads its exit code and its collected output;
// ZELK_RENDER_PATH must name the built zelk-render.
Outcome run(const std::string& arguments) {
  return runTool(ZELK_RENDER_PATH, arguments);
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, so
// comparing against expected bytes still fails clearly.
std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates and rewrites the file, so each case starts from exactly the given bytes, even when an
// earlier case left a longer file of the same name.
void writeFile(const fs::path& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

class RenderCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps the folder apart from other test processes running at the same time.
    // TearDown removes the folder, so nothing carries over between tests.
    dir = fs::temp_directory_path() / ("zelk-render-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    MidiWriter writer(0, 96);
    int t = writer.addTrack();
    // A single one-beat note at 96 ticks per beat. It is the smallest song that still renders, and
    // the WAV length check below depends on it lasting one beat.
    writer.note(t, 0, 0, 60, 100, 96);
    song = writer.bytes();
  }
  void TearDown() override { fs::remove_all(dir); }
  // Wraps the full path in single quotes so it stays one word inside the argument string given to
  // runTool, even if the temporary folder's path holds spaces.
  std::string path(const char* name) { return "'" + (dir / name).string() + "'"; }

  fs::path dir;
  std::vector<uint8_t> song;
};
}  // namespace

TEST_F(RenderCli, MalformedSongsFailWithAMessageAndLeaveNoDoubtAboutWhy) {
  // Dropping the last 5 bytes leaves the track chunk declaring more bytes than remain. The chunk
  // starts at offset 14, right after the 14-byte header chunk, which is the offset the message
  // names.
  std::vector<uint8_t> truncated(song.begin(), song.end() - 5);
  std::vector<uint8_t> beyond = song;
  // The track chunk's length field is big-endian at offsets 18 to 21, so byte 21 is its low byte.
  // Setting it to 0xF0 makes the chunk declare 240 bytes, the number the expected message quotes.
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
    // A failed run must leave its input byte for byte as it was.
    EXPECT_EQ(readFile(dir / c.name), c.data) << c.name;
  }
  // No case may leave a partial output behind, so out.wav must not exist after all three failures.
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
  // Exit code 1 marks files that cannot be opened, read or created. Exit code 2 marks a command
  // line that is wrong in itself: nothing to do, no output, output equal to input, bad option
  // values, an unknown bank kind, or options that do not go together.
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
      {"--save-bank " + path("b.opm") + " --vgm " + path("out.vgm"), 2,
       "-o, --vgm and --s98 need a MIDI file to play"},
      {"--rip " + path("song.mid") + " --vgm " + path("out.vgm") + " --save-bank " + path("b.opm"), 2,
       "--rip takes no MIDI file, -o, --s98 or --vgm"},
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
    // With --quiet, a successful run prints nothing at all.
    EXPECT_EQ(r.output, "");
    SF_INFO info{};
    // Opens the result with libsndfile, which fills info with the container, sample format,
    // channels, rate and frame count checked below.
    SNDFILE* wav = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(wav, nullptr) << format;
    sf_close(wav);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    // Maps each --format name to the libsndfile subtype it must produce: f32 to float, s16 to
    // 16-bit PCM, s24 to 24-bit PCM.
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
  // None of the failing conversions or renders may create its output file.
  EXPECT_FALSE(fs::exists(dir / "out.fxb"));
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST_F(RenderCli, BanksConvertBetweenToneFileAndBankFileWithoutLoss) {
  // The source folder comes from the ZELK_SOURCE_DIR environment variable, which the test run must
  // set.
  const fs::path source = fs::path(std::getenv("ZELK_SOURCE_DIR")) / "resources" / "default-bank.opm";
  const std::vector<uint8_t> original = readFile(source);
  // A tone file goes to a bank file, back to a tone file, then to a bank file again. The first and
  // last bank files must match byte for byte.
  ASSERT_EQ(run("--quiet --bank '" + source.string() + "' --save-bank " + path("a.fxb")).code, 0);
  ASSERT_EQ(run("--quiet --bank " + path("a.fxb") + " --save-bank " + path("b.opm")).code, 0);
  ASSERT_EQ(run("--quiet --bank " + path("b.opm") + " --save-bank " + path("c.fxb")).code, 0);
  std::vector<uint8_t> a = readFile(dir / "a.fxb");
  // A 160-byte header plus 128 programs of 71 bytes each, which is 9088 bytes of chunk.
  EXPECT_EQ(a.size(), 160u + 128u * 71u);
  // These are VST bank-file fields: the "CcnK" magic at offset 0, the "FBCh" bank-with-chunk kind
  // at offset 8, and the plug-in id "ZELK" at offset 16.
  EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "CcnK");
  EXPECT_EQ(std::string(a.begin() + 8, a.begin() + 12), "FBCh");
  EXPECT_EQ(std::string(a.begin() + 16, a.begin() + 20), "ZELK");
  EXPECT_EQ(readFile(dir / "c.fxb"), a);
  // The bank file built beside the plug-in is this conversion.
  EXPECT_EQ(readFile(fs::path(ZELK_RENDER_PATH).parent_path() / "ZELK.fxb"), a);
  // Converting must never touch the source tone file.
  EXPECT_EQ(readFile(source), original);
}

TEST_F(RenderCli, ABankOfVariedTonesSurvivesTheToneFileBothWays) {
  // The 128 programs all differ, names up to the full 15 characters, so a field the tone file drops or
  // misplaces shows.
  const fs::path varied =
      fs::path(std::getenv("ZELK_SOURCE_DIR")) / "fuzz" / "corpus" / "bank_file" / "varied.fxb";
  const std::vector<uint8_t> original = readFile(varied);
  // Checks the corpus file has the full 160 + 9088 byte layout before the round trip, so a damaged
  // fixture fails here and not in the comparison below.
  ASSERT_EQ(original.size(), 160u + 128u * 71u);
  ASSERT_EQ(run("--quiet --bank '" + varied.string() + "' --save-bank " + path("v.opm")).code, 0);
  ASSERT_EQ(run("--quiet --bank " + path("v.opm") + " --save-bank " + path("v.fxb")).code, 0);
  const std::vector<uint8_t> back = readFile(dir / "v.fxb");
  ASSERT_EQ(back.size(), original.size());
  // Only the program data after the 160-byte header has to come back identical.
  EXPECT_TRUE(std::equal(back.begin() + 160, back.end(), original.begin() + 160));
  EXPECT_EQ(readFile(varied), original);
}

TEST_F(RenderCli, MalformedBankFilesAreRefusedInWordsAndLeaveNoOutput) {
  const fs::path source = fs::path(std::getenv("ZELK_SOURCE_DIR")) / "resources" / "default-bank.opm";
  ASSERT_EQ(run("--quiet --bank '" + source.string() + "' --save-bank " + path("good.fxb")).code, 0);
  const std::vector<uint8_t> good = readFile(dir / "good.fxb");
  // 9088 is 128 programs of 71 bytes each.
  ASSERT_EQ(good.size(), 160u + 9088u);
  // Returns a copy of the good bank file with the given bytes written over it at offset. Each case
  // damages exactly one field.
  auto changed = [&](size_t offset, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> file = good;
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    return file;
  };
  // One byte short of the declared chunk.
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  // Keeps the header and one program, then sets the big-endian chunk size at bytes 156 to 159 to
  // 71. The file is then consistent in itself but holds too little for a ZELK bank.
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
  // "short" is under the 160-byte header. "magic" changes the case of one magic letter. "params"
  // names the parameter-bank kind instead of the chunk kind. "other" names another plug-in id.
  // "huge" declares a chunk far larger than the file.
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
    // The message must begin with the file name, so a user can tell which input was refused.
    EXPECT_NE(r.output.find(std::string(c.name) + ": " + c.message), std::string::npos) << r.output;
    EXPECT_EQ(readFile(dir / c.name), c.data) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir / "out.opm"));
}

TEST_F(RenderCli, ABankThatCannotBeWrittenCompletelyIsAFailure) {
  // Both kinds reach a device that is always full: the fault shows only when the data is flushed.
  for (const char* name : {"full.opm", "full.fxb"}) {
    // On Linux, /dev/full rejects every write with "no space left". A link with a .opm or .fxb
    // name sends both bank kinds to it.
    fs::create_symlink("/dev/full", dir / name);
    // No --bank is given, so the tool saves whatever bank it starts from. The run must still
    // report the failed write.
    Outcome r = run("--quiet --save-bank " + path(name));
    EXPECT_EQ(r.code, 1) << name << ": " << r.output;
    EXPECT_NE(r.output.find(std::string(name) + ": cannot write"), std::string::npos) << r.output;
  }
}

TEST_F(RenderCli, ASongLongerThanTheLimitIsRefusedBeforeAnythingIsWritten) {
  // One delta time of 2^28 - 1 ticks, the largest there is: 16 days at 96 ticks per beat and 120
  // beats per minute.
  MidiWriter far(0, 96);
  // (2^28 - 1) ticks / 96 per beat = 2,796,202.6 beats. At two beats per second that is 1,398,101
  // seconds, the figure in the first message.
  far.endAt(far.addTrack(), (uint64_t{1} << 28) - 1);
  writeFile(dir / "far.mid", far.bytes());
  // Two seconds: a note of four beats.
  MidiWriter two(0, 96);
  two.note(two.addTrack(), 0, 0, 60, 100, 4 * 96);
  writeFile(dir / "two.mid", two.bytes());
  struct Case {
    std::string arguments;
    int code;
    const char* message;
  };
  // The first case fails before the render, so neither out.wav nor out.s98 may appear. The second
  // shows that a limit of 1.5 seconds is printed as 2 and still refuses the two-second song. The
  // third, with a 3-second limit and no tail, renders.
  const Case cases[] = {
      {path("far.mid") + " -o " + path("out.wav") + " --s98 " + path("out.s98"), 1,
       "far.mid: the song lasts 1398101 seconds, longer than the limit of 7200 (--max-seconds raises it)"},
      {path("two.mid") + " -o " + path("out.wav") + " --max-seconds 1.5", 1, "longer than the limit of 2"},
      {path("two.mid") + " -o " + path("out.wav") + " --max-seconds 3 --seconds-tail 0 --quiet", 0, ""},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.arguments);
    EXPECT_EQ(r.code, c.code) << c.arguments << ": " << r.output;
    // The passing case expects an empty message, which find matches at position 0, so only its
    // exit code and output file are checked.
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << ": " << r.output;
    // out.wav exists exactly when the run succeeds, which shows the length check happens before
    // any output is created.
    EXPECT_EQ(fs::exists(dir / "out.wav"), c.code == 0) << c.arguments;
    EXPECT_FALSE(fs::exists(dir / "out.s98"));
  }
}

TEST_F(RenderCli, ANumericOptionOutsideItsRangeIsRefusedByName) {
  writeFile(dir / "song.mid", song);
  const std::string common = path("song.mid") + " -o " + path("out.wav");
  // Each row pairs an out-of-range value with the option name that must appear in the refusal:
  // not-a-number, infinities, negatives, zero where zero is meaningless, values just past a
  // maximum, and a literal too large for a double.
  const char* cases[][2] = {
      {"--seconds-tail nan", "--seconds-tail"},
      {"--seconds-tail inf", "--seconds-tail"},
      {"--seconds-tail -inf", "--seconds-tail"},
      {"--seconds-tail -1", "--seconds-tail"},
      {"--seconds-tail 601", "--seconds-tail"},
      {"--seconds-tail 1e999", "--seconds-tail"},
      {"--max-seconds nan", "--max-seconds"},
      {"--max-seconds 0", "--max-seconds"},
      {"--max-seconds 86401", "--max-seconds"},
      {"--rate nan", "--rate"},
      {"--rate 384001", "--rate"},
      {"--block nan", "--block"},
      {"--block 0", "--block"},
      {"--program nan", "--program"},
      {"--program 128", "--program"},
  };
  for (const auto& c : cases) {
    Outcome r = run(common + " " + c[0]);
    EXPECT_EQ(r.code, 2) << c[0] << ": " << r.output;
    // Only the first line of the output is searched, so the option must be named in the error
    // itself and not just in usage text printed after it.
    const std::string first = r.output.substr(0, r.output.find('\n'));
    EXPECT_NE(first.find(c[1]), std::string::npos) << c[0] << ": " << r.output;
  }
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST_F(RenderCli, NoOutputMayBeAnInputOrAnotherOutput) {
  writeFile(dir / "song.mid", song);
  const fs::path source = fs::path(std::getenv("ZELK_SOURCE_DIR")) / "resources" / "default-bank.opm";
  fs::copy_file(source, dir / "b.opm");
  ASSERT_EQ(run("--quiet --bank " + path("b.opm") + " --save-bank " + path("b.fxb")).code, 0);
  fs::create_directory(dir / "sub");
  // Saving through this link would overwrite b.opm, so the tool has to treat the link as the input
  // it points to.
  fs::create_symlink(dir / "b.opm", dir / "link.opm");
  const std::string songPath = path("song.mid");
  // "sub/.." spells the same file a different way, so a plain string comparison of paths would
  // miss the clash.
  const std::string sameF = "'" + (dir / "sub" / ".." / "f").string() + "'";
  const std::string sameFxb = "'" + (dir / "sub" / ".." / "b.fxb").string() + "'";
  // Each case pairs two outputs with each other, or an output with an input: the song, the bank,
  // or a bank reached through a link or a "sub/.." path.
  const std::string cases[] = {
      "-o " + path("f") + " --s98 " + path("f"),
      "-o " + path("f") + " --s98 " + sameF,
      "-o " + path("out.wav") + " --s98 " + path("f") + " --vgm " + sameF,
      "-o " + path("out.wav") + " --vgm " + path("song.mid"),
      "-o " + path("b.fxb") + " --bank " + path("b.fxb"),
      "-o " + path("out.wav") + " --bank " + path("b.opm") + " --save-bank " + path("b.opm"),
      "-o " + path("out.wav") + " --bank " + path("b.opm") + " --save-bank " + path("link.opm"),
      "-o " + path("out.wav") + " --bank " + path("b.fxb") + " --s98 " + sameFxb,
      "-o " + path("x.fxb") + " --bank " + path("b.opm") + " --save-bank " + path("x.fxb"),
  };
  const std::vector<uint8_t> opm = readFile(dir / "b.opm");
  const std::vector<uint8_t> fxb = readFile(dir / "b.fxb");
  for (const std::string& c : cases) {
    Outcome r = run("--quiet " + songPath + " " + c);
    EXPECT_EQ(r.code, 2) << c << ": " << r.output;
    EXPECT_TRUE(r.output.find("is an input") != std::string::npos ||
                r.output.find("are the same file") != std::string::npos)
        << c << ": " << r.output;
  }
  // The editor snapshot is an output too, and may not overwrite the bank it is given.
  Outcome snapshot = run("--snapshot-editor " + path("b.opm") + " --bank " + path("b.opm"));
  EXPECT_EQ(snapshot.code, 2) << snapshot.output;
  EXPECT_NE(snapshot.output.find("is an input"), std::string::npos) << snapshot.output;
  // No refused run may have changed either bank.
  EXPECT_EQ(readFile(dir / "b.opm"), opm);
  EXPECT_EQ(readFile(dir / "b.fxb"), fxb);
  EXPECT_FALSE(fs::exists(dir / "f"));
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST_F(RenderCli, TheStarterBankBesideTheProgramIsAnInputToo) {
  // A copy of the program with its own starter bank, so the real one is never at stake.
  const fs::path tool = dir / "tool";
  fs::create_directory(tool);
  // The tool copy runs from its own folder, so the ZELK.fxb beside it is the copy's starter bank.
  fs::copy_file(ZELK_RENDER_PATH, tool / "zelk-render");
  fs::copy_file(fs::path(ZELK_RENDER_PATH).parent_path() / "ZELK.fxb", tool / "ZELK.fxb");
  const std::vector<uint8_t> starter = readFile(tool / "ZELK.fxb");
  writeFile(dir / "song.mid", song);
  auto runCopy = [&](const std::string& arguments) { return runTool(tool / "zelk-render", arguments); };
  for (const std::string& c :
       {path("song.mid") + " -o " + path("tool/ZELK.fxb"),
        path("song.mid") + " -o " + path("out.wav") + " --s98 " + path("tool/ZELK.fxb"),
        "--snapshot-editor " + path("tool/ZELK.fxb"), "--quiet --save-bank " + path("tool/ZELK.fxb")}) {
    // Writing the starter bank is refused with exit code 2 whether it is named by -o, --s98,
    // --snapshot-editor or --save-bank alone.
    Outcome r = runCopy(c);
    EXPECT_EQ(r.code, 2) << c << ": " << r.output;
    EXPECT_NE(r.output.find("is an input"), std::string::npos) << c << ": " << r.output;
    EXPECT_EQ(readFile(tool / "ZELK.fxb"), starter) << c;
  }
  // A bank given with --bank may be saved as the starter bank: that is how the build makes it.
  const fs::path source = fs::path(std::getenv("ZELK_SOURCE_DIR")) / "resources" / "default-bank.opm";
  // With an explicit --bank, saving over the starter bank is allowed. Converting the default tone
  // file gives the same bytes as the build's ZELK.fxb, as the conversion test shows, so the file
  // must end up unchanged.
  Outcome made = runCopy("--quiet --bank '" + source.string() + "' --save-bank " + path("tool/ZELK.fxb"));
  EXPECT_EQ(made.code, 0) << made.output;
  EXPECT_EQ(readFile(tool / "ZELK.fxb"), starter);
}

TEST_F(RenderCli, AFailedRunLeavesNoOutputAndKeepsEarlierFiles) {
  writeFile(dir / "song.mid", song);
  const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  writeFile(dir / "out.wav", earlier);
  // A folder named like an S98 output, to test refusing an output path that is a directory.
  fs::create_directory(dir / "folder.s98");
  struct Case {
    std::string arguments;
    const char* message;
  };
  const Case cases[] = {
      {" --s98 " + path("missing/x.s98"), "missing/x.s98: cannot create"},
      {" --s98 " + path("folder.s98"), "folder.s98: is a folder"},
      {" --vgm " + path("missing/x.vgz"), "missing/x.vgz: cannot create"},
      {" --save-bank " + path("missing/b.fxb"), "missing/b.fxb: cannot create"},
      {" --bank " + path("bad.opm"), "bad.opm: syntax error on line 2"},
  };
  writeFile(dir / "bad.opm", {'@', ':', '1', ' ', 'A', '\n', '?', '\n'});
  for (const Case& c : cases) {
    // Every case renders the song to out.wav and fails on something else. The earlier out.wav must
    // survive each failure untouched.
    Outcome r = run(path("song.mid") + " --quiet --seconds-tail 0 -o " + path("out.wav") + c.arguments);
    EXPECT_EQ(r.code, 1) << c.arguments << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << ": " << r.output;
    EXPECT_EQ(readFile(dir / "out.wav"), earlier) << c.arguments;
  }
  // Nothing is left behind: no temporary files, no partial outputs.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // Exactly the four files the test made remain.
  EXPECT_EQ(left, (std::vector<std::string>{"bad.opm", "folder.s98", "out.wav", "song.mid"}));
  // A good run replaces the earlier file.
  ASSERT_EQ(run(path("song.mid") + " --quiet --seconds-tail 0 -o " + path("out.wav")).code, 0);
  EXPECT_NE(readFile(dir / "out.wav"), earlier);
  // The replaced file must stay readable by its owner.
  EXPECT_EQ(fs::status(dir / "out.wav").permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST_F(RenderCli, ToneFilesThatHoldNothingOrAreFoldersAreRefused) {
  writeFile(dir / "empty.opm", {});
  // Only a comment and a blank line, with CRLF endings, so parsing finds no tone.
  const std::string commentOnly = "// a comment\r\n\r\n";
  writeFile(dir / "comment.opm", std::vector<uint8_t>(commentOnly.begin(), commentOnly.end()));
  fs::create_directory(dir / "folder.opm");
  fs::create_directory(dir / "folder.fxb");
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"empty.opm", "empty.opm: no tone found"},
      {"comment.opm", "comment.opm: no tone found"},
      {"folder.opm", "folder.opm: is a folder, not a bank"},
      {"folder.fxb", "folder.fxb: is a folder, not a bank"},
  };
  for (const Case& c : cases) {
    Outcome r = run("--bank " + path(c.name) + " --save-bank " + path("out.opm"));
    EXPECT_EQ(r.code, 1) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ": " << r.output;
  }
  EXPECT_FALSE(fs::exists(dir / "out.opm"));
}

TEST_F(RenderCli, ToneFileValuesAreBoundedAndCrOnlyLinesAreLines) {
  // Lines end in a lone CR. Out-of-range values such as 99999999999, 300 and 2000 must be clamped,
  // not refused.
  const std::string text =
      "@:0 Organ\rLFO: 99999999999 300 0 0 0\rCH: 64 0 3 0 0 120 0\rM1: 31 0 0 4 0 2000 0 1 0 0 0\r";
  writeFile(dir / "cr.opm", std::vector<uint8_t>(text.begin(), text.end()));
  Outcome r = run("--quiet --bank " + path("cr.opm") + " --save-bank " + path("out.opm"));
  ASSERT_EQ(r.code, 0) << r.output;
  const std::vector<uint8_t> bytes = readFile(dir / "out.opm");
  const std::string saved(bytes.begin(), bytes.end());
  // The saved tone file uses CRLF line endings. It shows the oversized LFO values and the 2000 in
  // M1 saved as 255, and every other value as it was read.
  EXPECT_NE(saved.find("\r\n@:0 Organ\r\nLFO:255 255   0   0   0\r\nCH: 64   0   3   0   0 120   0\r\n"
                       "M1: 31   0   0   4   0 255   0   1   0   0   0\r\n"),
            std::string::npos)
      << saved.substr(0, 600);
  // The bounded bank plays: the song renders with it.
  writeFile(dir / "song.mid", song);
  Outcome played =
      run(path("song.mid") + " --quiet --seconds-tail 0 --bank " + path("cr.opm") + " -o " + path("out.wav"));
  // The clamped bank is usable for rendering, not only for saving.
  EXPECT_EQ(played.code, 0) << played.output;
}
