#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

class RegisterSink;

// The one path of every register write the driver makes: it stamps the write with the frame offset of
// the event being handled and hands it to each attached sink, in slot order (recorder, real chip,
// engine queue, monitor). Register and value are cut to 8 bits. Audio thread.
class RegisterWritePath {
 public:
  enum class Slot : int32_t { kRecorder, kChip, kEngine, kMonitor, kCount };

  void setSink(Slot slot, RegisterSink* sink) { sinks_[static_cast<std::size_t>(slot)] = sink; }
  RegisterSink* sink(Slot slot) const { return sinks_[static_cast<std::size_t>(slot)]; }

  // Frame offset in the coming block of the event being handled; stamps every write until changed.
  void setEventTime(int32_t frames) { eventTime_ = frames; }
  int32_t eventTime() const { return eventTime_; }

  void write(int32_t reg, int32_t value);
  // Selects OPM channel ch for the engine's per-channel registers, then writes reg.
  void selectThenWrite(int32_t ch, int32_t reg, int32_t value);

 private:
  std::array<RegisterSink*, static_cast<std::size_t>(Slot::kCount)> sinks_{};
  int32_t eventTime_ = 0;
};
