#include "driver/FmDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "driver/ParameterTable.h"
#include "engine/FmEngine.h"
#include "engine/OpmRegisters.h"
#include "output/GmcInterface.h"
#include "output/RegisterRecorder.h"

namespace {

constexpr int32_t kKeyMax = 127;
constexpr int32_t kLevelMax = 127;
constexpr int32_t kLfrqMax = 255;
constexpr int32_t kNoiseChannel = 7;     // with a real chip, noise tones play here (the chip's noise is on 7)
constexpr int32_t kMonoChannelMask = 7;  // mono mode: MIDI channel m plays on OPM channel m & 7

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

// Which operators (storage order M1, M2, C1, C2) are carriers for each connection.
constexpr bool kCarrier[8][4] = {
    {false, false, false, true}, {false, false, false, true}, {false, false, false, true},
    {false, false, false, true}, {false, false, true, true},  {false, true, true, true},
    {false, true, true, true},   {true, true, true, true},
};

// Key-connection register output enables, chosen from the MIDI pan.
constexpr int32_t kOutputLeft = 0x40;
constexpr int32_t kOutputRight = 0x80;
constexpr int32_t kPanLeftBelow = 32;
constexpr int32_t kPanRightAbove = 96;

// Portamento snaps to the target when it is closer than this (1/64 semitone).
constexpr int32_t kGlideSnap = 1024;

constexpr int32_t kSlotsPerGroup = 8;
constexpr int32_t kKeyOnOperatorBits = 0x78;

// Software modulation.
constexpr int32_t kSoftLfoStepRate = 100;      // the tick steps the software LFOs
constexpr int32_t kSoftLfoPitchScale = 1024;   // pmOut (1/64 semitone) to pitch units
constexpr int32_t kEnvelopePitchScale = 32;    // output x depth to pitch units
constexpr float kSoftLfoLevelScale = 8.0f;     // amOut (6.02/64 dB) to total-level steps (0.75 dB)
constexpr float kEnvelopeLevelFull = 1024.0f;  // an envelope output of 1,024 attenuates nothing
constexpr int32_t kLfoMaxScale = 128;          // amOut x 128 competes for the LFO frequency
constexpr int32_t kLfoFrequencyShift = 9;      // (LFO maximum + envelope maximum) >> 9 adds to LFRQ
constexpr int32_t kLfrqOffsetMask = 0x3FFFF;
constexpr int32_t kLfrqOffsetShift = 7;
constexpr int32_t kLfrqBaseScale = 128;  // LFRQ x 128 + offset, as the offset field counts
// The operator's own level bit among the destination bits, by storage index (M1, M2, C1, C2).
constexpr int32_t kOperatorDestination[4] = {kDestM1, kDestM2, kDestC1, kDestC2};

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) {
  return std::min(std::max(v, lo), hi);
}

bool isCarrier(int32_t con, int32_t i) {
  return kCarrier[con & opm::kConnectionMask][i];
}

// Whether a source routed to `destination` acts on the level of operator i.
bool reachesLevel(int32_t destination, int32_t i, bool carrier) {
  return (destination & kOperatorDestination[i]) != 0 || ((destination & kDestCarriers) != 0 && carrier);
}

}  // namespace

FmDriver::FmDriver(FmEngine* e)
    : engine(e), log2Factor(1.0f / std::log10(2.0f)), queueSink_(e), chipSink_(e) {
  writePath_.setSink(RegisterWritePath::Slot::kChip, &chipSink_);
  writePath_.setSink(RegisterWritePath::Slot::kEngine, &queueSink_);
  for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
    OpmChannelState& c = opmChannels[ch];
    c.midiChannel = ch;
    for (FmLfo& u : c.softLfo) u.init(kSoftLfoStepRate, engine->chipRate, engine->random());
    freeChannels.pushBack(ch);
  }
  for (int32_t m = 0; m < kMidiChannels; ++m) {
    resetChannel(m);
    midiChannels[m].extendedMap = true;
  }
}

FmDriver::~FmDriver() = default;

// --- Register write path ---

void FmDriver::writeRegister(int32_t reg, int32_t value) {
  writePath_.write(reg, value);
}

void FmDriver::selectThenWrite(int32_t ch, int32_t reg, int32_t value) {
  writePath_.selectThenWrite(ch, reg, value);
}

void FmDriver::setRecorder(RegisterRecorder* recorder) {
  recorder_ = recorder;
  writePath_.setSink(RegisterWritePath::Slot::kRecorder, recorder);
}

void FmDriver::setMonitor(RegisterSink* monitor) {
  writePath_.setSink(RegisterWritePath::Slot::kMonitor, monitor);
}

bool FmDriver::foldsGains() const {
  return realChip() != nullptr || (recorder_ != nullptr && recorder_->running());
}

bool FmDriver::lfoWritable(int32_t ch) const {
  return realChip() == nullptr || opmChannels[ch].midiChannel == 0;
}

Tone FmDriver::channelTone(int32_t ch) const {
  const OpmChannelState& c = opmChannels[ch];
  return bank.resolve(c.program, midiChannels[c.midiChannel].override);
}

Tone FmDriver::midiTone(int32_t m) const {
  const MidiChannelState& mc = midiChannels[m];
  return bank.resolve(mc.program, mc.override);
}

void FmDriver::writeOperator(int32_t ch, int32_t i, int32_t base, const ToneOperator& op) {
  int32_t value = 0;
  switch (base) {
    case opm::kDetuneMultiple:
      value = (op.MUL & opm::kMultipleMask) | (op.DT1 << opm::kDetune1Shift);
      break;
    case opm::kKeyScaleAttack:
      value = (op.AR & opm::kRateMask) | (op.KS << opm::kKeyScaleShift);
      break;
    case opm::kAmEnableDecay1:
      value = (op.D1R & opm::kRateMask) | op.AMS_EN;
      break;
    case opm::kDetune2Decay2:
      value = (op.D2R & opm::kRateMask) | (op.DT2 << opm::kDetune2Shift);
      break;
    case opm::kDecayLevelRelease:
      value = (op.RR & opm::kReleaseMask) | (op.D1L << opm::kDecayLevelShift);
      break;
    default:
      return;
  }
  writeRegister(base + kSlotsPerGroup * i + ch, value);
}

// --- Voices ---

int32_t FmDriver::findChannel(int32_t m, int32_t key) const {
  for (int32_t ch : busyChannels) {
    const OpmChannelState& c = opmChannels[ch];
    if (c.midiChannel == m && c.holdsKey() && (key == kNoKey || c.note == key)) return ch;
  }
  return kNoChannel;
}

int32_t FmDriver::takeChannel() {
  int32_t ch = freeChannels.empty() ? busyChannels.popFront() : freeChannels.popFront();
  busyChannels.pushBack(ch);
  return ch;
}

void FmDriver::releaseChannel(int32_t ch) {
  opmChannels[ch].note = kNoKey;
  busyChannels.removeAll(ch);
  freeChannels.pushBack(ch);
}

void FmDriver::assignNote(int32_t ch, int32_t m, int32_t key, int32_t velocity) {
  OpmChannelState& c = opmChannels[ch];
  c.note = key;
  c.pitchNote = key;
  c.velocity = velocity;
  c.midiChannel = m;
  c.program = midiChannels[m].program;
}

