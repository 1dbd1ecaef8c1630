#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "engine/FmLfo.h"
#include "engine/FmRandom.h"
#include "engine/FmTables.h"
#include "engine/LevelDetector.h"

// A literal, unoptimised model of the engine for comparing samples: every operator and detector runs
// every frame, outputs travel through target pointers, the queue is checked at every frame. It shares
// only the tables and the LFO unit with the engine, which have tests of their own.
class ReferenceEngine {
 public:
  struct Write {
    uint8_t reg, value;
    int32_t stamp;
  };

  explicit ReferenceEngine(int32_t outputRate);
  void append(uint8_t reg, uint8_t value, int32_t stamp) { queue.push_back({reg, value, stamp}); }
  void render(float* left, float* right, int32_t frames);
  void setDetector(int32_t k, uint32_t mask, float threshold, float amount, bool softKnee);

  std::array<int32_t, 8> bus{};
  std::array<uint32_t, 16> detectorMask{};
  std::array<float, 16> detectorGain{};
  bool mute = false;
  FmRandom random;

 private:
  struct Descriptor {
    int32_t mask, value, step, threshold;
  };
  struct Op {
    int32_t modInput;
    int32_t cachedPm;
    uint32_t phase;
    int32_t phaseInc;
    int32_t amMask;
    int32_t cachedAm;
    int32_t amplitude;
    bool refresh;
    int32_t lastSample;
    int32_t* target[3];
    int32_t keyIndex, dt1Offset, mulFactor, tlBase, fbInput, prevOut, fbShift;
    int32_t noiseCounter, noiseStep, noisePeriod, noiseSign;
    int32_t state, level, levelFraction;
    Descriptor current;
    int32_t note, keyScaleCode, kf, ar, d1r, d2r, rr, ks, dt2Offset, dt1, noiseRegister;
    Descriptor descriptor[6];
  };

  void init(Op& o);
  void descriptors(Op& o);
  void copyCurrent(Op& o);
  void keyIndex(Op& o);
  void detune(Op& o);
  void keyOn(Op& o);
  void keyOff(Op& o);
  void stepEnvelope(Op& o, uint32_t t);
  void setNoise(Op& o, int32_t v);
  void setD1lRr(Op& o, int32_t v);
  int32_t sample(Op& o, int32_t input, int32_t pm, int32_t am);
  void setConnection(int32_t ch, int32_t con);
  void gains(int32_t ch);
  void decode(uint8_t r, uint8_t v);
  void resetVoices();

  FmTables t;
  std::vector<Write> queue;
  Op ops[32];
  FmLfo lfo[8];
  int32_t channelOut[9];
  int32_t con[8];
  int32_t volume[8], pan[8], expression[8], gainLeft[8], gainRight[8];
  int32_t cur = 0;
  int32_t outputShift = 5;
  bool filterEnabled = true;
  int32_t fx1[2], fx2[2], fy1[2], fy2[2];
  int32_t rateAccumulator = 0;
  uint32_t envelopeCounter = 0;
  int32_t envelopeDivider = 3;
  LevelDetector detectors[16];
};
