/*
 * Writes stereo float32 frames little-endian on any host by storing each value byte by byte. open
 * creates the file and, for WAV, writes a header with a data size of zero. write appends frames
 * and counts them, and close seeks back to the start and rewrites the header with the real sizes.
 * failed_ stays set once any write fails: later writes still run but report failure, and close
 * skips the header patch.
 */
#include "tools/WavFile.h"

#include <cstring>

namespace {
constexpr uint16_t kIeeeFloat = 3;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 32;
// 2 channels × 32 bits / 8 = 8 bytes per frame.
constexpr uint32_t kFrameBytes = kChannels * kBitsPerSample / 8;
constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kFormatChunkBytes = 16;

void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void putFloat(unsigned char* p, float f) {
  uint32_t bits;
  // memcpy takes the float's bit pattern without aliasing it, and put32 then stores it low byte
  // first.
  std::memcpy(&bits, &f, sizeof bits);
  put32(p, bits);
}
}  // namespace

WavFile::~WavFile() {
  if (file_) std::fclose(file_);
}

bool WavFile::open(const char* path, Kind kind, int32_t rate) {
  file_ = std::fopen(path, "wb");
  if (!file_) return false;
  kind_ = kind;
  rate_ = rate;
  frames_ = 0;
  failed_ = false;
  return kind_ == Kind::kRaw || writeHeader(0);
}

bool WavFile::write(const float* left, const float* right, int32_t frames) {
  // Frames are converted and written 512 at a time, a 4096-byte buffer on the stack.
  unsigned char buffer[512 * kFrameBytes];
  for (int32_t done = 0; done < frames;) {
    const int32_t n = frames - done < 512 ? frames - done : 512;
    for (int32_t i = 0; i < n; ++i) {
      putFloat(buffer + i * kFrameBytes, left[done + i]);
      putFloat(buffer + i * kFrameBytes + 4, right[done + i]);
    }
    if (std::fwrite(buffer, kFrameBytes, static_cast<size_t>(n), file_) != static_cast<size_t>(n)) {
      failed_ = true;
    }
    done += n;
  }
  frames_ += static_cast<uint64_t>(frames);
  return !failed_;
}

bool WavFile::close() {
  if (kind_ == Kind::kWav && !failed_) {
    // A WAV file cannot describe more than 4 GiB of data; the size fields then saturate.
    const uint64_t bytes = frames_ * kFrameBytes;
    const uint32_t dataBytes =
        bytes > 0xFFFFFFFFu - kHeaderBytes ? 0xFFFFFFFFu - kHeaderBytes : static_cast<uint32_t>(bytes);
    failed_ = std::fseek(file_, 0, SEEK_SET) != 0 || !writeHeader(dataBytes);
  }
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed && !failed_;
}

bool WavFile::writeHeader(uint32_t dataBytes) {
  unsigned char h[kHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts every byte after the first 8: the other 36 header bytes plus the data.
  put32(h + 4, kHeaderBytes - 8 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, kFormatChunkBytes);
  put16(h + 20, kIeeeFloat);
  put16(h + 22, kChannels);
  put32(h + 24, static_cast<uint32_t>(rate_));
  // The byte rate is rate × 8; at 44100 Hz that is 352,800.
  put32(h + 28, static_cast<uint32_t>(rate_) * kFrameBytes);
  put16(h + 32, static_cast<uint16_t>(kFrameBytes));
  put16(h + 34, kBitsPerSample);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, dataBytes);
  return std::fwrite(h, 1, kHeaderBytes, file_) == kHeaderBytes;
}
