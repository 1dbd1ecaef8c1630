/*
 * Implements a plain model of the eight-channel, four-operator engine, used by tests. Register
 * writes decoded by decode update per-operator pitch, envelope and noise state, and queued writes
 * are applied at the start of their frame in render. render derives an envelope clock from the
 * chip and output rates, runs each channel's operators through the target pointers set by
 * setConnection, then feeds bus sums to the detectors and mixes, filters, shifts and clamps the
 * stereo output. init keeps an operator's routing pointers, so resetVoices can reset operators
 * without rebuilding the connections.
 */
#include "tests/engine/ReferenceEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Stored in cachedPm and cachedAm so the next sample's comparison fails and recomputes the
// increment and amplitude.
constexpr int32_t kMarker = 0x7FFFFFFF;
}

ReferenceEngine::ReferenceEngine(int32_t outputRate) {
  t.build(outputRate, 111875);
  for (int32_t i = 0; i < 16; ++i) detectors[i].setRate(static_cast<float>(outputRate));
  // reset
  std::memset(fx1, 0, sizeof fx1);
  std::memset(fx2, 0, sizeof fx2);
  std::memset(fy1, 0, sizeof fy1);
  std::memset(fy2, 0, sizeof fy2);
  for (int32_t ch = 0; ch < 8; ++ch) {
    // init keeps whatever targets an operator has, so setConnection must run afterward to point
    // them into the channel.
    for (int32_t k = 0; k < 4; ++k) init(ops[4 * ch + k]);
    setConnection(ch, 0);
    lfo[ch].init(outputRate, 111875, random);
    // Channels start at full volume and expression, panned centre, with zero gain until gains
    // runs.
    volume[ch] = expression[ch] = 127;
    pan[ch] = 64;
    gainLeft[ch] = gainRight[ch] = 0;
  }
}

void ReferenceEngine::setDetector(int32_t k, uint32_t mask, float threshold, float amount, bool softKnee) {
  detectorMask[k] = mask;
  detectors[k].threshold = threshold;
  detectors[k].setAmount(amount);
  detectors[k].softKnee = softKnee;
  // Every detector gets fixed times of 2 ms attack and 50 ms release.
  detectors[k].setAttackTime(0.002f);
  detectors[k].setReleaseTime(0.05f);
}

void ReferenceEngine::init(Op& o) {
  // The routing pointers survive the reset because only setConnection sets them.
  int32_t* targets[3] = {o.target[0], o.target[1], o.target[2]};
  o = Op{};
  std::copy(targets, targets + 3, o.target);
  o.cachedPm = kMarker;
  o.cachedAm = kMarker;
  o.refresh = true;
  // 4,357 = 68 x 64 + 5, matching note 68 and fraction 5 below.
  o.keyIndex = 4357;
  o.mulFactor = 2;
  o.tlBase = 8;
  o.fbShift = 31;
  o.noiseStep = t.noiseStep;
  o.noiseSign = 1;
  // State 5 is off, at silent level 1,024.
  o.state = 5;
  o.level = 1024;
  o.note = 68;
  o.keyScaleCode = 89;
  o.kf = 5;
  o.ar = 10;
  o.d1r = 10;
  o.d2r = 5;
  o.rr = 15;
  o.ks = 1;
  detune(o);
  // descriptors keeps descriptor[1].threshold, so D1L is zeroed first for the rebuild to use.
  o.descriptor[1].threshold = 0;
  descriptors(o);
  o.current = o.descriptor[5];
}

