/*
 * Reads and writes 16- and 32-bit little-endian fields one byte at a time, so neither alignment
 * nor host byte order matters; read16 returns uint32_t and put16 keeps only the low 16 bits.
 */
#pragma once
#include <cstdint>

// Unaligned little-endian fields of the log files.
namespace le {

inline uint32_t read32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}
inline uint32_t read16(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8;
}
inline void put32(uint8_t* at, uint32_t value) {
  for (int32_t i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace le
