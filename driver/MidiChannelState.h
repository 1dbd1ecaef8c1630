#pragma once
#include <cstdint>

#include "driver/EnvelopeSetting.h"
#include "driver/EnvelopesInUse.h"
#include "driver/SoftLfoSetting.h"
#include "driver/Tone.h"

// Per-MIDI-channel settings held by the driver: program, bend, controller state and the tone
// override. Audio thread only.
struct MidiChannelState {
  static constexpr int32_t kOffsetCentre = 0x4000;  // offset fields: this value adds nothing
  static constexpr int32_t kNoKey = 255;
  static constexpr int32_t kSoftLfos = 2;
  static constexpr int32_t kEnvelopes = 128;

  int32_t program = 0;
  int32_t bend = 0;  // -8192..8191, 0 at the centre
  int32_t volume = 127;
  int32_t pan = 64;       // 0 hard left .. 127 hard right
  int32_t bendRange = 2;  // semitones for a full bend
  int32_t pmdOffset = kOffsetCentre;
  int32_t amdOffset = kOffsetCentre;
  int32_t lfrqOffset = kOffsetCentre;
  int32_t tlOffset[4] = {kOffsetCentre, kOffsetCentre, kOffsetCentre, kOffsetCentre};  // storage order
  int32_t rpn = 0;
  int32_t nrpn = 0;
  bool rpnSelected = false;
  int32_t lastNote = kNoKey;  // key of the latest note-on: where the next portamento starts
  int32_t glideTime = 0;      // 0 = no portamento
  bool glideOn = false;
  int32_t lfoDelayTime = 0;  // ticks before the chip LFO sensitivity is switched on
  int32_t expression = 127;
  bool lfoResetOnKey = true;
  int32_t velocitySense[4] = {-1, -1, -1, -1};  // storage order; -1 = default curve
  ToneOverride override = Tone::defaultTone();
  bool extendedMap = true;
  int32_t envelopeSelect = 0;
  bool directValues = false;
  SoftLfoSetting softLfoSetting[kSoftLfos];
  EnvelopeSetting envelopeSetting[kEnvelopes];  // depth: set through setEnvelopeDepth
  EnvelopesInUse envelopesInUse;                // the envelopes whose depth is not 0
  int32_t detectorLink = 127;
  int32_t detectorThreshold = 0;
  int32_t detectorAttack = 20;
  int32_t detectorRatio = 90;
  int32_t detectorRelease = 40;
  float detectorMakeup = 1.0f;

  // Channel reset: every field back to its reset value except program, bend and extendedMap; the
  // override and the velocity sensitivities become -1 (inherit / default); the modulation settings
  // return to theirs. The driver pushes the detector settings into the engine.
  void reset();
  // Sets envelope k's depth and keeps envelopesInUse in step with it.
  void setEnvelopeDepth(int32_t k, int32_t depth);
  // Clears what a program change clears: the override and the velocity sensitivities.
  void clearProgramSettings();
  // Recomputes detectorMakeup from the detector's threshold and ratio.
  void updateMakeup();
  // The detector's threshold level for the controller value: 32768 x 2^(-value / 16).
  static float thresholdLevel(int32_t value);

  // Amounts the offset fields add: -64..63 for PMD, AMD and TL, -128..127 for LFRQ.
  int32_t pmdAmount() const { return depthAmount(pmdOffset); }
  int32_t amdAmount() const { return depthAmount(amdOffset); }
  int32_t tlAmount(int32_t i) const { return depthAmount(tlOffset[i]); }
  int32_t lfrqAmount() const { return lfrqAmountOf(lfrqOffset); }

  static int32_t depthAmount(int32_t offset) { return ((offset & 0x7FFF) - kOffsetCentre) >> 8; }
  static int32_t lfrqAmountOf(int32_t offset) { return ((offset & 0x3FFFF) - kOffsetCentre) >> 7; }
};
