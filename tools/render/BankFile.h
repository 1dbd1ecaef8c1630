#pragma once
// The VST bank file that holds ZELK's bank as one opaque chunk (the file a new instance loads from
// beside the plug-in): big-endian header, then the chunk.
#include <cstdint>
#include <string>
#include <vector>

class BankFile {
 public:
  static constexpr size_t kHeaderSize = 160;  // everything before the chunk

  // Reads the chunk of the bank file at `path`. Returns false with a sentence in `error` when the file
  // cannot be read, is not a ZELK bank of an opaque chunk, or ends before its declared chunk.
  static bool read(const std::string& path, std::vector<uint8_t>& chunk, std::string& error);
  // Writes `chunk` as a bank of `programs` programs. Returns false with `error` set when the file
  // cannot be written completely.
  static bool write(const std::string& path, const std::vector<uint8_t>& chunk, int32_t programs,
                    std::string& error);
};