int32_t FmDriver::allocate(int32_t m, int32_t key, int32_t velocity) {
  if (findChannel(m, key) != kNoChannel) return kNoChannel;
  int32_t ch = kNoChannel;
  if (!firstFreeAllocation) {
    // Take out every free channel that last played m; prefer those that also played its program.
    ChannelList preferred;
    ChannelList others;
    for (int32_t i = 0; i < freeChannels.size();) {
      int32_t c = freeChannels[i];
      if (opmChannels[c].midiChannel == m) {
        (opmChannels[c].program == midiChannels[m].program ? preferred : others).pushBack(c);
        freeChannels.removeAt(i);
      } else {
        ++i;
      }
    }
    if (!preferred.empty()) {
      ch = preferred.popFront();
    } else if (!others.empty()) {
      ch = others.popFront();
    }
    if (ch != kNoChannel) {
      busyChannels.pushBack(ch);
      for (int32_t c : preferred) freeChannels.pushBack(c);
      for (int32_t c : others) freeChannels.pushBack(c);
    }
  }
  if (ch == kNoChannel) ch = takeChannel();
  assignNote(ch, m, key, velocity);
  return ch;
}

void FmDriver::noteOn(int32_t m, int32_t key, int32_t velocity) {
  const Tone e0 = bank.resolve(midiChannels[m].program, midiChannels[m].override);
  const bool noiseChannel = e0.NE != 0 && realChip() != nullptr;
  int32_t ch = kNoChannel;
  int32_t owner = m;
  int32_t previous = key;
  if (polyMode) {
    if (noiseChannel) {
      if (findChannel(m, key) != kNoChannel) return;
      ch = kNoiseChannel;
      busyChannels.removeAll(ch);
      freeChannels.removeAll(ch);
      busyChannels.pushBack(ch);
      assignNote(ch, m, key, velocity);
    } else {
      ch = allocate(m, key, velocity);
      if (ch == kNoChannel) return;
    }
  } else {
    owner = m & kMonoChannelMask;
    ch = noiseChannel ? kNoiseChannel : owner;
    previous = opmChannels[ch].note;
    assignNote(ch, owner, key, velocity);
  }

  MidiChannelState& mc = midiChannels[owner];
  OpmChannelState& c = opmChannels[ch];
  c.lfoDelay = mc.lfoDelayTime;
  if (mc.glideTime != 0 && (mc.glideOn || (!polyMode && previous <= kKeyMax))) {
    const int32_t d = mc.lastNote - key;
    c.glide = d * kPitchUnitsPerKey;
    c.glideStep = (std::abs(d) * kPitchUnitsPerKey) / mc.glideTime;
  } else {
    c.glide = 0;
    c.glideStep = 0;
  }
  startModulation(ch);
  refreshCompGain(ch);
  // The restarted envelopes raise the LFO frequency whatever their destination.
  int32_t envelopeMax = 0;
  for (int32_t k = 0; k < OpmChannelState::kEnvelopes; ++k) {
    envelopeMax = std::max(envelopeMax, envelopeLfoProduct(ch, k));
  }

  const Tone e = channelTone(ch);
  selectThenWrite(ch, opm::kNoise, (e0.NE & opm::kNoiseEnable) | (e0.NFRQ & opm::kNoiseFrequencyMask));
  if (lfoWritable(ch)) {
    selectThenWrite(ch, opm::kLfoWaveform, e.WF);
    selectThenWrite(ch, opm::kLfoDepth, clampTo(e0.PMD + mc.pmdAmount(), 0, kLevelMax) | opm::kDepthIsPitch);
    selectThenWrite(ch, opm::kLfoDepth, clampTo(e0.AMD + mc.amdAmount(), 0, kLevelMax));
    selectThenWrite(ch, opm::kLfoFrequency,
                    clampTo((envelopeMax >> kLfoFrequencyShift) + mc.lfrqAmount() + e0.LFRQ, 0, kLfrqMax));
  }
  for (int32_t i = 0; i < 4; ++i) {
    for (int32_t base : {opm::kDetuneMultiple, opm::kKeyScaleAttack, opm::kAmEnableDecay1,
                         opm::kDetune2Decay2, opm::kDecayLevelRelease}) {
      writeOperator(ch, i, base, e.op[i]);
    }
  }
  if (mc.lfoDelayTime == 0) {
    if (mc.lfoResetOnKey) writeRegister(opm::kLfoControl, opm::kLfoHold);
    writeRegister(opm::kSensitivity + ch, (e0.PMS << opm::kPmsShift) | (e0.AMS & opm::kAmsMask));
    if (mc.lfoResetOnKey) writeRegister(opm::kLfoControl, 0);
  } else {
    writeRegister(opm::kSensitivity + ch, 0);
  }
  updateConnection(ch, mc.pan);
  updatePitch(ch);
  for (int32_t i = 0; i < 4; ++i) writeTotalLevel(ch, i, e0.op[i].TL);
  if (!foldsGains()) {
    writeRegister(opm::kVolume, mc.volume);
    writeRegister(opm::kExpression, mc.expression);
  }
  if (polyMode || previous == kNoKey) {
    const int32_t slotOverride = mc.override.SLOT;
    const int32_t slots = slotOverride != -1 ? slotOverride : loadField(bank[mc.program].SLOT);
    if (mc.lfoResetOnKey) writeRegister(opm::kLfoControl, 0);
    writeRegister(opm::kKeyOn, ch | (slots & kKeyOnOperatorBits));
  }
  engine->bus[ch] = owner;
  mc.lastNote = key;
}

void FmDriver::noteOff(int32_t m, int32_t key) {
  if (!polyMode) {
    const int32_t owner = m & kMonoChannelMask;
    for (int32_t ch : {owner, kNoiseChannel}) {
      OpmChannelState& c = opmChannels[ch];
      // A noise note of this MIDI channel sits on the noise channel (note-on's noise rule) and is
      // released there too, unless another MIDI channel has taken that channel over since.
      if (c.note != key || (ch != owner && c.midiChannel != owner)) continue;
      releaseEnvelopes(ch);
      writeRegister(opm::kKeyOn, ch);
      c.note = kNoKey;
    }
    return;
  }
  for (int32_t ch = findChannel(m, key); ch != kNoChannel; ch = findChannel(m, key)) {
    releaseEnvelopes(ch);
    writeRegister(opm::kKeyOn, ch);
    releaseChannel(ch);
  }
}

int32_t FmDriver::firstHeldChannel(int32_t m) const {
  return findChannel(m, kNoKey);
}

void FmDriver::allNotesOff(int32_t m) {
  for (int32_t ch = firstHeldChannel(m); ch != kNoChannel; ch = firstHeldChannel(m)) {
    writeRegister(opm::kKeyOn, ch);
    releaseChannel(ch);
  }
  releaseUnlisted(m, opm::kKeyOn);
}

void FmDriver::allSoundOff(int32_t m) {
  for (int32_t ch = firstHeldChannel(m); ch != kNoChannel; ch = firstHeldChannel(m)) {
    writeRegister(opm::kFastRelease, ch);
    releaseChannel(ch);
  }
  releaseUnlisted(m, opm::kFastRelease);
}

