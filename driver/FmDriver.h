#pragma once
#include <cstdint>

#include "driver/ToneBank.h"

class FmEngine;
class GmcInterface;

// The MIDI driver: owns the tone bank and the channel states and turns MIDI into register writes for
// the engine. Runs on the audio thread unless an operation says otherwise.
class FmDriver {
 public:
  static constexpr int32_t kMidiChannels = 16;
  static constexpr int32_t kOpmChannels = 8;

  explicit FmDriver(FmEngine* engine);

  // Makes program p the MIDI channel's program and clears its program-bound settings.
  void applyProgram(int32_t midiChannel, int32_t program);

  int32_t eventTime = 0;      // frame offset of the event being handled; stamps every write
  char currentName[64] = {};  // copy of the current program's name
  int32_t currentProgram = 0;  // the host's current program, index into `bank`
  FmEngine* engine;            // not owned
  ToneBank bank;
  GmcInterface* realChip = nullptr;  // open real-chip link, null when none
  bool running = false;              // an S98 recording runs
  uint32_t sampleCount = 0;          // frames rendered since the recording started

  struct MidiChannel {
    int32_t program = 0;
    ToneOverride override = Tone::inheritAll();
  };
  MidiChannel midiChannels[kMidiChannels];
};
