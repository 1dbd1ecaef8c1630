#pragma once
#include <cstdint>

#include "driver/SoftLfoSetting.h"

// One of the 128 modulation envelopes of a MIDI channel, as controllers set it: five stages of
// (time, level), looped `loops` times over stages 0..3; stage 4 is the release.
struct EnvelopeSetting {
  static constexpr int32_t kStages = 5;

  int32_t destination = kDestCarriers;
  int32_t depth = 0;
  int32_t loops = 0;            // 127 loops forever
  int32_t time[kStages] = {};   // controller value; ticks = time^2 x 1000 / 16129
  int32_t level[kStages] = {};  // 0..127
};
