#pragma once
#include "tools/render/RenderOptions.h"

// zelk-render SONG.mid -o OUT.wav: plays the song through one instance into a WAV file (and an S98
// register log when asked). The audio goes to `wavPath` and the log to `s98Path` (the outputs'
// temporary files); messages name the outputs as given. A song longer than options.maxSeconds is
// refused before anything renders. Returns the process exit code; messages go to standard error.
int runSongCommand(const RenderOptions& options, const std::string& wavPath, const std::string& s98Path);
