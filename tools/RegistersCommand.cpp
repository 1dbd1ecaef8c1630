/*
 * Implements the --registers and --dump-tables modes. runRegistersCommand parses the arguments
 * into RegistersOptions. renderRegisters then parses the stream, checks it against the length
 * limit, opens an OutputFile and an AudioFileWriter, and drives one engine block by block,
 * queueing each block's writes before rendering it. The output is committed only after every block
 * has been written and no write has lost its timing; any earlier failure returns without a commit.
 * dumpEngineTables builds its engine through the same makeEngine. Exit codes are 0 for success, 1
 * for a failure while running and 2 for a usage error.
 */
#include "tools/RegistersCommand.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FmEngine.h"
#include "tools/RegisterStream.h"
#include "tools/TableDump.h"
#include "tools/render/AudioFileWriter.h"
#include "tools/render/OutputFile.h"
#include "tools/render/RenderOptions.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int32_t kEngineReady = 2;

void registersUsage(FILE* out) {
  std::fprintf(
      out,
      "usage: zelk-render --registers STREAM [--rate R] [--block N] [--frames F] (--raw OUT.f32 | --wav "
      "OUT.wav)\n"
      "       zelk-render --dump-tables\n"
      "\n"
      "  --registers STREAM  render the register writes of the text file STREAM (- for standard input)\n"
      "                      through one engine. Each line is \"block frame register value\", numbers\n"
      "                      decimal or 0x-prefixed hexadecimal: before block number `block` renders,\n"
      "                      the write is queued with stamp `frame`. Blank lines and lines starting\n"
      "                      with # are ignored.\n"
      "    --rate R          output rate in hertz (default 44100)\n"
      "    --block N         block length in frames (default 256)\n"
      "    --frames F        frames to render (default: to the end of the stream's last block, and\n"
      "                      at least one second)\n"
      "    --max-seconds S   longest stream or --frames accepted, in seconds (default 7200, two\n"
      "                      hours; at most 86400)\n"
      "    --raw OUT.f32     write interleaved little-endian float32 stereo frames, nothing else\n"
      "    --wav OUT.wav     write a 32-bit float stereo WAV file\n"
      "  --dump-tables       print every constant and built table of an engine at the default rates,\n"
      "                      one \"name index value\" line per entry\n");
}