void FmDriver::releaseUnlisted(int32_t m, int32_t releaseRegister) {
  // Mono mode keys channels without entering them in the busy list; they must not stay held.
  for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
    OpmChannelState& c = opmChannels[ch];
    if (c.midiChannel != m || !c.holdsKey() || busyChannels.contains(ch)) continue;
    writeRegister(releaseRegister, ch);
    c.note = kNoKey;
  }
}

void FmDriver::setPolyMode(bool poly) {
  for (int32_t m = 0; m < kOpmChannels; ++m) allNotesOff(m);
  polyMode = poly;
}

void FmDriver::panic() {
  for (int32_t m = 0; m < kMidiChannels; ++m) {
    for (int32_t ch = firstHeldChannel(m); ch != kNoChannel; ch = firstHeldChannel(m)) releaseChannel(ch);
  }
  // Channels held in mono mode too: after the voice reset none of them sounds, so none may count as
  // held (a following mono note would otherwise be taken as legato and never keyed on).
  for (OpmChannelState& c : opmChannels) c.note = kNoKey;
  engine->resetVoices();
}

void FmDriver::runPendingPanic() {
  if (panicRequested_.exchange(false, std::memory_order_acquire)) panic();
}

// --- Pitch and level ---

void FmDriver::setBend(int32_t m, int32_t bend) {
  midiChannels[m].bend = bend;
  for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
    if (opmChannels[ch].midiChannel == m) updatePitch(ch);
  }
}

void FmDriver::updatePitch(int32_t ch) {
  const OpmChannelState& c = opmChannels[ch];
  const int32_t key = c.holdsKey() ? c.note : c.pitchNote;
  if (key > kKeyMax) return;
  const MidiChannelState& mc = midiChannels[c.midiChannel];
  int64_t p = int64_t{mc.bend} * kBendScale * mc.bendRange + c.glide + int64_t{key} * kPitchUnitsPerKey;
  for (int32_t j = 0; j < OpmChannelState::kSoftLfos; ++j) {
    if ((mc.softLfoSetting[j].destination & kDestPitch) != 0)
      p += c.softLfo[j].pmOut(ch) * kSoftLfoPitchScale;
  }
  for (int32_t k = 0; k < OpmChannelState::kEnvelopes; ++k) {
    const EnvelopeSetting& s = mc.envelopeSetting[k];
    if ((s.destination & kDestPitch) != 0)
      p += int64_t{c.envelopes[k].value()} * s.depth * kEnvelopePitchScale;
  }
  if (clockSelect == kClock4MHz) p += kClock4MHzCorrection;
  if (clockSelect == kClock3579545) p += kClock3579545Correction;
  // Below key 1 the key code would wrap to the top octave, above key 96 to the lowest ones; hold the
  // lowest or highest key code instead.
  p = std::clamp(p, kLowestPitch, kHighestPitch);
  const auto pitch = static_cast<uint32_t>(p);
  const uint32_t u = (pitch >> 16) - 1;
  const auto keyCode = static_cast<int32_t>(kNoteCode[u % 12] + kOctaveStep * (u / 12));
  const auto keyFraction = static_cast<int32_t>((pitch >> 8) & kKeyFractionBits);
  writeRegister(opm::kKeyCode + ch, keyCode);
  writeRegister(opm::kKeyFraction + ch, keyFraction);
}

int32_t FmDriver::level(int32_t ch, int32_t i) const {
  const OpmChannelState& c = opmChannels[ch];
  const Tone e = channelTone(ch);
  const MidiChannelState& mc = midiChannels[c.midiChannel];
  const bool carrier = isCarrier(e.CON, i);

  // Volume and expression reach the level only while the engine's own gain registers are bypassed.
  int32_t volume = kLevelMax;
  int32_t expression = kLevelMax;
  if ((foldsGains()) && carrier) {
    volume = mc.volume;
    expression = mc.expression;
  }

  int32_t sense = mc.velocitySense[i];
  if (sense == -1) sense = carrier ? kLevelMax : 0;
  float f = 127.0f;
  if (sense != 0) {
    const float exponent = 1.0f / std::exp(static_cast<float>(kLevelMax - sense) / 56.0f);
    f = 127.0f * std::pow(static_cast<float>(c.velocity) / 127.0f, exponent);
  }
  // Total-level steps are 0.75 dB, so -8 x log2(x^2) is the attenuation of amplitude factor x.
  float g = 0.0f;
  if (f != 0.0f) {
    const float x = f / 127.0f;
    g = std::log10(x * x) * -8.0f * log2Factor;
  }
  if (volume != 0 && expression != 0) {
    const float x = static_cast<float>(volume * expression) / 16129.0f;
    g += std::log10(x * x) * -8.0f * log2Factor;
  } else {
    g += 127.0f;
  }
  if (carrier) g += c.compGain;
  for (int32_t j = 0; j < OpmChannelState::kSoftLfos; ++j) {
    if (reachesLevel(mc.softLfoSetting[j].destination, i, carrier)) {
      g += static_cast<float>(c.softLfo[j].amOut(ch)) / kSoftLfoLevelScale;
    }
  }
  for (int32_t k = 0; k < OpmChannelState::kEnvelopes; ++k) {
    const EnvelopeSetting& s = mc.envelopeSetting[k];
    if (reachesLevel(s.destination, i, carrier)) {
      g += static_cast<float>(s.depth) * (kEnvelopeLevelFull - static_cast<float>(c.envelopes[k].value())) /
           kEnvelopeLevelFull;
    }
  }
  return static_cast<int32_t>(g + 0.5f);
}

void FmDriver::writeTotalLevel(int32_t ch, int32_t i, int32_t baseTL) {
  const MidiChannelState& mc = midiChannels[opmChannels[ch].midiChannel];
  const int32_t tl = clampTo(baseTL + mc.tlAmount(i), 0, kLevelMax);
  writeRegister(opm::kTotalLevel + kSlotsPerGroup * i + ch, clampTo(tl + level(ch, i), 0, kLevelMax));
}

void FmDriver::updateConnection(int32_t ch, int32_t pan) {
  const Tone e = channelTone(ch);
  int32_t outputs = kOutputLeft | kOutputRight;
  if (pan < kPanLeftBelow) outputs = kOutputLeft;
  if (pan > kPanRightAbove) outputs = kOutputRight;
  writeRegister(opm::kConnection + ch, outputs | ((e.FL & opm::kFeedbackMask) << opm::kFeedbackShift) |
                                           (e.CON & opm::kConnectionMask));
  selectThenWrite(ch, opm::kPan, pan);
}

void FmDriver::stepGlide(int32_t ch) {
  OpmChannelState& c = opmChannels[ch];
  if (c.glide == 0) return;
  if (c.glide < -(kGlideSnap - 1)) {
    c.glide += c.glideStep;
  } else if (c.glide < kGlideSnap) {
    c.glide = 0;
  } else {
    c.glide -= c.glideStep;
  }
}

// --- Programs ---

void FmDriver::applyProgram(int32_t m, int32_t program) {
  midiChannels[m].program = program;
  clearProgramSettings(m);
}

