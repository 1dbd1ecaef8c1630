#pragma once
#include <array>
#include <cstdint>

// Time-stamped register writes from the driver to the engine. A fixed ring of 65,536 entries holding
// at most 65,535 pending writes, so the writer never overwrites an unread entry. Producer and consumer
// both run on the audio thread, one after the other; no lock or atomic is needed.
class RegisterQueue {
 public:
  struct Entry {
    uint8_t reg;
    uint8_t value;
    int32_t stamp;  // frame offset inside the block that the next render produces
  };
  static constexpr int32_t kSize = 65536;
  static constexpr int32_t kMaxPending = kSize - 1;

  // Appends a write; answers false (and drops it) when 65,535 writes are pending.
  bool append(uint8_t reg, uint8_t value, int32_t stamp) {
    if (count_ >= kMaxPending) return false;
    entries_[writeIndex_] = Entry{reg, value, stamp};
    writeIndex_ = (writeIndex_ + 1) % kSize;
    ++count_;
    return true;
  }
  int32_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Entry& front() const { return entries_[readIndex_]; }
  Entry& front() { return entries_[readIndex_]; }
  void pop() {
    readIndex_ = (readIndex_ + 1) % kSize;
    --count_;
  }
  // Entry i positions behind the front (0 = front), for carrying stamps into the next block.
  Entry& at(int32_t i) { return entries_[(readIndex_ + i) % kSize]; }
  void clear() { count_ = readIndex_ = writeIndex_ = 0; }

 private:
  std::array<Entry, kSize> entries_{};
  int32_t count_ = 0;
  int32_t readIndex_ = 0;
  int32_t writeIndex_ = 0;
};
