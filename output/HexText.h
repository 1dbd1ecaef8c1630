#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// A number as "0x1F", for the log readers' messages about offsets and command bytes.
inline std::string hexText(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}
