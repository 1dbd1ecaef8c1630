#pragma once
#include <string>

// zelk-render --snapshot-editor OUT.png [--bank FILE] [--program N] [--scale F]: draws the editor for a
// tone without a window at scale factor F (1 to 3, default 1: 700 x 500 pixels) and writes it as a PNG.
// The instance loads the default bank from `pluginDirectory`, then FILE (a .opm tone file or a .fxb bank
// file) when given. Answers the process exit code.
int snapshotEditor(int argc, char** argv, const std::string& pluginDirectory);