void FmDriver::clearProgramSettings(int32_t m) {
  midiChannels[m].clearProgramSettings();
}

// --- Controllers ---

namespace {

// Controller numbers.
constexpr int32_t kCcLfrqHigh = 1;  // extended map; basic map: AMD offset high
constexpr int32_t kCcGlideTime = 5;
constexpr int32_t kCcDataEntry = 6;
constexpr int32_t kCcVolume = 7;
constexpr int32_t kCcPan = 10;
constexpr int32_t kCcExpression = 11;
constexpr int32_t kCcLfrqLow = 33;
constexpr int32_t kCcGlideOn = 65;
constexpr int32_t kCcLfoReset = 74;
constexpr int32_t kCcPanPreset = 77;
constexpr int32_t kCcLfoDelay = 78;
constexpr int32_t kCcEnvelopeSelect = 79;
constexpr int32_t kCcBendRange = 81;
constexpr int32_t kCcLfoResetOnKey = 83;
constexpr int32_t kCcLastNote = 84;
constexpr int32_t kCcVelocitySenseM1 = 87;
constexpr int32_t kCcVelocitySenseC1 = 88;
constexpr int32_t kCcVelocitySenseM2 = 89;
constexpr int32_t kCcVelocitySenseC2 = 90;
constexpr int32_t kCcProgram = 92;
constexpr int32_t kCcDetectorRatio = 94;
constexpr int32_t kCcEnvelopeDepth = 95;
constexpr int32_t kCcNrpnLow = 98;
constexpr int32_t kCcNrpnHigh = 99;
constexpr int32_t kCcRpnLow = 100;
constexpr int32_t kCcRpnHigh = 101;
constexpr int32_t kCcEnvelopeDestination = 102;
constexpr int32_t kCcEnvelopeLoops = 103;
constexpr int32_t kCcEnvelopeFirstTime = 104;  // 104, 106, .. 112: time of stage 0..4
constexpr int32_t kCcEnvelopeLastLevel = 113;  // 105, 107, .. 113: level of stage 0..4
constexpr int32_t kCcDetectorLink = 114;
constexpr int32_t kCcDetectorThreshold = 115;
constexpr int32_t kCcDetectorAttack = 116;
constexpr int32_t kCcDetectorRelease = 117;
constexpr int32_t kCcAllSoundOff = 120;
constexpr int32_t kCcResetChannel = 121;
constexpr int32_t kCcChipMute = 122;
constexpr int32_t kCcAllNotesOff = 123;
constexpr int32_t kCcMonoMode = 126;
constexpr int32_t kCcPolyMode = 127;
// Basic map.
constexpr int32_t kCcBasicAmdHigh = 1;
constexpr int32_t kCcBasicPmdHigh = 2;
constexpr int32_t kCcBasicLfrqHigh = 3;
constexpr int32_t kCcBasicAmdHigh2 = 12;
constexpr int32_t kCcBasicPmdHigh2 = 13;
constexpr int32_t kCcBasicTlHigh = 16;  // 16..19: M1, M2, C1, C2 in storage order
constexpr int32_t kCcBasicAmdLow = 33;
constexpr int32_t kCcBasicPmdLow = 34;
constexpr int32_t kCcBasicLfrqLow = 35;
constexpr int32_t kCcBasicAmdLow2 = 44;
constexpr int32_t kCcBasicPmdLow2 = 45;
constexpr int32_t kCcBasicTlLow = 48;  // 48..51
constexpr int32_t kCcBasicLfrqHigh2 = 76;

constexpr int32_t kControllerTop = 127;
constexpr int32_t kSwitchOn = 64;  // switch controllers: values from here up mean on
constexpr int32_t kPanPresetLeft = 1;
constexpr int32_t kPanPresetRight = 2;
constexpr int32_t kPanPresetCentre = 3;
constexpr int32_t kPanCentre = 64;
constexpr int32_t kBendRangeMin = 1;
constexpr int32_t kBendRangeMax = 95;
constexpr int32_t kBendRangeDefault = 2;
constexpr int32_t kRpnBendRange = 0;
constexpr int32_t kOffsetCentre = MidiChannelState::kOffsetCentre;

// NRPN numbers (high 7 bits << 8 | low 7 bits).
constexpr int32_t kNrpnChipClock = 0x0000;
constexpr int32_t kNrpnOutputLevel = 0x0001;
constexpr int32_t kNrpnOutputFilter = 0x0002;
constexpr int32_t kNrpnDirectValues = 0x7E00;
constexpr int32_t kNrpnDirectValuesAll = 0x7E7F;
constexpr int32_t kNrpnExtendedMap = 0x7F00;
constexpr int32_t kNrpnExtendedMapAll = 0x7F7F;

// Chip clocks: data-entry thresholds, chipRate (clock / 32), the clock and its clockSelect.
constexpr int32_t kClock3579545From = 64;
constexpr int32_t kClock4MHzFrom = 96;
constexpr int32_t kChipRate3580000 = 111875;
constexpr int32_t kChipRate3579545 = 111860;
constexpr int32_t kChipRate4MHz = 125000;
constexpr int32_t kClockHz[] = {3580000, 4000000, 3579545};  // by clockSelect
constexpr int32_t kClock3580000 = 0;

// Level detector controls.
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

constexpr int32_t kLfoResetHold = 2;  // controller 74 with 0 holds the LFO, any other value runs it

// The override family of the extended map: each controller stores a transformed value into one field
// of the MIDI channel's override and rewrites the register that holds it.
enum class Refresh {
  kTotalLevel,
  kOperator,
  kPmd,
  kAmd,
  kWaveform,
  kConnection,
  kSensitivity,
  kNoise,
  kNone
};

// Four consecutive controllers per operator field, in the order M1, C1, M2, C2.
struct OperatorControl {
  int32_t firstController;
  int32_t ToneOperator::*field;
  int32_t width;
  bool inverted;  // a higher controller value is louder or faster
  int32_t reg;    // register base rewritten (the total level goes through writeTotalLevel)
};
constexpr OperatorControl kOperatorControls[] = {
    {16, &ToneOperator::TL, 7, true, opm::kTotalLevel},
    {20, &ToneOperator::MUL, 4, false, opm::kDetuneMultiple},
    {24, &ToneOperator::DT1, 3, false, opm::kDetuneMultiple},
    {28, &ToneOperator::DT2, 2, false, opm::kDetune2Decay2},
    {39, &ToneOperator::KS, 2, false, opm::kKeyScaleAttack},
    {43, &ToneOperator::AR, 5, true, opm::kKeyScaleAttack},
    {47, &ToneOperator::D1R, 5, true, opm::kAmEnableDecay1},
    {51, &ToneOperator::D2R, 5, true, opm::kDetune2Decay2},
    {55, &ToneOperator::D1L, 4, true, opm::kDecayLevelRelease},
    {59, &ToneOperator::RR, 4, true, opm::kDecayLevelRelease},
    {70, &ToneOperator::AMS_EN, 1, false, opm::kAmEnableDecay1},
};
constexpr int32_t kOperatorsPerControl = 4;

struct ChannelControl {
  int32_t controller;
  int32_t Tone::*field;
  int32_t width;
  Refresh refresh;
};
constexpr ChannelControl kChannelControls[] = {
    {2, &Tone::PMD, 7, Refresh::kPmd},          {3, &Tone::AMD, 7, Refresh::kAmd},
    {12, &Tone::WF, 2, Refresh::kWaveform},     {14, &Tone::CON, 3, Refresh::kConnection},
    {15, &Tone::FL, 3, Refresh::kConnection},   {75, &Tone::PMS, 3, Refresh::kSensitivity},
    {76, &Tone::AMS, 2, Refresh::kSensitivity}, {80, &Tone::NE, 1, Refresh::kNoise},
    {82, &Tone::NFRQ, 5, Refresh::kNoise},      {93, &Tone::SLOT, 7, Refresh::kNone},
};

// Software LFO controllers: what each sets, on LFO 1 (index 0) or LFO 2.
enum class SoftLfoKind { kDepth, kFrequency, kWave, kSync, kDestination, kDelay };
struct SoftLfoControl {
  int32_t controller;
  int32_t lfo;
  SoftLfoKind kind;
};
constexpr SoftLfoControl kSoftLfoControls[] = {
    {4, 0, SoftLfoKind::kDepth},  {8, 0, SoftLfoKind::kFrequency},    {9, 0, SoftLfoKind::kWave},
    {13, 0, SoftLfoKind::kSync},  {63, 0, SoftLfoKind::kDestination}, {85, 0, SoftLfoKind::kDelay},
    {36, 1, SoftLfoKind::kDepth}, {34, 1, SoftLfoKind::kFrequency},   {35, 1, SoftLfoKind::kWave},
    {37, 1, SoftLfoKind::kSync},  {68, 1, SoftLfoKind::kDestination}, {86, 1, SoftLfoKind::kDelay},
};

// Switch fields (NE, AMS-EN) hold their bit in register position 7.
constexpr int32_t kSwitchShift = 7;
constexpr int32_t kControllerBits = 7;
constexpr int32_t kLfrqLowBit = 1;

// Offset fields: a controller sets the high byte (bits 8-14) or, times two, the low byte.
int32_t withHighByte(int32_t offset, int32_t value) {
  return ((offset & 0x00FF) | (value << 8)) & 0xFFFF;
}
int32_t withLowByte(int32_t offset, int32_t value) {
  return ((offset & 0xFF00) | (value * 2)) & 0xFFFF;
}

int32_t bendRangeOf(int32_t value) {
  return value < kBendRangeMin || value > kBendRangeMax ? kBendRangeDefault : value;
}

}  // namespace

