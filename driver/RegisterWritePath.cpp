/*
 * Fans every register write out to the attached sinks in slot order, each stamped with the current
 * event time.
 */
#include "driver/RegisterWritePath.h"

#include "engine/OpmRegisters.h"
#include "output/RegisterSink.h"

void RegisterWritePath::write(int32_t reg, int32_t value) {
  const auto r = static_cast<uint8_t>(reg);
  const auto v = static_cast<uint8_t>(value);
  for (RegisterSink* sink : sinks_) {
    if (sink != nullptr) sink->onWrite(r, v, eventTime_);
  }
}

// The select goes out first so every sink sees the channel chosen before the register that uses
// it.
void RegisterWritePath::selectThenWrite(int32_t ch, int32_t reg, int32_t value) {
  write(opm::kChannelSelect, ch);
  write(reg, value);
}
