#include "engine/FmEngine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
constexpr int32_t kMaxLevel = 127;  // volume, expression
constexpr int32_t kGainDivisor = 127 * FmTables::kPanAmplitude;
constexpr int32_t kDetectorScaleDivisor = 127 * 127;
constexpr int32_t kDetectorShift = 14;
constexpr int32_t kEnvelopeDivider = 3;  // rate-accumulator periods per envelope tick
constexpr int32_t kDefaultPan = 64;
constexpr int32_t kBusMask = 15;
constexpr uint32_t kAllChannels = 0xFF;
constexpr uint32_t kAllOperators = 15;  // ChannelRun::on with every operator sounding
constexpr int32_t kLastGroup = 12;      // counter masks run from 0 to 4,095

// Four frames in one vector register. Sums that may take in lanes past the end of a column wrap as
// unsigned lanes (UnsignedLanes): those lanes hold garbage.
using Lanes = int32_t __attribute__((vector_size(16)));
using UnsignedLanes = uint32_t __attribute__((vector_size(16)));
constexpr int32_t kLanes = 4;
constexpr Lanes kLaneIndex = {0, 1, 2, 3};
UnsignedLanes loadUnsignedLanes(const int32_t* p) {
  UnsignedLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void storeLanes(int32_t* p, Lanes v) {
  std::memcpy(p, &v, sizeof v);
}

// The envelope-counter group of the operator's current phase: bit k when it advances on counters t with
// (t & (2^k - 1)) == 2^(k-1) - 1, which for a given t holds only for k = 0 and k = (trailing ones of t) + 1;
// 0 for a phase that never advances.
uint32_t envelopeGroup(const FmOperator& o) {
  const auto mask = static_cast<uint32_t>(o.current().mask);
  return (mask & (mask + 1)) == 0 ? 1u << std::countr_one(mask) : 0;
}

uint32_t groupsOfCounter(uint32_t t) {
  return 1u | ((1u << std::min(std::countr_one(t) + 1, kLastGroup + 1)) & ((2u << kLastGroup) - 1));
}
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
  rateAccumulator_ = 0;
  envelopeDivider_ = kEnvelopeDivider;
  envelopeCounter_ = 0;
}

void FmEngine::changeRates(int32_t newOutputRate, int32_t newChipRate) {
  outputRate = newOutputRate;
  chipRate = newChipRate;
  if (readyFlag == 0) return;
  const int32_t ready = readyFlag;
  readyFlag = 0;
  rebuildTables();
  applyRates();
  readyFlag = ready;
}

