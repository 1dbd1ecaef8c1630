#pragma once
#include <cstdint>

// Per-OPM-channel state held by the driver: which note and MIDI channel the channel serves, and the
// portamento and LFO-delay counters that the tick advances. Audio thread only.
struct OpmChannelState {
  static constexpr int32_t kNoKey = 255;

  explicit OpmChannelState(int32_t ownIndex = 0) : midiChannel(ownIndex) {}

  // True when the channel holds a key, i.e. it was given a note that is not yet released.
  bool holdsKey() const { return note != kNoKey; }

  int32_t program = 0;         // tone of the note last given to this channel
  int32_t midiChannel;         // MIDI channel that owns the channel
  int32_t note = kNoKey;       // key held, kNoKey when none
  int32_t pitchNote = kNoKey;  // key that sets the pitch; survives the release
  int32_t velocity = 0;        // key-on velocity, 0 = never keyed
  int32_t glide = 0;           // portamento offset in 1/65536 semitone
  int32_t glideStep = 0;       // amount glide moves toward 0 per tick
  int32_t lfoDelay = 0;        // ticks until the chip LFO sensitivity is switched on
  float compGain = 0.0f;       // level-detector attenuation for the carriers, total-level steps
};
