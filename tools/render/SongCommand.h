#pragma once
#include "tools/render/RenderOptions.h"

// zelk-render SONG.mid -o OUT.wav: plays the song through one instance into a WAV file (and one
// recording of its register writes, saved as S98 and/or VGM, when asked). The audio goes to `wavPath`
// and the logs to `s98Path` and `vgmPath` (the outputs' temporary files); messages name the outputs as
// given, and the VGM's compression follows the name given. A song longer than options.maxSeconds is
// refused before anything renders. Returns the process exit code; messages go to standard error.
int runSongCommand(const RenderOptions& options, const std::string& wavPath, const std::string& s98Path,
                   const std::string& vgmPath);
