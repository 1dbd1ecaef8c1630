/*
 * Turns MIDI notes, bends, programs and controllers into OPM register writes, all through one
 * write path whose chip and engine sinks the constructor installs. Note-on picks an OPM channel:
 * the voice allocator's choice in poly mode, a fixed channel in mono mode, or channel 7 for a
 * noise tone with a real chip. It then records the note, restarts the software modulation and
 * writes the whole tone. Note-off and the all-off calls key channels off through the key-on
 * register. Pitch, level and connection values come from PitchLevel and are written per OPM
 * channel, controllers go to ControllerMap, and the chip clock choice retunes both the engine and
 * the real chip.
 */
#include "driver/FmDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "driver/LevelTable.h"
#include "driver/ParameterTable.h"
#include "driver/PitchLevel.h"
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
constexpr int32_t kPitchUnitsPerKey = 65536;  // portamento distances are in 1/65536 semitone
constexpr int32_t kSlotsPerGroup = 8;
// Operator bits of the key-on register; its low bits carry the channel, so writing ch alone keys
// every operator of ch off.
constexpr int32_t kKeyOnOperatorBits = 0x78;
constexpr int32_t kLfoFrequencyShift = 9;  // (LFO maximum + envelope maximum) >> 9 adds to LFRQ
// Chip clocks: data-entry thresholds, chipRate (clock / 32) and the clockSelect of each.
constexpr int32_t kClock3579545From = 64;
constexpr int32_t kClock4MHzFrom = 96;
constexpr int32_t kChipRate3580000 = 111875;
constexpr int32_t kChipRate3579545 = 111860;
constexpr int32_t kChipRate4MHz = 125000;
constexpr int32_t kClock3580000 = 0;
constexpr int32_t kClock4MHz = 1;
constexpr int32_t kClock3579545 = 2;
constexpr int32_t kClockHz[] = {3580000, 4000000, 3579545};  // by clockSelect

// With lo above hi the result is hi.
int32_t clampTo(int32_t v, int32_t lo, int32_t hi) {
  return std::min(std::max(v, lo), hi);
}

}  // namespace

// The recorder and monitor slots are filled later by their setters. Each OPM channel starts owned
// by the MIDI channel of the same number.
FmDriver::FmDriver(FmEngine* e) : engine_(e), queueSink_(e), chipSink_(e), detectors_(e) {
  writePath_.setSink(RegisterWritePath::Slot::kChip, &chipSink_);
  writePath_.setSink(RegisterWritePath::Slot::kEngine, &queueSink_);
  for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
    opmChannels_[ch].midiChannel = ch;
    modulation_.initUnits(ch);
  }
  // resetChannel keeps the map choice, so the initial extended map is set explicitly after it.
  for (int32_t m = 0; m < kMidiChannels; ++m) {
    resetChannel(m);
    midiChannels_[m].extendedMap = true;
  }
  // Built here, on the constructing thread, so the audio thread's first level only looks it up.
  LevelTable::instance();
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
  // Kept apart from the sink slot so that foldsGains can ask whether a recording is running.
  recorder_ = recorder;
  writePath_.setSink(RegisterWritePath::Slot::kRecorder, recorder);
}

void FmDriver::setMonitor(RegisterSink* monitor) {
  writePath_.setSink(RegisterWritePath::Slot::kMonitor, monitor);
}

bool FmDriver::foldsGains() const {
  // When this holds, noteOn leaves the engine's volume and expression registers unwritten.
  return realChip() != nullptr || (recorder_ != nullptr && recorder_->running());
}

bool FmDriver::lfoWritable(int32_t ch) const {
  // Without a real chip every channel writes the LFO registers; with one, only channels currently
  // owned by MIDI channel 0 do.
  return realChip() == nullptr || opmChannels_[ch].midiChannel == 0;
}

void FmDriver::setCurrentName(const char* name) {
  // At most 63 characters are kept and the copy is always terminated; the "%s" keeps the name from
  // being read as a format.
  std::snprintf(currentName_, sizeof currentName_, "%s", name);
}

Tone FmDriver::channelTone(int32_t ch) const {
  const OpmChannelState& c = opmChannels_[ch];
  // The program is the one copied into the OPM channel at note-on, but the override is its MIDI
  // channel's current one.
  return bank_.resolve(c.program, midiChannels_[c.midiChannel].override);
}

Tone FmDriver::midiTone(int32_t m) const {
  const MidiChannelState& mc = midiChannels_[m];
  return bank_.resolve(mc.program, mc.override);
}

// Packs the fields of one register group from op; a base outside the five groups writes nothing.
// The address is base + 8 x i + ch, so operator 2 of channel 3 is base + 19.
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
  return voices_.findChannel(opmChannels_, m, key);
}

