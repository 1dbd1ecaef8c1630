/*
 * Steps one envelope as straight ramps through stages 0..3, either looping back to stage 0 or
 * holding at the end of stage 3, and ramps toward the release level on note-off.
 */
#include "driver/ModEnvelopeState.h"

namespace {
constexpr int32_t kOutputScale = 8;  // outputs are eighths of a level unit
constexpr int32_t kSustainStage = 3;
}  // namespace

int32_t ModEnvelopeState::value() const {
  const int32_t t = time[stage];
  const int32_t l = level[stage];
  if (t == 0) return kOutputScale * l;
  // Example: with t = 10, counter = 5, start = 0 and l = 100, (5 x 0 + 5 x 100) x 8 / 10 gives
  // 400.
  return ((t - counter) * start + counter * l) * kOutputScale / t;
}

bool ModEnvelopeState::step() {
  const int32_t before[] = {stage, counter, output, start, loopCount};
  output = value();
  ++counter;
  // The counter runs 0..time, so a stage of t ticks outputs t + 1 values.
  if (counter <= time[stage]) return true;
  counter = 0;
  start = level[stage];
  ++stage;
  if (stage == kReleaseStage) {
    if (loopCount < loopTarget || loopTarget >= kLoopForever) {
      stage = 0;
      ++loopCount;
    } else {
      // Hold at the end of stage 3 (sustain) until the release.
      stage = kSustainStage;
      // With counter at time, value() gives exactly eight times level[3].
      counter = time[kSustainStage];
    }
  } else if (stage > kReleaseStage) {
    stage = kReleaseStage;
    counter = time[kReleaseStage];
  }
  return stage != before[0] || counter != before[1] || output != before[2] || start != before[3] ||
         loopCount != before[4];
}

void ModEnvelopeState::restart(const EnvelopeSetting& setting) {
  loopTarget = setting.loops;
  for (int32_t i = 0; i < kStages; ++i) {
    level[i] = setting.level[i];
    time[i] = ticksOf(setting.time[i]);
  }
  stage = 0;
  counter = 0;
  loopCount = 0;
  start = output / kOutputScale;
}

void ModEnvelopeState::release() {
  stage = kReleaseStage;
  counter = 0;
  start = output / kOutputScale;
}
