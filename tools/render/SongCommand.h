#pragma once
#include "tools/render/RenderOptions.h"

// zelk-render SONG.mid -o OUT.wav: plays the song through one instance into a WAV file (and an S98
// register log when asked). Returns the process exit code; messages go to standard error.
int runSongCommand(const RenderOptions& options);
