/*
 * Controllers write a MIDI channel's software LFO and envelope settings and push them at once into
 * the units of every OPM channel assigned to it. Note-on and note-off start and release those
 * units, and the 100 Hz tick steps them. Each tick advances glide, LFO delays, units and envelopes
 * per channel, then rewrites levels, pitch and connection and ends the hardware LFO delay. It
 * finally writes the LFO frequency gathered from MIDI channel 0's channels. Every write goes
 * through the driver's write path at event time 0.
 */
#include "driver/SoftModulation.h"

#include <algorithm>

#include "driver/FmDriver.h"
#include "driver/PitchLevel.h"
#include "engine/FmEngine.h"
#include "engine/OpmRegisters.h"

namespace {

// Full gain, written to the engine's volume and expression registers while levels are folded.
constexpr int32_t kLevelMax = 127;
// Upper bound of the LFO frequency register value written by the tick.
constexpr int32_t kLfrqMax = 255;
constexpr int32_t kSoftLfoStepRate = 100;  // the tick steps the software LFOs
constexpr int32_t kLfoMaxScale = 128;      // amOut x 128 competes for the LFO frequency
constexpr int32_t kLfoFrequencyShift = 9;  // (LFO maximum + envelope maximum) >> 9 adds to LFRQ
constexpr int32_t kLfrqOffsetMask = 0x3FFFF;
constexpr int32_t kLfrqOffsetShift = 7;
constexpr int32_t kLfrqBaseScale = 128;  // LFRQ x 128 + offset, as the offset field counts

// Envelope controllers.
constexpr int32_t kCcEnvelopeDepth = 95;
constexpr int32_t kCcEnvelopeDestination = 102;
constexpr int32_t kCcEnvelopeLoops = 103;
constexpr int32_t kCcEnvelopeFirstTime = 104;  // 104, 106, .. 112: time of stage 0..4
constexpr int32_t kCcEnvelopeLastLevel = 113;  // 105, 107, .. 113: level of stage 0..4

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) {
  return std::min(std::max(v, lo), hi);
}

}  // namespace

// Each unit takes a value from the engine's random source and steps kSoftLfoStepRate times per
// second against the chip rate.
void SoftModulation::initUnits(int32_t ch) {
  for (FmLfo& u : d_.opmChannels_[ch].softLfo) {
    u.init(kSoftLfoStepRate, d_.engine_->chipRate, d_.engine_->random());
    u.keepOnlySlot(ch);  // channel ch reads only its own slot
  }
}

void SoftModulation::setLfo(int32_t m, int32_t lfo, LfoField field, int32_t value) {
  SoftLfoSetting& s = d_.midiChannels_[m].softLfoSetting[lfo];
  switch (field) {
    // One depth controller sets both the pitch and the amplitude depth.
    case LfoField::kDepth:
      s.pmd = value;
      s.amd = value;
      break;
    case LfoField::kFrequency:
      s.frequency = value;
      break;
    case LfoField::kWave:
      // The same value also picks both sensitivity indices: 9 gives ((9 + 4) & 31) >> 2 = 3, while
      // 30 wraps to (34 & 31) >> 2 = 0.
      s.waveform = value & opm::kWaveformMask;
      s.pmsIndex = ((value + 4) & 31) >> 2;
      s.amsIndex = s.pmsIndex;
      break;
    case LfoField::kSync:
      s.keySync = value != 0;
      break;
    case LfoField::kDestination:
      s.destination = value;
      break;
    case LfoField::kDelay:
      s.delay = value;
      break;
  }
  // Units of sounding (and released) channels follow at once, a running delay notwithstanding.
  for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
    if (d_.opmChannels_[ch].midiChannel != m) continue;
    FmLfo& u = d_.opmChannels_[ch].softLfo[lfo];
    // Only wave, frequency and depth reach running units here; sync and delay wait for the next
    // note-on, and the destination is read by each tick.
    if (field == LfoField::kWave) {
      u.setWaveform(s.waveform);
      u.setSensitivity(ch, (s.pmsIndex << opm::kPmsShift) | s.pmsIndex);
    } else if (field == LfoField::kFrequency) {
      // The unit runs at twice the controller value, the same factor start uses.
      u.setFrequency(2 * value);
    } else if (field == LfoField::kDepth) {
      // The plain value sets the amplitude depth, the value with kDepthIsPitch the pitch depth.
      u.setDepth(value);
      u.setDepth(value | opm::kDepthIsPitch);
    }
  }
}

