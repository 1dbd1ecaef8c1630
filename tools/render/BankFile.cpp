/*
 * Reads and writes a bank file made of a fixed 160-byte big-endian header followed by one opaque
 * chunk. read checks only the magic, kind and plug-in tags and the chunk size field; it ignores
 * the byte-size, version and program-count fields. write fills all of these fields and zeroes the
 * reserved bytes.
 */
#include "tools/render/BankFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {
// Field offsets of the bank file header; all integers are big-endian.
constexpr size_t kMagicOffset = 0;      // "CcnK"
constexpr size_t kByteSizeOffset = 4;   // size of everything after this field
constexpr size_t kKindOffset = 8;       // "FBCh": a bank held as an opaque chunk
constexpr size_t kVersionOffset = 12;   // bank format version
constexpr size_t kPluginIdOffset = 16;  // "ZELK"
constexpr size_t kPluginVersionOffset = 20;
constexpr size_t kProgramsOffset = 24;
constexpr size_t kChunkSizeOffset = 156;  // after 128 reserved bytes
// The byte-size field counts from its own end at offset 8, so the header adds 152 bytes to it.
constexpr size_t kByteSizeFieldEnd = 8;
constexpr uint32_t kBankFormatVersion = 1;
constexpr uint32_t kPluginVersion = 1;
// Bounds the allocation made below before any chunk bytes are read, so a header that declares a
// huge size is refused without allocating it.
constexpr size_t kMaxChunkSize = 1u << 20;  // far beyond a bank of 128 programs
constexpr size_t kTagSize = 4;

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
void putBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
bool tagIs(const uint8_t* header, size_t offset, const char* tag) {
  return std::memcmp(header + offset, tag, kTagSize) == 0;
}
}  // namespace

bool BankFile::read(const std::string& path, std::vector<uint8_t>& chunk, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  uint8_t header[kHeaderSize];
  in.read(reinterpret_cast<char*>(header), kHeaderSize);
  // gcount tells a short file from a full header. A file shorter than 160 bytes is refused even if
  // its chunk would be empty.
  if (in.gcount() != static_cast<std::streamsize>(kHeaderSize)) {
    error = path + ": too short for a bank file header";
    return false;
  }
  if (!tagIs(header, kMagicOffset, "CcnK") || !tagIs(header, kKindOffset, "FBCh")) {
    error = path + ": not a VST bank file holding a chunk";
    return false;
  }
  if (!tagIs(header, kPluginIdOffset, "ZELK")) {
    error = path + ": a bank of another plug-in, not ZELK";
    return false;
  }
  uint32_t size = be32(header + kChunkSizeOffset);
  if (size > kMaxChunkSize) {
    error = path + ": declares a chunk of " + std::to_string(size) + " bytes, too large for a ZELK bank";
    return false;
  }
  chunk.assign(size, 0);
  in.read(reinterpret_cast<char*>(chunk.data()), size);
  // A truncated file yields fewer bytes than the header declares.
  if (in.gcount() != static_cast<std::streamsize>(size)) {
    error = path + ": ends before its declared chunk of " + std::to_string(size) + " bytes";
    return false;
  }
  return true;
}

bool BankFile::write(const std::string& path, const std::vector<uint8_t>& chunk, int32_t programs,
                     std::string& error) {
  uint8_t header[kHeaderSize] = {};
  std::memcpy(header + kMagicOffset, "CcnK", kTagSize);
  // Example: a 1000-byte chunk gives 160 - 8 + 1000 = 1152.
  putBe32(header + kByteSizeOffset, static_cast<uint32_t>(kHeaderSize - kByteSizeFieldEnd + chunk.size()));
  std::memcpy(header + kKindOffset, "FBCh", kTagSize);
  putBe32(header + kVersionOffset, kBankFormatVersion);
  std::memcpy(header + kPluginIdOffset, "ZELK", kTagSize);
  putBe32(header + kPluginVersionOffset, kPluginVersion);
  putBe32(header + kProgramsOffset, static_cast<uint32_t>(programs));
  putBe32(header + kChunkSizeOffset, static_cast<uint32_t>(chunk.size()));

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(reinterpret_cast<const char*>(header), kHeaderSize);
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    out.close();
  }
  // A failed open, write or close each leaves the stream failed, so one check covers all three.
  // close flushes, so a full disk shows up here.
  if (!out) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}
