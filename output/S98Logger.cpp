/*
 * Builds an S98 command stream in a fixed buffer on the audio thread and turns a finished one into
 * a file image on another thread. The atomic state_ carries the hand-off: start claims it unless a
 * save holds it, finish publishes a stopped state with or without an end byte, and fileImage holds
 * it as saving only while it copies. running_ mirrors that state for the audio thread. Each logged
 * write follows the wait since the previous one, and a register's repeated value is dropped.
 */
#include "output/S98Logger.h"

#include <cstring>
#include <fstream>
#include <limits>

#include "output/ChipRegisters.h"
#include "output/LittleEndian.h"

namespace {
constexpr char kMagic[4] = {'S', '9', '8', '3'};
constexpr int32_t kMaxTime = std::numeric_limits<int32_t>::max();
constexpr uint32_t kSevenBits = 0x7F;
constexpr uint8_t kMoreGroups = 0x80;
constexpr int32_t kWaitManyMinimum = 2;  // the count of a long wait is stored less this
}  // namespace

S98Logger::S98Logger(int32_t capacity)
    : buffer_(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity))), capacity_(capacity) {
  // Every cache entry starts as kNotLogged; the buffer is left unfilled because only bytes below
  // length_ are ever read.
  clearCache();
}

void S98Logger::clearCache() {
  for (uint16_t& entry : registerCache_) entry = kNotLogged;
}

bool S98Logger::start() {
  // A start that loses the exchange, because a save began or the state changed after the load, is
  // refused rather than retried.
  int32_t seen = state_.load(std::memory_order_acquire);
  if (seen == kSaving || !state_.compare_exchange_strong(seen, kRunning, std::memory_order_acq_rel))
    return false;
  timed_ = false;
  lastTime_ = 0;
  clearCache();
  length_ = cursor_ = loopPoint_ = 0;
  finished_ = false;
  running_ = true;
  return true;
}

bool S98Logger::append(uint8_t byte) {
  // The last byte of the buffer stays free for the end marker.
  if (cursor_ + 1 > capacity_ - 1) return false;
  buffer_[static_cast<size_t>(cursor_++)] = byte;
  if (length_ < cursor_) length_ = cursor_;
  return true;
}

bool S98Logger::writeWait(int32_t time) {
  // The silence before the first write of a recording is not kept.
  if (!timed_) {
    timed_ = true;
    lastTime_ = time;
    return true;
  }
  int32_t ticks = time - lastTime_;
  if (ticks <= 0) return true;  // the log never runs backwards
  if (ticks == 1) {
    if (!append(kWaitOne)) return false;
  } else {
    int32_t rollback = cursor_;
    if (!append(kWaitMany)) return false;
    // Example: 300 ticks store the count 298, giving the bytes FE AA 02 (42 with the more bit set,
    // then 2); 2 ticks give FE 00.
    uint32_t count = static_cast<uint32_t>(ticks - kWaitManyMinimum);
    do {
      uint8_t group = static_cast<uint8_t>(count & kSevenBits);
      count >>= 7;
      if (count != 0) group |= kMoreGroups;
      if (!append(group)) {
        // Removing a half-written wait keeps the stream parseable; lastTime_ is not moved, so a
        // later wait still covers this interval.
        cursor_ = length_ = rollback;
        return false;
      }
    } while (count != 0);
  }
  lastTime_ = time;
  return true;
}

void S98Logger::record(uint8_t reg, uint8_t value, int32_t time) {
  if (!running_ || !chipreg::isChipRegister(reg)) return;
  // kNotLogged lies outside the byte range, so the first write to each register after a clear is
  // never dropped here.
  if (registerCache_[reg] == value && !chipreg::actsOnRepeat(reg)) return;
  registerCache_[reg] = value;
  writeWait(time);  // when even the wait no longer fits, the room check below drops the write too
  // A write needs three bytes plus the reserved end byte: a capacity of 10 with the cursor at 6
  // leaves 10 - 6 - 1 = 3, which is enough.
  if (capacity_ - cursor_ - 1 < 3) return;
  append(kWrite);
  append(reg);
  append(value);
}

