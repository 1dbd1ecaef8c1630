#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Whole-file gzip through zlib, as .vgz logs are stored.
class GzipCodec {
 public:
  enum class Result { kDone, kCorrupt, kTruncated, kTooLarge };

  // True when the bytes start with gzip's magic (1F 8B).
  static bool isCompressed(std::span<const uint8_t> bytes);
  // One gzip member holding `bytes`.
  static std::vector<uint8_t> compress(std::span<const uint8_t> bytes);
  // Unpacks the first gzip member of `bytes` into `out`, stopping with kTooLarge as soon as it would
  // exceed `limit` bytes.
  static Result decompress(std::span<const uint8_t> bytes, size_t limit, std::vector<uint8_t>& out);
};