void FmEngine::reset() {
  queue_.clear();
  clearFilter();
  for (int32_t ch = 0; ch < kChannels; ++ch) {
    for (int32_t k = 0; k < 4; ++k) operators_[4 * ch + k].init(tables_);
    setConnection(ch, 0);
    lfos_[ch].init(tables_.outputRate, tables_.chipRate, random_);
    lfos_[ch].keepOnlySlot(ch);  // channel ch reads only its own slot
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

bool FmEngine::queueWrite(uint8_t reg, uint8_t value, int32_t stamp) {
  const bool room = queue_.count() < RegisterQueue::kMaxPending;
  if (!room) {
    const RegisterQueue::Entry e = queue_.front();
    queue_.pop();
    decode(e.reg, e.value);
  }
  queue_.append(reg, value, stamp);
  return room;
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

void FmEngine::scheduleEnvelope(int32_t frames) {
  // chipRate / 6 ticks per second: the accumulator gains 2 x outputRate per period, three periods a tick.
  // With the divider folded in, one accumulator of span 6 x outputRate ticks whenever it drops below
  // zero; it maps back to accumulator and divider as long as the accumulator was topped up.
  const int64_t period = 2 * int64_t{tables_.outputRate};
  const int64_t span = kEnvelopeDivider * period;
  const int64_t rate = tables_.chipRate;
  int64_t q = rateAccumulator_ + (envelopeDivider_ - 1) * period;
  uint32_t counter = envelopeCounter_;
  groupFrames_.fill(0);
  // Only frames with ticks are written, but for their groups: the others are never read.
  std::fill_n(envelopeGroups_.begin(), frames, 0u);
  for (int32_t i = 0; i < frames; ++i) {
    q -= rate;
    if (q >= 0) continue;
    int32_t ticks = 0;
    uint32_t groups = 0;
    do {
      q += span;
      ++ticks;
      ++counter;
      groups |= groupsOfCounter(counter);
    } while (q < 0);
    envelopeTicks_[i] = ticks;
    envelopeGroups_[i] = groups;
    for (uint32_t bits = groups; bits != 0; bits &= bits - 1) {
      groupFrames_[std::countr_zero(bits)] |= uint64_t{1} << i;
    }
    envelopeCount_[i] = counter;
  }
  envelopeCounter_ = counter;
  const int64_t untouched = rateAccumulator_ - int64_t{frames} * tables_.chipRate;
  if (untouched >= 0) {
    rateAccumulator_ = static_cast<int32_t>(untouched);
  } else {
    rateAccumulator_ = static_cast<int32_t>(q % period);
    envelopeDivider_ = static_cast<int32_t>(q / period) + 1;
  }
}

uint32_t FmEngine::sharedRandomUsers(uint32_t active) const {
  // Two or more users of the shared generator draw frame by frame, in channel order, as they would beside
  // sounding channels; a single one draws alone.
  uint32_t users = noiseLfos();
  for (int32_t ch = 0; ch < kChannels; ++ch) {
    const FmOperator& c2 = operators_[4 * ch + kC2];
    if ((active & (1u << ch)) && !c2.off() && c2.noisePeriod() > 0) users |= 1u << ch;
  }
  return (users & (users - 1)) == 0 ? 0 : users;
}

uint32_t FmEngine::noiseLfos() const {
  uint32_t lfos = 0;
  for (int32_t ch = 0; ch < kChannels; ++ch) {
    if (lfos_[ch].running() && lfos_[ch].waveform() == FmLfo::kNoise) lfos |= 1u << ch;
  }
  return lfos;
}

void FmEngine::advanceLfos(uint32_t channels, uint32_t shared, int32_t frames) {
  for (uint32_t bits = channels & ~shared; bits != 0; bits &= bits - 1) {
    lfos_[std::countr_zero(bits)].advance(frames);
  }
  const uint32_t lockstep = channels & shared;
  if (lockstep == 0) return;
  for (int32_t i = 0; i < frames; ++i) {
    for (uint32_t bits = lockstep; bits != 0; bits &= bits - 1) lfos_[std::countr_zero(bits)].step();
  }
}

template <int32_t kAlgorithm, bool kAllOn, bool kDeferNoise>
int32_t FmEngine::channelSample(FmOperator* ops, uint32_t on, NoiseTrack& track, int32_t i) {
  const FmTables& t = tables_;
  auto run = [&](int32_t k, int32_t input) {
    return !kAllOn && (on & (1u << k)) == 0 ? 0 : ops[k].modulatedSample<false>(input, t, random_);
  };
  // C2 is a carrier in every algorithm: a deferred noise sample joins the sum once its sign is known.
  auto runC2 = [&](int32_t input) {
    if constexpr (kDeferNoise) {
      bool draw = false;
      track.magnitude[i] = !kAllOn && (on & (1u << kC2)) == 0 ? 0 : ops[kC2].deferredNoiseSample(draw, t);
      track.draws |= uint64_t{draw} << i;
      return 0;
    } else {
      return !kAllOn && (on & (1u << kC2)) == 0 ? 0 : ops[kC2].modulatedSample<true>(input, t, random_);
    }
  };
  auto scale = [](int32_t sum) { return kDeferNoise ? sum : sum >> kChannelShift; };
  const int32_t m1 = ops[kM1].modulatedFeedbackSample(t, random_);
  if constexpr (kAlgorithm == 0) {  // M1 -> C1 -> M2 -> C2
    const int32_t c1 = run(kC1, m1);
    const int32_t m2 = run(kM2, c1);
    return scale(runC2(m2));
  } else if constexpr (kAlgorithm == 1) {  // (M1 + C1) -> M2 -> C2
    const int32_t c1 = run(kC1, 0);
    const int32_t m2 = run(kM2, m1 + c1);
    return scale(runC2(m2));
  } else if constexpr (kAlgorithm == 2) {  // (M1 + (C1 -> M2)) -> C2
    const int32_t c1 = run(kC1, 0);
    const int32_t m2 = run(kM2, c1);
    return scale(runC2(m1 + m2));
  } else if constexpr (kAlgorithm == 3) {  // ((M1 -> C1) + M2) -> C2
    const int32_t c1 = run(kC1, m1);
    const int32_t m2 = run(kM2, 0);
    return scale(runC2(c1 + m2));
  } else if constexpr (kAlgorithm == 4) {  // M1 -> C1, M2 -> C2
    const int32_t c1 = run(kC1, m1);
    const int32_t m2 = run(kM2, 0);
    return scale(c1 + runC2(m2));
  } else if constexpr (kAlgorithm == 5) {  // M1 -> each of C1, M2, C2
    const int32_t c1 = run(kC1, m1);
    const int32_t m2 = run(kM2, m1);
    return scale(c1 + m2 + runC2(m1));
  } else if constexpr (kAlgorithm == 6) {  // M1 -> C1; M2 and C2 alone
    const int32_t c1 = run(kC1, m1);
    const int32_t m2 = run(kM2, 0);
    return scale(c1 + m2 + runC2(0));
  } else {  // 7: four carriers
    const int32_t c1 = run(kC1, 0);
    const int32_t m2 = run(kM2, 0);
    return scale(m1 + c1 + m2 + runC2(0));
  }
}

void FmEngine::surveyChannel(const FmOperator* ops, ChannelRun& run) {
  run.on = 0;
  run.groups = 0;
  for (int32_t k = 0; k < 4; ++k) {
    if (!ops[k].off()) run.on |= 1u << k;
    run.groups |= envelopeGroup(ops[k]);
  }
}

void FmEngine::modulateChannel(FmOperator* ops, const ChannelRun& run) const {
  // Operators that are off take no samples and keep no pitch: a key-on re-derives it.
  for (int32_t k = 0; k < 4; ++k) {
    if (!ops[k].off()) ops[k].modulate(run.pm, run.am, tables_);
  }
}

void FmEngine::stepChannelEnvelopes(FmOperator* ops, int32_t i, ChannelRun& run) {
  const int32_t ticks = envelopeTicks_[i];
  uint32_t counter = envelopeCount_[i] - static_cast<uint32_t>(ticks);
  for (int32_t n = 0; n < ticks; ++n) {
    ++counter;
    for (int32_t k = 0; k < 4; ++k) ops[k].stepEnvelope(counter);
  }
  surveyChannel(ops, run);
}

template <int32_t kAlgorithm, bool kAllOn, bool kDeferNoise>
int32_t FmEngine::channelFrames(FmOperator* ops, int32_t* out, int32_t i, int32_t stop, ChannelRun& run,
                                NoiseTrack& track) {
  const uint32_t on = run.on;
  uint32_t groups = run.groups;
  if (run.envelopeDone) {
    // Frame i's envelope ticks are done already: it only needs its sample.
    run.envelopeDone = false;
    out[i] = channelSample<kAlgorithm, kAllOn, kDeferNoise>(ops, on, track, i);
    ++i;
  }
  for (; i < stop; ++i) {
    if ((envelopeGroups_[i] & groups) != 0) {
      stepChannelEnvelopes(ops, i, run);
      groups = run.groups;
      if (run.on != on) {
        // Another set of operators sounds from this frame on: the caller picks the loop for it.
        run.envelopeDone = true;
        return i;
      }
    }
    out[i] = channelSample<kAlgorithm, kAllOn, kDeferNoise>(ops, on, track, i);
  }
  return stop;
}

namespace {
// Per algorithm, the operators whose outputs make each operator's phase input (bit k for operator k),
// and the carriers.
constexpr uint32_t kM1Bit = 1u << kM1;
constexpr uint32_t kC1Bit = 1u << kC1;
constexpr uint32_t kM2Bit = 1u << kM2;
constexpr uint32_t kC2Bit = 1u << kC2;
constexpr std::array<std::array<uint32_t, 4>, 8> kSources = {{{0, kM1Bit, kC1Bit, kM2Bit},
                                                              {0, 0, kM1Bit | kC1Bit, kM2Bit},
                                                              {0, 0, kC1Bit, kM1Bit | kM2Bit},
                                                              {0, kM1Bit, 0, kC1Bit | kM2Bit},
                                                              {0, kM1Bit, 0, kM2Bit},
                                                              {0, kM1Bit, kM1Bit, kM1Bit},
                                                              {0, kM1Bit, 0, 0},
                                                              {0, 0, 0, 0}}};
constexpr std::array<uint32_t, 8> kCarriers = {kC2Bit,
                                               kC2Bit,
                                               kC2Bit,
                                               kC2Bit,
                                               kC1Bit | kC2Bit,
                                               kC1Bit | kM2Bit | kC2Bit,
                                               kC1Bit | kM2Bit | kC2Bit,
                                               kM1Bit | kC1Bit | kM2Bit | kC2Bit};
}  // namespace

template <FmOperator::Input kInput>
void FmEngine::operatorColumn(FmOperator& o, bool feedsBack, const int32_t* input, int32_t* column,
                              int32_t begin, int32_t stop) {
  // Frames whose envelope ticks are not yet done.
  uint64_t unstepped = (stop == kPass ? ~uint64_t{0} : (uint64_t{1} << stop) - 1) & (~uint64_t{0} << begin);
  // The first frame from which o's phase may advance, or stop.
  auto nextStep = [&] {
    const uint32_t group = envelopeGroup(o);
    const uint64_t steps = group != 0 ? groupFrames_[std::countr_zero(group)] & unstepped : 0;
    return steps != 0 ? std::countr_zero(steps) : stop;
  };
  auto stepAt = [&](int32_t g) {
    const int32_t ticks = envelopeTicks_[g];
    uint32_t counter = envelopeCount_[g] - static_cast<uint32_t>(ticks);
    for (int32_t n = 0; n < ticks; ++n) o.stepEnvelope(++counter);
    unstepped &= (~uint64_t{0} << g) << 1;
  };
  auto from = [&](int32_t f) { return kInput == FmOperator::Input::kBuffer ? input + f : nullptr; };
  int32_t f = begin;  // the first frame not yet sampled
  while (f < stop && !o.off()) {
    if (o.amplitudePending(tables_)) {
      // Frame by frame up to the crossing that takes the amplitude; a frame's envelope ticks come
      // before its sample.
      const int32_t g = nextStep();
      if (g > f) f += o.crossingColumn<kInput>(from(f), column + f, g - f, tables_);
      if (f == g && g < stop) stepAt(g);
      continue;
    }
    // Envelope steps that keep the operator on and its amplitude change no sample: the column runs on
    // over them up to the first step that does.
    int32_t g = nextStep();
    while (g < stop) {
      stepAt(g);
      if (o.off() || o.amplitudePending(tables_)) break;
      g = nextStep();
    }
    o.settledColumn<kInput>(from(f), column + f, g - f, tables_);
    f = g;
  }
  if (f == stop) return;
  if (feedsBack) {
    // Lets the feedback memory run down as frame by frame would.
    for (; f < stop; ++f) column[f] = o.modulatedFeedbackSample(tables_, random_);
  } else {
    std::fill(column + f, column + stop, 0);
  }
}

template <int32_t kAlgorithm>
void FmEngine::columnFrames(FmOperator* ops, int32_t* out, int32_t begin, int32_t stop) {
  // Room for the columns' writes and reads past stop (FmOperator::settledColumn).
  int32_t column[4][kPassRoom];
  int32_t sum[kPassRoom];
  operatorColumn<FmOperator::Input::kFeedback>(ops[kM1], true, nullptr, column[kM1], begin, stop);
  for (int32_t k = kC1; k <= kC2; ++k) {
    const uint32_t sources = kSources[kAlgorithm][k];
    if (sources == 0) {
      operatorColumn<FmOperator::Input::kNone>(ops[k], false, nullptr, column[k], begin, stop);
      continue;
    }
    const int32_t* input = column[std::countr_zero(sources)];
    if ((sources & (sources - 1)) != 0) {
      const int32_t* second = column[31 - std::countl_zero(sources)];
      for (int32_t f = begin; f < stop; f += kLanes) {
        storeLanes(sum + f,
                   reinterpret_cast<Lanes>(loadUnsignedLanes(input + f) + loadUnsignedLanes(second + f)));
      }
      input = sum;
    }
    operatorColumn<FmOperator::Input::kBuffer>(ops[k], false, input, column[k], begin, stop);
  }
  // Four frames at a time, the last four reaching up to three frames past stop: out has the room, and
  // those frames get zeros, so that the mix, which reads whole vectors, sees no garbage.
  constexpr uint32_t kSum = kCarriers[kAlgorithm];
  auto carriers = [&](int32_t f) {
    UnsignedLanes s{};
    if constexpr ((kSum & kM1Bit) != 0) s += loadUnsignedLanes(column[kM1] + f);
    if constexpr ((kSum & kC1Bit) != 0) s += loadUnsignedLanes(column[kC1] + f);
    if constexpr ((kSum & kM2Bit) != 0) s += loadUnsignedLanes(column[kM2] + f);
    if constexpr ((kSum & kC2Bit) != 0) s += loadUnsignedLanes(column[kC2] + f);
    return reinterpret_cast<Lanes>(s) >> kChannelShift;
  };
  int32_t f = begin;
  for (; f + kLanes <= stop; f += kLanes) storeLanes(out + f, carriers(f));
  if (f < stop) storeLanes(out + f, kLaneIndex < stop - f ? carriers(f) : 0);
}

template <int32_t kAlgorithm, bool kDeferNoise>
void FmEngine::channelPass(int32_t ch, int32_t begin, int32_t end) {
  FmLfo& lfo = lfos_[ch];
  FmOperator* ops = &operators_[4 * ch];
  int32_t* out = channelOut_[ch].data();
  NoiseTrack& track = noiseTracks_[ch];
  if constexpr (kDeferNoise) track.draws = 0;
  // Noise mode changes only between segments: a channel renders the whole pass in columns or frame by
  // frame.
  const bool columns = !kDeferNoise && ops[kC2].noisePeriod() == 0;
  ChannelRun run;
  if (!columns) surveyChannel(ops, run);
  run.pm = lfo.pmOut(ch);
  run.am = lfo.amOut(ch);
  // The LFO's outputs change only at its ticks: it is stepped in bulk up to each of them.
  int32_t lfoDone = begin;  // frames whose LFO step is done
  int64_t tick = int64_t{begin} + lfo.stepsToTick() - 1;
  for (int32_t i = begin; i < end;) {
    if (i == tick) {
      lfo.advance(i + 1 - lfoDone);
      lfoDone = i + 1;
      run.pm = lfo.pmOut(ch);
      run.am = lfo.amOut(ch);
      tick = int64_t{i} + lfo.stepsToTick();
    }
    const auto stop = static_cast<int32_t>(std::min<int64_t>(end, tick));
    modulateChannel(ops, run);
    if (columns) {
      // Steps the envelopes of frames i..stop - 1 itself.
      columnFrames<kAlgorithm>(ops, out, i, stop);
      i = stop;
      continue;
    }
    i = run.on == kAllOperators
            ? channelFrames<kAlgorithm, true, kDeferNoise>(ops, out, i, stop, run, track)
            : channelFrames<kAlgorithm, false, kDeferNoise>(ops, out, i, stop, run, track);
  }
  lfo.advance(end - lfoDone);
}

void FmEngine::resolveNoise(uint32_t channels, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    for (uint32_t bits = channels; bits != 0; bits &= bits - 1) {
      const int32_t ch = std::countr_zero(bits);
      FmOperator& c2 = operators_[4 * ch + kC2];
      const NoiseTrack& track = noiseTracks_[ch];
      const int32_t sign = (track.draws >> i) & 1 ? c2.drawNoiseSign(random_) : c2.noiseSign();
      int32_t& out = channelOut_[ch][i];
      out = (out + sign * track.magnitude[i]) >> kChannelShift;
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
  const bool detecting = detectorsActive();
  if (!detecting) detectorGain.fill(-1.0f);
  for (int32_t i = begin; i < end;) {
    const int32_t frames = std::min(kPass, end - i);
    // A channel whose operators are all off and whose feedback has died away stays silent until the
    // next write, which only comes between segments: it needs no samples and no envelope steps.
    const uint32_t active = activeChannels();
    if (active == 0 && !detecting && filterQuiet()) {
      // Silent channels into an empty filter give exact zeros; only the clocks move, and the rest of the
      // segment goes at once.
      const int32_t rest = end - i;
      for (int32_t done = 0; done < rest; done += kPass) scheduleEnvelope(std::min(kPass, rest - done));
      advanceLfos(kAllChannels, sharedRandomUsers(0), rest);
      std::fill(left + i, left + end, 0.0f);
      std::fill(right + i, right + end, 0.0f);
      return;
    }
    runPass(left + i, right + i, frames, active, detecting);
    i += frames;
  }
}

void FmEngine::runPass(float* left, float* right, int32_t frames, uint32_t active, bool detecting) {
  using ChannelPass = void (FmEngine::*)(int32_t, int32_t, int32_t);
  static constexpr ChannelPass kChannelPass[2][8] = {
      {&FmEngine::channelPass<0, false>, &FmEngine::channelPass<1, false>, &FmEngine::channelPass<2, false>,
       &FmEngine::channelPass<3, false>, &FmEngine::channelPass<4, false>, &FmEngine::channelPass<5, false>,
       &FmEngine::channelPass<6, false>, &FmEngine::channelPass<7, false>},
      {&FmEngine::channelPass<0, true>, &FmEngine::channelPass<1, true>, &FmEngine::channelPass<2, true>,
       &FmEngine::channelPass<3, true>, &FmEngine::channelPass<4, true>, &FmEngine::channelPass<5, true>,
       &FmEngine::channelPass<6, true>, &FmEngine::channelPass<7, true>}};
  scheduleEnvelope(frames);
  // Channels are independent but for the shared random generator. When its users are all noise C2s
  // (sounding channels), each renders the whole pass with its noise signs left open, and the signs are
  // drawn afterwards in the order frame by frame rendering would draw them. A noise LFO's draws move
  // its channel's pitch and amplitude at once: then the users go frame by frame, in channel order.
  // Every other channel renders the whole pass at once.
  uint32_t shared = sharedRandomUsers(active);
  const uint32_t deferred = (shared & noiseLfos()) == 0 ? shared : 0;
  shared &= ~deferred;
  for (uint32_t bits = active & ~shared; bits != 0; bits &= bits - 1) {
    const int32_t ch = std::countr_zero(bits);
    (this->*kChannelPass[(deferred >> ch) & 1][connection_[ch]])(ch, 0, frames);
  }
  if (deferred != 0) resolveNoise(deferred, frames);
  advanceLfos(~active & ~shared & kAllChannels, 0, frames);
  if (shared != 0) {
    for (int32_t i = 0; i < frames; ++i) {
      for (uint32_t bits = shared; bits != 0; bits &= bits - 1) {
        const int32_t ch = std::countr_zero(bits);
        if (active & (1u << ch)) {
          (this->*kChannelPass[0][connection_[ch]])(ch, i, i + 1);
        } else {
          lfos_[ch].step();
        }
      }
    }
  }
  if (detecting) {
    for (uint32_t bits = ~active & kAllChannels; bits != 0; bits &= bits - 1) {
      channelOut_[std::countr_zero(bits)].fill(0);
    }
  }
  mixPass(left, right, frames, active, detecting);
}

void FmEngine::mixPass(float* left, float* right, int32_t frames, uint32_t active, bool detecting) {
  // Four frames at a time; the arrays are whole passes long, so the lanes past `frames` stay inside
  // them and are never read back.
  alignas(16) int32_t mixLeft[kPass] = {};
  alignas(16) int32_t mixRight[kPass] = {};
  if (!mute) {
    for (uint32_t bits = active; bits != 0; bits &= bits - 1) {
      const int32_t ch = std::countr_zero(bits);
      const int32_t* out = channelOut_[ch].data();
#if defined(__SSE2__)
      // Output x gain (below 2^15) as 16 x 16-bit products: the low words' whole products plus the high
      // words' low halves moved up make the product modulo 2^32, which is the product itself.
      const __m128i gl = _mm_set1_epi16(static_cast<int16_t>(gainLeft_[ch]));
      const __m128i gr = _mm_set1_epi16(static_cast<int16_t>(gainRight_[ch]));
      for (int32_t i = 0; i < frames; i += kLanes) {
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
        auto mix = [&](int32_t* side, __m128i g) {
          const __m128i product =
              _mm_add_epi32(_mm_mullo_epi16(o, g), _mm_slli_epi32(_mm_mulhi_epu16(o, g), 16));
          auto* to = reinterpret_cast<__m128i*>(side + i);
          _mm_store_si128(to, _mm_add_epi32(_mm_load_si128(to), _mm_srai_epi32(product, kGainShift)));
        };
        mix(mixLeft, gl);
        mix(mixRight, gr);
      }
#else
      for (int32_t i = 0; i < frames; ++i) {
        mixLeft[i] += (out[i] * gainLeft_[ch]) >> kGainShift;
        mixRight[i] += (out[i] * gainRight_[ch]) >> kGainShift;
      }
#endif
    }
  }
  if (detecting) {
    for (int32_t i = 0; i < frames; ++i) {
      int32_t frameOut[kChannels];
      for (int32_t ch = 0; ch < kChannels; ++ch) frameOut[ch] = channelOut_[ch][i];
      runDetectors(frameOut);
    }
  }
  if (mute) {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    return;
  }
  // The output stage by side: shift and clear the low bits four frames at a time, filter, then shift,
  // clip and scale to float four at a time (the clip saturates to 16 bits, then raises -32,768 to
  // -32,767).
  auto output = [&](int32_t* mix, OutputFilter& filter, float* side) {
    for (int32_t i = 0; i < frames; i += kLanes) {
      Lanes v;
      std::memcpy(&v, mix + i, sizeof v);
      v = (v >> kMixShift) & kMixLowBitsCleared;
      std::memcpy(mix + i, &v, sizeof v);
    }
    if (filterEnabled_) filter.process(mix, frames);
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i shift = _mm_cvtsi32_si128(outputShift_);
    const __m128i lowest = _mm_set1_epi16(-kFullScale);
    const __m128 scale = _mm_set1_ps(static_cast<float>(kFullScale));
    for (; i + kLanes <= frames; i += kLanes) {
      const __m128i v = _mm_sra_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(mix + i)), shift);
      const __m128i words = _mm_max_epi16(_mm_packs_epi32(v, v), lowest);
      const __m128i clipped = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
      _mm_storeu_ps(side + i, _mm_div_ps(_mm_cvtepi32_ps(clipped), scale));
    }
#endif
    for (; i < frames; ++i)
      side[i] = outputSample(std::clamp(mix[i] >> outputShift_, -kFullScale, kFullScale));
  };
  output(mixLeft, filterLeft_, left);
  output(mixRight, filterRight_, right);
}