bool FmDriver::controlChange(int32_t m, int32_t cc, int32_t value) {
  return midiChannels[m].extendedMap ? extendedControl(m, cc, value) : basicControl(m, cc, value);
}

int32_t FmDriver::fieldValue(int32_t m, int32_t value, int32_t width, bool inverted) const {
  const int32_t top = (1 << width) - 1;
  if (midiChannels[m].directValues) return value & top;
  const int32_t scaled = value >> (kControllerBits - width);
  return inverted ? top - scaled : scaled;
}

bool FmDriver::extendedControl(int32_t m, int32_t cc, int32_t value) {
  if (overrideControl(m, cc, value) || modulationControl(m, cc, value) || detectorControl(m, cc, value) ||
      sharedControl(m, cc, value)) {
    return true;
  }
  MidiChannelState& mc = midiChannels[m];
  switch (cc) {
    case kCcLfrqHigh: {
      const int32_t lfrq = mc.override.LFRQ == -1 ? 0 : mc.override.LFRQ;
      setLfrqOverride(m, ((value & 0x7F) << 1) | (lfrq & kLfrqLowBit));
      return true;
    }
    case kCcLfrqLow: {
      const int32_t lfrq = mc.override.LFRQ == -1 ? 0 : mc.override.LFRQ;
      setLfrqOverride(m, (lfrq & ~kLfrqLowBit) | (value & kLfrqLowBit));
      return true;
    }
    case kCcLfoReset: {
      const int32_t x = value == 0 ? kLfoResetHold : 0;
      if (realChip() != nullptr) {
        writeRegister(opm::kLfoControl, x);
      } else {
        for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
          if (opmChannels[ch].midiChannel == m) selectThenWrite(ch, opm::kLfoControl, x);
        }
      }
      return true;
    }
    case kCcPanPreset:
      if (value == kPanPresetLeft) setPan(m, 0);
      if (value == kPanPresetRight) setPan(m, kControllerTop);
      if (value == kPanPresetCentre) setPan(m, kPanCentre);
      return true;
    case kCcEnvelopeSelect:
      mc.envelopeSelect = value;
      return true;
    case kCcBendRange:
      mc.bendRange = bendRangeOf(value);
      return true;
    case kCcLfoResetOnKey:
      mc.lfoResetOnKey = value != 0;
      return true;
    case kCcVelocitySenseM1:
      mc.velocitySense[kStoreM1] = value;
      return true;
    case kCcVelocitySenseC1:
      mc.velocitySense[kStoreC1] = value;
      return true;
    case kCcVelocitySenseM2:
      mc.velocitySense[kStoreM2] = value;
      return true;
    case kCcVelocitySenseC2:
      mc.velocitySense[kStoreC2] = value;
      return true;
    case kCcProgram:
      applyProgram(m, value);
      return true;
    default:
      return false;
  }
}

bool FmDriver::basicControl(int32_t m, int32_t cc, int32_t value) {
  if (sharedControl(m, cc, value)) return true;
  MidiChannelState& mc = midiChannels[m];
  const Tone e = midiTone(m);
  switch (cc) {
    case kCcBasicAmdHigh:
    case kCcBasicAmdHigh2:
      mc.amdOffset = withHighByte(mc.amdOffset, value);
      for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
        const OpmChannelState& c = opmChannels[ch];
        if (c.midiChannel == m && c.holdsKey() && lfoWritable(ch)) {
          selectThenWrite(ch, opm::kLfoDepth, clampTo(e.AMD + value - kSwitchOn, 0, kLevelMax));
        }
      }
      return true;
    case kCcBasicPmdHigh:
    case kCcBasicPmdHigh2:
      mc.pmdOffset = withHighByte(mc.pmdOffset, value);
      for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
        const OpmChannelState& c = opmChannels[ch];
        if (c.midiChannel == m && c.holdsKey() && lfoWritable(ch)) {
          selectThenWrite(ch, opm::kLfoDepth,
                          clampTo(e.PMD + value - kSwitchOn, 0, kLevelMax) | opm::kDepthIsPitch);
        }
      }
      return true;
    case kCcBasicLfrqHigh:
    case kCcBasicLfrqHigh2:
      mc.lfrqOffset = withHighByte(mc.lfrqOffset, value);
      for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
        const OpmChannelState& c = opmChannels[ch];
        if (c.midiChannel == m && c.holdsKey() && lfoWritable(ch)) {
          selectThenWrite(ch, opm::kLfoFrequency, clampTo(e.LFRQ + mc.lfrqAmount(), 0, kLfrqMax));
        }
      }
      return true;
    case kCcBasicAmdLow:
    case kCcBasicAmdLow2:
      mc.amdOffset = withLowByte(mc.amdOffset, value);
      return true;
    case kCcBasicPmdLow:
    case kCcBasicPmdLow2:
      mc.pmdOffset = withLowByte(mc.pmdOffset, value);
      return true;
    case kCcBasicLfrqLow:
      mc.lfrqOffset = withLowByte(mc.lfrqOffset, value);
      return true;
    default:
      break;
  }
  if (cc >= kCcBasicTlHigh && cc < kCcBasicTlHigh + kOperatorsPerControl) {
    const int32_t i = cc - kCcBasicTlHigh;
    mc.tlOffset[i] = withHighByte(mc.tlOffset[i], value);
    // The new offset enters once, through writeTotalLevel, as in every other total-level write.
    for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
      const OpmChannelState& c = opmChannels[ch];
      if (c.midiChannel == m && c.holdsKey()) writeTotalLevel(ch, i, e.op[i].TL);
    }
    return true;
  }
  if (cc >= kCcBasicTlLow && cc < kCcBasicTlLow + kOperatorsPerControl) {
    const int32_t i = cc - kCcBasicTlLow;
    mc.tlOffset[i] = withLowByte(mc.tlOffset[i], value);
    return true;
  }
  return false;
}