// Acts on the envelope that mc.envelopeSelect names: the setting is stored, and the live envelopes
// of every OPM channel of m follow.
bool SoftModulation::setEnvelope(int32_t m, int32_t cc, int32_t value) {
  MidiChannelState& mc = d_.midiChannels_[m];
  EnvelopeSetting& e = mc.envelopeSetting[mc.envelopeSelect];
  switch (cc) {
    case kCcEnvelopeDestination:
      e.destination = value;
      return true;
    case kCcEnvelopeDepth:
      // Depth is not pushed to the channels; envelopeLfoProduct reads it on each tick.
      mc.setEnvelopeDepth(mc.envelopeSelect, value);
      return true;
    case kCcEnvelopeLoops:
      e.loops = value;
      for (OpmChannelState& c : d_.opmChannels_) {
        if (c.midiChannel == m) c.envelopes.setLoopTarget(mc.envelopeSelect, value);
      }
      return true;
    default:
      break;
  }
  if (cc >= kCcEnvelopeFirstTime && cc <= kCcEnvelopeLastLevel) {
    // Controller 109 gives offset 5: stage 2, and odd, so a level.
    const int32_t stage = (cc - kCcEnvelopeFirstTime) / 2;
    const bool isLevel = ((cc - kCcEnvelopeFirstTime) & 1) != 0;
    (isLevel ? e.level : e.time)[stage] = value;
    for (OpmChannelState& c : d_.opmChannels_) {
      if (c.midiChannel != m) continue;
      if (isLevel) {
        c.envelopes.setLevel(mc.envelopeSelect, stage, value);
      } else {
        // The setting keeps the raw controller value; running envelopes get it converted to ticks.
        c.envelopes.setTime(mc.envelopeSelect, stage, ModEnvelopeState::ticksOf(value));
      }
    }
    return true;
  }
  // False lets the caller handle the controller some other way.
  return false;
}

void SoftModulation::start(int32_t ch) {
  OpmChannelState& c = d_.opmChannels_[ch];
  const MidiChannelState& mc = d_.midiChannels_[c.midiChannel];
  for (int32_t j = 0; j < OpmChannelState::kSoftLfos; ++j) {
    const SoftLfoSetting& s = mc.softLfoSetting[j];
    FmLfo& u = c.softLfo[j];
    c.softLfoDelay[j] = s.delay;
    // A delayed LFO starts with sensitivity 0 and so has no effect until the tick ends its delay
    // and sets the real sensitivity.
    u.setSensitivity(ch, s.delay == 0 ? s.sensitivity() : 0);
    u.setWaveform(s.waveform);
    u.setFrequency(2 * s.frequency);
    u.setDepth(s.pmd | opm::kDepthIsPitch);
    u.setDepth(s.amd);
    // Without key sync the waveform runs on from its current phase.
    if (s.keySync) {
      u.reset();
      u.run();
    }
  }
  c.envelopes.restart(mc.envelopeSetting);
}

void SoftModulation::release(int32_t ch) {
  d_.opmChannels_[ch].envelopes.release();
}

int32_t SoftModulation::envelopeLfoProduct(int32_t ch, int32_t k) const {
  const OpmChannelState& c = d_.opmChannels_[ch];
  // The tick takes the maximum of these products from 0 upward, so a negative product never lowers
  // the frequency.
  return c.envelopes[k].value() * d_.midiChannels_[c.midiChannel].envelopeSetting[k].depth;
}

void SoftModulation::switchEngineGains() {
  // Writes happen only on a change, once per switch rather than on every tick.
  if (d_.foldsGains() == gainsFolded_) return;
  gainsFolded_ = d_.foldsGains();
  // Folded levels already carry volume and expression; the engine must not apply them a second time.
  for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
    const MidiChannelState& mc = d_.midiChannels_[d_.opmChannels_[ch].midiChannel];
    // The expression write relies on the channel that selectThenWrite has just selected.
    d_.selectThenWrite(ch, opm::kVolume, gainsFolded_ ? kLevelMax : mc.volume);
    d_.writeRegister(opm::kExpression, gainsFolded_ ? kLevelMax : mc.expression);
  }
}