void S98Logger::markLoop() {
  if (!running_) return;
  loopPoint_ = cursor_;
  // Clearing the cache lets values set before the loop point be logged again after it, so the
  // looped part does not rely on writes that precede it.
  clearCache();
}

void S98Logger::finish(int32_t time) {
  if (!running_) return;
  // A log with no bytes gets no end byte and stops as empty, which fileImage reports as nothing
  // recorded.
  if (length_ > 0 && !finished_) {
    writeWait(time);
    if (cursor_ + 1 <= capacity_) {
      buffer_[static_cast<size_t>(cursor_++)] = kEnd;
      if (length_ < cursor_) length_ = cursor_;
    }
    finished_ = true;
  }
  running_ = false;
  state_.store(finished_ ? kStoppedFinished : kStoppedEmpty, std::memory_order_release);
}

bool S98Logger::isRecording() const {
  return state_.load(std::memory_order_acquire) == kRunning;
}

bool S98Logger::canSave() const {
  return state_.load(std::memory_order_acquire) == kStoppedFinished;
}

std::vector<uint8_t> S98Logger::fileImage(int32_t clockHz, SaveResult* result) {
  SaveResult answer = SaveResult::kSaved;
  std::vector<uint8_t> image;
  int32_t seen = kStoppedFinished;
  // On failure, seen receives the actual state; idle and stopped-empty both answer nothing
  // recorded.
  if (!state_.compare_exchange_strong(seen, kSaving, std::memory_order_acquire)) {
    answer = seen == kRunning  ? SaveResult::kRecording
             : seen == kSaving ? SaveResult::kBusy
                               : SaveResult::kNothingRecorded;
  } else {
    // Copy while the state holds off a new recording; the file is written from the copy.
    image.resize(static_cast<size_t>(kHeaderSize + length_ + kTagSize), 0);
    uint8_t* header = image.data();
    std::memcpy(header + kOffsetMagic, kMagic, sizeof kMagic);
    le::put32(header + kOffsetTimerNumerator, kTimerNumerator);
    le::put32(header + kOffsetTimerDenominator, kTimerDenominator);
    le::put32(header + kOffsetCompression, 0);
    le::put32(header + kOffsetTag, static_cast<uint32_t>(kHeaderSize + length_));
    le::put32(header + kOffsetData, kHeaderSize);
    le::put32(header + kOffsetLoop, static_cast<uint32_t>(kHeaderSize + loopPoint_));
    le::put32(header + kOffsetDeviceCount, 1);
    le::put32(header + kOffsetDeviceType, kDeviceYm2151);
    le::put32(header + kOffsetDeviceClock, static_cast<uint32_t>(clockHz));
    le::put32(header + kOffsetDevicePan, 0);
    std::memcpy(header + kHeaderSize, buffer_.get(), static_cast<size_t>(length_));
    std::memcpy(header + kHeaderSize + length_, kTag, kTagSize);
    // Returning to stopped-finished lets the same log be saved again and lets start proceed.
    state_.store(kStoppedFinished, std::memory_order_release);
  }
  if (result != nullptr) *result = answer;
  return image;
}

S98Logger::SaveResult S98Logger::save(const std::filesystem::path& path, int32_t clockHz) {
  SaveResult result;
  std::vector<uint8_t> image = fileImage(clockHz, &result);
  if (result != SaveResult::kSaved) return result;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return SaveResult::kCannotCreate;
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  out.close();
  return out.fail() ? SaveResult::kWriteFailed : SaveResult::kSaved;
}

int32_t S98Logger::timeStamp(uint32_t frames, double ticksPerSecond, int32_t outputRate) {
  // Example: 44100 frames at 48000 Hz and 1000 ticks per second give 918.75 + 0.5 = 919.25,
  // truncated to 919.
  double ticks = static_cast<double>(frames) * ticksPerSecond / outputRate + 0.5;
  if (!(ticks < kMaxTime)) return kMaxTime;  // also a rate of 0 (infinite or undefined ticks)
  if (ticks < 0) return 0;                   // a negative rate
  return static_cast<int32_t>(ticks);
}
