#include "engine/FmLfo.h"

#include <algorithm>
#include <climits>

#include "engine/OpmRegisters.h"

namespace {
// Period of one tick for LFRQ's upper nibble: 2^(15 + d) accumulator units.
constexpr int32_t kPeriodBaseShift = 15;
constexpr int32_t kFastestLfrq = 240;  // from here on the advance doubles instead of the period halving
constexpr int32_t kIncrementScale = 2048;
constexpr int32_t kPitchDepthShift = 12;  // pmWave x pmDepth is scaled by 1/4,096
constexpr int32_t kAmplitudeDepthShift = 7;
constexpr uint32_t kAmOutMask = 0x7FFFFFFF;
constexpr int32_t kSquareHigh = 128;
constexpr int32_t kSquareAmplitude = 256;
}  // namespace

void FmLfo::init(int32_t stepRate, int32_t chipRate, FmRandom& random) {
  random_ = &random;
  advance_ = 16;
  period_ = 1 << 30;
  positionFraction_ = 0;
  lfrq_ = 0;
  accumulator_ = 0;
  amd_ = 0;
  pmd_ = 0;
  setRates(stepRate, chipRate);
  waveform_ = kSaw;
  for (int32_t i = 0; i < kSlots; ++i) {
    pmsMult_[i] = 0;
    pmsShift_[i] = 0;
    pmDepth_[i] = 0;
    amsShift_[i] = 31;
  }
  reset();
  running_ = true;
}

void FmLfo::setRates(int32_t stepRate, int32_t chipRate) {
  increment_ = chipRate * kIncrementScale / (stepRate > 0 ? stepRate : 1);
}

void FmLfo::reset() {
  running_ = false;
  position_ = 0;
  readWave();
  updateOutputs();
}

void FmLfo::run() {
  running_ = true;
}

void FmLfo::setFrequency(int32_t lfrq) {
  lfrq_ = lfrq & 0xFF;
  advance_ = 16 + (lfrq_ & 15);
  int32_t d = 15 - (lfrq_ >> 4);
  if (lfrq_ >= kFastestLfrq) {
    d = 1;
    advance_ *= 2;
  }
  accumulator_ = 0;
  period_ = 1 << (kPeriodBaseShift + d);
}

void FmLfo::setDepth(int32_t value) {
  if (value & opm::kDepthIsPitch) {
    pmd_ = value & opm::kDepthMask;
    for (int32_t i = 0; i < kSlots; ++i) pmDepth_[i] = pmsMult_[i] * pmd_;
  } else {
    amd_ = value & opm::kDepthMask;
  }
  updateOutputs();
}

void FmLfo::setWaveform(int32_t value) {
  waveform_ = value & opm::kWaveformMask;
  readWave();
  updateOutputs();
}

void FmLfo::setSensitivity(int32_t slot, int32_t value) {
  const int32_t pms = (value >> opm::kPmsShift) & opm::kPmsMask;
  pmsMult_[slot] = kPmsMultiplier[pms];
  pmsShift_[slot] = kPmsShift[pms];
  pmDepth_[slot] = pmsMult_[slot] * pmd_;
  // AMS 0 shifts by 31, which the output mask turns into 0; AMS 1..3 shift by 0..2.
  amsShift_[slot] = ((value & opm::kAmsMask) - 1) & 31;
  updateSlot(slot);
}

void FmLfo::advance(int32_t steps) {
  if (!running_ || increment_ <= 0) return;
  while (steps > 0) {
    // As many steps as the accumulator holds before it would pass INT32_MAX; at least one, which is what
    // step() would do.
    const int32_t room = (INT32_MAX - accumulator_) / increment_;
    const int32_t n = std::clamp(room, 1, steps);
    accumulator_ += n * increment_;
    if (accumulator_ >= period_) tick();
    steps -= n;
  }
}

void FmLfo::keepOnlySlot(int32_t slot) {
  firstSlot_ = slot;
  endSlot_ = slot + 1;
}

void FmLfo::tick() {
  // Only the state after the last of the due ticks is ever read: the position moves by all of them at
  // once (the sixteenths carry the same way), a noise unit draws once per tick and keeps the last draw.
  const int32_t ticks = (accumulator_ - period_) / period_ + 1;
  accumulator_ -= ticks * period_;
  if (waveform_ == kNoise) {
    uint32_t r = 0;
    for (int32_t k = 0; k < ticks; ++k) r = random_->next();
    position_ = static_cast<int32_t>(r >> kNoisePositionShift);
    positionFraction_ = (positionFraction_ + ticks * advance_) & 15;
  } else {
    const int32_t sum = positionFraction_ + ticks * advance_;
    const int32_t steps = waveform_ == kTriangle ? 2 * (sum >> 4) : sum >> 4;
    position_ = (position_ + steps) & kPositionMask;
    positionFraction_ = sum & 15;
  }
  readWave();
  updateOutputs();
}

void FmLfo::readWave() {
  switch (waveform_) {
    case kSquare:
      if (position_ & kSquareHalf) {
        pmWave_ = -kSquareHigh;
        amWave_ = 0;
      } else {
        pmWave_ = kSquareHigh;
        amWave_ = kSquareAmplitude;
      }
      break;
    case kTriangle:
      pmWave_ = kPitchTriangle[position_];
      amWave_ = kAmplitudeTriangle[position_];
      break;
    default:  // saw, and noise, which reads the saw at a random position
      pmWave_ = kPitchSaw[position_];
      amWave_ = kAmplitudeSaw[position_];
      break;
  }
}

void FmLfo::updateOutputs() {
  for (int32_t i = firstSlot_; i < endSlot_; ++i) updateSlot(i);
}

void FmLfo::updateSlot(int32_t slot) {
  // Division truncates toward zero, so a negative product is scaled by its magnitude.
  pmOut_[slot] = (pmWave_ * pmDepth_[slot] / (1 << kPitchDepthShift)) * (1 << pmsShift_[slot]);
  const uint32_t am = static_cast<uint32_t>((amWave_ * amd_) >> kAmplitudeDepthShift);
  amOut_[slot] = static_cast<int32_t>((am << amsShift_[slot]) & kAmOutMask);
}