// Parses base 10 over the whole string: empty text, trailing characters such as "0x10", overflow
// and values outside [lowest, highest] all fail.
bool parseCount(const char* text, int64_t& value, int64_t lowest, int64_t highest) {
  const char* end = text + std::strlen(text);
  const auto [next, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && next == end && value >= lowest && value <= highest;
}

// An engine as the plug-in constructor leaves it: tables built and reset.
std::unique_ptr<FmEngine> makeEngine(int32_t outputRate) {
  auto engine = std::make_unique<FmEngine>();
  engine->outputRate = outputRate;
  // The rate is set before rebuildTables and reset, and the ready flag only after both.
  engine->rebuildTables();
  engine->reset();
  engine->readyFlag = kEngineReady;
  return engine;
}

struct RegistersOptions {
  std::string stream;
  int32_t rate = FmEngine::kDefaultOutputRate;
  int32_t block = 256;
  int64_t frames = -1;  // -1: derived from the stream
  // Seconds, bounded at parse time by RenderOptions::kLongestSong.
  int64_t maxSeconds = static_cast<int64_t>(RenderOptions::kDefaultLongestSong);
  std::string output;
  AudioFileWriter::Container container = AudioFileWriter::Container::kRaw;
};

int renderRegisters(const RegistersOptions& o) {
  std::vector<StreamWrite> writes;
  std::string error;
  bool parsed = false;
  if (o.stream == "-") {
    parsed = parseRegisterStream(std::cin, writes, error);
  } else {
    std::ifstream in(o.stream, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zelk-render: cannot open %s\n", o.stream.c_str());
      return kExitFailure;
    }
    parsed = parseRegisterStream(in, writes, error);
  }
  if (!parsed) {
    std::fprintf(stderr, "zelk-render: %s: %s\n", o.stream.c_str(), error.c_str());
    return kExitFailure;
  }
  // Block numbers are bounded by the length limit before any frame is counted from them.
  const int64_t maxFrames = o.maxSeconds * o.rate;
  // The writes are sorted by block, so back() holds the largest block number. The comparison
  // divides instead of multiplying block by length, so a huge block number cannot overflow.
  // Example: with 317,520,000 frames and 256-frame blocks the bound is 317,519,999 / 256 =
  // 1,240,312, a block that starts at frame 317,519,872; block 1,240,313 is refused.
  if (!writes.empty() && writes.back().block > (maxFrames - 1) / o.block) {
    std::fprintf(stderr,
                 "zelk-render: %s: line %d: block %lld starts beyond the limit of %lld seconds "
                 "(--max-seconds raises it)\n",
                 o.stream.c_str(), writes.back().line, static_cast<long long>(writes.back().block),
                 static_cast<long long>(o.maxSeconds));
    return kExitFailure;
  }
  // The unset value -1 passes this test. A --frames that is too long is a usage error, so it exits
  // with 2.
  if (o.frames > maxFrames) {
    std::fprintf(
        stderr,
        "zelk-render: --frames %lld is longer than the limit of %lld seconds (--max-seconds raises it)\n",
        static_cast<long long>(o.frames), static_cast<long long>(o.maxSeconds));
    return kExitUsage;
  }
  int64_t frames = o.frames;
  // Example: a last write in block 3 with 256-frame blocks gives 1024 frames, which is less than
  // one second at 44100 Hz, so 44100 frames are rendered.
  if (frames < 0) {
    const int64_t blocks = writes.empty() ? 0 : writes.back().block + 1;
    frames = std::max<int64_t>(blocks * o.block, o.rate);
  }

  OutputFile file;
  AudioFileWriter out;
  // The writer writes to the OutputFile's writePath; the output name is passed to it as well.
  if (!file.create(o.output, error) ||
      !out.open(file.writePath(), o.output, o.container, o.rate, AudioFileWriter::Sample::kFloat32, error)) {
    std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
    return kExitFailure;
  }
  std::unique_ptr<FmEngine> engine = makeEngine(o.rate);
  // The buffers hold one block; the last block may use only part of them.
  std::vector<float> left(static_cast<size_t>(o.block));
  std::vector<float> right(static_cast<size_t>(o.block));
  size_t next = 0;
  int32_t firstEarly = 0;  // line of the first write that found the queue full
  int64_t early = 0;
  // The block counter advances once per rendered block and writes are consumed in sorted order.
  // Writes for blocks after the last rendered block are never queued.
  for (int64_t block = 0, done = 0; done < frames; ++block) {
    for (; next < writes.size() && writes[next].block == block; ++next) {
      const StreamWrite& w = writes[next];
      // queueWrite answers false when the queue is full. The post-increment counts every such
      // write, but firstEarly keeps only the first one's line.
      if (!engine->queueWrite(w.reg, w.value, w.frame) && early++ == 0) firstEarly = w.line;
    }
    // The last block is shortened to fit: 44100 frames in 256-frame blocks are 172 full blocks
    // (44032 frames), then one block of 68.
    const auto n = static_cast<int32_t>(std::min<int64_t>(o.block, frames - done));
    engine->render(left.data(), right.data(), n);
    if (!out.write(left.data(), right.data(), n, error)) {
      std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
      return kExitFailure;
    }
    done += n;
  }
  // The engine loses no write, but the stream's timing was not kept: that is a failed render.
  if (early > 0) {
    std::fprintf(stderr,
                 "zelk-render: %s: line %d: the register queue was full (%d writes pending); for it and "
                 "%lld more writes the oldest pending write took effect early\n",
                 o.stream.c_str(), firstEarly, RegisterQueue::kMaxPending, static_cast<long long>(early - 1));
    return kExitFailure;
  }
  // The writer is closed before the file is committed, so only finished output is committed.
  if (!out.close(error) || !file.commit(error)) {
    std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

int dumpEngineTables() {
  std::unique_ptr<FmEngine> engine = makeEngine(FmEngine::kDefaultOutputRate);
  dumpTables(*engine, stdout);
  // A failed flush of stdout turns into exit code 1, so a write error on the dump is not lost.
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

// Reads the options of --registers; false with `error` naming the option on anything unknown or
// malformed.
bool parseRegistersOptions(int argc, char** argv, RegistersOptions& o, std::string& error) {
  struct Count {
    const char* name;
    int64_t lowest, highest;
  };
  constexpr Count kRate{"--rate", FmEngine::kLowestOutputRate, FmEngine::kHighestOutputRate};
  // Block lengths run from 1 to 1 << 20 (1,048,576) frames.
  constexpr Count kBlock{"--block", 1, 1 << 20};
  constexpr Count kFrames{"--frames", 0, std::numeric_limits<int64_t>::max()};
  constexpr Count kMaxSeconds{"--max-seconds", 1, static_cast<int64_t>(RenderOptions::kLongestSong)};
  bool haveOutput = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Every option takes a value, so a last argument with none fails here, even an unknown one;
    // that case reports "wants a value" rather than "unknown option".
    if (i + 1 >= argc) {
      error = std::string(arg) + " wants a value";
      return false;
    }
    // The value is taken before the option is recognised, so the unknown-option message below
    // quotes argv[i - 1].
    const char* value = argv[++i];
    int64_t n = 0;
    // The lambda stores its result in n through the capture; the caller casts n to the field's
    // type.
    auto count = [&](const Count& c) {
      if (parseCount(value, n, c.lowest, c.highest)) return true;
      error = std::string(c.name) + " wants a whole number from " + std::to_string(c.lowest) + " to " +
              std::to_string(c.highest) + ", not \"" + excerpt(value) + "\"";
      return false;
    };
    if (arg == "--registers") {
      // Repeating --registers or a numeric option keeps the last value; only a second output is
      // refused.
      o.stream = value;
    } else if (arg == kRate.name) {
      if (!count(kRate)) return false;
      o.rate = static_cast<int32_t>(n);
    } else if (arg == kBlock.name) {
      if (!count(kBlock)) return false;
      o.block = static_cast<int32_t>(n);
    } else if (arg == kFrames.name) {
      if (!count(kFrames)) return false;
      o.frames = n;
    } else if (arg == kMaxSeconds.name) {
      if (!count(kMaxSeconds)) return false;
      o.maxSeconds = n;
    } else if (arg == "--raw" || arg == "--wav") {
      if (haveOutput) {
        error = "give one output, --raw or --wav";
        return false;
      }
      o.output = value;
      o.container = arg == "--raw" ? AudioFileWriter::Container::kRaw : AudioFileWriter::Container::kWav;
      haveOutput = true;
    } else {
      error = "unknown option \"" + excerpt(argv[i - 1]) + "\"";
      return false;
    }
  }
  if (o.stream.empty() || !haveOutput) {
    error = "--registers wants a stream and an output (--raw or --wav)";
    return false;
  }
  // The output path is checked against the stream path, except for standard input.
  if (o.stream != "-" && !OutputFile::distinct({o.output}, {o.stream}, error)) return false;
  return true;
}
}  // namespace

void printRegistersUsage(FILE* out) {
  registersUsage(out);
}

int runRegistersCommand(int argc, char** argv) {
  RegistersOptions options;
  std::string error;
  // Render failures pass their own exit code through; a parse failure prints the message and the
  // usage to stderr and exits with 2.
  if (parseRegistersOptions(argc, argv, options, error)) return renderRegisters(options);
  std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
  registersUsage(stderr);
  return kExitUsage;
}

int runDumpTablesCommand() {
  return dumpEngineTables();
}
