#pragma once
// A strict Standard MIDI File reader: formats 0 and 1, PPQ and SMPTE time bases, running status,
// tempo meta events. Every length is bounded by the bytes present; malformed input yields an error
// text, never a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One channel message (note, controller, program, pressure, bend) at its absolute tick.
struct MidiEvent {
  uint64_t tick;
  uint16_t track;  // index of the track chunk it came from
  uint8_t status;  // 0x80..0xEF: command in the high four bits, channel in the low four
  uint8_t data1;
  uint8_t data2;  // 0 for the one-data-byte commands (program change, channel pressure)
};

// A tempo meta event: microseconds per quarter note from `tick` on.
struct TempoChange {
  uint64_t tick;
  uint32_t microsPerQuarter;
};

class MidiFile {
 public:
  static constexpr uint32_t kDefaultMicrosPerQuarter = 500000;  // 120 beats per minute

  // Parses `size` bytes. Returns false and sets `error` to a sentence naming the fault and its byte
  // offset when the data is not a well-formed format 0 or 1 file.
  bool parse(const uint8_t* data, size_t size, std::string& error);
  // Reads the whole file at `path` and parses it; the file is only read.
  bool load(const std::string& path, std::string& error);

  uint16_t format = 0;
  uint16_t trackCount = 0;
  // Time base. PPQ: ticks per quarter note. SMPTE: frames per second (24, 25, 29 meaning 29.97, 30)
  // and ticks per frame; tempo events do not apply.
  bool smpte = false;
  uint16_t ticksPerQuarter = 0;
  uint8_t smpteFramesPerSecond = 0;
  uint8_t ticksPerFrame = 0;

  // Channel messages of all tracks, ordered by tick; events at the same tick keep track order, then
  // their order in the track.
  std::vector<MidiEvent> events;
  // Tempo changes of all tracks, ordered by tick in the same way.
  std::vector<TempoChange> tempos;
  // Tick of the last event of any kind, including the end-of-track events.
  uint64_t lastTick = 0;

 private:
  bool parseTrack(const uint8_t* data, size_t size, size_t fileOffset, uint16_t track, std::string& error);
};
