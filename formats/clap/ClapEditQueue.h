#pragma once
#include <array>
#include <atomic>
#include <cstdint>

// The editor's gestures on their way to the host: the user-interface thread pushes, whichever thread
// runs the next process or params flush pops (the host never runs those two at once). A single
// producer, single consumer ring of fixed size: nothing allocates or locks.
class ClapEditQueue {
 public:
  enum class Kind : uint8_t { kBegin, kValue, kEnd };
  struct Edit {
    Kind kind;
    uint32_t param;
    double value;  // kValue: the plain value
  };

  // Producer. False when the ring is full (the edit is dropped).
  bool push(const Edit& edit) {
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    const uint32_t next = (tail + 1) % kSize;
    if (next == head_.load(std::memory_order_acquire)) return false;
    ring_[tail] = edit;
    tail_.store(next, std::memory_order_release);
    return true;
  }

  // Consumer. False when empty.
  bool pop(Edit& edit) {
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    edit = ring_[head];
    head_.store((head + 1) % kSize, std::memory_order_release);
    return true;
  }

  // Consumer: the edit `pop` would give next, left in place.
  bool peek(Edit& edit) const {
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    edit = ring_[head];
    return true;
  }

 private:
  // A drag at the editor's idle rate makes about 30 edits a second; this holds minutes of them.
  static constexpr uint32_t kSize = 4096;
  std::array<Edit, kSize> ring_{};
  std::atomic<uint32_t> head_{0};
  std::atomic<uint32_t> tail_{0};
};
