// zelk-render: drives the ZELK FM plug-in object (and, for the register modes, one engine) from the
// command line. Each mode is its own command; main only picks the mode.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/DefaultBank.h"
#include "tools/EditorSnapshot.h"
#include "tools/RegistersCommand.h"
#include "tools/render/BankCommand.h"
#include "tools/render/BankTransfer.h"
#include "tools/render/OutputFile.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/RipCommand.h"
#include "tools/render/SongCommand.h"

namespace {
// Command-line misuse exits with 2, apart from the 1 that the run failures below return.
constexpr int kUsageError = 2;

// The folder holding this program; the plug-in and its default bank are built beside it.
std::string programDirectory(const char* argv0) {
  std::error_code ec;
  // /proc/self/exe names the running executable; when it cannot be read, argv[0] made absolute
  // against the working folder is used instead.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path().string();
}

// Parses a finite number in [low, high]; NaN and infinities are refused, which CLI::Range lets
// through.
CLI::Validator finiteRange(double low, double high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        double value = 0.0;
        const char* end = text.data() + text.size();
        // from_chars must consume the whole text, so "10s" is refused, and it accepts no leading
        // '+' or whitespace.
        const auto [next, ec] = std::from_chars(text.data(), end, value);
        if (ec != std::errc() || next != end || !std::isfinite(value) || value < low || value > high) {
          return "Value " + text + " is not a number from " + CLI::detail::to_string(low) + " to " +
                 CLI::detail::to_string(high);
        }
        // CLI11 takes an empty string from a validator as acceptance.
        return {};
      },
      "NUMBER in [" + CLI::detail::to_string(low) + " - " + CLI::detail::to_string(high) + "]");
}

constexpr const char* kSongSynopsis =
    "usage: zelk-render SONG.mid -o OUT.wav [--bank FILE] [--program N] [--rate R] [--block N]\n"
    "                   [--format f32|s16|s24] [--s98 OUT.s98] [--vgm OUT.vgm|OUT.vgz]\n"
    "                   [--seconds-tail S] [--max-seconds S] [--quiet]\n"
    "       zelk-render --bank IN --save-bank OUT\n"
    "       zelk-render --rip LOG --save-bank OUT [--bank IN] [--program N]\n";

// The message is followed by the synopsis and a pointer to --help.
int usageError(const std::string& message) {
  std::fprintf(stderr, "zelk-render: %s\n%sRun zelk-render --help for the options.\n", message.c_str(),
               kSongSynopsis);
  return kUsageError;
}

// Only whole arguments match, so "--registers=x" does not select that mode.
bool hasArgument(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

std::string registersHelp() {
  char* text = nullptr;
  size_t size = 0;
  // open_memstream gathers printRegistersUsage's text into a malloc'd buffer whose text and size
  // are final after fclose; without the stream the help has an empty register section.
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return {};
  printRegistersUsage(out);
  std::fclose(out);
  std::string help(text, size);
  std::free(text);
  return help;
}
}  // namespace

