#pragma once
#include <cstdio>

class FmEngine;

// Prints every constant and built table of `engine`, one "name index value" line per entry, under the
// names the engine's documentation uses.
void dumpTables(const FmEngine& engine, FILE* out);
