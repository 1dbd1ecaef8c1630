#include "driver/PitchLevel.h"

#include <algorithm>

#include "driver/LevelTable.h"
#include "driver/MidiChannelState.h"
#include "driver/OpmChannelState.h"
#include "driver/Tone.h"
#include "engine/OpmRegisters.h"

namespace {

constexpr int32_t kKeyMax = 127;
constexpr int32_t kLevelMax = 127;

// Pitch accumulator: 1/65536 semitone; the integer part is a MIDI key.
constexpr int32_t kPitchUnitsPerKey = 65536;
constexpr int32_t kBendScale = 8;  // bend x 8 x range: a full bend of 8192 moves `range` semitones
constexpr int64_t kLowestPitch = kPitchUnitsPerKey;  // key 1 gives key code 0; lower pitches clamp here
// Key 96 gives the top key code 0x7E (octave 7); the chip has no octave above, and a key code of octave
// 8 or more would lose its high bits and sound eight octaves lower. Higher pitches clamp just below
// the next key (key code 0x7E, key fraction 0xFC).
constexpr int32_t kHighestKey = 96;
constexpr int64_t kHighestPitch = (kHighestKey + 1) * int64_t{kPitchUnitsPerKey} - 1;
constexpr int32_t kKeyFractionBits = 0xFC;
// The note table assumes a 3.58 MHz clock; these shift the pitch for the other two clocks:
// 12 x log2(4,000,000 / 3,580,000) and 12 x log2(3,580,000 / 3,579,545) semitones in pitch units.
constexpr int32_t kClock4MHzCorrection = -125861;
constexpr int32_t kClock3579545Correction = 144;
constexpr int32_t kClock4MHz = 1;
constexpr int32_t kClock3579545 = 2;

// The OPM's note codes for the twelve semitones from C#: every fourth code is unused.
constexpr int32_t kNoteCode[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
constexpr int32_t kOctaveStep = 16;

// Key-connection register output enables, chosen from the MIDI pan.
constexpr int32_t kOutputLeft = 0x40;
constexpr int32_t kOutputRight = 0x80;
constexpr int32_t kPanLeftBelow = 32;
constexpr int32_t kPanRightAbove = 96;

// Portamento snaps to the target when it is closer than this (1/64 semitone).
constexpr int32_t kGlideSnap = 1024;

// Software modulation.
constexpr int32_t kSoftLfoPitchScale = 1024;   // pmOut (1/64 semitone) to pitch units
constexpr int32_t kEnvelopePitchScale = 32;    // output x depth to pitch units
constexpr float kSoftLfoLevelScale = 8.0f;     // amOut (6.02/64 dB) to total-level steps (0.75 dB)
constexpr float kEnvelopeLevelFull = 1024.0f;  // an envelope output of 1,024 attenuates nothing
// The operator's own level bit among the destination bits, by storage index (M1, M2, C1, C2).
constexpr int32_t kOperatorDestination[4] = {kDestM1, kDestM2, kDestC1, kDestC2};

bool inMidiRange(int32_t v) {
  return v >= 0 && v <= kLevelMax;
}

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) {
  return std::min(std::max(v, lo), hi);
}

// Whether a source routed to `destination` acts on the level of operator i.
bool reachesLevel(int32_t destination, int32_t i, bool carrier) {
  return (destination & kOperatorDestination[i]) != 0 || ((destination & kDestCarriers) != 0 && carrier);
}

}  // namespace

bool PitchLevel::pitch(const OpmChannelState& c, const MidiChannelState& mc, int32_t ch, int32_t clockSelect,
                       int64_t* out) {
  const int32_t key = c.holdsKey() ? c.note : c.pitchNote;
  if (key > kKeyMax) return false;
  int64_t p = int64_t{mc.bend} * kBendScale * mc.bendRange + c.glide + int64_t{key} * kPitchUnitsPerKey;
  for (int32_t j = 0; j < OpmChannelState::kSoftLfos; ++j) {
    if ((mc.softLfoSetting[j].destination & kDestPitch) != 0)
      p += c.softLfo[j].pmOut(ch) * kSoftLfoPitchScale;
  }
  mc.envelopesInUse.forEach([&](int32_t k) {
    const EnvelopeSetting& s = mc.envelopeSetting[k];
    if ((s.destination & kDestPitch) != 0)
      p += int64_t{c.envelopes[k].value()} * s.depth * kEnvelopePitchScale;
  });
  if (clockSelect == kClock4MHz) p += kClock4MHzCorrection;
  if (clockSelect == kClock3579545) p += kClock3579545Correction;
  *out = p;
  return true;
}

