/*
 * Reads and writes the bank file layout. readChunk measures the stream by seeking to its end, then
 * checks the three tags and the declared chunk size against that measured size before it reads any
 * chunk bytes. writeFile fills a zeroed header with the tags, versions, program count and both
 * size fields, then writes the chunk after it.
 */
#include "core/DefaultBank.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>

namespace {
constexpr char kChunkMagic[4] = {'C', 'c', 'n', 'K'};
constexpr char kOpaqueBank[4] = {'F', 'B', 'C', 'h'};
constexpr char kPluginId[4] = {'Z', 'E', 'L', 'K'};

// Most significant byte first: the bytes 00 00 23 80 give 9,088.
uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void putBigEndian32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

// Compares exactly four bytes, because the tag arrays hold no terminating zero.
bool hasTag(const uint8_t* header, size_t offset, const char (&tag)[4]) {
  return std::memcmp(header + offset, tag, sizeof tag) == 0;
}

void putTag(uint8_t* header, size_t offset, const char (&tag)[4]) {
  std::memcpy(header + offset, tag, sizeof tag);
}
}  // namespace

DefaultBank::Read DefaultBank::readChunk(std::istream& in, std::vector<uint8_t>& chunk, size_t limit) {
  // The real size of the data bounds every read.
  in.seekg(0, std::ios::end);
  std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  // A failed seek or tell leaves the stream failed, and a stream shorter than 160 bytes cannot
  // hold the header.
  if (!in || end < static_cast<std::streamoff>(kHeaderSize)) return Read::kTooShort;
  uint8_t header[kHeaderSize];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return Read::kTooShort;
  // The magic and kind are checked before the plug-in ID, so a bank holding parameters answers
  // kNotChunkBank, not kOtherPlugin.
  if (!hasTag(header, kChunkMagicOffset, kChunkMagic) || !hasTag(header, kKindOffset, kOpaqueBank)) {
    return Read::kNotChunkBank;
  }
  if (!hasTag(header, kPluginIdOffset, kPluginId)) return Read::kOtherPlugin;
  uint64_t declared = bigEndian32(header + kChunkSizeOffset);
  // The end is at least 160 here, so the subtraction cannot wrap. A 9,248-byte file leaves 9,088
  // bytes: a declared 9,088 passes, and 9,089 answers kChunkBeyondEnd.
  if (declared > static_cast<uint64_t>(end) - kHeaderSize) return Read::kChunkBeyondEnd;
  // With a declared 20,000 and a limit of 9,088, only 9,088 bytes are read, and the call still
  // answers kDone.
  chunk.resize(static_cast<size_t>(std::min<uint64_t>(declared, limit)));
  // The size was checked against the end, so only a failing device stops this read.
  if (!in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()))) {
    return Read::kChunkBeyondEnd;
  }
  return Read::kDone;
}

void DefaultBank::writeFile(std::ostream& out, const std::vector<uint8_t>& chunk, uint32_t programs) {
  // The size field counts everything after itself.
  constexpr size_t kRestSizeFieldEnd = kRestSizeOffset + 4;
  // Zeroed, so the reserved bytes 28..155 go out as zeros.
  uint8_t header[kHeaderSize] = {};
  putTag(header, kChunkMagicOffset, kChunkMagic);
  // The field holds 160 - 8 + s, so a 9,088-byte chunk gives 9,240.
  putBigEndian32(header + kRestSizeOffset,
                 static_cast<uint32_t>(kHeaderSize - kRestSizeFieldEnd + chunk.size()));
  putTag(header, kKindOffset, kOpaqueBank);
  putBigEndian32(header + kFormatVersionOffset, kFormatVersion);
  putTag(header, kPluginIdOffset, kPluginId);
  putBigEndian32(header + kPluginVersionOffset, kPluginVersion);
  putBigEndian32(header + kProgramCountOffset, programs);
  putBigEndian32(header + kChunkSizeOffset, static_cast<uint32_t>(chunk.size()));
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
}
