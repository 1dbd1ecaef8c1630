#pragma once
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/FmRandom.h"
#include "engine/FmTables.h"

// One of the engine's 32 operators: a phase generator (key code, fraction, detunes, multiple and the
// channel LFO's pitch modulation), an envelope generator (attack, first and second decay, release) and,
// on each channel's C2, a noise generator. The register operations take the value as written to the
// register; the tables are those of the owning engine.
//
// Threads: the audio thread (as the owning engine).
class FmOperator {
 public:
  static constexpr int32_t kAttack = 0;
  static constexpr int32_t kDecay1 = 1;
  static constexpr int32_t kDecay2 = 2;
  static constexpr int32_t kBottom = 3;  // keyed on, decayed to silence; never steps
  static constexpr int32_t kRelease = 4;
  static constexpr int32_t kOff = 5;
  static constexpr int32_t kSilent = 1024;  // envelope level of no output

  struct Descriptor {
    int32_t mask;
    int32_t value;      // the envelope advances when (counter & mask) == value
    int32_t step;       // eighths of a level step
    int32_t threshold;  // level >> 4 at which the state ends
  };

  void init(const FmTables& t);
  void applyRates(const FmTables& t);

  void setKeyCode(int32_t v, const FmTables& t);
  void setKeyFraction(int32_t kf);
  void setDetuneMultiple(int32_t v, const FmTables& t);
  void setTotalLevel(int32_t v);
  void setKeyScaleAttack(int32_t v);
  void setAmEnableDecay1(int32_t v);
  void setDetune2Decay2(int32_t v);
  void setDecayLevelRelease(int32_t v, const FmTables& t);
  void setNoise(int32_t v);
  void setFeedback(int32_t fl);
  void keyOn();
  void keyOff();

  // One envelope clock tick with counter value t.
  void stepEnvelope(uint32_t t) {
    if ((t & static_cast<uint32_t>(current_.mask)) != static_cast<uint32_t>(current_.value)) return;
    advanceEnvelope();
  }

  bool off() const { return state_ == kOff; }

  // One sample (signed, at most 1,024 x 4,096 in magnitude) for an operator that is not off, with phase
  // input `input` (phase units), pitch modulation pm (key-index steps) and amplitude modulation am
  // (attenuation steps). Noise applies only where kMayNoise is set (C2).
  template <bool kMayNoise>
  int32_t sample(int32_t input, int32_t pm, int32_t am, const FmTables& t, FmRandom& random) {
    modulate(pm, am, t);
    return modulatedSample<kMayNoise>(input, t, random);
  }
  // Takes the channel LFO's pitch and amplitude modulation for the samples that follow.
  void modulate(int32_t pm, int32_t am, const FmTables& t) {
    if (pm != cachedPm_) updatePhaseIncrement(pm, t);
    am_ = am & amMask_;
  }
  // sample() with the modulation of the last modulate(), which must come after any register write.
  template <bool kMayNoise>
  int32_t modulatedSample(int32_t input, const FmTables& t, FmRandom& random) {
    phase_ += phaseInc_;
    const int32_t s =
        t.sine[((static_cast<uint32_t>(input) + phase_) >> FmTables::kSineShift) & FmTables::kSineMask];
    const int32_t m = am_;
    if (kMayNoise && noisePeriod_ > 0) return noiseSample(m, t, random);
    // Level, TL and AM changes reach the output only where the operator's own waveform crosses zero
    // (a last sample of 0 is no crossing).
    if (m != cachedAm_ && lastSample_ != 0 && lastSample_ * s <= 0) {
      amplitude_ = t.expLevel(tlBase_ - level_ - m);
      cachedAm_ = m;
    }
    lastSample_ = s;
    return amplitude_ * s;
  }

  // C2's noise sample with its sign left open: the magnitude that noiseSample would scale by the sign,
  // and whether the sign is drawn anew at this sample (drawNoiseSign, in the generator's order). For an
  // operator in noise mode that is not off; the phase moves as in modulatedSample.
  int32_t deferredNoiseSample(bool& draw, const FmTables& t) {
    phase_ += phaseInc_;
    draw = noiseDue();
    return noiseAmplitude(am_, t) * (1 << kNoiseShift);
  }
  // The sign of the noise from here on, drawn from the shared generator.
  int32_t drawNoiseSign(FmRandom& random) {
    noiseSign_ = (random.next() & 0x80000000u) ? 1 : -1;
    return noiseSign_;
  }
  int32_t noiseSign() const { return noiseSign_; }