void ReferenceEngine::descriptors(Op& o) {
  // The states are attack 0, first decay 1, second decay 2, bottom 3, release 4 and off 5. never's
  // value 0x800 lies outside its mask 0x1001, so counter & mask can never equal it.
  const Descriptor never = {0x1001, 0x800, 0, 63};
  // The key-scaling offset is the key-scale code >> (5 - KS): KS 0 shifts by 5 and KS 3 by 2.
  const int32_t ks = o.keyScaleCode >> (5 - o.ks);
  auto rate = [&](int32_t i) {
    // The rate fires when counter & mask == mask >> 1; mask 3 fires when counter & 3 == 1, and
    // mask 0 fires every tick.
    return Descriptor{FmTables::kEnvelopeRate[i].mask, FmTables::kEnvelopeRate[i].mask >> 1,
                      FmTables::kEnvelopeRate[i].step, 63};
  };
  const int32_t d1l = o.descriptor[1].threshold;
  o.descriptor[0] = o.ar == 0 ? never : rate(2 * o.ar + ks);
  // Step 128 makes one attack tick add (16 x (-level - 1)) >> 4 = -level - 1, so the attack ends
  // in one tick.
  if (o.ar != 0 && 2 * o.ar + ks >= 62) o.descriptor[0].step = 128;
  o.descriptor[0].threshold = 0;
  o.descriptor[1] = o.d1r == 0 ? never : rate(2 * o.d1r + ks);
  o.descriptor[1].threshold = d1l;
  o.descriptor[2] = o.d2r == 0 ? never : rate(2 * o.d2r + ks);
  o.descriptor[3] = never;
  // Release uses rate index 4 x RR + 2 + key scaling; the others have no threshold assigned and
  // keep the 63 from rate or never.
  o.descriptor[4] = rate(4 * o.rr + 2 + ks);
  o.descriptor[5] = never;
}

void ReferenceEngine::copyCurrent(Op& o) {
  // Only mask, value and step are copied: the current threshold stays, and bottom and off keep
  // their never descriptor.
  if (o.state == 0 || o.state == 1 || o.state == 2 || o.state == 4) {
    o.current.mask = o.descriptor[o.state].mask;
    o.current.value = o.descriptor[o.state].value;
    o.current.step = o.descriptor[o.state].step;
  }
}

void ReferenceEngine::keyIndex(Op& o) {
  o.keyIndex = o.note * 64 + o.dt2Offset + o.kf;
}

void ReferenceEngine::detune(Op& o) {
  // Index 4 x (key-scale code >> 2) plus the low two DT1 bits; bit 2 negates the offset.
  o.dt1Offset = t.detune1Scaled[(o.keyScaleCode & 0xFC) + (o.dt1 & 3)];
  if (o.dt1 & 4) o.dt1Offset = -o.dt1Offset;
}

void ReferenceEngine::keyOn(Op& o) {
  // Key-on acts only from release or off, so a held note is not retriggered.
  if (o.state != 4 && o.state != 5) return;
  o.phase = 0;
  // An operator already at level 0 skips the attack, and a zero D1L also skips the first decay.
  if (o.level != 0) {
    o.state = 0;
    o.current = o.descriptor[0];
  } else {
    o.state = 1;
    o.current = o.descriptor[1];
    if (o.descriptor[1].threshold == 0) {
      o.state = 2;
      o.current = o.descriptor[2];
    }
  }
}

void ReferenceEngine::keyOff(Op& o) {
  o.state = 4;
  o.current = o.descriptor[4];
  // Levels 1,008..1,023 (band 63) count as silent and go straight to off.
  if ((o.level & ~15) >= 1008) {
    o.level = 1024;
    o.state = 5;
    o.current = o.descriptor[5];
  }
}

void ReferenceEngine::stepEnvelope(Op& o, uint32_t c) {
  // Off never moves; otherwise the envelope advances only on counter values that match the current
  // rate.
  if (o.state == 5 || (c & static_cast<uint32_t>(o.current.mask)) != static_cast<uint32_t>(o.current.value)) {
    return;
  }
  o.refresh = true;
  const int32_t u = o.levelFraction + o.current.step;
  // levelFraction keeps eighths of a unit: step 5 adds 5, 10, 15... and carries one whole unit
  // whenever the sum reaches 8.
  o.levelFraction = u & 7;
  if (o.state == 0) {
    // Attack moves toward 0 exponentially: at level 1,024 with one whole unit, (-1025) >> 4 = -65
    // gives 959.
    o.level += ((u >> 3) * (-o.level - 1)) >> 4;
    if (o.level > 0) return;
    o.level = 0;
    o.state = 1;
    o.current = o.descriptor[1];
    if (o.current.threshold == 0) {
      o.state = 2;
      o.current = o.descriptor[2];
    }
    return;
  }
  o.level += u >> 3;
  int32_t next = -1;
  // Entering band 63 clamps the level to 1,024 and ends in bottom, or in off from release.
  if (o.level >> 4 == 63) {
    o.level = 1024;
    next = o.state == 4 ? 5 : 3;
  } else if (o.level >> 4 == o.current.threshold) {
    if (o.state == 1) next = 2;
    if (o.state == 2) next = 3;
    if (o.state == 4) next = 5;
  }
  if (next >= 0) {
    o.state = next;
    o.current = o.descriptor[next];
  }
}

