#pragma once
#include <cstdint>

#include "driver/EnvelopeSetting.h"

// The running state of one modulation envelope of an OPM channel, stepped by the 100 Hz tick.
// Outputs are in eighths of a level unit (0..1,016 for levels 0..127); start and levels are whole units.
struct ModEnvelopeState {
  static constexpr int32_t kStages = EnvelopeSetting::kStages;
  static constexpr int32_t kReleaseStage = 4;
  static constexpr int32_t kLoopForever = 127;

  int32_t stage = 1;
  int32_t counter = 0;  // ticks into the stage
  int32_t output = 0;   // output at the last step
  int32_t start = 0;    // level the stage starts from
  int32_t loopTarget = 0;
  int32_t loopCount = 0;
  int32_t level[kStages] = {};
  int32_t time[kStages] = {};  // ticks

  // Ticks of a stage for a controller time value: 127 gives 1,000 ticks (10 s).
  static int32_t ticksOf(int32_t value) { return value * value * 1000 / 16129; }

  // The output for the current stage and counter: a straight ramp from start to the stage's level.
  int32_t value() const;
  // One tick: remember the output, advance, and move to the next stage, loop or hold. False when the
  // state came out as it went in: then every further step leaves it so too, until an edit or a restart.
  bool step();
  // Note-on: take the setting and start again from stage 0, continuing from the current output.
  void restart(const EnvelopeSetting& setting);
  // Note-off: ramp from the current output toward the release level.
  void release();
};
