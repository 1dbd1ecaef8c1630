#include "output/S98Writer.h"

#include <cstring>
#include <limits>

#include "output/LittleEndian.h"
#include "output/RegisterLog.h"

namespace {
constexpr char kMagic[4] = {'S', '9', '8', '3'};
constexpr int32_t kMaxTime = std::numeric_limits<int32_t>::max();
constexpr uint32_t kSevenBits = 0x7F;
constexpr uint8_t kMoreGroups = 0x80;
constexpr int32_t kWaitManyMinimum = 2;  // the count of a long wait is stored less this

// The stream as a buffer of fixed capacity builds it.
class StreamBuilder {
 public:
  explicit StreamBuilder(int32_t capacity) : capacity_(capacity) {}

  void record(uint8_t reg, uint8_t value, int32_t time) {
    writeWait(time);  // when even the wait no longer fits, the room check below drops the write too
    if (capacity_ - cursor() - 1 < 3) return;
    append(S98Writer::kWrite);
    append(reg);
    append(value);
  }

  void finish(int32_t time) {
    if (bytes_.empty()) return;
    writeWait(time);
    if (cursor() + 1 <= capacity_) bytes_.push_back(S98Writer::kEnd);
  }

  int32_t cursor() const { return static_cast<int32_t>(bytes_.size()); }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  bool append(uint8_t byte) {
    // The last byte of the buffer stays free for the end marker.
    if (cursor() + 1 > capacity_ - 1) return false;
    bytes_.push_back(byte);
    return true;
  }

  bool writeWait(int32_t time) {
    // The silence before the first write of a recording is not kept.
    if (!timed_) {
      timed_ = true;
      lastTime_ = time;
      return true;
    }
    const int32_t ticks = time - lastTime_;
    if (ticks <= 0) return true;  // the log never runs backwards
    if (ticks == 1) {
      if (!append(S98Writer::kWaitOne)) return false;
    } else {
      const size_t rollback = bytes_.size();
      if (!append(S98Writer::kWaitMany)) return false;
      auto count = static_cast<uint32_t>(ticks - kWaitManyMinimum);
      do {
        auto group = static_cast<uint8_t>(count & kSevenBits);
        count >>= 7;
        if (count != 0) group |= kMoreGroups;
        if (!append(group)) {
          bytes_.resize(rollback);
          return false;
        }
      } while (count != 0);
    }
    lastTime_ = time;
    return true;
  }

  int32_t capacity_;
  std::vector<uint8_t> bytes_;
  bool timed_ = false;    // a write has set lastTime_
  int32_t lastTime_ = 0;  // ticks the stream already accounts for
};
}  // namespace

std::vector<uint8_t> S98Writer::stream(const RegisterLog& log, int32_t* loopPoint) const {
  StreamBuilder builder(capacity_);
  const int32_t rate = log.outputRate();
  int32_t loop = 0;
  for (int32_t i = 0; i < log.size(); ++i) {
    if (i == log.loopEntry()) loop = builder.cursor();
    const RegisterLog::Entry& e = log[i];
    builder.record(e.reg, e.value, timeStamp(e.frame, kTicksPerSecond, rate));
  }
  if (log.loopEntry() == log.size()) loop = builder.cursor();
  builder.finish(timeStamp(log.endFrame(), kTicksPerSecond, rate));
  if (loopPoint != nullptr) *loopPoint = loop;
  return builder.take();
}

std::vector<uint8_t> S98Writer::write(const RegisterLog& log) const {
  int32_t loopPoint = 0;
  const std::vector<uint8_t> data = stream(log, &loopPoint);
  const auto length = static_cast<int32_t>(data.size());
  std::vector<uint8_t> image(static_cast<size_t>(kHeaderSize + length + kTagSize), 0);
  uint8_t* header = image.data();
  std::memcpy(header + kOffsetMagic, kMagic, sizeof kMagic);
  le::put32(header + kOffsetTimerNumerator, kTimerNumerator);
  le::put32(header + kOffsetTimerDenominator, kTimerDenominator);
  le::put32(header + kOffsetCompression, 0);
  le::put32(header + kOffsetTag, static_cast<uint32_t>(kHeaderSize + length));
  le::put32(header + kOffsetData, kHeaderSize);
  le::put32(header + kOffsetLoop, static_cast<uint32_t>(kHeaderSize + loopPoint));
  le::put32(header + kOffsetDeviceCount, 1);
  le::put32(header + kOffsetDeviceType, kDeviceYm2151);
  le::put32(header + kOffsetDeviceClock, static_cast<uint32_t>(log.clockHz()));
  le::put32(header + kOffsetDevicePan, 0);
  if (length > 0) std::memcpy(header + kHeaderSize, data.data(), static_cast<size_t>(length));
  std::memcpy(header + kHeaderSize + length, kTag, kTagSize);
  return image;
}

int32_t S98Writer::timeStamp(uint32_t frames, double ticksPerSecond, int32_t outputRate) {
  double ticks = static_cast<double>(frames) * ticksPerSecond / outputRate + 0.5;
  if (!(ticks < kMaxTime)) return kMaxTime;  // also a rate of 0 (infinite or undefined ticks)
  if (ticks < 0) return 0;                   // a negative rate
  return static_cast<int32_t>(ticks);
}
