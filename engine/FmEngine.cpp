#include "engine/FmEngine.h"

#include <algorithm>
#include <bit>

#include "engine/OpmRegisters.h"

namespace {
constexpr int32_t kM1 = 0;  // operator order inside a channel
constexpr int32_t kC1 = 1;
constexpr int32_t kM2 = 2;
constexpr int32_t kC2 = 3;
constexpr int32_t kChannelShift = 7;  // the sum of a channel's carriers is scaled by 1/128
constexpr int32_t kGainShift = 5;     // channel output x gain (0..16,129)
constexpr int32_t kMixShift = 7;      // stereo mix before the filter
constexpr int32_t kMixLowBitsCleared = ~7;
constexpr int32_t kFullScale = 32767;
constexpr int32_t kMaxLevel = 127;  // volume, expression
constexpr int32_t kGainDivisor = 127 * FmTables::kPanAmplitude;
constexpr int32_t kDetectorScaleDivisor = 127 * 127;
constexpr int32_t kDetectorShift = 14;
constexpr int32_t kEnvelopeDivider = 3;  // rate-accumulator periods per envelope tick
constexpr int32_t kDefaultPan = 64;
constexpr int32_t kBusMask = 15;
constexpr uint32_t kAllChannels = 0xFF;
}  // namespace

FmEngine::FmEngine() = default;

void FmEngine::rebuildTables() {
  tables_.build(outputRate, chipRate);
}

void FmEngine::applyRates() {
  clearFilter();
  for (FmLfo& l : lfos_) l.setRates(tables_.outputRate, tables_.chipRate);
  for (FmOperator& o : operators_) o.applyRates(tables_);
  for (LevelDetector& d : detectors) d.setRate(static_cast<float>(tables_.outputRate));
}

void FmEngine::reset() {
  queue_.clear();
  clearFilter();
  for (int32_t ch = 0; ch < kChannels; ++ch) {
    for (int32_t k = 0; k < 4; ++k) operators_[4 * ch + k].init(tables_);
    setConnection(ch, 0);
    lfos_[ch].init(tables_.outputRate, tables_.chipRate, random_);
    volume_[ch] = kMaxLevel;
    expression_[ch] = kMaxLevel;
    pan_[ch] = kDefaultPan;
    gainLeft_[ch] = 0;
    gainRight_[ch] = 0;
    detectorScale_[ch] = kMaxLevel * kMaxLevel;
  }
  envelopeCounter_ = 0;
  envelopeDivider_ = kEnvelopeDivider;
  detectorMask.fill(0);
  detectorGain.fill(0.0f);
  bus.fill(0);
  currentChannel_ = 0;
}

void FmEngine::resetVoices() {
  queue_.clear();
  clearFilter();
  for (FmOperator& o : operators_) o.init(tables_);
}

void FmEngine::setConnection(int32_t ch, int32_t con) {
  connection_[ch] = con & opm::kConnectionMask;
}

void FmEngine::executeQueued(int32_t f) {
  while (!queue_.empty()) {
    const RegisterQueue::Entry e = queue_.front();
    if (e.stamp > f) return;
    queue_.pop();
    decode(e.reg, e.value);
  }
}

void FmEngine::decode(uint8_t reg, uint8_t v) {
  if (reg >= opm::kDetuneMultiple) {
    decodeOperator(reg, v);
    return;
  }
  if (reg >= opm::kConnection) {
    decodeChannel(reg, v);
    return;
  }
  const int32_t cur = currentChannel_;
  switch (reg) {
    case opm::kChannelSelect:
      currentChannel_ = v & opm::kChannelMask;
      break;
    case opm::kLfoControl:
      if (v & opm::kLfoHold) {
        lfos_[cur].reset();
      } else {
        lfos_[cur].run();
      }
      if (v & opm::kVoiceReset) resetVoices();
      break;
    // Values above 127 would overflow the gain arithmetic and leave the pan tables: they count as 127.
    case opm::kVolume:
      volume_[cur] = std::min<int32_t>(v, kMaxLevel);
      updateGains(cur);
      break;
    case opm::kPan:
      pan_[cur] = std::min<int32_t>(v, kMaxLevel);
      updateGains(cur);
      break;
    case opm::kExpression:
      expression_[cur] = std::min<int32_t>(v, kMaxLevel);
      updateGains(cur);
      break;
    case opm::kOutputLevel:
      outputShift_ = v <= opm::kOutputLevelMax ? opm::kOutputLevelMax - v : 0;
      break;
    case opm::kOutputFilter:
      filterEnabled_ = v != 0;
      break;
    case opm::kKeyOn:
      keyOnOff(v);
      break;
    case opm::kFastRelease:
      fastRelease(v & opm::kChannelMask);
      break;
    case opm::kNoise:
      operators_[4 * cur + kC2].setNoise(v);
      break;
    case opm::kLfoFrequency:
      lfos_[cur].setFrequency(v);
      break;
    case opm::kLfoDepth:
      lfos_[cur].setDepth(v);
      break;
    case opm::kLfoWaveform:
      lfos_[cur].setWaveform(v);
      break;
    default:  // timers, CSM and unused addresses
      break;
  }
}