void ReferenceEngine::setNoise(Op& o, int32_t v) {
  if ((v & 0x80) != (o.noiseRegister & 0x80)) o.refresh = true;
  o.noiseRegister = v;
  if (v & 0x80) {
    // The period is at least one noise step, so a sign is drawn at most once per frame; restarting
    // the counter gives each new setting a full period.
    o.noisePeriod = std::max((32 - (v & 31)) << 25, o.noiseStep);
    o.noiseCounter = o.noisePeriod;
  } else {
    o.noisePeriod = 0;
  }
}

void ReferenceEngine::setD1lRr(Op& o, int32_t v) {
  o.descriptor[1].threshold = t.decayLevel[(v >> 4) & 15];
  // A new D1L takes effect at once in the first decay; other states pick it up later from
  // descriptor[1].
  if (o.state == 1) o.current.threshold = o.descriptor[1].threshold;
  o.rr = v & 15;
  descriptors(o);
  // Release copies its rebuilt rate at once because RR may have changed.
  if (o.state == 4) copyCurrent(o);
}

int32_t ReferenceEngine::sample(Op& o, int32_t input, int32_t pm, int32_t am) {
  // The increment is recomputed only when pm changes or a setter stored kMarker: (table + DT1
  // offset) x (2 x MUL, or 1 for MUL 0) >> 7.
  if (pm != o.cachedPm) {
    o.cachedPm = pm;
    o.phaseInc = ((t.phaseIncrement[o.keyIndex + pm] + o.dt1Offset) * o.mulFactor) >> 7;
  }
  // The phase advances even while the operator is off, before the early return.
  o.phase += static_cast<uint32_t>(o.phaseInc);
  const int32_t s = t.sine[((static_cast<uint32_t>(input) + o.phase) >> 10) & 1023];
  if (o.state == 5) return 0;
  // amMask is all ones with AM enabled and 0 otherwise, so disabled operators ignore am.
  const int32_t m = am & o.amMask;
  if (o.noisePeriod == 0) {
    // A tone's amplitude changes only where the waveform changes sign, and only if am changed or
    // refresh is set.
    if ((m != o.cachedAm || o.refresh) && ((o.lastSample < 0 && s >= 0) || (o.lastSample > 0 && s <= 0))) {
      o.amplitude = t.expLevel(o.tlBase - o.level - m);
      o.cachedAm = m;
      o.refresh = false;
    }
    // lastSample is stored even while the amplitude is 0, so the first crossing is detected.
    o.lastSample = s;
    return o.amplitude * s;
  }
  o.noiseCounter -= o.noiseStep;
  if (o.noiseCounter <= 0) {
    // The top bit of the random word sets the sign for the next period.
    o.noiseSign = (random.next() >> 31) ? 1 : -1;
    o.noiseCounter += o.noisePeriod;
  }
  // Noise amplitude updates at once, without waiting for a crossing.
  if (m != o.cachedAm || o.refresh) {
    o.amplitude = t.noiseLevel(o.tlBase - o.level - m);
    o.cachedAm = m;
    o.refresh = false;
  }
  // 4,096 matches the sine table's full scale.
  return o.noiseSign * o.amplitude * 4096;
}

