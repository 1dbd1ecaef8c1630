/*
 * Entries are allocated once at construction; clear resets counts and marks without touching
 * entries.
 */
#include "output/RegisterLog.h"

RegisterLog::RegisterLog(int32_t capacity)
    : entries_(std::make_unique_for_overwrite<Entry[]>(static_cast<size_t>(capacity))), capacity_(capacity) {}

void RegisterLog::clear(int32_t outputRate) {
  size_ = 0;
  loopEntry_ = 0;
  looped_ = false;
  loopFrame_ = 0;
  outputRate_ = outputRate;
  endFrame_ = 0;
  clockHz_ = 0;
}

void RegisterLog::append(uint32_t frame, uint8_t reg, uint8_t value) {
  // A full log drops further writes silently.
  if (size_ >= capacity_) return;
  entries_[static_cast<size_t>(size_++)] = {frame, reg, value};
}
