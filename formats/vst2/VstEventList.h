#pragma once
// What a host hands to processEvents: a VstEvents header followed by one pointer per MIDI event, laid
// out as hosts do (room for at least the two pointers the header declares).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/vst2/VstAbi.h"

class VstEventList {
 public:
  void clear() { midi_.clear(); }
  void add(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2) {
    VstMidiEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = kEventMidi;
    e.byteSize = sizeof(VstMidiEvent);
    e.deltaFrames = deltaFrames;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    midi_.push_back(e);
  }
  bool empty() const { return midi_.empty(); }

  // Valid until the next add or clear.
  VstEvents* events() {
    const size_t slots = std::max<size_t>(2, midi_.size());
    storage_.assign(offsetof(VstEvents, events) + slots * sizeof(VstEvent*), 0);
    auto* list = reinterpret_cast<VstEvents*>(storage_.data());
    list->numEvents = static_cast<int32_t>(midi_.size());
    for (size_t i = 0; i < midi_.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&midi_[i]);
    return list;
  }

 private:
  std::vector<VstMidiEvent> midi_;
  std::vector<unsigned char> storage_;
};