void ReferenceEngine::setConnection(int32_t ch, int32_t c) {
  con[ch] = c & 7;
  Op* m1 = &ops[4 * ch];
  Op* c1 = m1 + 1;
  Op* m2 = m1 + 2;
  Op* c2 = m1 + 3;
  int32_t* out = &channelOut[ch];
  int32_t* discard = &channelOut[8];
  // M1 has three targets for the algorithm that feeds three operators; unused ones go to the spare
  // slot channelOut[8].
  m1->target[0] = m1->target[1] = m1->target[2] = discard;
  c2->target[0] = out;
  // Each case sends every modulator to an operator sampled later in render, so its input is
  // complete when read. Case 0 is the chain M1, C1, M2, C2, and the default sends all four to the
  // output.
  switch (con[ch]) {
    case 0:
      m1->target[0] = &c1->modInput;
      c1->target[0] = &m2->modInput;
      m2->target[0] = &c2->modInput;
      break;
    case 1:
      m1->target[0] = &m2->modInput;
      c1->target[0] = &m2->modInput;
      m2->target[0] = &c2->modInput;
      break;
    case 2:
      m1->target[0] = &c2->modInput;
      c1->target[0] = &m2->modInput;
      m2->target[0] = &c2->modInput;
      break;
    case 3:
      m1->target[0] = &c1->modInput;
      c1->target[0] = &c2->modInput;
      m2->target[0] = &c2->modInput;
      break;
    case 4:
      m1->target[0] = &c1->modInput;
      c1->target[0] = out;
      m2->target[0] = &c2->modInput;
      break;
    case 5:
      m1->target[0] = &c1->modInput;
      m1->target[1] = &m2->modInput;
      m1->target[2] = &c2->modInput;
      c1->target[0] = out;
      m2->target[0] = out;
      break;
    case 6:
      m1->target[0] = &c1->modInput;
      c1->target[0] = out;
      m2->target[0] = out;
      break;
    default:
      m1->target[0] = out;
      c1->target[0] = out;
      m2->target[0] = out;
      break;
  }
}

void ReferenceEngine::gains(int32_t ch) {
  const int32_t g = volume[ch] * expression[ch];
  // At full volume and expression g = 16,129 and w = 2,048,383; times the maximum pan 511 is about
  // 1.05e9, inside int32. At centre pan, 2,048,383 x 361 / 64,897 = 11,394.
  const int32_t w = g * g / 127;
  gainLeft[ch] = w * t.panLeft[pan[ch]] / 64897;
  gainRight[ch] = w * t.panRight[pan[ch]] / 64897;
}

void ReferenceEngine::resetVoices() {
  // Pending writes and filter state are dropped, and each operator resets with its routing intact;
  // LFOs and channel gains are left alone.
  queue.clear();
  std::memset(fx1, 0, sizeof fx1);
  std::memset(fx2, 0, sizeof fx2);
  std::memset(fy1, 0, sizeof fy1);
  std::memset(fy2, 0, sizeof fy2);
  for (Op& o : ops) init(o);
}

