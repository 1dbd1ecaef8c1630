/*
 * Resets a channel's settings by copying a default-constructed state over it while keeping a few
 * fields, keeps the envelope in-use set in step with envelope depths, and derives the detector
 * makeup gain.
 */
#include "driver/MidiChannelState.h"

#include <cmath>

namespace {
constexpr float kFullScale = 32768.0f;  // the detector's input level of a full-scale signal
constexpr float kControllerTop = 127.0f;
}  // namespace

void MidiChannelState::reset() {
  // Assigning a whole default object resets every field at once, including envelopesInUse.
  MidiChannelState fresh;
  fresh.program = program;
  fresh.bend = bend;
  fresh.extendedMap = extendedMap;
  *this = fresh;
  softLfoSetting[1].destination = kDestCarriers;
  clearProgramSettings();
  updateMakeup();
}

float MidiChannelState::thresholdLevel(int32_t value) {
  return kFullScale * std::exp2(static_cast<float>(-value) / 16.0f);
}

void MidiChannelState::updateMakeup() {
  const float threshold = thresholdLevel(detectorThreshold);
  const float ratio = static_cast<float>(detectorRatio) / kControllerTop;
  // Example: a threshold value of 16 gives 16384, and ratio 127 gives 1.0, so makeup is 32768 /
  // 16384 = 2; ratio 0 always gives 1.
  detectorMakeup = kFullScale / ((1.0f - ratio) * (kFullScale - threshold) + threshold);
}

void MidiChannelState::setEnvelopeDepth(int32_t k, int32_t depth) {
  envelopeSetting[k].depth = depth;
  envelopesInUse.set(k, depth != 0);
}

void MidiChannelState::clearProgramSettings() {
  override = Tone::inheritAll();
  for (int32_t& s : velocitySense) s = -1;
}
