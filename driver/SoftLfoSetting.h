#pragma once
#include <cstdint>

// Destination bits of the software modulation sources (software LFOs and modulation envelopes).
enum ModDestination : int32_t {
  kDestCarriers = 1,  // total levels of every carrier of the channel's connection
  kDestPitch = 2,
  kDestM1 = 4,
  kDestC1 = 8,
  kDestM2 = 16,
  kDestC2 = 32,
  kDestLfoFrequency = 64,
};

// One of the two software LFOs of a MIDI channel, as controllers set it; applied to an OPM channel's
// FmLfo unit at note-on (and in parts by the controllers while notes sound).
struct SoftLfoSetting {
  int32_t destination = kDestPitch;
  int32_t waveform = 0;  // 0 saw, 1 square, 2 triangle, 3 noise
  int32_t pmsIndex = 1;
  int32_t amsIndex = 1;
  int32_t frequency = 96;  // the unit runs at LFRQ 2 x frequency
  int32_t pmd = 0;
  int32_t amd = 0;
  bool keySync = true;  // restart the waveform at note-on and when the delay ends
  int32_t delay = 0;    // ticks from note-on until the LFO acts

  // The unit's sensitivity register value: PMS in bits 4-6, AMS in bits 0-1.
  int32_t sensitivity() const { return (pmsIndex << 4) | amsIndex; }
};