void ReferenceEngine::decode(uint8_t r, uint8_t v) {
  static const int32_t group[4] = {0, 2, 1, 3};
  if (r >= 0x40) {
    // Registers 0x40 and up carry a slot in their low five bits: channel s & 7, and group s >> 3
    // mapped through {0, 2, 1, 3} into the ops order M1, C1, M2, C2.
    const int32_t s = r & 31;
    Op& o = ops[4 * (s & 7) + group[s >> 3]];
    switch (r & 0xE0) {
      case 0x40:
        o.dt1 = (v >> 4) & 7;
        detune(o);
        o.mulFactor = 2 * (v & 15);
        // MUL 0 gives factor 1, half of MUL 1's factor 2.
        if (o.mulFactor == 0) o.mulFactor = 1;
        o.cachedPm = kMarker;
        break;
      case 0x60:
        // TL 0 gives 1,024 and each TL step removes 8.
        o.tlBase = (128 - (v & 0x7F)) * 8;
        o.refresh = true;
        break;
      case 0x80:
        o.ar = v & 31;
        o.ks = (v >> 6) & 3;
        descriptors(o);
        // copyCurrent applies the new attack rate, and the key-scaling change to any active rate.
        copyCurrent(o);
        break;
      case 0xA0:
        o.d1r = v & 31;
        descriptors(o);
        if (o.state == 1) copyCurrent(o);
        o.amMask = (v & 0x80) ? -1 : 0;
        break;
      case 0xC0:
        // DT2 is the top two bits; the low five are D2R.
        o.dt2Offset = FmTables::kDetune2Offset[(v >> 6) & 3];
        keyIndex(o);
        o.cachedPm = kMarker;
        o.d2r = v & 31;
        descriptors(o);
        if (o.state == 2) copyCurrent(o);
        break;
      default:
        setD1lRr(o, v);
        break;
    }
    return;
  }
  // Registers 0x20..0x3F carry the channel in their low three bits.
  const int32_t ch = r & 7;
  switch (r & 0xF8) {
    case 0x20:
      setConnection(ch, v & 7);
      // FL in bits 3..5 sets only M1's feedback shift: 31 for 0, else 9 - FL.
      ops[4 * ch].fbShift = ((v >> 3) & 7) == 0 ? 31 : 9 - ((v >> 3) & 7);
      return;
    case 0x28:
      for (int32_t k = 0; k < 4; ++k) {
        Op& o = ops[4 * ch + k];
        const int32_t kc = v & 0x7F;
        const int32_t n = kc & 15;
        o.keyScaleCode = kc + 1;
        // Sixteen key codes per octave fold into 12 notes by dropping every fourth: n - (n >> 2).
        o.note = 12 * ((kc >> 4) + 1) + n - (n >> 2);
        keyIndex(o);
        detune(o);
        o.cachedPm = kMarker;
        descriptors(o);
        copyCurrent(o);
      }
      return;
    case 0x30:
      for (int32_t k = 0; k < 4; ++k) {
        // The fraction is the top six bits.
        ops[4 * ch + k].kf = v >> 2;
        keyIndex(ops[4 * ch + k]);
        ops[4 * ch + k].cachedPm = kMarker;
      }
      return;
    case 0x38:
      lfo[ch].setSensitivity(ch, v);
      return;
    default:
      break;
  }
  // The remaining registers act on the channel selected by register 0x00.
  switch (r) {
    case 0x00:
      cur = v & 7;
      break;
    case 0x01:
      // Bit 1 holds the LFO in reset, otherwise it runs; bit 7 also resets every voice.
      if (v & 2) {
        lfo[cur].reset();
      } else {
        lfo[cur].run();
      }
      if (v & 0x80) resetVoices();
      break;
    case 0x02:
      volume[cur] = std::min<int32_t>(v, 127);
      gains(cur);
      break;
    case 0x03:
      pan[cur] = std::min<int32_t>(v, 127);
      gains(cur);
      break;
    case 0x04:
      expression[cur] = std::min<int32_t>(v, 127);
      gains(cur);
      break;
    case 0x05:
      // A value of v up to 5 shifts the output right by 5 - v; larger values give no shift.
      outputShift = v <= 5 ? 5 - v : 0;
      break;
    case 0x06:
      filterEnabled = v != 0;
      break;
    case 0x08:
      for (int32_t k = 0; k < 4; ++k) {
        // Bits 3..6 key M1, C1, M2 and C2 in ops order; a clear bit keys that operator off.
        if (v & (8 << k)) {
          keyOn(ops[4 * (v & 7) + k]);
        } else {
          keyOff(ops[4 * (v & 7) + k]);
        }
      }
      break;
    case 0x09:
      for (int32_t k = 0; k < 4; ++k) {
        // Forces D1L 15 and RR 15 on the channel's operators before key-off, for the fastest
        // release.
        setD1lRr(ops[4 * (v & 7) + k], 0xFF);
        keyOff(ops[4 * (v & 7) + k]);
      }
      break;
    case 0x0F:
      // Noise applies only to the fourth operator (C2) of the selected channel.
      setNoise(ops[4 * cur + 3], v);
      break;
    case 0x18:
      lfo[cur].setFrequency(v);
      break;
    case 0x19:
      lfo[cur].setDepth(v);
      break;
    case 0x1B:
      lfo[cur].setWaveform(v);
      break;
    default:
      break;
  }
}

