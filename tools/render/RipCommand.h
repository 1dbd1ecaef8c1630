#pragma once
#include "tools/render/RenderOptions.h"

// zelk-render --rip LOG --save-bank OUT: takes the tones out of a VGM, VGZ or S98 register log into a
// bank (the default tones, or --bank) from program --program (default 0) on, and writes the bank.
// Returns the process exit code; the count and the programs go to standard output, faults to standard
// error.
int runRipCommand(const RenderOptions& options, const std::string& writePath);