void FmEngine::decodeChannel(uint8_t reg, uint8_t v) {
  const int32_t ch = reg & opm::kChannelMask;
  FmOperator* ops = &operators_[4 * ch];
  switch (reg & ~opm::kChannelMask) {
    case opm::kConnection:
      setConnection(ch, v);
      ops[kM1].setFeedback(v >> opm::kFeedbackShift);
      break;
    case opm::kKeyCode:
      for (int32_t k = 0; k < 4; ++k) ops[k].setKeyCode(v, tables_);
      break;
    case opm::kKeyFraction:
      for (int32_t k = 0; k < 4; ++k) ops[k].setKeyFraction(v >> opm::kKeyFractionShift);
      break;
    default:  // opm::kSensitivity: the register's own channel, not the selected one
      lfos_[ch].setSensitivity(ch, v);
      break;
  }
}

void FmEngine::decodeOperator(uint8_t reg, uint8_t v) {
  FmOperator& o = operators_[tables_.slotToOperator[reg & (opm::kSlots - 1)]];
  switch (reg & ~(opm::kSlots - 1)) {
    case opm::kDetuneMultiple:
      o.setDetuneMultiple(v, tables_);
      break;
    case opm::kTotalLevel:
      o.setTotalLevel(v);
      break;
    case opm::kKeyScaleAttack:
      o.setKeyScaleAttack(v);
      break;
    case opm::kAmEnableDecay1:
      o.setAmEnableDecay1(v);
      break;
    case opm::kDetune2Decay2:
      o.setDetune2Decay2(v);
      break;
    default:  // opm::kDecayLevelRelease
      o.setDecayLevelRelease(v, tables_);
      break;
  }
}

void FmEngine::keyOnOff(uint8_t v) {
  FmOperator* ops = &operators_[4 * (v & opm::kChannelMask)];
  constexpr uint8_t bits[4] = {opm::kKeyOnM1, opm::kKeyOnC1, opm::kKeyOnM2, opm::kKeyOnC2};
  for (int32_t k = 0; k < 4; ++k) {
    if (v & bits[k]) {
      ops[k].keyOn();
    } else {
      ops[k].keyOff();
    }
  }
}

void FmEngine::fastRelease(int32_t ch) {
  constexpr int32_t kFastest = 0xFF;  // D1L 15, RR 15
  for (int32_t k = 0; k < 4; ++k) {
    FmOperator& o = operators_[4 * ch + k];
    o.setDecayLevelRelease(kFastest, tables_);
    o.keyOff();
  }
}

void FmEngine::updateGains(int32_t ch) {
  const int32_t g = volume_[ch] * expression_[ch];
  const int32_t w = g * g / kMaxLevel;
  gainLeft_[ch] = w * tables_.panLeft[pan_[ch]] / kGainDivisor;
  gainRight_[ch] = w * tables_.panRight[pan_[ch]] / kGainDivisor;
  detectorScale_[ch] = g * g / kDetectorScaleDivisor;
}

void FmEngine::clearFilter() {
  filterLeft_.clear();
  filterRight_.clear();
}

uint32_t FmEngine::activeChannels() const {
  uint32_t active = 0;
  for (int32_t ch = 0; ch < kChannels; ++ch) {
    const FmOperator* ops = &operators_[4 * ch];
    if (!ops[kM1].off() || !ops[kC1].off() || !ops[kM2].off() || !ops[kC2].off() ||
        ops[kM1].feedbackPending()) {
      active |= 1u << ch;
    }
  }
  return active;
}

