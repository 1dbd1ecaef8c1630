/*
 * Forwards each register write, with its stamp, to the engine's queue.
 */
#include "driver/EngineQueueSink.h"

#include "engine/FmEngine.h"

void EngineQueueSink::onWrite(uint8_t reg, uint8_t value, int32_t stamp) {
  engine_->queueWrite(reg, value, stamp);
}
