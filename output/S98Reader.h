#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "output/ChipLog.h"

// Reads an S98 (version 3) log: the writes of its first YM2151 (OPM) device with their tick times;
// writes to its other devices are skipped. Every offset and length is checked against the bytes
// present; a fault stops the read with a message that names it.
class S98Reader {
 public:
  static constexpr uint32_t kDeviceOpm = 5;

  struct Contents {
    char version = 0;
    uint32_t timerNumerator = 0;    // as stored; 0 means 10
    uint32_t timerDenominator = 0;  // as stored; 0 means 1000
    uint32_t tagOffset = 0;
    uint32_t dataOffset = 0;
    uint32_t loopOffset = 0;
    uint32_t deviceCount = 0;
    uint32_t opmDevice = 0;  // index of the device read
    ChipLog log;
    bool looped = false;
    uint64_t loopTime = 0;  // ticks at the loop point
  };

  static bool read(std::span<const uint8_t> bytes, Contents& out, std::string& error);
};
