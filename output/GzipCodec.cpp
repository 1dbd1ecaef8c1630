#include "output/GzipCodec.h"

#include <zlib.h>

#include <algorithm>

namespace {
constexpr uint8_t kMagic0 = 0x1F;
constexpr uint8_t kMagic1 = 0x8B;
constexpr int kGzipWindow = 15 + 16;  // the largest window, with a gzip header and trailer
constexpr int kMemoryLevel = 8;
constexpr size_t kChunk = 1 << 16;
constexpr size_t kStep = 1u << 30;  // zlib counts in 32-bit units: feed it at most this much at once
}  // namespace

bool GzipCodec::isCompressed(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == kMagic0 && bytes[1] == kMagic1;
}

std::vector<uint8_t> GzipCodec::compress(std::span<const uint8_t> bytes) {
  z_stream z{};
  std::vector<uint8_t> out;
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindow, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    return out;
  size_t fed = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0 && fed < bytes.size()) {
      const size_t n = std::min(kStep, bytes.size() - fed);
      z.next_in = const_cast<Bytef*>(bytes.data() + fed);
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    const size_t used = out.size();
    out.resize(used + kChunk);
    z.next_out = out.data() + used;
    z.avail_out = static_cast<uInt>(kChunk);
    status = deflate(&z, fed == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
    out.resize(used + kChunk - z.avail_out);
    if (status == Z_STREAM_ERROR) {
      out.clear();
      break;
    }
  }
  deflateEnd(&z);
  return out;
}

GzipCodec::Result GzipCodec::decompress(std::span<const uint8_t> bytes, size_t limit,
                                        std::vector<uint8_t>& out) {
  out.clear();
  z_stream z{};
  if (inflateInit2(&z, kGzipWindow) != Z_OK) return Result::kCorrupt;
  size_t fed = 0;
  Result result = Result::kTruncated;
  while (true) {
    if (z.avail_in == 0) {
      if (fed == bytes.size()) break;  // input used up before the member's end
      const size_t n = std::min(kStep, bytes.size() - fed);
      z.next_in = const_cast<Bytef*>(bytes.data() + fed);
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    // One byte beyond the limit is room enough to tell that the content exceeds it.
    const size_t used = out.size();
    const size_t room = std::min(kChunk, limit + 1 - used);
    out.resize(used + room);
    z.next_out = out.data() + used;
    z.avail_out = static_cast<uInt>(room);
    const int status = inflate(&z, Z_NO_FLUSH);
    out.resize(used + room - z.avail_out);
    if (out.size() > limit) {
      result = Result::kTooLarge;
      break;
    }
    if (status == Z_STREAM_END) {
      result = Result::kDone;
      break;
    }
    if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR ||
        status == Z_STREAM_ERROR) {
      result = Result::kCorrupt;
      break;
    }
    // Z_BUF_ERROR: no progress possible with what is in hand; more input or room comes next turn.
    if (status == Z_BUF_ERROR && z.avail_in != 0 && z.avail_out != 0) {
      result = Result::kCorrupt;
      break;
    }
  }
  inflateEnd(&z);
  if (result != Result::kDone) out.clear();
  return result;
}
