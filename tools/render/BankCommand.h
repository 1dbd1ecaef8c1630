#pragma once
#include "tools/render/RenderOptions.h"

// zelk-render --bank IN --save-bank OUT: converts a bank between .opm and .fxb through an instance.
// The bank goes to `writePath` (the output's temporary file); messages name options.saveBank. Returns
// the process exit code; messages go to standard error.
int runBankCommand(const RenderOptions& options, const std::string& writePath);
