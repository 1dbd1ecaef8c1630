#include "tools/render/BankCommand.h"

#include <cstdio>
#include <string>

#include "tools/render/BankTransfer.h"
#include "tools/render/RenderHost.h"

// Loads the optional input bank into a fresh plug-in host, then saves the host's bank in the kind
// named by options.saveBank. Either failure prints one line and returns exit code 1.
int runBankCommand(const RenderOptions& options, const std::string& writePath) {
  RenderHost host(options.pluginDirectory);
  std::string error;
  if (!options.bank.empty() && !BankTransfer::load(host, options.bank, error)) {
    std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
    return 1;
  }
  if (!BankTransfer::save(host, options.saveBank, writePath, error)) {
    std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
    return 1;
  }
  if (!options.quiet) std::fprintf(stderr, "zelk-render: wrote %s\n", options.saveBank.c_str());
  return 0;
}
