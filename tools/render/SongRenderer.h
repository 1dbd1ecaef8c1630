#pragma once
// Plays a MIDI song through a RenderHost block by block: every event is delivered with its frame
// offset inside the block that contains it, processReplacing runs for every block, and after the
// song's end the release tail is rendered until it falls silent (bounded).
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/midi/MidiFile.h"
#include "tools/midi/TempoMap.h"
#include "tools/render/RenderHost.h"

class SongRenderer {
 public:
  struct Settings {
    int32_t rate = 44100;
    int32_t block = 512;
    double tailSeconds = 10.0;  // longest release tail after the song's end
  };
  struct Result {
    uint64_t songFrames = 0;   // frame of the song's end (the last end-of-track event)
    uint64_t totalFrames = 0;  // frames rendered, tail included
    bool tailSilent = false;   // the tail fell silent before its bound
  };
  // Receives each rendered block; answering false stops the render.
  using BlockSink = std::function<bool(const float* left, const float* right, int32_t frames)>;
  using Progress = std::function<void(double fraction)>;

  // A tail counts as silent once this long stays below kSilence on both sides.
  static constexpr double kSilentSeconds = 0.1;
  static constexpr float kSilence = 2.0f / 32767.0f;

  SongRenderer(const MidiFile& song, Settings settings);

  // Frame at which each of the song's events is delivered, in the song's event order.
  const std::vector<uint64_t>& eventFrames() const { return frames_; }

  // Renders the song. `prelude` messages go out at frame 0 before the song's own events. Returns false
  // when the sink stopped the render.
  bool run(RenderHost& host, const std::vector<RenderHost::Message>& prelude, const BlockSink& sink,
           const Progress& progress, Result& result) const;

 private:
  const MidiFile& song_;
  Settings settings_;
  std::vector<uint64_t> frames_;
  uint64_t songFrames_ = 0;
};