bool FmDriver::sharedControl(int32_t m, int32_t cc, int32_t value) {
  MidiChannelState& mc = midiChannels[m];
  switch (cc) {
    case kCcGlideTime:
      mc.glideTime = value;
      return true;
    case kCcDataEntry:
      dataEntry(m, value);
      return true;
    case kCcVolume:
      mc.volume = value;
      refreshGain(m, opm::kVolume, value);
      return true;
    case kCcPan:
      setPan(m, value);
      return true;
    case kCcExpression:
      mc.expression = value;
      refreshGain(m, opm::kExpression, value);
      return true;
    case kCcGlideOn:
      mc.glideOn = value >= kSwitchOn;
      return true;
    case kCcLfoDelay:
      mc.lfoDelayTime = value;
      return true;
    case kCcLastNote:
      mc.lastNote = value;
      return true;
    case kCcNrpnLow:
      mc.nrpn = (mc.nrpn & 0x7F00) | value;
      mc.rpnSelected = false;
      return true;
    case kCcNrpnHigh:
      mc.nrpn = (mc.nrpn & 0x7F) | (value << 8);
      mc.rpnSelected = false;
      return true;
    case kCcRpnLow:
      mc.rpn = (mc.rpn & 0x7F00) | value;
      mc.rpnSelected = true;
      return true;
    case kCcRpnHigh:
      mc.rpn = (mc.rpn & 0x7F) | (value << 8);
      mc.rpnSelected = true;
      return true;
    case kCcAllSoundOff:
      allSoundOff(m);
      return true;
    case kCcResetChannel:
      resetChannel(m);
      return true;
    case kCcChipMute:
      if (realChip() != nullptr && value == kControllerTop) engine->mute = false;
      if (realChip() != nullptr && value == 0) engine->mute = true;
      return true;
    case kCcAllNotesOff:
      allNotesOff(m);
      return true;
    case kCcMonoMode:
      setPolyMode(false);
      return true;
    case kCcPolyMode:
      setPolyMode(true);
      firstFreeAllocation = value >= kSwitchOn;
      return true;
    default:
      return false;
  }
}

bool FmDriver::overrideControl(int32_t m, int32_t cc, int32_t value) {
  MidiChannelState& mc = midiChannels[m];
  for (const OperatorControl& oc : kOperatorControls) {
    if (cc < oc.firstController || cc >= oc.firstController + kOperatorsPerControl) continue;
    const int32_t i = storageOfPresentation(cc - oc.firstController);
    int32_t v = fieldValue(m, value, oc.width, oc.inverted);
    if (oc.field == &ToneOperator::AMS_EN) v <<= kSwitchShift;
    mc.override.op[i].*oc.field = v;
    const Tone e = midiTone(m);
    for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
      if (opmChannels[ch].midiChannel != m) continue;
      if (oc.reg == opm::kTotalLevel) {
        writeTotalLevel(ch, i, e.op[i].TL);
      } else {
        writeOperator(ch, i, oc.reg, e.op[i]);
      }
    }
    return true;
  }
  for (const ChannelControl& cc2 : kChannelControls) {
    if (cc != cc2.controller) continue;
    int32_t v = fieldValue(m, value, cc2.width, false);
    if (cc2.field == &Tone::NE) v <<= kSwitchShift;
    mc.override.*cc2.field = v;
    const Tone e = midiTone(m);
    for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
      if (opmChannels[ch].midiChannel != m) continue;
      switch (cc2.refresh) {
        case Refresh::kPmd:
          if (lfoWritable(ch)) {
            selectThenWrite(ch, opm::kLfoDepth, clampTo(e.PMD, 0, kLevelMax) | opm::kDepthIsPitch);
          }
          break;
        case Refresh::kAmd:
          if (lfoWritable(ch)) selectThenWrite(ch, opm::kLfoDepth, clampTo(e.AMD, 0, kLevelMax));
          break;
        case Refresh::kWaveform:
          if (lfoWritable(ch)) selectThenWrite(ch, opm::kLfoWaveform, channelTone(ch).WF);
          break;
        case Refresh::kConnection:
          updateConnection(ch, mc.pan);
          break;
        case Refresh::kSensitivity:
          selectThenWrite(ch, opm::kSensitivity + ch, (e.PMS << opm::kPmsShift) | (e.AMS & opm::kAmsMask));
          break;
        case Refresh::kNoise:
          selectThenWrite(ch, opm::kNoise, (e.NE & opm::kNoiseEnable) | (e.NFRQ & opm::kNoiseFrequencyMask));
          break;
        case Refresh::kTotalLevel:
        case Refresh::kOperator:
        case Refresh::kNone:
          break;
      }
    }
    return true;
  }
  return false;
}

void FmDriver::setLfrqOverride(int32_t m, int32_t lfrq) {
  MidiChannelState& mc = midiChannels[m];
  mc.override.LFRQ = lfrq;
  for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
    if (opmChannels[ch].midiChannel == m && lfoWritable(ch)) {
      selectThenWrite(ch, opm::kLfoFrequency, clampTo(lfrq + mc.lfrqAmount(), 0, kLfrqMax));
    }
  }
}

void FmDriver::setPan(int32_t m, int32_t pan) {
  midiChannels[m].pan = pan;
  for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
    if (opmChannels[ch].midiChannel == m) updateConnection(ch, pan);
  }
}

void FmDriver::refreshGain(int32_t m, int32_t engineRegister, int32_t value) {
  if (foldsGains()) {
    const Tone e = midiTone(m);
    for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
      if (opmChannels[ch].midiChannel != m) continue;
      for (int32_t i = 0; i < 4; ++i) writeTotalLevel(ch, i, e.op[i].TL);
    }
    return;
  }
  for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
    if (opmChannels[ch].midiChannel == m) selectThenWrite(ch, engineRegister, value);
  }
}