void FmDriver::assignNote(int32_t ch, int32_t m, int32_t key, int32_t velocity) {
  OpmChannelState& c = opmChannels_[ch];
  c.note = key;
  c.pitchNote = key;
  c.velocity = velocity;
  c.midiChannel = m;
  // channelTone reads this copy, so a later program change on the MIDI channel leaves the sounding
  // voice's program alone.
  c.program = midiChannels_[m].program;
}

void FmDriver::noteOn(int32_t m, int32_t key, int32_t velocity) {
  // e0 comes from MIDI channel m and supplies noise, LFO depths and frequency, sensitivities and
  // total levels. e comes from the picked channel after assignNote, which uses the owner's program
  // and override; in mono mode these differ from m's when m is 8 or above.
  const Tone e0 = bank_.resolve(midiChannels_[m].program, midiChannels_[m].override);
  const bool noiseChannel = e0.NE != 0 && realChip() != nullptr;
  int32_t ch = kNoChannel;
  int32_t owner = m;
  int32_t previous = key;
  if (polyMode_) {
    if (noiseChannel) {
      // Any channel already holding this key for m drops the note; otherwise channel 7 is claimed
      // through the allocator.
      if (findChannel(m, key) != kNoChannel) return;
      ch = kNoiseChannel;
      voices_.claim(ch);
    } else {
      ch = voices_.allocate(opmChannels_, m, key, midiChannels_[m].program);
      // No free channel: the note is dropped without any write.
      if (ch == kNoChannel) return;
    }
  } else {
    // Mono: MIDI channel 10 plays through owner 2. previous is the chosen channel's held note, or
    // kNoKey when the channel is free, and it decides legato below.
    owner = m & kMonoChannelMask;
    ch = noiseChannel ? kNoiseChannel : owner;
    previous = opmChannels_[ch].note;
  }
  assignNote(ch, owner, key, velocity);

  MidiChannelState& mc = midiChannels_[owner];
  OpmChannelState& c = opmChannels_[ch];
  c.lfoDelay = mc.lfoDelayTime;
  // Glide needs a glide time, plus either glide on or, in mono mode, a key still held (legato).
  // Example: last note 60, key 64, glideTime 8 gives glide -262144 and step 262144 / 8 = 32768.
  if (mc.glideTime != 0 && (mc.glideOn || (!polyMode_ && previous <= kKeyMax))) {
    const int32_t d = mc.lastNote - key;
    c.glide = d * kPitchUnitsPerKey;
    c.glideStep = (std::abs(d) * kPitchUnitsPerKey) / mc.glideTime;
  } else {
    c.glide = 0;
    c.glideStep = 0;
  }
  // Modulation is restarted and compGain refreshed before any register below is computed from the
  // channel.
  modulation_.start(ch);
  refreshCompGain(ch);
  // The restarted envelopes raise the LFO frequency whatever their destination.
  int32_t envelopeMax = 0;
  mc.envelopesInUse.forEach(
      [&](int32_t k) { envelopeMax = std::max(envelopeMax, modulation_.envelopeLfoProduct(ch, k)); });

  const Tone e = channelTone(ch);
  // Written for every note, so a tone without noise clears the noise enable bit.
  selectThenWrite(ch, opm::kNoise, (e0.NE & opm::kNoiseEnable) | (e0.NFRQ & opm::kNoiseFrequencyMask));
  if (lfoWritable(ch)) {
    selectThenWrite(ch, opm::kLfoWaveform, e.WF);
    // PMD and AMD share one register, told apart by the pitch flag; each is the tone's depth plus
    // the controller amount, kept in 0..127.
    selectThenWrite(ch, opm::kLfoDepth, clampTo(e0.PMD + mc.pmdAmount(), 0, kLevelMax) | opm::kDepthIsPitch);
    selectThenWrite(ch, opm::kLfoDepth, clampTo(e0.AMD + mc.amdAmount(), 0, kLevelMax));
    selectThenWrite(ch, opm::kLfoFrequency,
                    clampTo((envelopeMax >> kLfoFrequencyShift) + mc.lfrqAmount() + e0.LFRQ, 0, kLfrqMax));
  }
  // Five register groups for each of the four operators in storage order: 20 writes.
  for (int32_t i = 0; i < 4; ++i) {
    for (int32_t base : {opm::kDetuneMultiple, opm::kKeyScaleAttack, opm::kAmEnableDecay1,
                         opm::kDetune2Decay2, opm::kDecayLevelRelease}) {
      writeOperator(ch, i, base, e.op[i]);
    }
  }
  // With no LFO delay the sensitivities are written now, and a reset-on-key holds the LFO around
  // that write; with a delay they are zeroed here instead.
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
  // Folded gains already sit in the carriers' total levels, so the engine's gain registers are
  // left alone.
  if (!foldsGains()) {
    writeRegister(opm::kVolume, mc.volume);
    writeRegister(opm::kExpression, mc.expression);
  }
  // A mono legato note is never re-keyed; it only gets new pitch, levels and tone registers.
  if (polyMode_ || previous == kNoKey) {
    const int32_t slotOverride = mc.override.SLOT;
    // An override SLOT of -1 means the bank's value, read through loadField because other threads
    // write the bank.
    const int32_t slots = slotOverride != -1 ? slotOverride : loadField(bank_[mc.program].SLOT);
    if (mc.lfoResetOnKey) writeRegister(opm::kLfoControl, 0);
    writeRegister(opm::kKeyOn, ch | (slots & kKeyOnOperatorBits));
  }
  // Records the owning MIDI channel for ch in the engine.
  engine_->bus[ch] = owner;
  // The next note's glide distance is measured from this key.
  mc.lastNote = key;
}

