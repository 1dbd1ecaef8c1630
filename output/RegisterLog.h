#pragma once
#include <cstdint>
#include <memory>

// A recording as the chip saw it, frame exact and independent of any file format: the chip's register
// writes with the output frame each was made at (counted from the start of the recording), the loop
// mark, the frame at which the recording ended and the chip clock then in use. A LogWriter turns it
// into a file.
//
// Writes that cannot change the chip are already left out by the recorder: engine-only addresses, and
// a value repeating the last one logged at its address (unless the write acts on repeat). After the
// loop mark every address is logged afresh.
class RegisterLog {
 public:
  struct Entry {
    uint32_t frame;  // output frames since the start, wrapping at 2^32 like the frame count
    uint8_t reg;
    uint8_t value;
  };

  // Enough entries for the longest S98 stream (three bytes per write) and a few waits beyond.
  static constexpr int32_t kCapacity = (1 << 24) / 3 + 4;

  explicit RegisterLog(int32_t capacity = kCapacity);
  RegisterLog(const RegisterLog&) = delete;
  RegisterLog& operator=(const RegisterLog&) = delete;

  // Empties the log for a recording at outputRate frames per second.
  void clear(int32_t outputRate);
  // Appends one write; a full log drops it.
  void append(uint32_t frame, uint8_t reg, uint8_t value);
  // Playback loops back to `frame`, just before the next entry.
  void markLoop(uint32_t frame) {
    loopEntry_ = size_;
    loopFrame_ = frame;
    looped_ = true;
  }
  // The recording ended at `frame` with the chip clocked at clockHz.
  void setEnd(uint32_t frame, int32_t clockHz) {
    endFrame_ = frame;
    clockHz_ = clockHz;
  }

  int32_t size() const { return size_; }
  const Entry& operator[](int32_t i) const { return entries_[static_cast<size_t>(i)]; }
  const Entry* begin() const { return entries_.get(); }
  const Entry* end() const { return entries_.get() + size_; }
  int32_t capacity() const { return capacity_; }
  // Index of the first entry after the loop mark; 0 (the start) when none was marked.
  int32_t loopEntry() const { return loopEntry_; }
  // Whether a loop mark was set, and the frame it was set at (0 when none).
  bool looped() const { return looped_; }
  uint32_t loopFrame() const { return loopFrame_; }
  int32_t outputRate() const { return outputRate_; }
  uint32_t endFrame() const { return endFrame_; }
  int32_t clockHz() const { return clockHz_; }

 private:
  std::unique_ptr<Entry[]> entries_;
  int32_t capacity_;
  int32_t size_ = 0;
  int32_t loopEntry_ = 0;
  bool looped_ = false;
  uint32_t loopFrame_ = 0;
  int32_t outputRate_ = 0;
  uint32_t endFrame_ = 0;
  int32_t clockHz_ = 0;
};