void ReferenceEngine::render(float* left, float* right, int32_t frames) {
  if (frames <= 0) return;
  for (int32_t i = 0; i < frames; ++i) {
    // Each inner iteration is one chip tick worth 2 x output rate, so there are chip rate / 2
    // ticks per second. Every third one steps the envelope: 111,875 / 6, about 18,646 steps per
    // second.
    rateAccumulator -= t.chipRate;
    // Writes stamped at or before this frame are applied in queue order before the envelope and
    // the samples.
    while (!queue.empty() && queue.front().stamp <= i) {
      const Write w = queue.front();
      queue.erase(queue.begin());
      decode(w.reg, w.value);
    }
    while (rateAccumulator < 0) {
      rateAccumulator += 2 * t.outputRate;
      if (--envelopeDivider == 0) {
        ++envelopeCounter;
        envelopeDivider = 3;
        for (Op& o : ops) stepEnvelope(o, envelopeCounter);
      }
    }
    for (int32_t c = 0; c < 8; ++c) {
      lfo[c].step();
      Op* op = &ops[4 * c];
      channelOut[c] = 0;
      // The targets are accumulated with +=, so inputs clear each frame; M1's input is its
      // feedback instead.
      op[1].modInput = op[2].modInput = op[3].modInput = 0;
      const int32_t pm = lfo[c].pmOut(c);
      const int32_t am = lfo[c].amOut(c);
      // M1 writes all three targets, and the unused ones land in the spare slot.
      const int32_t o1 = sample(op[0], op[0].fbInput, pm, am);
      *op[0].target[0] = o1;
      *op[0].target[1] = o1;
      *op[0].target[2] = o1;
      // Feedback uses the sum of this and the previous M1 output for the next frame.
      op[0].fbInput = (o1 + op[0].prevOut) >> op[0].fbShift;
      op[0].prevOut = o1;
      *op[1].target[0] += sample(op[1], op[1].modInput, pm, am);
      *op[2].target[0] += sample(op[2], op[2].modInput, pm, am);
      *op[3].target[0] += sample(op[3], op[3].modInput, pm, am);
      // The >> 7 scales the summed carriers down.
      channelOut[c] >>= 7;
    }
    float slot[16] = {};
    for (int32_t c = 0; c < 8; ++c) {
      const int32_t ve = volume[c] * expression[c];
      // Each channel adds to its bus, scaled by (volume x expression)^2 / 16,129, a factor of
      // 0..16,129, then >> 14.
      slot[bus[c]] += static_cast<float>((channelOut[c] * (ve * ve / 16129)) >> 14);
    }
    for (int32_t k = 0; k < 16; ++k) {
      float s = 0.0f;
      for (int32_t j = 0; j < 16; ++j) {
        // Each detector sums the buses whose bits are set in its mask.
        if ((1u << j) & detectorMask[k]) s += slot[j];
      }
      const float g = detectors[k].process(s);
      // Unused detectors still run, but report -1.
      detectorGain[k] = detectorMask[k] != 0 ? g : -1.0f;
    }
    // Mute comes after the detectors, so they keep tracking the level.
    if (mute) {
      left[i] = right[i] = 0.0f;
      continue;
    }
    int32_t side[2] = {0, 0};
    for (int32_t c = 0; c < 8; ++c) {
      side[0] += (channelOut[c] * gainLeft[c]) >> 5;
      side[1] += (channelOut[c] * gainRight[c]) >> 5;
    }
    for (int32_t k = 0; k < 2; ++k) {
      // Clears the low three bits after the shift.
      side[k] = (side[k] >> 7) & ~7;
      if (filterEnabled) {
        const int32_t x = 18 * side[k];
        // The same coefficients as OutputFilter: 18 input gain, 2, 1 on past inputs, 3, -11 on
        // past outputs, >> 6.
        const int32_t y = (x + 2 * fx1[k] + fx2[k] + 3 * fy1[k] - 11 * fy2[k]) >> 6;
        fx2[k] = fx1[k];
        fx1[k] = x;
        fy2[k] = fy1[k];
        fy1[k] = y;
        side[k] = y;
      }
      side[k] >>= outputShift;
      // Clamped to the symmetric 16-bit range before normalising to -1..1.
      side[k] = std::clamp(side[k], -32767, 32767);
    }
    left[i] = static_cast<float>(side[0] / 32767.0);
    right[i] = static_cast<float>(side[1] / 32767.0);
  }
  // Unapplied writes move back by the rendered frames, and earlier stamps clamp to 0, so they
  // apply at the start of the next render.
  for (Write& w : queue) w.stamp = std::max(w.stamp - frames, 0);
}
