/*
 * Filters writes through a per-address cache and stamps each with frames_ plus its block offset
 * before logging it. The atomic state tells other threads whether a recording runs, has stopped or
 * is being saved; running_ is the audio thread's own flag. start enters kRunning unless a save
 * holds kSaving. finish publishes kStoppedFinished or kStoppedEmpty. fileImage moves
 * kStoppedFinished to kSaving while the writer reads the log, then moves it back.
 */
#include "output/RegisterRecorder.h"

#include <fstream>

#include "output/ChipRegisters.h"
#include "output/LogWriter.h"

RegisterRecorder::RegisterRecorder(int32_t capacity) : log_(capacity) {
  clearCache();
}

void RegisterRecorder::clearCache() {
  // 0xFFFF equals no byte value, so the first write to each address is always logged.
  for (uint16_t& entry : registerCache_) entry = kNotLogged;
}

bool RegisterRecorder::start(int32_t outputRate) {
  int32_t seen = state_.load(std::memory_order_acquire);
  // The exchange also fails when a save takes kSaving between the load and the exchange.
  if (seen == kSaving || !state_.compare_exchange_strong(seen, kRunning, std::memory_order_acq_rel))
    return false;
  log_.clear(outputRate);
  clearCache();
  frames_ = 0;
  running_ = true;
  return true;
}

void RegisterRecorder::onWrite(uint8_t reg, uint8_t value, int32_t stamp) {
  if (!running_ || !chipreg::isChipRegister(reg)) return;
  if (registerCache_[reg] == value && !chipreg::actsOnRepeat(reg)) return;
  registerCache_[reg] = value;
  // Frame = frames_ + stamp: 44100 rendered plus stamp 10 gives 44110, wrapping at 2^32.
  log_.append(frames_ + static_cast<uint32_t>(stamp), reg, value);
}

void RegisterRecorder::markLoop(int32_t stamp) {
  if (!running_) return;
  log_.markLoop(frames_ + static_cast<uint32_t>(stamp));
  // Clearing after the mark makes every address log afresh past the loop.
  clearCache();
}

void RegisterRecorder::finish(int32_t stamp, int32_t clockHz) {
  if (!running_) return;
  log_.setEnd(frames_ + static_cast<uint32_t>(stamp), clockHz);
  running_ = false;
  state_.store(log_.size() > 0 ? kStoppedFinished : kStoppedEmpty, std::memory_order_release);
}

void RegisterRecorder::runPendingFinish(int32_t clockHz) {
  // exchange clears the flag, so one request finishes at most once, at the block's start.
  if (finishRequested_.exchange(false, std::memory_order_acquire)) finish(0, clockHz);
}

bool RegisterRecorder::isRecording() const {
  return state_.load(std::memory_order_acquire) == kRunning;
}

bool RegisterRecorder::canSave() const {
  return state_.load(std::memory_order_acquire) == kStoppedFinished;
}

std::vector<uint8_t> RegisterRecorder::fileImage(const LogWriter& writer, SaveResult* result) {
  SaveResult answer = SaveResult::kSaved;
  std::vector<uint8_t> image;
  int32_t seen = kStoppedFinished;
  // Only kStoppedFinished can become kSaving; any other state is mapped to a result.
  if (!state_.compare_exchange_strong(seen, kSaving, std::memory_order_acquire)) {
    answer = seen == kRunning  ? SaveResult::kRecording
             : seen == kSaving ? SaveResult::kBusy
                               : SaveResult::kNothingRecorded;
  } else {
    // The state holds off a new recording while the writer reads the log.
    image = writer.write(log_);
    state_.store(kStoppedFinished, std::memory_order_release);
  }
  if (result != nullptr) *result = answer;
  return image;
}

RegisterRecorder::SaveResult RegisterRecorder::save(const std::filesystem::path& path,
                                                    const LogWriter& writer) {
  SaveResult result;
  std::vector<uint8_t> image = fileImage(writer, &result);
  if (result != SaveResult::kSaved) return result;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return SaveResult::kCannotCreate;
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  out.close();
  // close flushes the stream, so fail also catches errors that surface only on that flush.
  return out.fail() ? SaveResult::kWriteFailed : SaveResult::kSaved;
}
