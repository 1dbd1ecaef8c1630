/*
 * Renders a MIDI song to a WAV file through one instance, optionally saving the register writes it
 * caused. The song's length is measured against the limit before any host exists. The host is then
 * started, the bank and program are applied, and the audio writer is opened. When a log is asked
 * for, a recorder-start controller is queued at frame 0. SongRenderer feeds each block to the
 * writer and the progress bar. The host is stopped only after the last block, which ends the
 * recording, and the WAV is closed. That single recording is then saved as S98 and/or VGM. All
 * data goes to the given write paths, while messages name the user's paths.
 */
#include "tools/render/SongCommand.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/vst2/ZELK.h"
#include "output/S98Writer.h"
#include "output/VgmWriter.h"
#include "tools/midi/MidiFile.h"
#include "tools/midi/TempoMap.h"
#include "tools/render/AudioFileWriter.h"
#include "tools/render/BankTransfer.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/RenderHost.h"
#include "tools/render/SongRenderer.h"

namespace {
// 0xB0 is a control-change status on the first MIDI channel.
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kRecorderControl = 119;  // value 127 starts the register log
constexpr uint8_t kRecorderStart = 127;

int fail(const std::string& message) {
  std::fprintf(stderr, "zelk-render: %s\n", message.c_str());
  return 1;
}
bool saveLog(ZELK& plugin, const std::string& path, const std::string& writePath, const LogWriter& format,
             std::string& error) {
  // Each save result becomes a message naming the user's path rather than the temporary one.
  switch (plugin.instrument().saveLog(writePath, format)) {
    case RegisterRecorder::SaveResult::kSaved:
      return true;
    case RegisterRecorder::SaveResult::kNothingRecorded:
      error = path + ": not written: the song made no register writes";
      return false;
    case RegisterRecorder::SaveResult::kCannotCreate:
      error = path + ": cannot create";
      return false;
    case RegisterRecorder::SaveResult::kWriteFailed:
      error = path + ": write failed";
      return false;
    // A log still recording or busy falls through to the common message below.
    case RegisterRecorder::SaveResult::kRecording:
    case RegisterRecorder::SaveResult::kBusy:
      break;
  }
  error = path + ": the register log was still in use";
  return false;
}
}  // namespace

int runSongCommand(const RenderOptions& options, const std::string& wavPath, const std::string& s98Path,
                   const std::string& vgmPath) {
  std::string error;
  MidiFile song;
  if (!song.load(options.song, error)) return fail(error);
  // Delta times add up to any length; the song is measured before its frames are, so a crafted file
  // can neither overflow them nor render for days.
  const long double seconds = TempoMap(song).micros(song.lastTick) / 1e6L;
  if (seconds > options.maxSeconds) {
    // snprintf cuts the message at 160 bytes rather than overrunning when the measured length
    // prints very long.
    char text[160];
    std::snprintf(text, sizeof text,
                  ": the song lasts %.0Lf seconds, longer than the limit of %.0f (--max-seconds raises it)",
                  seconds, options.maxSeconds);
    return fail(options.song + text);
  }

  RenderHost host(options.pluginDirectory);
  host.start(options.rate, options.block);
  // The bank and program are applied after start, to the running instance.
  if (!options.bank.empty() && !BankTransfer::load(host, options.bank, error)) return fail(error);
  // -1 keeps the program the instance already has.
  if (options.program >= 0) host.setProgram(options.program);

  AudioFileWriter writer;
  // The audio goes to the temporary write path, while messages name options.output.
  if (!writer.open(wavPath, options.output, AudioFileWriter::Container::kWav, options.rate, options.sample,
                   error))
    return fail(error);

  // The register log starts with the song, as a controller at its first frame; the host's mains-off
  // after the tail ends it.
  std::vector<RenderHost::Message> prelude;
  // One controller starts a single recording that serves both formats.
  if (!options.s98.empty() || !options.vgm.empty())
    prelude.push_back({0, kControlChange, kRecorderControl, kRecorderStart});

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
  // The bar is cleared before any error or summary is printed to standard error.
  bar.finish();
  if (!written) return fail(error);
  // Mains off ends a running register log, so it must come after the whole render and before
  // saveLog.
  host.stop();
  if (!writer.close(error)) return fail(error);
  // One recording, written in each format asked for; the VGM's track name is the song file's name.
  if (!options.s98.empty() && !saveLog(host.plugin(), options.s98, s98Path, S98Writer(), error))
    return fail(error);
  // Compression follows the name the user gave, not vgmPath, whose temporary suffix hides the
  // extension; the writer is built even without --vgm but used only when it is given.
  const VgmWriter vgm({std::filesystem::path(options.song).filename().string(), VgmWriter::today()},
                      VgmWriter::isCompressedName(options.vgm));
  if (!options.vgm.empty() && !saveLog(host.plugin(), options.vgm, vgmPath, vgm, error)) return fail(error);

  if (!options.quiet) {
    double rate = options.rate;
    // At 44100 Hz, 485100 total frames and 441000 song frames print as 11.00 s with a song of
    // 10.00 s and a tail of 1.00 s.
    std::fprintf(stderr, "zelk-render: wrote %s, %.2f s (song %.2f s, tail %.2f s%s)\n",
                 options.output.c_str(), static_cast<double>(result.totalFrames) / rate,
                 static_cast<double>(result.songFrames) / rate,
                 static_cast<double>(result.totalFrames - result.songFrames) / rate,
                 result.tailSilent ? "" : ", cut at the tail limit");
  }
  return 0;
}