  // M1's sample with its own feedback as input. An operator that is off still lets its feedback memory
  // run down to zero, so a later key-on starts from the same state however long it was off.
  int32_t feedbackSample(int32_t pm, int32_t am, const FmTables& t, FmRandom& random) {
    if (state_ != kOff) modulate(pm, am, t);
    return modulatedFeedbackSample(t, random);
  }
  int32_t modulatedFeedbackSample(const FmTables& t, FmRandom& random) {
    int32_t o = 0;
    if (state_ != kOff) {
      o = modulatedSample<false>(fbInput_, t, random);
    } else if ((prevOut_ | fbInput_) == 0) {
      return 0;
    }
    fbInput_ = (o + prevOut_) >> fbShift_;
    prevOut_ = o;
    return o;
  }
  // Where a column of samples takes its phase input from: nothing, a buffer, or the operator's own
  // feedback (M1).
  enum class Input { kNone, kBuffer, kFeedback };
  // Columns: frames of modulatedSample (modulatedFeedbackSample for kFeedback) into out, with the input
  // from `input` for kBuffer, for an operator that is not off and not in noise mode, whose modulation
  // and envelope stay put meanwhile. The state lives in registers for the column.
  //
  // True while a changed amplitude waits for the operator's next zero crossing. One equal to the current
  // amplitude is taken at once: the crossing would change no sample.
  bool amplitudePending(const FmTables& t) {
    if (am_ != cachedAm_ && t.expLevel(tlBase_ - level_ - am_) == amplitude_) cachedAm_ = am_;
    return am_ != cachedAm_;
  }
  // A column while an amplitude is pending: up to `count` frames, ending early after the frame whose
  // zero crossing takes it. Answers the frames done.
  template <Input kInput>
  int32_t crossingColumn(const int32_t* input, int32_t* out, int32_t count, const FmTables& t) {
    Column<kInput> c(*this, input, t);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t s = c.sine(i);
      const bool crossing = c.last != 0 && c.last * s <= 0;
      if (crossing) {
        c.amplitude = t.expLevel(tlBase_ - level_ - am_);
        cachedAm_ = am_;
      }
      c.emit(out, i, s);
      if (crossing) {
        c.store(*this);
        return i + 1;
      }
    }
    c.store(*this);
    return count;
  }
  // A column of `count` frames (0 or more) with no amplitude pending. Without feedback it runs four
  // frames at a time and may write up to three frames past `count` into out (and read as far into
  // input): those are garbage for the caller to overwrite or ignore, so both need that much room.
  template <Input kInput>
  [[gnu::always_inline]] void settledColumn(const int32_t* input, int32_t* out, int32_t count,
                                            const FmTables& t) {
    Column<kInput> c(*this, input, t);
    int32_t i = 0;
#if defined(__SSE2__)
    if constexpr (kInput != Input::kFeedback) {
      if (count > 0) c.lanes(out, count);
      i = count;
    }
#endif
    if constexpr (kInput == Input::kFeedback) {
      for (; i + 2 <= count; i += 2) c.feedbackPair(out, i);
    }
#pragma GCC unroll 4
    for (; i < count; ++i) c.emit(out, i, c.sine(i));
    c.store(*this);
  }
  // True while feedbackSample still has work although the operator is off.
  bool feedbackPending() const {
    return (prevOut_ | fbInput_) != 0;
  }

  int32_t state() const {
    return state_;
  }
  int32_t level() const {
    return level_;
  }
  int32_t phaseIncrement() const {
    return phaseInc_;
  }
  uint32_t phase() const {
    return phase_;
  }
  int32_t amplitude() const {
    return amplitude_;
  }
  int32_t noisePeriod() const {
    return noisePeriod_;
  }
  int32_t keyIndex() const {
    return keyIndex_;
  }
  int32_t dt1Offset() const {
    return dt1Offset_;
  }
  const Descriptor& current() const {
    return current_;
  }

 private:
  static constexpr int32_t kPmMarker = INT32_MAX;  // no pitch modulation reaches it
  // Marks the amplitude for recomputation: level, TL or noise mode changed, or none computed yet.
  static constexpr int32_t kAmMarker = INT32_MAX;
  static constexpr Descriptor kNever = {0x1001, 0x800, 0, 63};  // (t & 0x1001) never equals 0x800
  static constexpr int32_t kBottomThreshold = 63;
  static constexpr int32_t kInstantAttackRate = 62;
  static constexpr int32_t kInstantAttackStep = 128;
  static constexpr int32_t kPitchShift = 7;  // (increment + DT1) x 2 MUL is scaled by 1/128
  static constexpr int32_t kNoiseShift = 12;

  void updatePhaseIncrement(int32_t pm, const FmTables& t) {
    cachedPm_ = pm;
    // Unsigned product: at very low output rates the top octaves wrap like the phase itself.
    const uint32_t base = static_cast<uint32_t>(t.phaseIncrement[keyIndex_ + pm] + dt1Offset_);
    phaseInc_ =
        static_cast<uint32_t>(static_cast<int32_t>(base * static_cast<uint32_t>(mulFactor_)) >> kPitchShift);
  }
  int32_t noiseSample(int32_t m, const FmTables& t, FmRandom& random) {
    if (noiseDue()) drawNoiseSign(random);
    return noiseSign_ * noiseAmplitude(m, t) * (1 << kNoiseShift);
  }
  // One frame of the noise countdown: true when it runs out and the sign is drawn anew.
  bool noiseDue() {
    noiseCounter_ -= noiseStep_;
    if (noiseCounter_ > 0) return false;
    noiseCounter_ += noisePeriod_;
    return true;
  }
  int32_t noiseAmplitude(int32_t m, const FmTables& t) {
    if (m != cachedAm_) {
      amplitude_ = t.noiseLevel(tlBase_ - level_ - m);
      cachedAm_ = m;
    }
    return amplitude_;
  }
  void refresh() {
    cachedAm_ = kAmMarker;
  }

  // An operator's per-sample state in locals while a column renders.
  template <Input kInput>
  struct Column {
    Column(const FmOperator& o, const int32_t* in, const FmTables& tables)
        : input(in),
          t(tables),
          phase(o.phase_),
          inc(o.phaseInc_),
          amplitude(o.amplitude_),
          last(o.lastSample_),
          fb(o.fbInput_),
          prev(o.prevOut_),
          shift(o.fbShift_) {}
    void store(FmOperator& o) const {
      o.phase_ = phase;
      o.amplitude_ = amplitude;
      o.lastSample_ = last;
      if constexpr (kInput == Input::kFeedback) {
        o.fbInput_ = fb;
        o.prevOut_ = prev;
      }
    }
    int32_t sine(int32_t i) {
      phase += inc;
      uint32_t in = 0;
      if constexpr (kInput == Input::kBuffer) in = static_cast<uint32_t>(input[i]);
      if constexpr (kInput == Input::kFeedback) in = static_cast<uint32_t>(fb);
      return t.sine[((in + phase) >> FmTables::kSineShift) & FmTables::kSineMask];
    }
    void emit(int32_t* out, int32_t i, int32_t s) {
      last = s;
      const int32_t o = amplitude * s;
      if constexpr (kInput == Input::kFeedback) {
        fb = (o + prev) >> shift;
        prev = o;
      }
      out[i] = o;
    }
    // Two frames with feedback, the two latest outputs taking turns in registers.
    void feedbackPair(int32_t* out, int32_t i) {
      phase += inc;
      const int32_t s =
          t.sine[((static_cast<uint32_t>(fb) + phase) >> FmTables::kSineShift) & FmTables::kSineMask];
      const int32_t o = amplitude * s;
      fb = (o + prev) >> shift;
      out[i] = o;
      phase += inc;
      last = t.sine[((static_cast<uint32_t>(fb) + phase) >> FmTables::kSineShift) & FmTables::kSineMask];
      prev = amplitude * last;
      fb = (prev + o) >> shift;
      out[i + 1] = prev;
    }
#if defined(__SSE2__)
    // `count` frames (at least one) rounded up to four, four at a time: four phases a vector, the sine
    // read lane by lane as 16-bit words and multiplied by the amplitude as 16 x 16-bit products (both
    // fit: sine +-4,096, amplitude at most 1,024). Phase and last move by `count` frames only.
    void lanes(int32_t* out, int32_t count) {
      const int16_t* table = t.sine.data();
      __m128i p =
          _mm_setr_epi32(static_cast<int32_t>(phase + inc), static_cast<int32_t>(phase + 2 * inc),
                         static_cast<int32_t>(phase + 3 * inc), static_cast<int32_t>(phase + 4 * inc));
      const __m128i step = _mm_set1_epi32(static_cast<int32_t>(4 * inc));
      const __m128i mask = _mm_set1_epi32(FmTables::kSineMask);
      const __m128i gain = _mm_set1_epi32(amplitude);  // odd 16-bit words zero
      __m128i s = _mm_setzero_si128();
      for (int32_t i = 0; i < count; i += 4) {
        __m128i x = p;
        if constexpr (kInput == Input::kBuffer) {
          x = _mm_add_epi32(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i)));
        }
        x = _mm_and_si128(_mm_srli_epi32(x, FmTables::kSineShift), mask);
        s = _mm_insert_epi16(s, table[_mm_extract_epi16(x, 0)], 0);
        s = _mm_insert_epi16(s, table[_mm_extract_epi16(x, 2)], 2);
        s = _mm_insert_epi16(s, table[_mm_extract_epi16(x, 4)], 4);
        s = _mm_insert_epi16(s, table[_mm_extract_epi16(x, 6)], 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_madd_epi16(s, gain));
        p = _mm_add_epi32(p, step);
      }
      phase += static_cast<uint32_t>(count) * inc;
      alignas(16) int16_t words[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(words), s);
      last = words[2 * ((count - 1) & 3)];
    }
