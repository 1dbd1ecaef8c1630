/*
 * Forwards each register write to the set real-chip link, its frame stamp turned into
 * milliseconds.
 */
#include "driver/RealChipSink.h"

#include "engine/FmEngine.h"
#include "output/GmcInterface.h"

void RealChipSink::onWrite(uint8_t reg, uint8_t value, int32_t stamp) {
  if (chip_ != nullptr) chip_->write(reg, value, GmcInterface::blockMilliseconds(stamp, engine_->outputRate));
}
