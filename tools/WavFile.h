#pragma once
#include <cstdint>
#include <cstdio>

// Stereo 32-bit float output files, little-endian whatever the host: raw interleaved frames, or a WAV
// file (IEEE float format) whose sizes are patched in when it is finished.
class WavFile {
 public:
  enum class Kind { kRaw, kWav };

  WavFile() = default;
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;
  ~WavFile();

  // Creates the file; false when it cannot be created.
  bool open(const char* path, Kind kind, int32_t rate);
  // Appends frames; false on a write error.
  bool write(const float* left, const float* right, int32_t frames);
  // Completes the header and closes; false on a write error.
  bool close();

 private:
  bool writeHeader(uint32_t dataBytes);

  FILE* file_ = nullptr;
  Kind kind_ = Kind::kRaw;
  int32_t rate_ = 0;
  uint64_t frames_ = 0;
  bool failed_ = false;
};