void FmDriver::dataEntry(int32_t m, int32_t value) {
  MidiChannelState& mc = midiChannels[m];
  if (mc.rpnSelected) {
    if (mc.rpn == kRpnBendRange) mc.bendRange = bendRangeOf(value);
    return;
  }
  switch (mc.nrpn) {
    case kNrpnChipClock:
      setChipClock(value);
      break;
    case kNrpnOutputLevel:
      writeRegister(opm::kOutputLevel, value);
      break;
    case kNrpnOutputFilter:
      writeRegister(opm::kOutputFilter, value >= kSwitchOn ? 1 : 0);
      break;
    case kNrpnDirectValues:
      mc.directValues = value != 0;
      break;
    case kNrpnDirectValuesAll:
      for (MidiChannelState& each : midiChannels) each.directValues = value != 0;
      break;
    case kNrpnExtendedMap:
      mc.extendedMap = value != 0;
      break;
    case kNrpnExtendedMapAll:
      for (MidiChannelState& each : midiChannels) each.extendedMap = value != 0;
      break;
    default:
      break;
  }
}

int32_t FmDriver::clockHertz(int32_t select) {
  if (select < 0 || select >= static_cast<int32_t>(std::size(kClockHz))) return kClockHz[kClock3580000];
  return kClockHz[select];
}

void FmDriver::setChipClock(int32_t value) {
  int32_t rate = kChipRate3580000;
  clockSelect = kClock3580000;
  if (value >= kClock4MHzFrom) {
    rate = kChipRate4MHz;
    clockSelect = kClock4MHz;
  } else if (value >= kClock3579545From) {
    rate = kChipRate3579545;
    clockSelect = kClock3579545;
  }
  const int32_t hertz = clockHertz(clockSelect);
  // This engine only: another instance keeps its own clock. The audio thread runs this between
  // blocks, so no render sees the tables half rebuilt.
  if (engine->readyFlag == 0) {
    engine->chipRate = rate;
  } else {
    const int32_t ready = engine->readyFlag;
    engine->readyFlag = 0;
    engine->chipRate = rate;
    engine->rebuildTables();
    engine->applyRates();
    engine->readyFlag = ready;
  }
  if (realChip() != nullptr) realChip()->setClock(hertz);
}

// --- Level detectors ---

bool FmDriver::detectorControl(int32_t m, int32_t cc, int32_t value) {
  switch (cc) {
    case kCcDetectorLink:
      setDetectorLink(m, value);
      return true;
    case kCcDetectorThreshold:
      setDetectorThreshold(m, value);
      return true;
    case kCcDetectorRatio:
      setDetectorRatio(m, value);
      return true;
    case kCcDetectorAttack:
      setDetectorAttack(m, value);
      return true;
    case kCcDetectorRelease:
      setDetectorRelease(m, value);
      return true;
    default:
      return false;
  }
}

void FmDriver::setDetectorLink(int32_t m, int32_t value) {
  midiChannels[m].detectorLink = value;
  if (value == kDetectorOff) {
    engine->detectorMask[m] = 0;
    return;
  }
  uint32_t mask = 0;
  for (int32_t k = 0; k <= value >> kDetectorCountShift; ++k)
    mask |= 1u << ((value + k) & kDetectorChannelMask);
  engine->detectorMask[m] = mask;
  engine->detectors[m].softKnee = (value & kDetectorSoftKnee) != 0;
}

void FmDriver::setDetectorThreshold(int32_t m, int32_t value) {
  MidiChannelState& mc = midiChannels[m];
  mc.detectorThreshold = value;
  engine->detectors[m].threshold = MidiChannelState::thresholdLevel(value);
  mc.updateMakeup();
}

void FmDriver::setDetectorRatio(int32_t m, int32_t value) {
  MidiChannelState& mc = midiChannels[m];
  mc.detectorRatio = value;
  engine->detectors[m].setAmount(static_cast<float>(value) / static_cast<float>(kControllerTop));
  mc.updateMakeup();
}

void FmDriver::setDetectorAttack(int32_t m, int32_t value) {
  midiChannels[m].detectorAttack = value;
  const float seconds = static_cast<float>(value * value) / kDetectorTimeScale;
  LevelDetector& d = engine->detectors[m];
  if (seconds != d.attackTime) d.setAttackTime(seconds);
}

void FmDriver::setDetectorRelease(int32_t m, int32_t value) {
  midiChannels[m].detectorRelease = value;
  const float seconds = static_cast<float>(value * value) * kDetectorReleaseScale / kDetectorTimeScale;
  LevelDetector& d = engine->detectors[m];
  if (seconds != d.releaseTime) d.setReleaseTime(seconds);
}

void FmDriver::resetChannel(int32_t m) {
  midiChannels[m].reset();
  setDetectorLink(m, kDetectorOff);
  setDetectorThreshold(m, kDefaultDetectorThreshold);
  setDetectorAttack(m, kDefaultDetectorAttack);
  setDetectorRatio(m, kDefaultDetectorRatio);
  setDetectorRelease(m, kDefaultDetectorRelease);
}

void FmDriver::refreshCompGain(int32_t ch) {
  OpmChannelState& c = opmChannels[ch];
  const float g = engine->detectorGain[c.midiChannel];
  c.compGain = g > 0.0f ? -8.0f * std::log2(g * g * midiChannels[c.midiChannel].detectorMakeup) : 0.0f;
}

// --- Modulation ---

bool FmDriver::modulationControl(int32_t m, int32_t cc, int32_t value) {
  MidiChannelState& mc = midiChannels[m];
  for (const SoftLfoControl& control : kSoftLfoControls) {
    if (control.controller != cc) continue;
    SoftLfoSetting& s = mc.softLfoSetting[control.lfo];
    switch (control.kind) {
      case SoftLfoKind::kDepth:
        s.pmd = value;
        s.amd = value;
        break;
      case SoftLfoKind::kFrequency:
        s.frequency = value;
        break;
      case SoftLfoKind::kWave:
        s.waveform = value & opm::kWaveformMask;
        s.pmsIndex = ((value + 4) & 31) >> 2;
        s.amsIndex = s.pmsIndex;
        break;
      case SoftLfoKind::kSync:
        s.keySync = value != 0;
        break;
      case SoftLfoKind::kDestination:
        s.destination = value;
        break;
      case SoftLfoKind::kDelay:
        s.delay = value;
        break;
    }
    // Units of sounding (and released) channels follow at once, a running delay notwithstanding.
    for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
      if (opmChannels[ch].midiChannel != m) continue;
      FmLfo& u = opmChannels[ch].softLfo[control.lfo];
      if (control.kind == SoftLfoKind::kWave) {
        u.setWaveform(s.waveform);
        u.setSensitivity(ch, (s.pmsIndex << opm::kPmsShift) | s.pmsIndex);
      } else if (control.kind == SoftLfoKind::kFrequency) {
        u.setFrequency(2 * value);
      } else if (control.kind == SoftLfoKind::kDepth) {
        u.setDepth(value);
        u.setDepth(value | opm::kDepthIsPitch);
      }
    }
    return true;
  }

  EnvelopeSetting& e = mc.envelopeSetting[mc.envelopeSelect];
  switch (cc) {
    case kCcEnvelopeDestination:
      e.destination = value;
      return true;
    case kCcEnvelopeDepth:
      e.depth = value;
      return true;
    case kCcEnvelopeLoops:
      e.loops = value;
      for (OpmChannelState& c : opmChannels) {
        if (c.midiChannel == m) c.envelopes[mc.envelopeSelect].loopTarget = value;
      }
      return true;
    default:
      break;
  }
  if (cc >= kCcEnvelopeFirstTime && cc <= kCcEnvelopeLastLevel) {
    const int32_t stage = (cc - kCcEnvelopeFirstTime) / 2;
    const bool isLevel = ((cc - kCcEnvelopeFirstTime) & 1) != 0;
    (isLevel ? e.level : e.time)[stage] = value;
    for (OpmChannelState& c : opmChannels) {
      if (c.midiChannel != m) continue;
      ModEnvelopeState& state = c.envelopes[mc.envelopeSelect];
      if (isLevel) {
        state.level[stage] = value;
      } else {
        state.time[stage] = ModEnvelopeState::ticksOf(value);
      }
    }
    return true;
  }
  return false;
}

