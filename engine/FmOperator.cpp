/*
 * Decodes register values into operator fields and keeps the state that depends on them up to
 * date: the key index, the DT1 offset and one envelope descriptor per state. Setters mark the
 * cached pitch or amplitude stale, so the header's sample path recomputes them on the next call.
 * The envelope is a state machine. keyOn enters attack or decay, advanceEnvelope moves the level
 * and enters the next state at each threshold, and keyOff enters release. current_ holds a copy of
 * the active state's descriptor, so a setter must run updateDescriptors before copyCurrent.
 */
#include "engine/FmOperator.h"

#include <algorithm>

#include "engine/OpmRegisters.h"

namespace {
// The period is (32 - NFRQ) << 25: NFRQ 31 gives 2^25 and NFRQ 0 gives 2^30.
constexpr int32_t kNoiseFrequencySteps = 32;  // NFRQ 0..31 counts down from 32
constexpr int32_t kNoisePeriodShift = 25;
constexpr int32_t kKeyScaleCodeGroupMask = 0xFC;  // KC + 1 without its low two bits: 4 x DT1 group
constexpr int32_t kNegativeDetune = 4;            // DT1 bit 2
}  // namespace

void FmOperator::init(const FmTables& t) {
  cachedPm_ = kPmMarker;
  phase_ = 0;
  phaseInc_ = 0;
  amMask_ = 0;
  cachedAm_ = kAmMarker;
  amplitude_ = 0;
  lastSample_ = 0;
  keyIndex_ = 4357;
  mulFactor_ = 2;
  tlBase_ = 8;
  fbInput_ = 0;
  prevOut_ = 0;
  fbShift_ = 31;
  noiseCounter_ = 0;
  noiseStep_ = t.noiseStep;
  noisePeriod_ = 0;
  noiseSign_ = 1;
  state_ = kOff;
  level_ = kSilent;
  levelFraction_ = 0;
  note_ = 68;
  keyScaleCode_ = 89;
  kf_ = 5;
  ar_ = 10;
  d1r_ = 10;
  d2r_ = 5;
  rr_ = 15;
  ks_ = 1;
  dt2Offset_ = 0;
  dt1_ = 0;
  noiseRegister_ = 0;
  updateDetune(t);
  // updateDescriptors never writes the bottom or off entries, so those stay kNever and never step.
  for (Descriptor& d : descriptor_) d = kNever;
  descriptor_[kDecay1].threshold = t.decayLevel[0];
  updateDescriptors();
  current_ = descriptor_[kOff];
}

void FmOperator::applyRates(const FmTables& t) {
  cachedPm_ = kPmMarker;
  noiseStep_ = t.noiseStep;
  setNoise(noiseRegister_);
  updateDescriptors();
  copyCurrent();
  updateKeyIndex();
  updateDetune(t);
}

void FmOperator::setKeyCode(int32_t v, const FmTables& t) {
  const int32_t kc = v & opm::kKeyCodeMask;
  keyScaleCode_ = kc + 1;
  // Note codes 0-2, 4-6, 8-10, 12-14 are the semitones C# to C.
  const int32_t n = kc & 15;
  // n - (n >> 2) closes the gaps at codes 3, 7 and 11. For example, KC 0x4A has n 10 and gives 60
  // + 10 - 2 = 68.
  note_ = 12 * ((kc >> 4) + 1) + n - (n >> 2);
  updateKeyIndex();
  updateDetune(t);
  cachedPm_ = kPmMarker;
  updateDescriptors();
  copyCurrent();
}

void FmOperator::setKeyFraction(int32_t kf) {
  kf_ = kf & 63;
  updateKeyIndex();
  cachedPm_ = kPmMarker;
}

void FmOperator::setDetuneMultiple(int32_t v, const FmTables& t) {
  dt1_ = (v >> opm::kDetune1Shift) & opm::kDetune1Mask;
  updateDetune(t);
  mulFactor_ = 2 * (v & opm::kMultipleMask);
  // The factor counts halves, so MUL 1 is 2 and MUL 0 is 1.
  if (mulFactor_ == 0) mulFactor_ = 1;  // MUL 0 is one half
  cachedPm_ = kPmMarker;
}

void FmOperator::setTotalLevel(int32_t v) {
  // TL 0 gives 1,024 and TL 127 gives 8; the level and AM are subtracted from this to index
  // expLevel.
  tlBase_ = (128 - (v & opm::kTotalLevelMask)) * 8;
  refresh();
}

void FmOperator::setKeyScaleAttack(int32_t v) {
  ar_ = v & opm::kRateMask;
  ks_ = (v >> opm::kKeyScaleShift) & opm::kKeyScaleMask;
  updateDescriptors();
  copyCurrent();
}

void FmOperator::setAmEnableDecay1(int32_t v) {
  d1r_ = v & opm::kRateMask;
  updateDescriptors();
  if (state_ == kDecay1) copyCurrent();
  amMask_ = (v & opm::kAmEnable) ? -1 : 0;
}

void FmOperator::setDetune2Decay2(int32_t v) {
  dt2Offset_ = FmTables::kDetune2Offset[(v >> opm::kDetune2Shift) & opm::kDetune2Mask];
  updateKeyIndex();
  cachedPm_ = kPmMarker;
  d2r_ = v & opm::kRateMask;
  updateDescriptors();
  if (state_ == kDecay2) copyCurrent();
}

void FmOperator::setDecayLevelRelease(int32_t v, const FmTables& t) {
  descriptor_[kDecay1].threshold = t.decayLevel[(v >> opm::kDecayLevelShift) & opm::kDecayLevelMask];
  // Only the threshold changes, so an active decay 1 keeps its rate and ends at the new level.
  if (state_ == kDecay1) current_.threshold = descriptor_[kDecay1].threshold;
  rr_ = v & opm::kReleaseMask;
  updateDescriptors();
  if (state_ == kRelease) copyCurrent();
}

