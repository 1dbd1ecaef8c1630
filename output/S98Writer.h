#pragma once
#include <cstdint>
#include <vector>

#include "output/LogWriter.h"

// Writes a RegisterLog as an S98 (version 3) file for one YM2151. One tick is one millisecond; a write's
// tick is its frame rounded to the nearest millisecond. The stream is bounded to `capacity` bytes as
// if built in a buffer of that size: writes that no longer fit are dropped, the end byte keeps the
// last byte free for itself.
class S98Writer : public LogWriter {
 public:
  static constexpr int32_t kCapacity = 1 << 24;  // 16 MiB
  static constexpr double kTicksPerSecond = 1000.0;
  static constexpr int32_t kTimerNumerator = 1;
  static constexpr int32_t kTimerDenominator = 1000;

  // Stream commands.
  static constexpr uint8_t kWrite = 0x00;  // device 0, then register and value
  static constexpr uint8_t kWaitOne = 0xFF;
  static constexpr uint8_t kWaitMany = 0xFE;  // then (ticks - 2) in 7-bit groups, low group first
  static constexpr uint8_t kEnd = 0xFD;

  // File layout: a 48-byte header of little-endian 32-bit fields, the stream, the tag.
  static constexpr int32_t kHeaderSize = 48;
  static constexpr int32_t kOffsetMagic = 0;
  static constexpr int32_t kOffsetTimerNumerator = 4;
  static constexpr int32_t kOffsetTimerDenominator = 8;
  static constexpr int32_t kOffsetCompression = 12;
  static constexpr int32_t kOffsetTag = 16;
  static constexpr int32_t kOffsetData = 20;
  static constexpr int32_t kOffsetLoop = 24;
  static constexpr int32_t kOffsetDeviceCount = 28;
  static constexpr int32_t kOffsetDeviceType = 32;
  static constexpr int32_t kOffsetDeviceClock = 36;
  static constexpr int32_t kOffsetDevicePan = 40;
  static constexpr uint32_t kDeviceYm2151 = 5;
  static constexpr char kTag[] = "[S98]title=Title\nartist=Artist\ncopyright=(c)\n";
  static constexpr int32_t kTagSize = sizeof kTag;  // with its closing zero byte: 46

  explicit S98Writer(int32_t capacity = kCapacity) : capacity_(capacity) {}

  // Header, stream and tag; the header's device clock is the log's clock at its end.
  std::vector<uint8_t> write(const RegisterLog& log) const override;
  // The command stream alone (with its end byte), and the stream offset of the loop point.
  std::vector<uint8_t> stream(const RegisterLog& log, int32_t* loopPoint = nullptr) const;

  // Log time in ticks of a write `frames` output frames after the start: rounded to the nearest,
  // bounded to the 32-bit range (a rate of 0 gives the bound instead of a division fault).
  static int32_t timeStamp(uint32_t frames, double ticksPerSecond, int32_t outputRate);

 private:
  int32_t capacity_;
};