PitchLevel::KeyCode PitchLevel::keyCode(int64_t p) {
  // Below key 1 the key code would wrap to the top octave, above key 96 to the lowest ones; hold the
  // lowest or highest key code instead.
  p = std::clamp(p, kLowestPitch, kHighestPitch);
  const auto pitch = static_cast<uint32_t>(p);
  const uint32_t u = (pitch >> 16) - 1;
  return {static_cast<int32_t>(kNoteCode[u % 12] + kOctaveStep * (u / 12)),
          static_cast<int32_t>((pitch >> 8) & kKeyFractionBits)};
}

int32_t PitchLevel::level(const OpmChannelState& c, const MidiChannelState& mc, int32_t con, int32_t ch,
                          int32_t i, bool foldsGains) {
  const bool carrier = Tone::isCarrier(con, i);

  // Volume and expression reach the level only while the engine's own gain registers are bypassed.
  int32_t volume = kLevelMax;
  int32_t expression = kLevelMax;
  if (foldsGains && carrier) {
    volume = mc.volume;
    expression = mc.expression;
  }

  int32_t sense = mc.velocitySense[i];
  if (sense == -1) sense = carrier ? kLevelMax : 0;
  // MIDI data stays in 0..127, where the table holds the terms; other values are computed.
  const LevelTable& table = LevelTable::instance();
  float g = inMidiRange(sense) && inMidiRange(c.velocity) ? table.velocity(sense, c.velocity)
                                                          : LevelTable::velocityTerm(sense, c.velocity);
  g += inMidiRange(volume) && inMidiRange(expression) ? table.gain(volume, expression)
                                                      : LevelTable::gainTerm(volume, expression);
  if (carrier) g += c.compGain;
  for (int32_t j = 0; j < OpmChannelState::kSoftLfos; ++j) {
    if (reachesLevel(mc.softLfoSetting[j].destination, i, carrier)) {
      g += static_cast<float>(c.softLfo[j].amOut(ch)) / kSoftLfoLevelScale;
    }
  }
  // Envelopes of depth 0 add +-0 at most, which leaves the rounded sum as it is.
  mc.envelopesInUse.forEach([&](int32_t k) {
    const EnvelopeSetting& s = mc.envelopeSetting[k];
    if (reachesLevel(s.destination, i, carrier)) {
      g += static_cast<float>(s.depth) * (kEnvelopeLevelFull - static_cast<float>(c.envelopes[k].value())) /
           kEnvelopeLevelFull;
    }
  });
  return static_cast<int32_t>(g + 0.5f);
}

int32_t PitchLevel::totalLevel(int32_t baseTL, int32_t tlAmount, int32_t level) {
  return clampTo(clampTo(baseTL + tlAmount, 0, kLevelMax) + level, 0, kLevelMax);
}

int32_t PitchLevel::connection(int32_t feedback, int32_t con, int32_t pan) {
  int32_t outputs = kOutputLeft | kOutputRight;
  if (pan < kPanLeftBelow) outputs = kOutputLeft;
  if (pan > kPanRightAbove) outputs = kOutputRight;
  return outputs | ((feedback & opm::kFeedbackMask) << opm::kFeedbackShift) | (con & opm::kConnectionMask);
}

void PitchLevel::stepGlide(OpmChannelState& c) {
  if (c.glide == 0) return;
  if (c.glide < -(kGlideSnap - 1)) {
    c.glide += c.glideStep;
  } else if (c.glide < kGlideSnap) {
    c.glide = 0;
  } else {
    c.glide -= c.glideStep;
  }
}
