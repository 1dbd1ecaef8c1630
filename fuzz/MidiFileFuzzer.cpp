// libFuzzer target: the MIDI file reader and the tempo map on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/midi/MidiFile.h"
#include "tools/midi/TempoMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MidiFile file;
  std::string error;
  if (!file.parse(data, size, error)) {
    // Every rejection explains itself.
    if (error.empty()) __builtin_trap();
    return 0;
  }
  TempoMap map(file);
  uint64_t previous = 0;
  for (const MidiEvent& e : file.events) {
    if (e.status < 0x80 || e.status >= 0xF0 || e.data1 > 0x7F || e.data2 > 0x7F) __builtin_trap();
    uint64_t frame = map.frame(e.tick, 44100);
    // The event list is in time order, so its frames never run backwards.
    if (frame < previous) __builtin_trap();
    previous = frame;
  }
  return 0;
}
