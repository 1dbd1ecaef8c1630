#pragma once
#include <cstdint>

#include "engine/FmRandom.h"
#include "engine/RegisterQueue.h"

// The OPM emulator. Renders 32-bit float stereo at outputRate from the register writes queued in
// `queue`. Rates, tables and the noise generator belong to this instance: two engines at different
// rates render exactly as each would alone.
//
// Threads: everything here runs on the audio thread, except rebuildTables/applyRates, which the
// owner calls only while no block renders.
class FmEngine {
 public:
  static constexpr int32_t kDefaultOutputRate = 44100;
  static constexpr int32_t kDefaultChipRate = 111875;  // 3,580,000 Hz / 32

  FmEngine();

  // Rate-change protocol: 0 while tables are rebuilt or before construction finished.
  int32_t readyFlag = 0;
  int32_t outputRate = kDefaultOutputRate;  // host sample rate, whole hertz
  int32_t chipRate = kDefaultChipRate;      // chip clock / 32, hertz

  void rebuildTables();
  void applyRates();
  void reset();
  void resetVoices();
  // Renders `frames` frames into left/right, replacing their contents.
  void render(float* left, float* right, int32_t frames);

  RegisterQueue& queue() { return queue_; }
  const RegisterQueue& queue() const { return queue_; }
  // The generator shared by this engine's noise and by the driver's software LFOs.
  FmRandom& random() { return random_; }

 private:
  RegisterQueue queue_;
  FmRandom random_;
};
