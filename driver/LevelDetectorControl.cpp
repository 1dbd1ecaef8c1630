/*
 * Maps five controllers onto a MIDI channel's level detector. Each raw value is stored in the
 * channel state and a derived setting is pushed into the engine's detector for that channel.
 * Threshold and ratio also recompute the channel's makeup. refreshCompGain turns the engine's
 * current detector gain and that makeup into an attenuation for one OPM channel, skipping the work
 * when its cached inputs are unchanged.
 */
#include "driver/LevelDetectorControl.h"

#include <cmath>

#include "driver/MidiChannelState.h"
#include "driver/OpmChannelState.h"
#include "engine/FmEngine.h"

namespace {
constexpr int32_t kControllerTop = 127;
constexpr int32_t kDetectorOff = 127;
constexpr int32_t kDetectorChannelMask = 15;
constexpr int32_t kDetectorCountShift = 5;  // bits 5-6: 1..4 consecutive source channels
constexpr int32_t kDetectorSoftKnee = 16;
constexpr float kDetectorTimeScale = 16129.0f;  // value^2 / 16129 seconds
constexpr float kDetectorReleaseScale = 3.3333333f;
constexpr int32_t kDefaultDetectorThreshold = 0;
constexpr int32_t kDefaultDetectorAttack = 20;
constexpr int32_t kDefaultDetectorRatio = 90;
constexpr int32_t kDefaultDetectorRelease = 40;
}  // namespace

bool LevelDetectorControl::control(MidiChannelState& mc, int32_t m, int32_t cc, int32_t value) {
  switch (cc) {
    case kCcLink:
      setLink(mc, m, value);
      return true;
    case kCcThreshold:
      setThreshold(mc, m, value);
      return true;
    case kCcRatio:
      setRatio(mc, m, value);
      return true;
    case kCcAttack:
      setAttack(mc, m, value);
      return true;
    case kCcRelease:
      setRelease(mc, m, value);
      return true;
    default:
      return false;
  }
}

void LevelDetectorControl::reset(MidiChannelState& mc, int32_t m) {
  // The link is switched off before the other defaults are pushed, so a reset channel never feeds
  // its detector.
  setLink(mc, m, kDetectorOff);
  setThreshold(mc, m, kDefaultDetectorThreshold);
  setAttack(mc, m, kDefaultDetectorAttack);
  setRatio(mc, m, kDefaultDetectorRatio);
  setRelease(mc, m, kDefaultDetectorRelease);
}

void LevelDetectorControl::setLink(MidiChannelState& mc, int32_t m, int32_t value) {
  // 127 empties the mask. Otherwise bits 0-3 pick the first source MIDI channel, bits 5-6 add up
  // to three more, and the channels wrap at 16. Example: 66 gives count 66 >> 5 = 2, so k runs
  // 0..2 and the sources are channels 2, 3 and 4.
  mc.detectorLink = value;
  if (value == kDetectorOff) {
    engine_->detectorMask[m] = 0;
    return;
  }
  uint32_t mask = 0;
  for (int32_t k = 0; k <= value >> kDetectorCountShift; ++k)
    mask |= 1u << ((value + k) & kDetectorChannelMask);
  engine_->detectorMask[m] = mask;
  // Soft knee is only updated while linked; switching off leaves the engine's last setting in
  // place.
  engine_->detectors[m].softKnee = (value & kDetectorSoftKnee) != 0;
}

void LevelDetectorControl::setThreshold(MidiChannelState& mc, int32_t m, int32_t value) {
  mc.detectorThreshold = value;
  engine_->detectors[m].threshold = MidiChannelState::thresholdLevel(value);
  mc.updateMakeup();
}

void LevelDetectorControl::setRatio(MidiChannelState& mc, int32_t m, int32_t value) {
  mc.detectorRatio = value;
  // The ratio is the value over 127, so the default 90 gives about 0.709.
  engine_->detectors[m].setAmount(static_cast<float>(value) / static_cast<float>(kControllerTop));
  mc.updateMakeup();
}

void LevelDetectorControl::setAttack(MidiChannelState& mc, int32_t m, int32_t value) {
  mc.detectorAttack = value;
  // Example: 20 gives 400 / 16129, about 0.025 s, and 127 gives 1 s. The engine setter runs only
  // on a change.
  const float seconds = static_cast<float>(value * value) / kDetectorTimeScale;
  LevelDetector& d = engine_->detectors[m];
  if (seconds != d.attackTime) d.setAttackTime(seconds);
}

void LevelDetectorControl::setRelease(MidiChannelState& mc, int32_t m, int32_t value) {
  mc.detectorRelease = value;
  // Release time is scaled by 3.33, so 40 gives about 0.33 s and 127 about 3.33 s.
  const float seconds = static_cast<float>(value * value) * kDetectorReleaseScale / kDetectorTimeScale;
  LevelDetector& d = engine_->detectors[m];
  if (seconds != d.releaseTime) d.setReleaseTime(seconds);
}

void LevelDetectorControl::refreshCompGain(OpmChannelState& c, const MidiChannelState& mc) const {
  const float g = engine_->detectorGain[c.midiChannel];
  // Equal inputs give the same result (a zero's sign included), so the log2 runs only on a change.
  if (g == c.compGainFrom[0] && mc.detectorMakeup == c.compGainFrom[1]) return;
  c.compGainFrom[0] = g;
  c.compGainFrom[1] = mc.detectorMakeup;
  // Example: g 0.5 with makeup 1 gives -8 x log2(0.25) = 16. A gain of zero or below gives no
  // attenuation.
  c.compGain = g > 0.0f ? -8.0f * std::log2(g * g * mc.detectorMakeup) : 0.0f;
}
