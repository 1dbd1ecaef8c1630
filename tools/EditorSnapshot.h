#pragma once

// zelk-render --snapshot-editor OUT.png [--program N]: draws the editor for a tone without a window
// and writes it as a PNG. Answers the process exit code.
int snapshotEditor(int argc, char** argv);
