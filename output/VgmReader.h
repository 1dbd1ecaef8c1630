#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "output/ChipLog.h"
#include "output/VgmFormat.h"

// Reads a VGM log, plain or gzip-compressed (.vgz): the header, the first YM2151's writes with their
// sample times (every other command skipped by its length) and the GD3 tag. Every offset and length
// is checked against the bytes present; a fault stops the read with a message that names it.
class VgmReader {
 public:
  static constexpr size_t kLargestLog = 64u << 20;  // unpacked bytes accepted

  struct Header {
    uint32_t eofOffset = 0;  // the fields as stored
    uint32_t version = 0;
    uint32_t gd3Offset = 0;
    uint32_t totalSamples = 0;
    uint32_t loopOffset = 0;
    uint32_t loopSamples = 0;
    uint32_t ym2151 = 0;  // clock and flag bits
    uint32_t dataOffset = 0;
    uint64_t dataStart = 0;  // absolute position of the command data
  };
  struct Contents {
    Header header;
    ChipLog log;  // ticks are samples
    bool hasGd3 = false;
    std::array<std::string, vgm::kGd3Strings> gd3;  // UTF-8
    bool looped = false;                            // a loop point that a player follows
    uint64_t loopSample = 0;                        // sample at the loop point
    uint64_t loopPosition = 0;                      // absolute position of the loop point
    bool endCommand = false;                        // the data ends with 0x66
  };

  static bool read(std::span<const uint8_t> bytes, Contents& out, std::string& error);
};
