/*
 * Takes the tones out of a register log into a bank and saves it. The log is read before any
 * instance exists, so a bad log fails early. The instance is never started, since only its bank is
 * used. Its bank is either reset to default tones or loaded from --bank. The ripped tones are then
 * stored from the first program on, the bank is written to writePath, and a summary goes to
 * standard output unless quiet.
 */
#include "tools/render/RipCommand.h"

#include <cstdio>
#include <string>

#include "driver/FmDriver.h"
#include "driver/ToneRipper.h"
#include "formats/vst2/ZELK.h"
#include "output/LogReader.h"
#include "tools/render/BankTransfer.h"
#include "tools/render/RenderHost.h"

namespace {
int fail(const std::string& message) {
  std::fprintf(stderr, "zelk-render: %s\n", message.c_str());
  return 1;
}
}  // namespace

int runRipCommand(const RenderOptions& options, const std::string& writePath) {
  std::string error;
  ChipLog log;
  if (!LogReader::readFile(options.rip, log, error)) return fail(error);

  RenderHost host(options.pluginDirectory);
  ToneBank& bank = host.plugin().instrument().driver().bank();
  if (options.bank.empty()) {
    // Without --bank every slot is reset to the default tone, replacing the bank the instance
    // loaded from its directory.
    for (int32_t t = 0; t < ToneBank::kTones; ++t) bank[t] = Tone::defaultTone();
  } else if (!BankTransfer::load(host, options.bank, error)) {
    return fail(error);
  }
  // -1, meaning no --program, starts filling at program 0.
  const int32_t first = options.program >= 0 ? options.program : 0;
  const ToneRipper::Result ripped = ToneRipper::rip(log);
  // store reports how many tones it put in the bank from first on, which can be fewer than
  // ripped.distinct when the bank runs out.
  const int32_t stored = ToneRipper::store(ripped.tones, bank, first);
  if (!BankTransfer::save(host, options.saveBank, writePath, error)) return fail(error);

  if (!options.quiet) {
    std::printf("%s: %d tone%s found in %d key-on%s", options.rip.c_str(), ripped.distinct,
                ripped.distinct == 1 ? "" : "s", ripped.keyOns, ripped.keyOns == 1 ? "" : "s");
    if (stored == 1) {
      std::printf("; program %d of %s", first, options.saveBank.c_str());
    } else if (stored > 1) {
      // Three tones stored from program 5 print as "programs 5-7".
      std::printf("; programs %d-%d of %s", first, first + stored - 1, options.saveBank.c_str());
    } else {
      std::printf("; %s written without them", options.saveBank.c_str());
    }
    if (ripped.distinct > stored) std::printf(" (%d more did not fit)", ripped.distinct - stored);
    std::printf("\n");
  }
  return 0;
}