void FmDriver::noteOff(int32_t m, int32_t key) {
  if (!polyMode_) {
    const int32_t owner = m & kMonoChannelMask;
    for (int32_t ch : {owner, kNoiseChannel}) {
      OpmChannelState& c = opmChannels_[ch];
      // A noise note of this MIDI channel sits on the noise channel (note-on's noise rule) and is
      // released there too, unless another MIDI channel has taken that channel over since.
      if (c.note != key || (ch != owner && c.midiChannel != owner)) continue;
      // kNoKey marks the channel free, so the next mono note on it is not taken as legato.
      modulation_.release(ch);
      writeRegister(opm::kKeyOn, ch);
      c.note = kNoKey;
    }
    return;
  }
  // Every channel of m holding the key is released, duplicates included; the search repeats after
  // each release, so release must take the channel off the busy list or the loop never ends.
  for (int32_t ch = findChannel(m, key); ch != kNoChannel; ch = findChannel(m, key)) {
    modulation_.release(ch);
    writeRegister(opm::kKeyOn, ch);
    voices_.release(opmChannels_, ch);
  }
}

void FmDriver::allNotesOff(int32_t m) {
  // Unlike noteOff, this keys channels off without calling the modulation release.
  for (int32_t ch = findChannel(m, kNoKey); ch != kNoChannel; ch = findChannel(m, kNoKey)) {
    writeRegister(opm::kKeyOn, ch);
    voices_.release(opmChannels_, ch);
  }
  releaseUnlisted(m, opm::kKeyOn);
}

void FmDriver::allSoundOff(int32_t m) {
  for (int32_t ch = findChannel(m, kNoKey); ch != kNoChannel; ch = findChannel(m, kNoKey)) {
    // Uses the fast-release register instead of a key-off.
    writeRegister(opm::kFastRelease, ch);
    voices_.release(opmChannels_, ch);
  }
  releaseUnlisted(m, opm::kFastRelease);
}

void FmDriver::releaseUnlisted(int32_t m, int32_t releaseRegister) {
  // Mono mode keys channels without entering them in the busy list; they must not stay held.
  for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
    OpmChannelState& c = opmChannels_[ch];
    // Only channels of m that hold a key yet are not busy, that is, those keyed in mono mode.
    if (c.midiChannel != m || !c.holdsKey() || voices_.isBusy(ch)) continue;
    writeRegister(releaseRegister, ch);
    c.note = kNoKey;
  }
}

void FmDriver::setPolyMode(bool poly) {
  // Notes of MIDI channels 0..7 are released before the switch; mono owners are m & 7, so every
  // mono-held channel is among them.
  for (int32_t m = 0; m < kOpmChannels; ++m) allNotesOff(m);
  polyMode_ = poly;
}

void FmDriver::panic() {
  // Nothing is written to registers here; the engine reset at the end is what silences the voices.
  for (int32_t m = 0; m < kMidiChannels; ++m) {
    for (int32_t ch = findChannel(m, kNoKey); ch != kNoChannel; ch = findChannel(m, kNoKey)) {
      voices_.release(opmChannels_, ch);
    }
  }
  // Channels held in mono mode too: after the voice reset none of them sounds, so none may count as
  // held (a following mono note would otherwise be taken as legato and never keyed on).
  for (OpmChannelState& c : opmChannels_) c.note = kNoKey;
  engine_->resetVoices();
}

void FmDriver::runPendingPanic() {
  // The exchange clears the flag, so each request runs panic once; acquire pairs with the release
  // store in requestPanic.
  if (panicRequested_.exchange(false, std::memory_order_acquire)) panic();
}

