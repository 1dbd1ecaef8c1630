#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "output/ChipLog.h"

// Reads a YM2151 register log of any kind we know, told by its content rather than its name: VGM,
// gzip-compressed VGM (.vgz) or S98.
class LogReader {
 public:
  static constexpr uintmax_t kLargestFile = 64u << 20;

  // True when the name ends in .vgm, .vgz or .s98 (any letter case).
  static bool knownName(const std::filesystem::path& path);
  // False with `error` naming the fault.
  static bool read(std::span<const uint8_t> bytes, ChipLog& log, std::string& error);
  // False with `fault` saying what is wrong with the file (without its name).
  static bool load(const std::filesystem::path& path, ChipLog& log, std::string& fault);
  // False with `error` naming the file and the fault.
  static bool readFile(const std::filesystem::path& path, ChipLog& log, std::string& error);
};
