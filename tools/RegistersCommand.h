#pragma once
#include <cstdio>

// zelk-render's engine modes: --registers renders a text register stream through one engine,
// --dump-tables prints the engine's constants and built tables. Each returns the exit code.
int runRegistersCommand(int argc, char** argv);
int runDumpTablesCommand();
// The synopsis and options of both modes, beginning with "usage: zelk-render".
void printRegistersUsage(FILE* out);