int main(int argc, char** argv) {
  // --dump-tables is taken only as the sole argument.
  if (argc == 2 && std::strcmp(argv[1], "--dump-tables") == 0) return runDumpTablesCommand();
  // These modes parse argv themselves and never reach CLI11; they are found anywhere in the
  // arguments, with --registers checked first.
  if (hasArgument(argc, argv, "--registers")) return runRegistersCommand(argc, argv);
  if (hasArgument(argc, argv, "--snapshot-editor"))
    return snapshotEditor(argc, argv, programDirectory(argv[0]));

  RenderOptions options;
  std::string format = "f32";
  CLI::App app{
      "zelk-render: plays a Standard MIDI File through the ZELK FM synthesizer into a WAV file\n"
      "(and S98 or VGM register logs), converts a bank between .opm and .fxb, or takes the tones of a\n"
      "VGM, VGZ or S98 register log into a bank."};
  app.add_option("song", options.song, "MIDI file to play (format 0 or 1)");
  app.add_option("-o,--output", options.output, "WAV file to write");
  app.add_option("--bank", options.bank, "bank to load first: .opm tone file or .fxb bank file");
  app.add_option("--save-bank", options.saveBank, "write the instance's bank to this .opm or .fxb file");
  app.add_option("--rip", options.rip,
                 "take the tones of this VGM, VGZ or S98 register log into the bank (with --save-bank)");
  app.add_option("--program", options.program,
                 "host program to select before playing (0-127); with --rip, the first program to fill")
      ->check(CLI::Range(0, 127));
  app.add_option("--rate", options.rate, "sample rate in Hz (default 44100)")
      ->check(CLI::Range(8000, 384000));
  app.add_option("--block", options.block, "frames per processReplacing block (default 512)")
      ->check(CLI::Range(1, 8192));
  app.add_option("--format", format, "WAV sample format: f32, s16 or s24 (default f32)")
      ->check(CLI::IsMember({"f32", "s16", "s24"}));
  app.add_option("--s98", options.s98, "also record the register writes into this S98 file");
  app.add_option("--vgm", options.vgm,
                 "also record the register writes into this VGM file (.vgz: gzip-compressed)");
  app.add_option("--seconds-tail", options.tailSeconds,
                 "longest release tail after the song's end, in seconds (default 10)")
      ->check(finiteRange(0.0, RenderOptions::kLongestTail));
  app.add_option("--max-seconds", options.maxSeconds,
                 "longest song accepted, in seconds (default 7200, two hours; at most 86400)")
      ->check(finiteRange(1.0, RenderOptions::kLongestSong));
  app.add_flag("-q,--quiet", options.quiet, "no progress bar and no summary");
  app.footer(
      "\nThe engine's register modes:\n" + registersHelp() +
      "\nThe editor picture:\n"
      "  zelk-render --snapshot-editor OUT.png [--bank FILE] [--program N] [--scale F]\n"
      "    draws the editor window for program N (default 0) of the starter bank, or of the bank\n"
      "    FILE (.opm or .fxb), into a PNG file, at scale factor F from 1 to 3 (default 1: 700 x 500)\n");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // app.exit prints the help and returns the exit code CLI11 chose for it.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  }
  // IsMember has already limited format to f32, s16 or s24.
  AudioFileWriter::parseSample(format, options.sample);
  options.pluginDirectory = programDirectory(argv[0]);

  // Rip mode writes only the bank, so any song output is refused and --save-bank is required.
  if (!options.rip.empty()) {
    if (!options.song.empty() || !options.output.empty() || !options.s98.empty() || !options.vgm.empty())
      return usageError("--rip takes no MIDI file, -o, --s98 or --vgm");
    if (options.saveBank.empty()) return usageError("--rip needs --save-bank OUT.opm or OUT.fxb");
  }
  // --bank alone, without --save-bank or a song, ends here.
  if (options.song.empty() && options.saveBank.empty()) {
    return usageError("nothing to do: give a MIDI file to play, or --bank IN --save-bank OUT");
  }
  if (!options.song.empty() && options.output.empty())
    return usageError("give the WAV file to write with -o");
  if (options.song.empty() && (!options.output.empty() || !options.s98.empty() || !options.vgm.empty())) {
    return usageError("-o, --vgm and --s98 need a MIDI file to play");
  }
  // Both bank paths are judged by extension before any file is created.
  for (const std::string* bank : {&options.bank, &options.saveBank}) {
    if (!bank->empty() && !BankTransfer::knownKind(*bank)) {
      return usageError(*bank + ": unknown bank kind (the extension decides: .opm or .fxb)");
    }
  }
  // Outputs are created or replaced; none may be an input or another output. The starter bank that
  // the instance reads by itself is an input too, except for a bank saved from --bank: that bank
  // replaces it before anything is written, and saving one over it is how the starter bank is made.
  std::string error;
  const std::string starterBank =
      (std::filesystem::path(options.pluginDirectory) / DefaultBank::kFileName).string();
  // The first check compares every output with the song, bank and rip inputs and with the other
  // outputs. The second guards the starter bank, where --save-bank counts only without --bank, so
  // "--bank a.opm --save-bank <starter bank>" passes but a rip saved over the starter bank without
  // --bank is refused.
  if (!OutputFile::distinct({options.output, options.s98, options.vgm, options.saveBank},
                            {options.song, options.bank, options.rip}, error) ||
      !OutputFile::distinct(
          {options.output, options.s98, options.vgm, options.bank.empty() ? options.saveBank : ""},
          {starterBank}, error)) {
    return usageError(error);
  }

  // Every output is written to its temporary file first; they replace the named files together, and
  // only when the whole run succeeded.
  OutputFile wav, s98, vgm, saveBank;
  // Empty paths are skipped, and an output left uncreated keeps an empty writePath.
  for (auto [path, file] : {std::pair{&options.output, &wav},
                            {&options.s98, &s98},
                            {&options.vgm, &vgm},
                            {&options.saveBank, &saveBank}}) {
    // On an early return the files already created go out of scope and their temporaries are
    // removed.
    if (!path->empty() && !file->create(*path, error)) {
      std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
      return 1;
    }
  }
  if (!options.rip.empty()) {
    // Rip mode takes precedence; otherwise a --save-bank runs the bank command, and either one
    // writes into saveBank's temporary file.
    int code = runRipCommand(options, saveBank.writePath());
    if (code != 0) return code;
  } else if (!options.saveBank.empty()) {
    int code = runBankCommand(options, saveBank.writePath());
    if (code != 0) return code;
  }
  // A song can run after the bank command in the same invocation.
  if (!options.song.empty()) {
    int code = runSongCommand(options, wav.writePath(), s98.writePath(), vgm.writePath());
    if (code != 0) return code;
  }
  // Commits happen only after every command succeeded, and outputs never created commit as no-ops.
  // If one commit fails, the files before it are already in place and the remaining temporaries
  // are removed on return.
  for (OutputFile* file : {&wav, &s98, &vgm, &saveBank}) {
    if (!file->commit(error)) {
      std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
