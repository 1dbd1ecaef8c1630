#pragma once
// Drives a ZELK object constructed in the test the way a host does: events for a block, then the block.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "formats/vst2/ZELK.h"
#include "tests/host/TestHost.h"

inline VstIntPtr ZELK_VST_CALL silentHost(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
  return opcode == kHostVersion ? kVstVersion : 0;
}

struct MidiAt {
  int32_t frame;  // from the start of the performance
  uint8_t status, data1, data2;
};

// Plays `events` (sorted by frame) in blocks of `block` frames for `frames` frames in all, as a host
// would: each block's events with their offsets, then the block. Answers the left channel.
inline std::vector<float> perform(ZELK& z, const std::vector<MidiAt>& events, int32_t frames,
                                  int32_t block = 512) {
  std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  size_t next = 0;
  for (int32_t start = 0; start < frames; start += block) {
    int32_t length = std::min(block, frames - start);
    std::vector<VstMidiEvent> midi;
    while (next < events.size() && events[next].frame < start + length) {
      VstMidiEvent e;
      std::memset(&e, 0, sizeof e);
      e.type = kEventMidi;
      e.byteSize = sizeof e;
      e.deltaFrames = events[next].frame - start;
      e.midiData[0] = static_cast<char>(events[next].status);
      e.midiData[1] = static_cast<char>(events[next].data1);
      e.midiData[2] = static_cast<char>(events[next].data2);
      midi.push_back(e);
      ++next;
    }
    if (!midi.empty()) {
      std::vector<unsigned char> storage(offsetof(VstEvents, events) + (midi.size() + 2) * sizeof(VstEvent*));
      auto* list = reinterpret_cast<VstEvents*>(storage.data());
      list->numEvents = static_cast<int32_t>(midi.size());
      for (size_t i = 0; i < midi.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
      z.processEvents(list);
    }
    float* out[2] = {left.data() + start, right.data() + start};
    z.processReplacing(nullptr, out, length);
  }
  return left;
}

inline float peak(const std::vector<float>& samples) {
  float p = 0.0f;
  for (float v : samples) p = std::max(p, std::fabs(v));
  return p;
}

// A note played for 2,048 frames through a host: the loudest sample of each channel.
inline float playNote(TestHost& host, uint8_t key) {
  host.processEvents({{0, 0x90, key, 110}});
  TestHost::Stereo out = host.render(2048);
  host.processEvents({{0, 0x80, key, 0}});
  host.render(512);
  return std::max(peak(out.left), peak(out.right));
}
