#pragma once
#include <cstdint>

// One consumer of the driver's register writes (the engine's queue, the recorder, a real chip, a test
// monitor). Each write arrives in order with the frame offset, within the coming block, of the event
// that made it. The audio thread calls it, so an implementation must not block.
class RegisterSink {
 public:
  virtual ~RegisterSink() = default;
  virtual void onWrite(uint8_t reg, uint8_t value, int32_t stamp) = 0;
};
