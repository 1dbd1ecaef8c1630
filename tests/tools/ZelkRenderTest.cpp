/*
 * Runs the built zelk-render with chosen command lines and checks its exit codes, its messages and
 * the files it writes. Each test works in its own temporary directory, writes a register stream
 * there, and reads back either raw interleaved little-endian floats or a RIFF WAVE file, which the
 * helpers here decode. The tests expect exit code 0 on success, 1 when the stream cannot be read
 * or rendered, and 2 for a bad command line. On a refusal, several tests also check that no output
 * file was left behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "output/LittleEndian.h"
#include "tests/support/ToolRun.h"

// Runs the built zelk-render and inspects what it writes.
namespace {

namespace fs = std::filesystem;

// ZELK_RENDER_PATH is supplied by the build; runTool returns the exit code and the tool's text
// output.
ToolOutcome run(const std::string& args) {
  return runTool(ZELK_RENDER_PATH, args);
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh directory under the system's temporary directory, removed with everything in it when the
// object goes out of scope.
struct TempDir {
  fs::path path;
  TempDir() {
    std::random_device random;
    do {
      // create_directory returns false when the name already exists, so the loop draws another
      // random number until it makes a new directory.
      path = fs::temp_directory_path() / ("zelk-render-test-" + std::to_string(random()));
    } while (!fs::create_directory(path));
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  // Creates or truncates the file. The temporary ofstream is closed at the end of its statement,
  // so the text is on disk before the path is returned.
  fs::path write(const char* name, const std::string& text) const {
    std::ofstream(path / name) << text;
    return path / name;
  }
};

// The caller must keep at + 4 within s.
uint32_t le32(const std::string& s, size_t at) {
  return le::read32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}

// Trailing bytes that do not fill a float are dropped, and `from` must not exceed s.size(). For
// example, 70560 bytes from 0 give 17640 floats. Each value's bits are copied with memcpy rather
// than converted.
std::vector<float> floats(const std::string& s, size_t from) {
  std::vector<float> f((s.size() - from) / 4);
  for (size_t i = 0; i < f.size(); ++i) {
    const uint32_t bits = le32(s, from + 4 * i);
    std::memcpy(&f[i], &bits, 4);
  }
  return f;
}

// A4 on channel 0, C2 alone at full level, hard left, keyed at frame 100 of block 1.
const char* kToneStream =
    "# A4\n"
    "0 0 0x00 0\n0 0 0x02 127\n0 0 0x03 0\n0 0 0x20 0xC7\n0 0 0x28 0x4A\n0 0 0x30 0\n"
    "0 0 0x58 0x01\n0 0 0x78 0\n0 0 0x98 0x1F\n0 0 0xB8 0\n0 0 0xD8 0\n0 0 0xF8 0x0F\n"
    "1 100 0x08 0x40\n";

// With 128-frame blocks, the key-on at frame 100 of block 1 lands on frame 228.
TEST(ZelkRender, RendersARegisterStreamAsRawFloats) {
  TempDir dir;
  const fs::path stream = dir.write("tone.txt", kToneStream);
  const ToolOutcome r = run("--registers " + stream.string() + " --block 128 --frames 8820 --raw " +
                            (dir.path / "out.f32").string());
  ASSERT_EQ(r.code, 0) << r.output;
  const std::vector<float> f = floats(readFile(dir.path / "out.f32"), 0);
  // Two floats per frame: left at 2i, right at 2i + 1.
  ASSERT_EQ(f.size(), 2u * 8820);
  int32_t crossings = 0;
  for (size_t i = 0; i < 8820; ++i) {
    EXPECT_EQ(f[2 * i + 1], 0.0f);  // hard left
    if (i < 228) {
      EXPECT_EQ(f[2 * i], 0.0f) << i;  // keyed at frame 128 + 100
    }
    // Counts upward zero crossings on the left channel, one per cycle of the tone.
    if (i > 0 && f[2 * i - 2] < 0.0f && f[2 * i] >= 0.0f) ++crossings;
  }
  EXPECT_NEAR(crossings, 84, 2);  // 439.96 Hz for 0.195 s after the key-on
}

// The chunks of a RIFF WAVE file by their tags, each as its body; empty when the layout is broken.
std::map<std::string, std::string> waveChunks(const std::string& wav) {
  // The RIFF header is "RIFF", a 32-bit size and "WAVE"; each chunk header is a four-byte tag
  // followed by a 32-bit body size.
  constexpr size_t kRiffHeader = 12;
  constexpr size_t kChunkHeader = 8;
  std::map<std::string, std::string> chunks;
  if (wav.size() < kRiffHeader || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE" ||
      le32(wav, 4) != wav.size() - 8) {
    return chunks;
  }
  size_t at = kRiffHeader;
  // A later chunk with the same tag replaces an earlier one in the map.
  while (at + kChunkHeader <= wav.size()) {
    const size_t size = le32(wav, at + 4);
    // A chunk that runs past the end of the file makes the whole layout broken.
    if (at + kChunkHeader + size > wav.size()) return {};
    chunks[wav.substr(at, 4)] = wav.substr(at + kChunkHeader, size);
    // A chunk with an odd size is followed by one pad byte, so a 3-byte body advances by 8 + 3 + 1
    // = 12.
    at += kChunkHeader + size + (size & 1);  // chunks start on even offsets
  }
  // Fewer than 8 bytes left over, or a missing pad byte after the last chunk, leaves `at` off the
  // end of the file, so the layout counts as broken.
  if (at != wav.size()) return {};
  return chunks;
}

TEST(ZelkRender, WavOutputCarriesTheSameSamplesBehindAFloatHeader) {
  TempDir dir;
  const fs::path stream = dir.write("tone.txt", kToneStream);
  const std::string common = "--registers " + stream.string() + " --rate 48000 --frames 1000 ";
  ASSERT_EQ(run(common + "--raw " + (dir.path / "a.f32").string()).code, 0);
  ASSERT_EQ(run(common + "--wav " + (dir.path / "a.wav").string()).code, 0);
  const std::string raw = readFile(dir.path / "a.f32");
  // 1000 frames × 2 channels × 4 bytes.
  ASSERT_EQ(raw.size(), 1000u * 8);
  std::map<std::string, std::string> chunks = waveChunks(readFile(dir.path / "a.wav"));
  ASSERT_EQ(chunks.count("fmt "), 1u);
  ASSERT_EQ(chunks.count("data"), 1u);
  const std::string& format = chunks["fmt "];
  ASSERT_GE(format.size(), 16u);
  // The first word holds the format tag in its low 16 bits and the channel count in its high 16
  // bits. After it come the sample rate, the byte rate (rate × 8 bytes per frame), and the block
  // align and bits per sample.
  EXPECT_EQ(le32(format, 0) & 0xFFFF, 3u);  // IEEE float
  EXPECT_EQ(le32(format, 0) >> 16, 2u);     // stereo
  EXPECT_EQ(le32(format, 4), 48000u);
  EXPECT_EQ(le32(format, 8), 48000u * 8);
  EXPECT_EQ(le32(format, 12), 8u | 32u << 16);  // block align 8, 32 bits
  EXPECT_EQ(chunks["data"], raw);
}

// With no --frames, the length is whichever is longer: up to the end of the stream's last block,
// or one second at 44,100 Hz.
TEST(ZelkRender, DefaultLengthCoversTheStreamAndAtLeastOneSecond) {
  TempDir dir;
  const fs::path stream = dir.write("late.txt", "400 0 0x00 0\n");
  ASSERT_EQ(run("--registers " + stream.string() + " --raw " + (dir.path / "o.f32").string()).code, 0);
  // The last write is in block 400, so 401 blocks of 256 frames are rendered: 102656 frames, each
  // 8 bytes. This is more than one second.
  EXPECT_EQ(fs::file_size(dir.path / "o.f32"), 401u * 256 * 8);
  const fs::path early = dir.write("early.txt", "# nothing\n");
  ASSERT_EQ(run("--registers " + early.string() + " --raw " + (dir.path / "p.f32").string()).code, 0);
  // A stream with no writes falls back to one second: 44100 frames × 8 bytes.
  EXPECT_EQ(fs::file_size(dir.path / "p.f32"), 44100u * 8);
}

TEST(ZelkRender, MalformedStreamStopsNamingTheLine) {
  TempDir dir;
  const fs::path stream = dir.write("bad.txt", "0 0 0x00 0\n\n0 0 0x1FF 0\n");
  const ToolOutcome r = run("--registers " + stream.string() + " --raw " + (dir.path / "o.f32").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("line 3"), std::string::npos) << r.output;
}

TEST(ZelkRender, BadArgumentsShowTheUsage) {
  // No arguments; no output; both outputs; a zero block; a non-numeric rate; an option without its
  // value; an unknown option.
  const char* bad[] = {"",
                       "--registers x.txt",
                       "--registers x.txt --raw a --wav b",
                       "--registers x.txt --raw a --block 0",
                       "--registers x.txt --raw a --rate abc",
                       "--registers x.txt --raw a --frames",
                       "--bogus"};
  for (const char* args : bad) {
    const ToolOutcome r = run(args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_NE(r.output.find("usage: zelk-render"), std::string::npos) << args;
  }
  const ToolOutcome help = run("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.output.find("--dump-tables"), std::string::npos);
}

TEST(ZelkRender, BadOptionsAreNamedInTheMessage) {
  TempDir dir;
  const std::string common =
      "--registers " + dir.write("s.txt", "0 0 0 0\n").string() + " --raw " + (dir.path / "o").string();
  struct Case {
    std::string args;
    const char* named;
  };
  // Each of these is refused before the output file is created.
  const Case cases[] = {
      {common + " --rate nan", "--rate"},
      {common + " --rate 0", "--rate"},
      {common + " --rate 768001", "--rate"},
      {common + " --block 0", "--block"},
      {common + " --block inf", "--block"},
      {common + " --frames -1", "--frames"},
      {common + " --max-seconds 0", "--max-seconds"},
      {common + " --max-seconds 86401", "--max-seconds"},
      {common + " --frames", "--frames"},
      {common + " --speed 2", "--speed"},
      {common + " --frames 441001 --rate 44100 --max-seconds 10", "--frames"},
  };
  for (const Case& c : cases) {
    const ToolOutcome r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.args << ": " << r.output;
    // The first line names the option; the usage follows.
    const std::string first = r.output.substr(0, r.output.find('\n'));
    EXPECT_NE(first.find(c.named), std::string::npos) << c.args << ": " << r.output;
    EXPECT_FALSE(fs::exists(dir.path / "o")) << c.args;
  }
}

TEST(ZelkRender, BlockNumbersBeyondTheLengthLimitAreRefusedUpFront) {
  TempDir dir;
  struct Case {
    const char* stream;
    const char* extra;
    const char* message;
  };
  // A write whose block starts past the length limit is refused when the stream is read, before
  // any output exists.
  const Case cases[] = {
      {"0 0 0 0\n4611686018427387904 0 8 0\n", "", "line 2: block 4611686018427387904 starts beyond"},
      {"9223372036854775807 0 8 0\n", "", "line 1: block 9223372036854775807"},
      {"1099511627776 0 0x08 0x78\n", "", "line 1: block 1099511627776"},
      // Ten seconds at 44,100 Hz in blocks of 256 frames: block 1722 is the last that starts inside.
      {"1723 0 8 0\n", " --max-seconds 10", "line 1: block 1723"},
  };
  for (const Case& c : cases) {
    const fs::path stream = dir.write("s.txt", c.stream);
    const ToolOutcome r =
        run("--registers " + stream.string() + c.extra + " --raw " + (dir.path / "o").string());
    EXPECT_EQ(r.code, 1) << c.stream << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir.path / "o"));
  }
  // Block 1722 starts at frame 440832, inside the 441000-frame limit. Block 1723 would start at
  // 441088, outside it.
  const fs::path inside = dir.write("in.txt", "1722 0 8 0\n");
  const ToolOutcome r =
      run("--registers " + inside.string() + " --max-seconds 10 --raw " + (dir.path / "o").string());
  EXPECT_EQ(r.code, 0) << r.output;
  // Rendering runs to the end of block 1722: 1723 blocks × 256 frames × 8 bytes.
  EXPECT_EQ(fs::file_size(dir.path / "o"), 1723u * 256 * 8);
}

TEST(ZelkRender, AMalformedLineIsQuotedShort) {
  TempDir dir;
  // A 1 MiB number on one line; the message must quote only the line's start and stay under 400
  // bytes.
  const std::string huge = "0 0 0 " + std::string(1 << 20, '7') + "\n";
  const ToolOutcome r =
      run("--registers " + dir.write("long.txt", huge).string() + " --raw " + (dir.path / "o").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("line 1"), std::string::npos);
  EXPECT_NE(r.output.find("0 0 0 7777777"), std::string::npos) << r.output.substr(0, 300);
  EXPECT_LT(r.output.size(), 400u);
}

TEST(ZelkRender, AFullRegisterQueueIsReportedOnceAndFails) {
  TempDir dir;
  std::string stream;
  // Every write targets the same block and frame, so none of them can drain before the queue
  // fills.
  for (int i = 0; i < 70000; ++i) stream += "0 300 0x60 " + std::to_string(i % 128) + "\n";
  const ToolOutcome r = run("--registers " + dir.write("flood.txt", stream).string() +
                            " --frames 512 --raw " + (dir.path / "o").string());
  EXPECT_EQ(r.code, 1) << r.output.substr(0, 300);
  EXPECT_NE(
      r.output.find("line 65536: the register queue was full (65535 writes pending); for it and 4464 more"),
      std::string::npos)
      << r.output.substr(0, 300);
  size_t lines = 0;
  for (char c : r.output) lines += c == '\n';
  EXPECT_EQ(lines, 1u) << r.output.substr(0, 300);
  EXPECT_FALSE(fs::exists(dir.path / "o"));
}

TEST(ZelkRender, TheOutputMayNotBeTheStream) {
  TempDir dir;
  const fs::path stream = dir.write("s.txt", "0 0 8 0\n");
  fs::create_directory(dir.path / "sub");
  // The second path reaches the stream through sub/.., so a plain string comparison would not
  // catch it.
  for (const std::string& out : {stream.string(), (dir.path / "sub" / ".." / "s.txt").string()}) {
    const ToolOutcome r = run("--registers " + stream.string() + " --wav " + out);
    EXPECT_EQ(r.code, 2) << out << ": " << r.output;
    EXPECT_NE(r.output.find("is an input"), std::string::npos) << r.output;
    // The refusal comes before the output is opened, so the stream's text is unchanged.
    EXPECT_EQ(readFile(stream), "0 0 8 0\n");
  }
}

TEST(ZelkRender, MissingStreamFileFails) {
  TempDir dir;
  const ToolOutcome r =
      run("--registers " + (dir.path / "none.txt").string() + " --raw " + (dir.path / "o").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("cannot open"), std::string::npos);
}

// The dump is one "name index value" triple per line; reading stops at the first line that does
// not parse.
TEST(ZelkRender, DumpTablesListsEveryTableWithItsEntries) {
  const ToolOutcome r = run("--dump-tables");
  ASSERT_EQ(r.code, 0);
  std::map<std::string, int32_t> counts;
  std::map<std::string, std::map<int32_t, int32_t>> values;
  std::istringstream in(r.output);
  std::string name;
  int32_t index = 0;
  int32_t value = 0;
  while (in >> name >> index >> value) {
    ++counts[name];
    values[name][index] = value;
  }
  const std::pair<const char*, int32_t> expected[] = {
      {"sine", 1024},
      {"expLevel", 4097},
      {"noiseLevel", 4097},
      {"decayLevel", 16},
      {"slotToOperator", 32},
      {"phaseOctave", 768},
      {"phaseIncrement", 8448},
      {"detune1Scaled", 132},
      {"envelopeRate.mask", 96},
      {"envelopeRate.step", 96},
      {"panLeft", 128},
      {"panRight", 128},
      {"lfoPitchSaw", 512},
      {"lfoPitchTriangle", 512},
      {"lfoAmplitudeSaw", 512},
      {"lfoAmplitudeTriangle", 512},
      {"detune1", 132},
      {"detune2Offset", 4},
      {"pmsMultiplier", 8},
      {"pmsShift", 8},
  };
  // operator[] gives 0 for a table that never appeared, so a missing table fails with a count of
  // 0.
  for (auto [table, n] : expected) EXPECT_EQ(counts[table], n) << table;
  EXPECT_EQ(values["sine"][768], -4095);
  EXPECT_EQ(values["expLevel"][384], 1);
  // Indices may be negative, so they do not all count up from 0.
  EXPECT_EQ(values["expLevel"][-3072], 0);
  EXPECT_EQ(values["phaseOctave"][767], 2593);
  EXPECT_EQ(values["panLeft"][64], 361);
  // outputRate and chipRate are single entries at index 0 and are not part of the counted list
  // above.
  EXPECT_EQ(values["outputRate"][0], 44100);
  EXPECT_EQ(values["chipRate"][0], 111875);
}

}  // namespace
