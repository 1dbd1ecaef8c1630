#include "driver/FmDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "driver/RegisterMonitor.h"
#include "engine/FmEngine.h"
#include "engine/OpmRegisters.h"
#include "output/GmcInterface.h"
#include "output/S98Logger.h"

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

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) {
  return std::min(std::max(v, lo), hi);
}

bool isCarrier(int32_t con, int32_t i) {
  return kCarrier[con & opm::kConnectionMask][i];
}

}  // namespace

FmDriver::FmDriver(FmEngine* e)
    : engine(e), logger(std::make_unique<S98Logger>()), log2Factor(1.0f / std::log10(2.0f)) {
  for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
    opmChannels[ch] = OpmChannelState(ch);
    freeChannels.pushBack(ch);
  }
  for (MidiChannelState& m : midiChannels) {
    m.reset();
    m.extendedMap = true;
  }
}

FmDriver::~FmDriver() = default;

// --- Register write path ---

void FmDriver::writeRegister(int32_t reg, int32_t value) {
  const auto r = static_cast<uint8_t>(reg);
  const auto v = static_cast<uint8_t>(value);
  if (running) {
    const uint32_t frames = sampleCount + static_cast<uint32_t>(eventTime);
    logger->record(r, v, S98Logger::timeStamp(frames, ticksPerSecond, engine->outputRate));
  }
  if (realChip != nullptr)
    realChip->write(r, v, GmcInterface::blockMilliseconds(eventTime, engine->outputRate));
  RegisterQueue& queue = engine->queue();
  if (queue.count() < RegisterQueue::kMaxPending) queue.append(r, v, eventTime);
  if (monitor != nullptr) monitor->onWrite(r, v, eventTime);
}

void FmDriver::selectThenWrite(int32_t ch, int32_t reg, int32_t value) {
  writeRegister(opm::kChannelSelect, ch);
  writeRegister(reg, value);
}

bool FmDriver::lfoWritable(int32_t ch) const {
  return realChip == nullptr || opmChannels[ch].midiChannel == 0;
}

Tone FmDriver::channelTone(int32_t ch) const {
  const OpmChannelState& c = opmChannels[ch];
  return bank.resolve(c.program, midiChannels[c.midiChannel].override);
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
  const bool noiseChannel = e0.NE != 0 && realChip != nullptr;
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

  const Tone e = channelTone(ch);
  selectThenWrite(ch, opm::kNoise, (e0.NE & opm::kNoiseEnable) | (e0.NFRQ & opm::kNoiseFrequencyMask));
  if (lfoWritable(ch)) {
    selectThenWrite(ch, opm::kLfoWaveform, e.WF);
    selectThenWrite(ch, opm::kLfoDepth, clampTo(e0.PMD + mc.pmdAmount(), 0, kLevelMax) | opm::kDepthIsPitch);
    selectThenWrite(ch, opm::kLfoDepth, clampTo(e0.AMD + mc.amdAmount(), 0, kLevelMax));
    selectThenWrite(ch, opm::kLfoFrequency, clampTo(mc.lfrqAmount() + e0.LFRQ, 0, kLfrqMax));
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
  if (realChip == nullptr && !running) {
    writeRegister(opm::kVolume, mc.volume);
    writeRegister(opm::kExpression, mc.expression);
  }
  if (polyMode || previous == kNoKey) {
    const int32_t slotOverride = mc.override.SLOT;
    const int32_t slots = slotOverride != -1 ? slotOverride : loadField(bank[mc.program].SLOT);
    if (mc.lfoResetOnKey) writeRegister(opm::kLfoControl, 0);
    writeRegister(opm::kKeyOn, ch | (slots & kKeyOnOperatorBits));
  }
  mc.lastNote = key;
}

void FmDriver::noteOff(int32_t m, int32_t key) {
  if (!polyMode) {
    const int32_t ch = m & kMonoChannelMask;
    OpmChannelState& c = opmChannels[ch];
    if (c.note != key) return;
    writeRegister(opm::kKeyOn, ch);
    c.note = kNoKey;
    return;
  }
  for (int32_t ch = findChannel(m, key); ch != kNoChannel; ch = findChannel(m, key)) {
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
}

void FmDriver::allSoundOff(int32_t m) {
  for (int32_t ch = firstHeldChannel(m); ch != kNoChannel; ch = firstHeldChannel(m)) {
    writeRegister(opm::kFastRelease, ch);
    releaseChannel(ch);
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
  if (clockSelect == kClock4MHz) p += kClock4MHzCorrection;
  if (clockSelect == kClock3579545) p += kClock3579545Correction;
  // Below key 1 the key code would wrap to the top octave; hold the lowest key code instead.
  p = std::max(p, kLowestPitch);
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
  if ((realChip != nullptr || running) && carrier) {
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

// --- Controllers and tick ---

bool FmDriver::controlChange(int32_t /*m*/, int32_t /*cc*/, int32_t /*value*/) {
  return false;
}

void FmDriver::tick() {
  eventTime = 0;
  int32_t order[kOpmChannels];
  int32_t n = 0;
  if (polyMode) {
    for (int32_t ch : freeChannels) order[n++] = ch;
    for (int32_t ch : busyChannels) order[n++] = ch;
  } else {
    for (int32_t ch = 0; ch < kOpmChannels; ++ch) order[n++] = ch;
  }
  for (int32_t k = 0; k < n; ++k) {
    const int32_t ch = order[k];
    OpmChannelState& c = opmChannels[ch];
    const MidiChannelState& mc = midiChannels[c.midiChannel];
    stepGlide(ch);
    if (c.velocity > 0) {
      const Tone e = channelTone(ch);
      for (int32_t i = 0; i < 4; ++i) writeTotalLevel(ch, i, e.op[i].TL);
      updatePitch(ch);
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
}
