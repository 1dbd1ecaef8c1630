#pragma once
// Converts MIDI ticks to seconds and to output frames, following the file's time base and tempo
// changes.
#include <cstdint>
#include <vector>

class MidiFile;

class TempoMap {
 public:
  explicit TempoMap(const MidiFile& file);

  // Time of `tick` from the start of the song in microseconds.
  long double micros(uint64_t tick) const;
  // Frame index at `rate` frames per second of `tick`, rounded to the nearest frame.
  uint64_t frame(uint64_t tick, uint32_t rate) const;

 private:
  // A stretch of constant tempo: from `tick` on, `microsPerTick` microseconds per tick, with the
  // stretch starting `startMicros` after the song's start.
  struct Segment {
    uint64_t tick;
    long double microsPerTick;
    long double startMicros;
  };
  std::vector<Segment> segments_;
};