// --- Pitch and level ---

void FmDriver::setBend(int32_t m, int32_t bend) {
  midiChannels_[m].bend = bend;
  for (int32_t ch = 0; ch < kOpmChannels; ++ch) {
    if (opmChannels_[ch].midiChannel == m) updatePitch(ch);
  }
}

void FmDriver::updatePitch(int32_t ch) {
  const OpmChannelState& c = opmChannels_[ch];
  int64_t pitch = 0;
  // When PitchLevel gives no pitch, neither register is written.
  if (!PitchLevel::pitch(c, midiChannels_[c.midiChannel], ch, clockSelect_, &pitch)) return;
  const PitchLevel::KeyCode k = PitchLevel::keyCode(pitch);
  writeRegister(opm::kKeyCode + ch, k.code);
  writeRegister(opm::kKeyFraction + ch, k.fraction);
}

int32_t FmDriver::level(int32_t ch, int32_t i) const {
  const OpmChannelState& c = opmChannels_[ch];
  const MidiChannelState& mc = midiChannels_[c.midiChannel];
  // Only CON is resolved here, as that is the one tone field this call passes to PitchLevel.
  return PitchLevel::level(c, mc, bank_.resolve(c.program, mc.override, &Tone::CON), ch, i, foldsGains());
}

void FmDriver::writeTotalLevel(int32_t ch, int32_t i, int32_t baseTL) {
  const MidiChannelState& mc = midiChannels_[opmChannels_[ch].midiChannel];
  writeRegister(opm::kTotalLevel + kSlotsPerGroup * i + ch,
                PitchLevel::totalLevel(baseTL, mc.tlAmount(i), level(ch, i)));
}

void FmDriver::updateConnection(int32_t ch, int32_t pan) {
  const OpmChannelState& c = opmChannels_[ch];
  const ToneOverride& ov = midiChannels_[c.midiChannel].override;
  // FL and CON are resolved one by one through the override; the engine pan is written after a
  // channel select.
  writeRegister(opm::kConnection + ch, PitchLevel::connection(bank_.resolve(c.program, ov, &Tone::FL),
                                                              bank_.resolve(c.program, ov, &Tone::CON), pan));
  selectThenWrite(ch, opm::kPan, pan);
}

// --- Programs ---

void FmDriver::applyProgram(int32_t m, int32_t program) {
  // No register is written; sounding voices keep the program copied at their note-on.
  midiChannels_[m].program = program;
  midiChannels_[m].clearProgramSettings();
}

uint8_t FmDriver::getToneByte(int32_t index) const {
  // currentProgram_ is read through loadField because the host sets it from other threads.
  return ParameterTable::getToneByte(bank_[loadField(currentProgram_)], index);
}

void FmDriver::setToneByte(int32_t index, uint8_t value) {
  ParameterTable::setToneByte(bank_[loadField(currentProgram_)], index, value);
}

// --- Controllers ---

bool FmDriver::controlChange(int32_t m, int32_t cc, int32_t value) {
  return controllers_.control(m, cc, value);
}

void FmDriver::resetChannel(int32_t m) {
  midiChannels_[m].reset();
  detectors_.reset(midiChannels_[m], m);
}

void FmDriver::refreshCompGain(int32_t ch) {
  OpmChannelState& c = opmChannels_[ch];
  detectors_.refreshCompGain(c, midiChannels_[c.midiChannel]);
}

int32_t FmDriver::clockHertz(int32_t select) {
  // An unknown selection falls back to 3,580,000, so 5 or -1 gives 3580000.
  if (select < 0 || select >= static_cast<int32_t>(std::size(kClockHz))) return kClockHz[kClock3580000];
  return kClockHz[select];
}

void FmDriver::setChipClock(int32_t value) {
  // Values 0..63 select 3,580,000 Hz, 64..95 select 3,579,545 Hz, and 96 and above select 4 MHz.
  // Each rate is the clock divided by 32, so 4,000,000 / 32 = 125000 and 3,579,545 / 32 gives
  // 111860 after truncation.
  int32_t rate = kChipRate3580000;
  clockSelect_ = kClock3580000;
  if (value >= kClock4MHzFrom) {
    rate = kChipRate4MHz;
    clockSelect_ = kClock4MHz;
  } else if (value >= kClock3579545From) {
    rate = kChipRate3579545;
    clockSelect_ = kClock3579545;
  }
  const int32_t hertz = clockHertz(clockSelect_);
  // This engine only: another instance keeps its own clock. The audio thread runs this between
  // blocks, so no render sees the tables half rebuilt.
  engine_->changeRates(engine_->outputRate, rate);
  if (realChip() != nullptr) realChip()->setClock(hertz);
}
