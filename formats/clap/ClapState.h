#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/clap/ClapAbi.h"

// The instrument's state in a CLAP host's project: a small header, then the bank chunk. All integers
// little-endian:
//   0 "ZELK" | 4 layout version (1) | 8 current program | 12 bank chunk size n | 16 bank chunk (n)
// Streams may move fewer bytes per call than asked; both directions loop until done.
class ClapState {
 public:
  static constexpr size_t kHeaderSize = 16;
  static constexpr uint32_t kVersion = 1;
  // Nothing we write comes near this; a longer stream is not ours.
  static constexpr size_t kLargest = 65536;

  struct Contents {
    int32_t program;
    std::span<const uint8_t> bank;  // inside the bytes read
  };

  // The state bytes for `program` and `bank`.
  static std::vector<uint8_t> compose(int32_t program, std::span<const uint8_t> bank);
  // Reads `bytes` written by compose; false when they are not such a state (wrong tag or version, a
  // program outside 0..127, a chunk reaching past the end).
  static bool parse(std::span<const uint8_t> bytes, Contents& contents);

  // Writes every byte; false on a stream error or a stream that takes nothing.
  static bool writeAll(const clap_ostream* stream, std::span<const uint8_t> bytes);
  // Reads to the end of the stream, at most kLargest bytes; false on a stream error or more data.
  static bool readAll(const clap_istream* stream, std::vector<uint8_t>& bytes);
};
