#pragma once
#include "output/RegisterSink.h"

class FmEngine;

// Queues each write in the engine's register queue with its stamp (a full queue lets the oldest pending
// write take effect at once, so none is lost).
class EngineQueueSink : public RegisterSink {
 public:
  explicit EngineQueueSink(FmEngine* engine) : engine_(engine) {}
  void onWrite(uint8_t reg, uint8_t value, int32_t stamp) override;

 private:
  FmEngine* engine_;  // not owned
};
