#pragma once
#include <cstdint>

#include "driver/ModEnvelopeSet.h"
#include "engine/FmLfo.h"

// Per-OPM-channel state held by the driver: which note and MIDI channel the channel serves, and the
// portamento, LFO delay, software LFOs and modulation envelopes that the tick advances. Audio thread only.
struct OpmChannelState {
  static constexpr int32_t kNoKey = 255;
  static constexpr int32_t kSoftLfos = 2;
  static constexpr int32_t kEnvelopes = ModEnvelopeSet::kEnvelopes;

  // True when the channel holds a key, i.e. it was given a note that is not yet released.
  bool holdsKey() const { return note != kNoKey; }

  int32_t program = 0;         // tone of the note last given to this channel
  int32_t midiChannel = 0;     // MIDI channel that owns the channel; the driver starts it at its own index
  int32_t note = kNoKey;       // key held, kNoKey when none
  int32_t pitchNote = kNoKey;  // key that sets the pitch; survives the release
  int32_t velocity = 0;        // key-on velocity, 0 = never keyed
  int32_t glide = 0;           // portamento offset in 1/65536 semitone
  int32_t glideStep = 0;       // amount glide moves toward 0 per tick
  int32_t lfoDelay = 0;        // ticks until the chip LFO sensitivity is switched on
  FmLfo softLfo[kSoftLfos];    // stepped by the tick; only the slot of this channel's index is used
  int32_t softLfoDelay[kSoftLfos] = {};  // ticks until each software LFO starts
  ModEnvelopeSet envelopes;
  float compGain = 0.0f;  // level-detector attenuation for the carriers, total-level steps
  // The detector gain and makeup compGain was computed from: while they stay, so does compGain.
  float compGainFrom[2] = {0.0f, 0.0f};
};
