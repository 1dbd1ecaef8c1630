#pragma once
#include <cstdint>

// One short MIDI message as every plug-in format delivers it: status and two data bytes (unused bytes
// zero), stamped with the frame of the coming block at which it takes effect.
struct MidiMessage {
  int32_t frame;
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
};
