#include "tools/RegistersCommand.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FmEngine.h"
#include "tools/RegisterStream.h"
#include "tools/TableDump.h"
#include "tools/render/AudioFileWriter.h"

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
      "    --raw OUT.f32     write interleaved little-endian float32 stereo frames, nothing else\n"
      "    --wav OUT.wav     write a 32-bit float stereo WAV file\n"
      "  --dump-tables       print every constant and built table of an engine at the default rates,\n"
      "                      one \"name index value\" line per entry\n");
}

bool parseCount(const char* text, int64_t& value, int64_t lowest) {
  const char* end = text + std::strlen(text);
  const auto [next, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && next == end && value >= lowest;
}

// An engine as the plug-in constructor leaves it: tables built and reset.
std::unique_ptr<FmEngine> makeEngine(int32_t outputRate) {
  auto engine = std::make_unique<FmEngine>();
  engine->outputRate = outputRate;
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
  int64_t frames = o.frames;
  if (frames < 0) {
    const int64_t blocks = writes.empty() ? 0 : writes.back().block + 1;
    frames = std::max<int64_t>(blocks * o.block, o.rate);
  }

  AudioFileWriter out;
  if (!out.open(o.output, o.container, o.rate, AudioFileWriter::Sample::kFloat32, error)) {
    std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
    return kExitFailure;
  }
  std::unique_ptr<FmEngine> engine = makeEngine(o.rate);
  std::vector<float> left(static_cast<size_t>(o.block));
  std::vector<float> right(static_cast<size_t>(o.block));
  size_t next = 0;
  for (int64_t block = 0, done = 0; done < frames; ++block) {
    for (; next < writes.size() && writes[next].block == block; ++next) {
      const StreamWrite& w = writes[next];
      if (!engine->queue().append(w.reg, w.value, w.frame)) {
        std::fprintf(stderr, "zelk-render: line %d: register queue full, write dropped\n", w.line);
      }
    }
    const auto n = static_cast<int32_t>(std::min<int64_t>(o.block, frames - done));
    engine->render(left.data(), right.data(), n);
    if (!out.write(left.data(), right.data(), n, error)) {
      std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
      return kExitFailure;
    }
    done += n;
  }
  if (!out.close(error)) {
    std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

int dumpEngineTables() {
  std::unique_ptr<FmEngine> engine = makeEngine(FmEngine::kDefaultOutputRate);
  dumpTables(*engine, stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

// Reads the options of --registers; false on anything unknown or malformed.
bool parseRegistersOptions(int argc, char** argv, RegistersOptions& o) {
  bool haveOutput = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    int64_t n = 0;
    if (arg == "--registers") {
      o.stream = value;
    } else if (arg == "--rate" && parseCount(value, n, 1) && n <= 1000000) {
      o.rate = static_cast<int32_t>(n);
    } else if (arg == "--block" && parseCount(value, n, 1) && n <= 1 << 20) {
      o.block = static_cast<int32_t>(n);
    } else if (arg == "--frames" && parseCount(value, n, 0)) {
      o.frames = n;
    } else if ((arg == "--raw" || arg == "--wav") && !haveOutput) {
      o.output = value;
      o.container = arg == "--raw" ? AudioFileWriter::Container::kRaw : AudioFileWriter::Container::kWav;
      haveOutput = true;
    } else {
      return false;
    }
  }
  return !o.stream.empty() && haveOutput;
}
}  // namespace

void printRegistersUsage(FILE* out) {
  registersUsage(out);
}

int runRegistersCommand(int argc, char** argv) {
  RegistersOptions options;
  if (parseRegistersOptions(argc, argv, options)) return renderRegisters(options);
  registersUsage(stderr);
  return kExitUsage;
}

int runDumpTablesCommand() {
  return dumpEngineTables();
}
