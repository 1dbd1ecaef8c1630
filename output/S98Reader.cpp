/*
 * Parses an S98 version 3 image: it checks the ident, version and device list, takes the first
 * device whose type is kDeviceOpm, then walks the commands from the data offset. Each wait is
 * added to a running tick count, and that device's writes are kept with the count at which they
 * occur. out is reset first and keeps whatever was filled when a check fails. Reaching the loop
 * offset records its time, and the walk must meet the end command before the stream runs out.
 */
#include "output/S98Reader.h"

#include <cstring>

#include "output/HexText.h"
#include "output/LittleEndian.h"

namespace {
// S98 version 3 header: 32-bit little-endian fields, then 16 bytes per device.
constexpr uint64_t kOffsetVersion = 3;
constexpr uint64_t kOffsetTimerNumerator = 0x04;
constexpr uint64_t kOffsetTimerDenominator = 0x08;
constexpr uint64_t kOffsetTag = 0x10;
constexpr uint64_t kOffsetData = 0x14;
constexpr uint64_t kOffsetLoop = 0x18;
constexpr uint64_t kOffsetDeviceCount = 0x1C;
constexpr uint64_t kOffsetDevices = 0x20;
constexpr uint64_t kDeviceSize = 16;  // type, clock, pan, reserved
constexpr uint64_t kDeviceClock = 4;
constexpr uint32_t kMostDevices = 64;  // device commands are 0x00-0x7F: two ports per device
constexpr uint32_t kDefaultNumerator = 10;
constexpr uint32_t kDefaultDenominator = 1000;

// Stream commands.
constexpr uint8_t kLastDeviceCommand = 0x7F;  // device n, port p: 2n + p, register, value
constexpr uint8_t kEnd = 0xFD;
constexpr uint8_t kWaitMany = 0xFE;  // (ticks - 2) in 7-bit groups, low first, bit 7 = more
constexpr uint8_t kWaitOne = 0xFF;
constexpr uint32_t kWaitManyMinimum = 2;
constexpr int32_t kLongestCount = 5;  // groups: enough for 32 bits
}  // namespace

bool S98Reader::read(std::span<const uint8_t> bytes, Contents& out, std::string& error) {
  out = Contents{};
  const uint8_t* data = bytes.data();
  const uint64_t size = bytes.size();
  // The ident is checked before the length, so any file not starting with S98 gets the same
  // message.
  if (size < 3 || std::memcmp(data, "S98", 3) != 0) {
    error = "not an S98 log (no \"S98\" ident)";
    return false;
  }
  if (size < kOffsetDevices) {
    error = "too short for an S98 header (" + std::to_string(size) + " bytes)";
    return false;
  }
  out.version = static_cast<char>(data[kOffsetVersion]);
  if (out.version != '3') {
    error = "S98 version '" + std::string(1, out.version) + "' is not supported (only version 3)";
    return false;
  }
  out.timerNumerator = le::read32(data + kOffsetTimerNumerator);
  out.timerDenominator = le::read32(data + kOffsetTimerDenominator);
  out.tagOffset = le::read32(data + kOffsetTag);
  out.dataOffset = le::read32(data + kOffsetData);
  out.loopOffset = le::read32(data + kOffsetLoop);
  out.deviceCount = le::read32(data + kOffsetDeviceCount);
  if (out.deviceCount == 0) {
    error = "lists no device (that means one YM2608), so it holds no YM2151";
    return false;
  }
  if (out.deviceCount > kMostDevices) {
    error = "lists " + std::to_string(out.deviceCount) + " devices (at most 64 can be addressed)";
    return false;
  }
  // The count is at most 64, so the needed size stays small: two devices need 0x20 + 32 = 64
  // bytes.
  if (kOffsetDevices + kDeviceSize * out.deviceCount > size) {
    error = "its device list is cut short (the file is truncated)";
    return false;
  }
  bool found = false;
  for (uint32_t d = 0; d < out.deviceCount && !found; ++d) {
    const uint8_t* device = data + kOffsetDevices + kDeviceSize * d;
    if (le::read32(device) == kDeviceOpm) {
      found = true;
      out.opmDevice = d;
      out.log.clockHz = le::read32(device + kDeviceClock);
    }
  }
  if (!found) {
    error = "has no YM2151 (OPM) device";
    return false;
  }
  // A stored 0/0 means 10/1000, that is 100 ticks per second; the logger's 1/1000 gives 1000.
  const uint32_t numerator = out.timerNumerator != 0 ? out.timerNumerator : kDefaultNumerator;
  const uint32_t denominator = out.timerDenominator != 0 ? out.timerDenominator : kDefaultDenominator;
  out.log.ticksPerSecond = static_cast<double>(denominator) / numerator;

  if (out.dataOffset < kOffsetDevices || out.dataOffset >= size) {
    error = "its data offset " + hexText(out.dataOffset) + " lies outside the file";
    return false;
  }
  // The stream runs up to the tag when one follows it, else to the end of the file.
  const uint64_t end = out.tagOffset > out.dataOffset && out.tagOffset <= size ? out.tagOffset : size;
  // A loop offset of 0 is never met, since p starts at 0x20 or later, so such a log reads as not
  // looping.
  const uint64_t loopStart = out.loopOffset;
  // Only the device's first port is kept: device 1 writes with command 2, and command 3, its
  // second port, is skipped like the other devices.
  const uint8_t opmCommand = static_cast<uint8_t>(2 * out.opmDevice);

  uint64_t now = 0;
  uint64_t p = out.dataOffset;
  bool ended = false;
  while (p < end) {
    // The loop is found only when a command starts exactly at the offset.
    if (p == loopStart) {
      out.looped = true;
      out.loopTime = now;
    }
    const uint8_t op = data[p];
    if (op <= kLastDeviceCommand) {
      if (static_cast<uint32_t>(op >> 1) >= out.deviceCount) {
        error = "command " + hexText(op) + " at " + hexText(p) + " is for device " + std::to_string(op >> 1) +
                ", but only " + std::to_string(out.deviceCount) + " are listed";
        return false;
      }
      if (end - p < 3) {
        error = "register write at " + hexText(p) + " is cut short (the file is truncated)";
        return false;
      }
      if (op == opmCommand) out.log.writes.push_back({now, data[p + 1], data[p + 2]});
      p += 3;
    } else if (op == kWaitOne) {
      now += 1;
      p += 1;
    } else if (op == kWaitMany) {
      uint64_t count = 0;
      uint64_t q = p + 1;
      bool more = true;
      for (int32_t group = 0; more; ++group) {
        if (q >= end) {
          error = "wait at " + hexText(p) + " is cut short (the file is truncated)";
          return false;
        }
        // Five groups hold 35 bits; a sixth is refused before it is read.
        if (group == kLongestCount) {
          error = "wait at " + hexText(p) + " has a count longer than 32 bits";
          return false;
        }
        count |= static_cast<uint64_t>(data[q] & 0x7F) << (7 * group);
        more = (data[q] & 0x80) != 0;
        ++q;
      }
      // Example: FE AA 02 reads 42 + (2 << 7) = 298, plus 2 gives 300 ticks.
      now += count + kWaitManyMinimum;
      p = q;
    } else if (op == kEnd) {
      ended = true;
      break;
    } else {
      error = "undefined command " + hexText(op) + " at " + hexText(p);
      return false;
    }
  }
  if (!ended) {
    error = "the data ends without its end command (the file is truncated)";
    return false;
  }
  // The log's length is the tick count at the end command, including any final wait.
  out.log.length = now;
  return true;
}
