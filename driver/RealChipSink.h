#pragma once
#include "output/RegisterSink.h"

class FmEngine;
class GmcInterface;

// Sends each write to the open real-chip link, timed in milliseconds into the block at the engine's
// output rate; does nothing while no link is set.
class RealChipSink : public RegisterSink {
 public:
  explicit RealChipSink(const FmEngine* engine) : engine_(engine) {}
  void onWrite(uint8_t reg, uint8_t value, int32_t stamp) override;

  void setChip(GmcInterface* chip) { chip_ = chip; }
  GmcInterface* chip() const { return chip_; }

 private:
  const FmEngine* engine_;        // not owned
  GmcInterface* chip_ = nullptr;  // not owned
};