void FmDriver::startModulation(int32_t ch) {
  OpmChannelState& c = opmChannels[ch];
  const MidiChannelState& mc = midiChannels[c.midiChannel];
  for (int32_t j = 0; j < OpmChannelState::kSoftLfos; ++j) {
    const SoftLfoSetting& s = mc.softLfoSetting[j];
    FmLfo& u = c.softLfo[j];
    c.softLfoDelay[j] = s.delay;
    u.setSensitivity(ch, s.delay == 0 ? s.sensitivity() : 0);
    u.setWaveform(s.waveform);
    u.setFrequency(2 * s.frequency);
    u.setDepth(s.pmd | opm::kDepthIsPitch);
    u.setDepth(s.amd);
    if (s.keySync) {
      u.reset();
      u.run();
    }
  }
  for (int32_t k = 0; k < OpmChannelState::kEnvelopes; ++k) c.envelopes[k].restart(mc.envelopeSetting[k]);
}

void FmDriver::releaseEnvelopes(int32_t ch) {
  for (ModEnvelopeState& e : opmChannels[ch].envelopes) e.release();
}

int32_t FmDriver::envelopeLfoProduct(int32_t ch, int32_t k) const {
  const OpmChannelState& c = opmChannels[ch];
  return c.envelopes[k].value() * midiChannels[c.midiChannel].envelopeSetting[k].depth;
}

void FmDriver::switchEngineGains() {
  if (foldsGains() == gainsFolded_) return;
  gainsFolded_ = foldsGains();
  // Folded levels already carry volume and expression; the engine must not apply them a second time.
  for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
    const MidiChannelState& mc = midiChannels[opmChannels[ch].midiChannel];
    selectThenWrite(ch, opm::kVolume, gainsFolded_ ? kLevelMax : mc.volume);
    writeRegister(opm::kExpression, gainsFolded_ ? kLevelMax : mc.expression);
  }
}

void FmDriver::tick() {
  writePath_.setEventTime(0);
  switchEngineGains();
  int32_t order[kOpmChannels];
  int32_t n = 0;
  if (polyMode) {
    for (int32_t ch : freeChannels) order[n++] = ch;
    for (int32_t ch : busyChannels) order[n++] = ch;
  } else {
    for (int32_t ch = 0; ch < kOpmChannels; ++ch) order[n++] = ch;
  }
  // LFO frequency of MIDI channel 0's channels, collected per LFO slot (slot 0 for a real chip's one LFO).
  struct LfoSlot {
    bool used = false;
    int32_t base = 0;
    int32_t lfoMax = 0;
    int32_t envelopeMax = 0;
  } slots[kOpmChannels];

  for (int32_t k = 0; k < n; ++k) {
    const int32_t ch = order[k];
    OpmChannelState& c = opmChannels[ch];
    const MidiChannelState& mc = midiChannels[c.midiChannel];
    stepGlide(ch);
    for (int32_t j = 0; j < OpmChannelState::kSoftLfos; ++j) {
      FmLfo& u = c.softLfo[j];
      if (c.softLfoDelay[j] > 0) {
        if (c.softLfoDelay[j] == 1) {
          u.setSensitivity(ch, mc.softLfoSetting[j].sensitivity());
          if (mc.softLfoSetting[j].keySync) {
            u.reset();
            u.run();
          }
        }
        --c.softLfoDelay[j];
      }
      u.step();
    }
    for (ModEnvelopeState& e : c.envelopes) e.step();
    refreshCompGain(ch);
    if (c.velocity > 0) {
      const Tone e = channelTone(ch);
      for (int32_t i = 0; i < 4; ++i) writeTotalLevel(ch, i, e.op[i].TL);
      updatePitch(ch);
      if (c.midiChannel == 0) {
        LfoSlot& slot = slots[realChip() != nullptr ? 0 : ch];
        slot.used = true;
        slot.base = e.LFRQ * kLfrqBaseScale + midiChannels[0].lfrqOffset;
        bool first = true;
        for (int32_t j = 0; j < OpmChannelState::kSoftLfos; ++j) {
          if ((mc.softLfoSetting[j].destination & kDestLfoFrequency) == 0) continue;
          const int32_t v = c.softLfo[j].amOut(ch) * kLfoMaxScale;
          slot.lfoMax = first ? v : std::max(slot.lfoMax, v);
          first = false;
        }
        for (int32_t env = 0; env < OpmChannelState::kEnvelopes; ++env) {
          if ((mc.envelopeSetting[env].destination & kDestLfoFrequency) == 0) continue;
          slot.envelopeMax = std::max(slot.envelopeMax, envelopeLfoProduct(ch, env));
        }
      }
    }
    updateConnection(ch, mc.pan);
    if (c.lfoDelay > 0) {
      if (c.lfoDelay == 1) {
        const Tone e = channelTone(ch);
        writeRegister(opm::kChannelSelect, ch);
        if (mc.lfoResetOnKey) writeRegister(opm::kLfoControl, opm::kLfoHold);
        writeRegister(opm::kSensitivity + ch, (e.PMS << opm::kPmsShift) | (e.AMS & opm::kAmsMask));
        if (mc.lfoResetOnKey) writeRegister(opm::kLfoControl, 0);
      }
      --c.lfoDelay;
    }
  }

  for (int32_t s = 0; s < kOpmChannels; ++s) {
    const LfoSlot& slot = slots[s];
    if (!slot.used) continue;
    const int32_t v = clampTo(((slot.lfoMax + slot.envelopeMax) >> kLfoFrequencyShift) +
                                  (((slot.base & kLfrqOffsetMask) - kOffsetCentre) >> kLfrqOffsetShift),
                              0, kLfrqMax);
    if (realChip() == nullptr || opmChannels[s].midiChannel == 0) selectThenWrite(s, opm::kLfoFrequency, v);
  }
}

uint8_t FmDriver::getToneByte(int32_t index) const {
  return ParameterTable::getToneByte(bank[loadField(currentProgram)], index);
}

void FmDriver::setToneByte(int32_t index, uint8_t value) {
  ParameterTable::setToneByte(bank[loadField(currentProgram)], index, value);
}