void SoftModulation::tick() {
  // Tick writes land at the start of the next block.
  d_.setEventTime(0);
  switchEngineGains();
  int32_t order[FmDriver::kOpmChannels];
  int32_t n = 0;
  // In poly mode free voices come before busy ones, in the allocator's order.
  if (d_.polyMode_) {
    for (int32_t ch : d_.voices_.free()) order[n++] = ch;
    for (int32_t ch : d_.voices_.busy()) order[n++] = ch;
  } else {
    for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) order[n++] = ch;
  }
  // LFO frequency of MIDI channel 0's channels, collected per LFO slot (slot 0 for a real chip's one LFO).
  struct LfoSlot {
    bool used = false;
    int32_t base = 0;
    int32_t lfoMax = 0;
    int32_t envelopeMax = 0;
  } slots[FmDriver::kOpmChannels];

  // A real chip has one hardware LFO, so all of MIDI channel 0's channels share slot 0.
  const bool chip = d_.realChip() != nullptr;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t ch = order[k];
    OpmChannelState& c = d_.opmChannels_[ch];
    const MidiChannelState& mc = d_.midiChannels_[c.midiChannel];
    // Glide steps first so that updatePitch below uses this tick's value.
    PitchLevel::stepGlide(c);
    for (int32_t j = 0; j < OpmChannelState::kSoftLfos; ++j) {
      FmLfo& u = c.softLfo[j];
      // The delay counts down once per tick; at count 1 the real sensitivity goes in and key sync
      // restarts the waveform, so a delay of 3 acts from the third tick.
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
      // Units step on every tick, delayed or not.
      u.step();
    }
    c.envelopes.step();
    d_.refreshCompGain(ch);
    // The tone fields are resolved one by one as used: a bank edit from any thread shows at once.
    const ToneBank& bank = d_.bank_;
    // Only keyed channels (positive velocity) get levels, pitch and LFO frequency rewritten;
    // connection and the hardware LFO delay are handled for every channel.
    if (c.velocity > 0) {
      for (int32_t i = 0; i < 4; ++i) {
        d_.writeTotalLevel(ch, i, bank.resolve(c.program, mc.override, i, &ToneOperator::TL));
      }
      d_.updatePitch(ch);
      // Only MIDI channel 0 drives the LFO frequency.
      if (c.midiChannel == 0) {
        LfoSlot& slot = slots[chip ? 0 : ch];
        slot.used = true;
        // The tone's LFRQ x 128 plus MIDI channel 0's offset; its low 18 bits are read back when
        // the frequency is formed.
        slot.base = bank.resolve(c.program, mc.override, &Tone::LFRQ) * kLfrqBaseScale +
                    d_.midiChannels_[0].lfrqOffset;
        // Within one channel the first LFO aimed at the LFO frequency sets lfoMax outright and
        // later ones can only raise it.
        bool first = true;
        for (int32_t j = 0; j < OpmChannelState::kSoftLfos; ++j) {
          if ((mc.softLfoSetting[j].destination & kDestLfoFrequency) == 0) continue;
          const int32_t v = c.softLfo[j].amOut(ch) * kLfoMaxScale;
          slot.lfoMax = first ? v : std::max(slot.lfoMax, v);
          first = false;
        }
        mc.envelopesInUse.forEach([&](int32_t env) {
          if ((mc.envelopeSetting[env].destination & kDestLfoFrequency) == 0) return;
          slot.envelopeMax = std::max(slot.envelopeMax, envelopeLfoProduct(ch, env));
        });
      }
    }
    d_.updateConnection(ch, mc.pan);
    // The hardware LFO delay works like the software one: at count 1 the tone's PMS and AMS go to
    // the channel's sensitivity register.
    if (c.lfoDelay > 0) {
      if (c.lfoDelay == 1) {
        const int32_t pms = bank.resolve(c.program, mc.override, &Tone::PMS);
        const int32_t ams = bank.resolve(c.program, mc.override, &Tone::AMS);
        d_.writeRegister(opm::kChannelSelect, ch);
        // With lfoResetOnKey the sensitivity write is bracketed by setting kLfoHold in the LFO
        // control register and then clearing it.
        if (mc.lfoResetOnKey) d_.writeRegister(opm::kLfoControl, opm::kLfoHold);
        d_.writeRegister(opm::kSensitivity + ch, (pms << opm::kPmsShift) | (ams & opm::kAmsMask));
        if (mc.lfoResetOnKey) d_.writeRegister(opm::kLfoControl, 0);
      }
      --c.lfoDelay;
    }
  }

  for (int32_t s = 0; s < FmDriver::kOpmChannels; ++s) {
    const LfoSlot& slot = slots[s];
    if (!slot.used) continue;
    // An lfoMax of 1024 with no envelope adds 1024 >> 9 = 2 to the offset term; the sum is held to
    // 0..255.
    const int32_t v =
        clampTo(((slot.lfoMax + slot.envelopeMax) >> kLfoFrequencyShift) +
                    (((slot.base & kLfrqOffsetMask) - MidiChannelState::kOffsetCentre) >> kLfrqOffsetShift),
                0, kLfrqMax);
    // Without a chip each slot is its own channel; with one, only slot 0 is filled, and it is
    // written to OPM channel 0 only while that channel belongs to MIDI channel 0.
    if (!chip || d_.opmChannels_[s].midiChannel == 0) d_.selectThenWrite(s, opm::kLfoFrequency, v);
  }
}
