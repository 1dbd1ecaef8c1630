#include "tools/render/SongCommand.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/midi/MidiFile.h"
#include "tools/render/AudioFileWriter.h"
#include "tools/render/BankTransfer.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/RenderHost.h"
#include "tools/render/SongRenderer.h"

namespace {
int fail(const std::string& message) {
  std::fprintf(stderr, "zelk-render: %s\n", message.c_str());
  return 1;
}
}  // namespace

int runSongCommand(const RenderOptions& options) {
  std::string error;
  MidiFile song;
  if (!song.load(options.song, error)) return fail(error);

  RenderHost host(options.pluginDirectory);
  host.start(options.rate, options.block);
  if (!options.bank.empty() && !BankTransfer::load(host, options.bank, error)) return fail(error);
  if (options.program >= 0) host.setProgram(options.program);

  AudioFileWriter writer;
  if (!writer.open(options.output, options.rate, options.sample, error)) return fail(error);

  std::vector<RenderHost::Message> prelude;

  SongRenderer::Settings settings;
  settings.rate = options.rate;
  settings.block = options.block;
  settings.tailSeconds = options.tailSeconds;
  SongRenderer renderer(song, settings);
  ProgressBar bar("rendering", !options.quiet);
  SongRenderer::Result result;
  bool written = renderer.run(
      host, prelude,
      [&](const float* left, const float* right, int32_t frames) {
        return writer.write(left, right, frames, error);
      },
      [&](double fraction) { bar.update(fraction); }, result);
  bar.finish();
  if (!written) return fail(error);
  host.stop();
  if (!writer.close(error)) return fail(error);

  if (!options.quiet) {
    double rate = options.rate;
    std::fprintf(stderr, "zelk-render: wrote %s, %.2f s (song %.2f s, tail %.2f s%s)\n",
                 options.output.c_str(), static_cast<double>(result.totalFrames) / rate,
                 static_cast<double>(result.songFrames) / rate,
                 static_cast<double>(result.totalFrames - result.songFrames) / rate,
                 result.tailSilent ? "" : ", cut at the tail limit");
  }
  return 0;
}