bool FmEngine::filterQuiet() const {
  return !filterEnabled_ || (filterLeft_.quiet() && filterRight_.quiet());
}

bool FmEngine::detectorsActive() const {
  for (int32_t k = 0; k < kDetectors; ++k) {
    if (detectorMask[k] != 0 || detectors[k].envelope != 0.0f) return true;
  }
  return false;
}

void FmEngine::render(float* left, float* right, int32_t frames) {
  if (frames <= 0) return;
  for (int32_t i = 0; i < frames;) {
    executeQueued(i);
    // Frames up to the next queued stamp run without looking at the queue.
    const int32_t end = queue_.empty() ? frames : std::clamp(queue_.front().stamp, i + 1, frames);
    synthesize(left, right, i, end);
    i = end;
  }
  // Writes not yet due keep their distance to the coming blocks.
  for (int32_t k = 0; k < queue_.count(); ++k) {
    RegisterQueue::Entry& e = queue_.at(k);
    e.stamp = std::max(e.stamp - frames, 0);
  }
}

template <bool kAllActive>
void FmEngine::clockEnvelopes(uint32_t active) {
  rateAccumulator_ -= tables_.chipRate;
  while (rateAccumulator_ < 0) {
    rateAccumulator_ += 2 * tables_.outputRate;
    if (--envelopeDivider_ == 0) {
      envelopeDivider_ = kEnvelopeDivider;
      ++envelopeCounter_;
      // Operators that are off have a descriptor that never matches: stepping them changes nothing.
      if (kAllActive) {
        for (FmOperator& o : operators_) o.stepEnvelope(envelopeCounter_);
      } else {
        for (uint32_t bits = active; bits != 0; bits &= bits - 1) {
          FmOperator* ops = &operators_[4 * std::countr_zero(bits)];
          for (int32_t k = 0; k < 4; ++k) ops[k].stepEnvelope(envelopeCounter_);
        }
      }
    }
  }
}

int32_t FmEngine::channelSample(int32_t ch) {
  FmLfo& lfo = lfos_[ch];
  lfo.step();
  FmOperator* ops = &operators_[4 * ch];
  const int32_t pm = lfo.pmOut(ch);
  const int32_t am = lfo.amOut(ch);
  const FmTables& t = tables_;
  auto run = [&](FmOperator& o, int32_t input) {
    return o.off() ? 0 : o.sample<false>(input, pm, am, t, random_);
  };
  auto runC2 = [&](int32_t input) {
    FmOperator& o = ops[kC2];
    return o.off() ? 0 : o.sample<true>(input, pm, am, t, random_);
  };
  const int32_t m1 = ops[kM1].feedbackSample(pm, am, t, random_);
  switch (connection_[ch]) {
    case 0: {  // M1 -> C1 -> M2 -> C2
      const int32_t c1 = run(ops[kC1], m1);
      const int32_t m2 = run(ops[kM2], c1);
      return runC2(m2) >> kChannelShift;
    }
    case 1: {  // (M1 + C1) -> M2 -> C2
      const int32_t c1 = run(ops[kC1], 0);
      const int32_t m2 = run(ops[kM2], m1 + c1);
      return runC2(m2) >> kChannelShift;
    }
    case 2: {  // (M1 + (C1 -> M2)) -> C2
      const int32_t c1 = run(ops[kC1], 0);
      const int32_t m2 = run(ops[kM2], c1);
      return runC2(m1 + m2) >> kChannelShift;
    }
    case 3: {  // ((M1 -> C1) + M2) -> C2
      const int32_t c1 = run(ops[kC1], m1);
      const int32_t m2 = run(ops[kM2], 0);
      return runC2(c1 + m2) >> kChannelShift;
    }
    case 4: {  // M1 -> C1, M2 -> C2
      const int32_t c1 = run(ops[kC1], m1);
      const int32_t m2 = run(ops[kM2], 0);
      return (c1 + runC2(m2)) >> kChannelShift;
    }
    case 5: {  // M1 -> each of C1, M2, C2
      const int32_t c1 = run(ops[kC1], m1);
      const int32_t m2 = run(ops[kM2], m1);
      return (c1 + m2 + runC2(m1)) >> kChannelShift;
    }
    case 6: {  // M1 -> C1; M2 and C2 alone
      const int32_t c1 = run(ops[kC1], m1);
      const int32_t m2 = run(ops[kM2], 0);
      return (c1 + m2 + runC2(0)) >> kChannelShift;
    }
    default: {  // 7: four carriers
      const int32_t c1 = run(ops[kC1], 0);
      const int32_t m2 = run(ops[kM2], 0);
      return (m1 + c1 + m2 + runC2(0)) >> kChannelShift;
    }
  }
}