#endif
    const int32_t* input;
    const FmTables& t;
    uint32_t phase;
    const uint32_t inc;
    int32_t amplitude;
    int32_t last;
    int32_t fb;
    int32_t prev;
    const int32_t shift;
  };
  void advanceEnvelope();
  void updateKeyIndex();
  void updateDetune(const FmTables& t);
  Descriptor rateDescriptor(int32_t rateIndex) const;
  void updateDescriptors();
  void enter(int32_t state);
  void copyCurrent();

  // Per-sample state first.
  int32_t cachedPm_ = kPmMarker;
  uint32_t phase_ = 0;
  uint32_t phaseInc_ = 0;
  int32_t amMask_ = 0;
  int32_t am_ = 0;  // amplitude modulation of the current samples, AM enable applied
  int32_t cachedAm_ = kAmMarker;
  int32_t amplitude_ = 0;
  int32_t lastSample_ = 0;
  int32_t tlBase_ = 8;
  int32_t fbInput_ = 0;
  int32_t prevOut_ = 0;
  int32_t fbShift_ = 31;
  int32_t noiseCounter_ = 0;
  int32_t noiseStep_ = 0;
  int32_t noisePeriod_ = 0;
  int32_t noiseSign_ = 1;
  int32_t state_ = kOff;
  int32_t level_ = kSilent;
  int32_t levelFraction_ = 0;
  Descriptor current_ = kNever;
  // Register-derived state.
  int32_t keyIndex_ = 4357;
  int32_t dt1Offset_ = 0;
  int32_t mulFactor_ = 2;
  int32_t note_ = 68;
  int32_t keyScaleCode_ = 89;
  int32_t kf_ = 5;
  int32_t ar_ = 10;
  int32_t d1r_ = 10;
  int32_t d2r_ = 5;
  int32_t rr_ = 15;
  int32_t ks_ = 1;
  int32_t dt2Offset_ = 0;
  int32_t dt1_ = 0;
  int32_t noiseRegister_ = 0;
  Descriptor descriptor_[6] = {kNever, kNever, kNever, kNever, kNever, kNever};
};
