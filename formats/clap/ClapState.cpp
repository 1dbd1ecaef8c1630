/*
 * Packs the instrument's program number and bank chunk into the project state a CLAP host stores,
 * checks such bytes when they are read back, and moves them through the host's streams. compose
 * and parse are exact opposites over the 16-byte header. writeAll and readAll loop because a host
 * stream may move only part of the data in each call.
 */
#include "formats/clap/ClapState.h"

#include <algorithm>
#include <cstring>

namespace {
// This tag is compared byte for byte at offset 0.
constexpr uint8_t kTag[4] = {'Z', 'E', 'L', 'K'};
constexpr size_t kVersionOffset = 4;
constexpr size_t kProgramOffset = 8;
constexpr size_t kSizeOffset = 12;
constexpr uint32_t kPrograms = 128;
// The size of the stack buffer that readAll fills on each stream call.
constexpr size_t kReadStep = 4096;

// Example: v = 0x01020304 is stored as 04 03 02 01.
void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t read32(const uint8_t* at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
  return v;
}
}  // namespace

std::vector<uint8_t> ClapState::compose(int32_t program, std::span<const uint8_t> bank) {
  // The program is stored as unsigned. A negative program written here is refused later by parse,
  // because it fails the 0..127 check.
  std::vector<uint8_t> bytes(kHeaderSize + bank.size());
  std::memcpy(bytes.data(), kTag, sizeof kTag);
  put32(bytes.data() + kVersionOffset, kVersion);
  put32(bytes.data() + kProgramOffset, static_cast<uint32_t>(program));
  put32(bytes.data() + kSizeOffset, static_cast<uint32_t>(bank.size()));
  std::copy(bank.begin(), bank.end(), bytes.begin() + kHeaderSize);
  return bytes;
}

bool ClapState::parse(std::span<const uint8_t> bytes, Contents& contents) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kTag, sizeof kTag) != 0) return false;
  if (read32(bytes.data() + kVersionOffset) != kVersion) return false;
  const uint32_t program = read32(bytes.data() + kProgramOffset);
  const uint32_t size = read32(bytes.data() + kSizeOffset);
  // The subtraction cannot wrap, because the size was checked against kHeaderSize first. Bytes
  // after the chunk are allowed and ignored.
  if (program >= kPrograms || size > bytes.size() - kHeaderSize) return false;
  contents.program = static_cast<int32_t>(program);
  // The span points into `bytes`, so the caller's buffer must outlive `contents`.
  contents.bank = bytes.subspan(kHeaderSize, size);
  return true;
}

bool ClapState::writeAll(const clap_ostream* stream, std::span<const uint8_t> bytes) {
  if (stream == nullptr || stream->write == nullptr) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const int64_t n = stream->write(stream, bytes.data() + done, bytes.size() - done);
    // Nothing taken would loop for ever; more than offered is a broken stream.
    if (n <= 0 || static_cast<uint64_t>(n) > bytes.size() - done) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ClapState::readAll(const clap_istream* stream, std::vector<uint8_t>& bytes) {
  if (stream == nullptr || stream->read == nullptr) return false;
  bytes.clear();
  uint8_t step[kReadStep];
  for (;;) {
    const int64_t n = stream->read(stream, step, sizeof step);
    // Zero bytes read means the end of the stream, and that is the only way this returns true.
    if (n == 0) return true;
    if (n < 0 || static_cast<uint64_t>(n) > sizeof step) return false;
    // Example: 61440 bytes already read plus a full 4096-byte step would exceed 65536, so the
    // whole read fails.
    if (bytes.size() + static_cast<size_t>(n) > kLargest) return false;
    bytes.insert(bytes.end(), step, step + n);
  }
}
