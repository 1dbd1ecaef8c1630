#pragma once
#include <cstdint>

// Sees every register write of a driver, in order, with the frame stamp that the engine's queue gets,
// whether or not the queue had room. For tests and tools that study the register stream; the audio
// thread calls it, so an implementation must not block.
class RegisterMonitor {
 public:
  virtual ~RegisterMonitor() = default;
  virtual void onWrite(uint8_t reg, uint8_t value, int32_t stamp) = 0;
};
