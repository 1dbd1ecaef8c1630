#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/FmEngine.h"
#include "engine/OpmRegisters.h"

// An engine set up as the plug-in constructor does, with helpers to queue writes and render.
struct EngineRig {
  FmEngine engine;
  std::vector<float> left, right;

  explicit EngineRig(int32_t outputRate = 44100) {
    engine.outputRate = outputRate;
    engine.rebuildTables();
    engine.reset();
    engine.readyFlag = 2;
  }
  void write(uint8_t reg, uint8_t value, int32_t stamp = 0) { engine.queue().append(reg, value, stamp); }
  void select(int32_t ch) { write(opm::kChannelSelect, static_cast<uint8_t>(ch)); }
  void render(int32_t frames) {
    left.assign(static_cast<size_t>(frames), 7.0f);
    right.assign(static_cast<size_t>(frames), 7.0f);
    engine.render(left.data(), right.data(), frames);
  }
  // The rate-change protocol of the plug-in.
  void changeOutputRate(int32_t rate) { engine.changeRates(rate, engine.chipRate); }
  void changeChipRate(int32_t rate) { engine.changeRates(engine.outputRate, rate); }
  // A steady tone on channel ch: algorithm `con`, the operators in keyMask keyed at full level with an
  // instant attack and no decay, volume and expression 127, the given pan. Other operators stay off.
  void tone(int32_t ch, int32_t kc, int32_t con = 7, uint8_t keyMask = opm::kKeyOnAll, int32_t pan = 64,
            int32_t totalLevel = 0) {
    select(ch);
    write(opm::kVolume, 127);
    write(opm::kExpression, 127);
    write(opm::kPan, static_cast<uint8_t>(pan));
    write(static_cast<uint8_t>(opm::kConnection + ch), static_cast<uint8_t>(0xC0 | con));
    write(static_cast<uint8_t>(opm::kKeyCode + ch), static_cast<uint8_t>(kc));
    write(static_cast<uint8_t>(opm::kKeyFraction + ch), 0);
    for (int32_t g = 0; g < 4; ++g) {
      const uint8_t s = opm::slot(g, ch);
      write(opm::kDetuneMultiple + s, 0x01);
      write(opm::kTotalLevel + s, static_cast<uint8_t>(totalLevel));
      write(opm::kKeyScaleAttack + s, 0xC0 | 31);
      write(opm::kAmEnableDecay1 + s, 0);
      write(opm::kDetune2Decay2 + s, 0);
      write(opm::kDecayLevelRelease + s, 0x0F);
    }
    write(opm::kKeyOn, static_cast<uint8_t>(keyMask | ch));
  }
};

// Frequency of a signal from its rising zero crossings, interpolated between samples.
inline double measuredFrequency(const std::vector<float>& x, double rate) {
  double first = -1.0;
  double last = -1.0;
  int32_t crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * rate / (last - first);
}