void FmOperator::setNoise(int32_t v) {
  // Noise and sine use different amplitude tables, so switching modes must recompute the
  // amplitude.
  if ((v ^ noiseRegister_) & opm::kNoiseEnable) refresh();
  noiseRegister_ = v;
  if (v & opm::kNoiseEnable) {
    const int32_t nfrq = v & opm::kNoiseFrequencyMask;
    // Because the period is never below the per-frame step, the countdown runs out at most once
    // per frame.
    noisePeriod_ = std::max((kNoiseFrequencySteps - nfrq) << kNoisePeriodShift, noiseStep_);
    noiseCounter_ = noisePeriod_;
  } else {
    noisePeriod_ = 0;
  }
}

void FmOperator::setFeedback(int32_t fl) {
  fl &= opm::kFeedbackMask;
  // FL 1..7 gives shifts 8..2. Shift 31 leaves only the sign of the sum (0 or -1).
  fbShift_ = fl == 0 ? 31 : 9 - fl;
}

void FmOperator::keyOn() {
  // A key-on during attack or decay is ignored.
  if (state_ != kRelease && state_ != kOff) return;
  phase_ = 0;
  // The phase increment is not kept up to date while the operator is off.
  cachedPm_ = kPmMarker;
  // Level 0 needs no attack, and a D1L threshold of 0 skips decay 1.
  if (level_ != 0) {
    enter(kAttack);
  } else {
    enter(descriptor_[kDecay1].threshold == 0 ? kDecay2 : kDecay1);
  }
}

void FmOperator::keyOff() {
  enter(kRelease);
  // At level >> 4 of 63 or more, release has nothing left to do.
  if ((level_ & ~15) >= 1008) {
    level_ = kSilent;
    enter(kOff);
  }
}

void FmOperator::advanceEnvelope() {
  refresh();
  const int32_t u = levelFraction_ + current_.step;
  // Steps are counted in eighths and the remainder carries over: step 5 on fraction 6 gives one
  // whole step and fraction 3.
  levelFraction_ = u & 7;
  if (state_ == kAttack) {
    // Exponential approach to 0: each step removes a share of the remaining level.
    level_ += ((u >> 3) * (-level_ - 1)) >> 4;
    if (level_ > 0) return;
    level_ = 0;
    enter(descriptor_[kDecay1].threshold == 0 ? kDecay2 : kDecay1);
    return;
  }
  level_ += u >> 3;
  // Outside attack a tick adds at most 64 eighths, which is 8 levels, so level >> 4 rises by at
  // most one and the equality tests cannot skip a threshold.
  if ((level_ >> 4) == kBottomThreshold) {
    level_ = kSilent;
    enter(state_ == kRelease ? kOff : kBottom);
  } else if ((level_ >> 4) == current_.threshold) {
    // state_ + 1 moves decay 1 to decay 2, and decay 2 to bottom.
    enter(state_ == kRelease ? kOff : state_ + 1);
  }
}

void FmOperator::updateKeyIndex() {
  // The defaults give 68 x 64 + 0 + 5 = 4,357.
  keyIndex_ = note_ * 64 + dt2Offset_ + kf_;
}

void FmOperator::updateDetune(const FmTables& t) {
  // The mask turns KC + 1 into 4 x its group, which selects the table row.
  dt1Offset_ = t.detune1Scaled[(keyScaleCode_ & kKeyScaleCodeGroupMask) + (dt1_ & 3)];
  if (dt1_ & kNegativeDetune) dt1Offset_ = -dt1Offset_;
}

FmOperator::Descriptor FmOperator::rateDescriptor(int32_t rateIndex) const {
  const FmTables::EnvelopeRate& r = FmTables::kEnvelopeRate[rateIndex];
  // value is mask >> 1. Mask 4,095 steps once every 4,096 ticks; mask 0 steps on every tick.
  return {r.mask, r.mask >> 1, r.step, kBottomThreshold};
}

void FmOperator::updateDescriptors() {
  // The default KC + 1 of 89 with KS 1 adds 89 >> 4 = 5.
  const int32_t ks = keyScaleCode_ >> (5 - ks_);
  const int32_t threshold = descriptor_[kDecay1].threshold;
  if (ar_ == 0) {
    descriptor_[kAttack] = kNever;
  } else {
    const int32_t i = 2 * ar_ + ks;
    descriptor_[kAttack] = rateDescriptor(i);
    // 128 eighths is 16 whole steps, so 16 x (-level - 1) >> 4 reaches -1 in one tick.
    if (i >= kInstantAttackRate) descriptor_[kAttack].step = kInstantAttackStep;
  }
  descriptor_[kAttack].threshold = 0;
  descriptor_[kDecay1] = d1r_ == 0 ? kNever : rateDescriptor(2 * d1r_ + ks);
  descriptor_[kDecay1].threshold = threshold;
  descriptor_[kDecay2] = d2r_ == 0 ? kNever : rateDescriptor(2 * d2r_ + ks);
  descriptor_[kRelease] = rateDescriptor(4 * rr_ + 2 + ks);
}

void FmOperator::enter(int32_t state) {
  state_ = state;
  current_ = descriptor_[state];
}

void FmOperator::copyCurrent() {
  // Only the rate fields are copied, so current_'s threshold is kept.
  if (state_ == kBottom || state_ == kOff) return;
  current_.mask = descriptor_[state_].mask;
  current_.value = descriptor_[state_].value;
  current_.step = descriptor_[state_].step;
}
