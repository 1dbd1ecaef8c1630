/*
 * Builds a list of constant-rate segments from the file's time base and tempo changes. It answers
 * tick-to-time queries by finding the segment that holds the tick and scaling linearly inside it.
 */
#include "tools/midi/TempoMap.h"

#include <algorithm>
#include <cmath>

#include "tools/midi/MidiFile.h"

namespace {
constexpr long double kMicrosPerSecond = 1e6L;
// The 29 frames-per-second SMPTE rate is drop-frame time, 30000/1001 frames per second.
constexpr long double kDropFrameRate = 30000.0L / 1001.0L;
}  // namespace

TempoMap::TempoMap(const MidiFile& file) {
  if (file.smpte) {
    long double fps = file.smpteFramesPerSecond == 29 ? kDropFrameRate : file.smpteFramesPerSecond;
    // One segment covers the whole song: 25 frames per second and 40 ticks per frame give 1000
    // microseconds per tick.
    segments_.push_back({0, kMicrosPerSecond / (fps * file.ticksPerFrame), 0.0L});
    return;
  }
  long double ppq = file.ticksPerQuarter;
  segments_.push_back({0, MidiFile::kDefaultMicrosPerQuarter / ppq, 0.0L});
  for (const TempoChange& t : file.tempos) {
    Segment& last = segments_.back();
    long double perTick = t.microsPerQuarter / ppq;
    if (t.tick == last.tick) {
      // Several changes at one tick: the last one holds.
      last.microsPerTick = perTick;
      continue;
    }
    // The time at the change is the previous segment's start plus its elapsed ticks at its rate.
    // At 480 ticks per quarter and the default tempo, a change at tick 960 starts at 1000000
    // microseconds.
    long double start = last.startMicros + static_cast<long double>(t.tick - last.tick) * last.microsPerTick;
    segments_.push_back({t.tick, perTick, start});
  }
}

long double TempoMap::micros(uint64_t tick) const {
  // The first segment starts at tick 0, so a segment before the first one starting after `tick`
  // always exists.
  auto next = std::upper_bound(segments_.begin(), segments_.end(), tick,
                               [](uint64_t t, const Segment& s) { return t < s.tick; });
  const Segment& s = *(next - 1);
  return s.startMicros + static_cast<long double>(tick - s.tick) * s.microsPerTick;
}

uint64_t TempoMap::frame(uint64_t tick, uint32_t rate) const {
  return static_cast<uint64_t>(std::llround(micros(tick) * rate / kMicrosPerSecond));
}
