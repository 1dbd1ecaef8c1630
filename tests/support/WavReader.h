/*
 * load reads the whole file into memory, checks the RIFF and WAVE tags, then walks the chunks: a
 * "fmt " chunk sets the format, channels, rate and bit depth, and the first "data" chunk goes to
 * decode. decode appends the first sample of each frame to left. Chunk order matters, because a
 * data chunk met before any fmt chunk is decoded with whatever channels holds then.
 */
#pragma once
// Reads the first channel of a RIFF WAVE file (PCM 16, 24 or 32 bit, or 32-bit float) for tests.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct WavReader {
  int32_t rate = 0;
  int32_t channels = 0;
  std::vector<float> left;  // first channel, scaled to -1..1

  // Answers false for a missing or unreadable file.
  bool load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
      return false;
    }
    int32_t format = 0;
    int32_t bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
      const uint32_t size = u32(b, at + 4);
      const size_t body = at + 8;
      // A chunk that claims more bytes than the file holds rejects the whole file.
      if (body + size > b.size()) return false;
      if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
        format = u16(b, body);
        channels = u16(b, body + 2);
        rate = static_cast<int32_t>(u32(b, body + 4));
        bits = u16(b, body + 14);
        // For the extensible format, the actual format code is the first two bytes of the
        // sub-format GUID at offset 24 of the fmt body.
        if (format == kExtensible && size >= 26) format = u16(b, body + 24);
      } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
        return decode(b, body, size, format, bits);
      }
      // Chunk bodies are padded to even length, so a 15-byte chunk at 12 moves the walk to 12 + 8
      // + 16 = 36.
      at = body + size + (size & 1);
    }
    return false;
  }

 private:
  static constexpr int32_t kPcm = 1;
  static constexpr int32_t kFloat = 3;
  static constexpr int32_t kExtensible = 0xFFFE;

  static uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
  static uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
  }

  bool decode(const std::vector<uint8_t>& b, size_t at, uint32_t size, int32_t format, int32_t bits) {
    // This rejects zero channels (including no fmt chunk yet), a zero depth and depths that are
    // not whole bytes.
    if (channels <= 0 || bits % 8 != 0 || bits == 0) return false;
    const size_t bytes = static_cast<size_t>(bits / 8);
    const size_t frame = bytes * static_cast<size_t>(channels);
    // Stepping a whole frame skips the other channels; a trailing partial frame is dropped.
    for (size_t p = at; p + frame <= at + size; p += frame) {
      if (format == kFloat && bits == 32) {
        float v;
        std::memcpy(&v, b.data() + p, 4);
        left.push_back(v);
      } else if (format == kPcm) {
        int32_t v = 0;
        for (size_t k = 0; k < bytes; ++k) v |= static_cast<int32_t>(b[p + k]) << (8 * k);
        const int32_t shift = 32 - bits;
        // For example, a 24-bit 0xFFFFFF shifts to 0xFFFFFF00 and back arithmetically to -1; a
        // 16-bit 0x8000 becomes -32768, which the division maps to -1.0.
        v = static_cast<int32_t>(static_cast<uint32_t>(v) << shift) >> shift;  // sign-extend
        left.push_back(static_cast<float>(v) / static_cast<float>(1u << (bits - 1)));
      } else {
        return false;
      }
    }
    return true;
  }
};
