#pragma once
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "engine/FmRandom.h"

// The OPM's low-frequency oscillator: saw, square, triangle or noise at a frequency set by LFRQ, giving a
// pitch and an amplitude modulation value for each of eight channel slots (scaled by PMD/AMD and the
// slot's PMS/AMS). The engine steps one unit per channel once per output frame; the driver steps its
// software units 100 times per second, so the step rate is a parameter.
//
// Units: pmOut in key-index steps (1/64 semitone), -508..508; amOut in attenuation steps (6.02/64 dB),
// 0..1,016.
//
// Threads: the thread that owns the unit (the audio thread for the engine's and the driver's units).
class FmLfo {
 public:
  static constexpr int32_t kSlots = 8;
  static constexpr int32_t kWaveLength = 512;
  static constexpr int32_t kSaw = 0;
  static constexpr int32_t kSquare = 1;
  static constexpr int32_t kTriangle = 2;
  static constexpr int32_t kNoise = 3;

  using PitchWave = std::array<int8_t, kWaveLength>;
  using AmplitudeWave = std::array<uint8_t, kWaveLength>;

  // Pitch waveforms, signed: the saw is two identical rising ramps of 256 (n, then n - 127 for each half
  // of 128); the triangle one period of 512.
  static constexpr PitchWave kPitchSaw = [] {
    PitchWave w{};
    for (int n = 0; n < 128; ++n) {
      w[n] = static_cast<int8_t>(n);
      w[128 + n] = static_cast<int8_t>(n - 127);
      w[256 + n] = static_cast<int8_t>(n);
      w[384 + n] = static_cast<int8_t>(n - 127);
    }
    return w;
  }();
  static constexpr PitchWave kPitchTriangle = [] {
    PitchWave w{};
    for (int n = 0; n < 128; ++n) {
      w[n] = static_cast<int8_t>(n);
      w[128 + n] = static_cast<int8_t>(127 - n);
      w[256 + n] = static_cast<int8_t>(-n);
      w[384 + n] = static_cast<int8_t>(n - 127);
    }
    return w;
  }();
  // Amplitude waveforms, unsigned: the saw falls (largest attenuation at the start of each of its two
  // ramps); the triangle falls and rises once.
  static constexpr AmplitudeWave kAmplitudeSaw = [] {
    AmplitudeWave w{};
    for (int n = 0; n < 256; ++n) {
      w[n] = static_cast<uint8_t>(255 - n);
      w[256 + n] = static_cast<uint8_t>(255 - n);
    }
    return w;
  }();
  static constexpr AmplitudeWave kAmplitudeTriangle = [] {
    AmplitudeWave w{};
    for (int n = 0; n < 256; ++n) {
      w[n] = static_cast<uint8_t>(255 - n);
      w[256 + n] = static_cast<uint8_t>(n);
    }
    return w;
  }();
  // PMS 0..7 as multiplier and extra left shift: depth scale 0, 1, 2, 4, 8, 16, 64, 128.
  static constexpr std::array<int32_t, 8> kPmsMultiplier = {0, 1, 2, 4, 8, 16, 32, 32};
  static constexpr std::array<int32_t, 8> kPmsShift = {0, 0, 0, 0, 0, 0, 1, 2};

  // Starts the unit stepped `stepRate` times per second against the chip rate (hertz), drawing noise
  // from `random`: LFRQ 0, depths 0, saw, every slot PMS/AMS 0, position 0, running.
  void init(int32_t stepRate, int32_t chipRate, FmRandom& random);
  // Re-derives the step increment after a rate change; nothing else moves.
  void setRates(int32_t stepRate, int32_t chipRate);

  void reset();  // holds the unit at position 0 until run()
  void run();
  void setFrequency(int32_t lfrq);  // LFRQ 0..255; restarts the tick accumulator, keeps the position
  void setDepth(int32_t value);     // bit 7 set: PMD = bits 0-6, clear: AMD = bits 0-6
  void setWaveform(int32_t value);  // bits 0-1
  void setSensitivity(int32_t slot, int32_t value);  // PMS bits 4-6, AMS bits 0-1, as register 0x38

  // One step at the unit's step rate: zero, one or several waveform ticks.
  void step() {
    if (!running_) return;
    accumulator_ += increment_;
    if (accumulator_ >= period_) tick();
  }
  // `steps` steps at once, ending in the state that as many step() calls reach. Only the outputs in
  // between are skipped, so the caller reads none of them; a noise unit draws its numbers in the same
  // order, which keeps the shared sequence only if no other user draws meanwhile.
  void advance(int32_t steps);
  // Steps up to and including the next waveform tick, at least 1; INT32_MAX for a unit that never ticks.
  int32_t stepsToTick() const {
    if (!running_ || increment_ <= 0) return INT32_MAX;
    const int64_t steps = (int64_t{period_} - accumulator_ + increment_ - 1) / increment_;
    return static_cast<int32_t>(std::clamp<int64_t>(steps, 1, INT32_MAX));
  }
  // From now on only `slot`'s outputs are kept up to date: a unit that serves one channel saves the
  // others' arithmetic at every tick.
  void keepOnlySlot(int32_t slot);

  int32_t pmOut(int32_t slot) const { return pmOut_[slot]; }
  int32_t amOut(int32_t slot) const { return amOut_[slot]; }

  bool running() const { return running_; }
  int32_t position() const { return position_; }
  int32_t period() const { return period_; }
  int32_t accumulator() const { return accumulator_; }
  int32_t increment() const { return increment_; }
  int32_t advance() const { return advance_; }
  int32_t waveform() const { return waveform_; }
  int32_t pmd() const { return pmd_; }
  int32_t amd() const { return amd_; }
  int32_t pmWave() const { return pmWave_; }
  int32_t amWave() const { return amWave_; }

 private:
  static constexpr int32_t kPositionMask = kWaveLength - 1;
  static constexpr int32_t kSquareHalf = 0x80;        // position bit that selects the square's low half
  static constexpr int32_t kNoisePositionShift = 23;  // top 9 bits of the generator pick a position

  void tick();
  void readWave();
  void updateOutputs();
  void updateSlot(int32_t slot);

  // Defaults are those of init apart from running and increment, so a unit that was never initialised
  // is held and cannot spin in tick().
  std::array<int32_t, kSlots> pmsMult_{};
  std::array<int32_t, kSlots> pmsShift_{};
  std::array<int32_t, kSlots> amsShift_ = {31, 31, 31, 31, 31, 31, 31, 31};
  std::array<int32_t, kSlots> pmDepth_{};
  int32_t pmd_ = 0;
  int32_t amd_ = 0;
  bool running_ = false;
  int32_t period_ = 1 << 30;
  int32_t accumulator_ = 0;
  int32_t increment_ = 0;
  int32_t position_ = 0;
  int32_t positionFraction_ = 0;  // sixteenths of a position
  int32_t advance_ = 16;          // sixteenths of a position per tick
  int32_t lfrq_ = 0;
  int32_t waveform_ = kSaw;
  int32_t pmWave_ = 0;
  int32_t amWave_ = 255;
  int32_t firstSlot_ = 0;  // the slots updateOutputs keeps current
  int32_t endSlot_ = kSlots;
  std::array<int32_t, kSlots> pmOut_{};
  std::array<int32_t, kSlots> amOut_{};
  FmRandom* random_ = nullptr;
};