void FmEngine::runDetectors(const int32_t* channelOut) {
  float slot[kDetectors] = {};
  for (int32_t ch = 0; ch < kChannels; ++ch) {
    slot[bus[ch] & kBusMask] += static_cast<float>((channelOut[ch] * detectorScale_[ch]) >> kDetectorShift);
  }
  for (int32_t k = 0; k < kDetectors; ++k) {
    const uint32_t mask = detectorMask[k];
    float s = 0.0f;
    for (int32_t j = 0; j < kDetectors; ++j) {
      if (mask & (1u << j)) s += slot[j];
    }
    const float g = detectors[k].process(s);
    detectorGain[k] = mask != 0 ? g : -1.0f;
  }
}

void FmEngine::synthesize(float* left, float* right, int32_t begin, int32_t end) {
  // Writes only come between segments, so a channel that is silent at the start (every operator off
  // and no feedback left) stays silent to the end: its operators need neither samples nor envelope
  // steps, and its output is 0.
  const uint32_t active = activeChannels();
  const bool detecting = detectorsActive();
  if (!detecting) detectorGain.fill(-1.0f);
  if (active == kAllChannels) {
    synthesizeFrames<true>(left, right, begin, end, active, detecting);
  } else if (active != 0 || detecting || !filterQuiet()) {
    synthesizeFrames<false>(left, right, begin, end, active, detecting);
  } else {
    // Silent channels into an empty filter give exact zeros; only the clocks move.
    for (int32_t i = begin; i < end; ++i) {
      clockEnvelopes<false>(0);
      for (FmLfo& l : lfos_) l.step();
      left[i] = 0.0f;
      right[i] = 0.0f;
    }
  }
}

template <bool kAllActive>
void FmEngine::synthesizeFrames(float* left, float* right, int32_t begin, int32_t end, uint32_t active,
                                bool detecting) {
  int32_t channelOut[kChannels] = {};
  for (int32_t i = begin; i < end; ++i) {
    clockEnvelopes<kAllActive>(active);
    for (int32_t ch = 0; ch < kChannels; ++ch) {
      if (kAllActive || (active & (1u << ch))) {
        channelOut[ch] = channelSample(ch);
      } else {
        lfos_[ch].step();
      }
    }
    if (detecting) runDetectors(channelOut);
    if (mute) {
      left[i] = 0.0f;
      right[i] = 0.0f;
      continue;
    }
    int32_t mixLeft = 0;
    int32_t mixRight = 0;
    if (kAllActive) {
      for (int32_t ch = 0; ch < kChannels; ++ch) {
        mixLeft += (channelOut[ch] * gainLeft_[ch]) >> kGainShift;
        mixRight += (channelOut[ch] * gainRight_[ch]) >> kGainShift;
      }
    } else {
      for (uint32_t bits = active; bits != 0; bits &= bits - 1) {
        const int32_t ch = std::countr_zero(bits);
        mixLeft += (channelOut[ch] * gainLeft_[ch]) >> kGainShift;
        mixRight += (channelOut[ch] * gainRight_[ch]) >> kGainShift;
      }
    }
    mixLeft = (mixLeft >> kMixShift) & kMixLowBitsCleared;
    mixRight = (mixRight >> kMixShift) & kMixLowBitsCleared;
    if (filterEnabled_) {
      mixLeft = filterLeft_.process(mixLeft);
      mixRight = filterRight_.process(mixRight);
    }
    mixLeft = std::clamp(mixLeft >> outputShift_, -kFullScale, kFullScale);
    mixRight = std::clamp(mixRight >> outputShift_, -kFullScale, kFullScale);
    left[i] = static_cast<float>(mixLeft / static_cast<double>(kFullScale));
    right[i] = static_cast<float>(mixRight / static_cast<double>(kFullScale));
  }
}
