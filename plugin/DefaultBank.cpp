/*
 * Reads the opaque chunk out of a bank-file stream and finds where that file lies. readChunk
 * measures the stream first, checks the three tags in the fixed header, and reads the chunk only
 * when its declared size fits within the bytes after the header. path prefers the host's directory
 * text to the library's own directory.
 */
#include "plugin/DefaultBank.h"

#include <algorithm>
#include <cstring>
#include <istream>

#include "plugin/LibraryLocation.h"

namespace {
constexpr char kChunkMagic[4] = {'C', 'c', 'n', 'K'};
constexpr char kOpaqueBank[4] = {'F', 'B', 'C', 'h'};
constexpr char kPluginId[4] = {'Z', 'E', 'L', 'K'};
// A directory text longer than this without its NUL is not taken as one.
constexpr size_t kMaxDirectoryText = 4096;

uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool hasTag(const uint8_t* header, size_t offset, const char (&tag)[4]) {
  return std::memcmp(header + offset, tag, sizeof tag) == 0;
}
}  // namespace

bool DefaultBank::readChunk(std::istream& in, std::vector<uint8_t>& chunk, size_t limit) {
  // The real size of the data bounds every read.
  in.seekg(0, std::ios::end);
  std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  if (!in || end < static_cast<std::streamoff>(kHeaderSize)) return false;
  uint8_t header[kHeaderSize];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  if (!hasTag(header, kChunkMagicOffset, kChunkMagic) || !hasTag(header, kKindOffset, kOpaqueBank) ||
      !hasTag(header, kPluginIdOffset, kPluginId)) {
    return false;
  }
  uint64_t declared = bigEndian32(header + kChunkSizeOffset);
  // e.g. a 1,160-byte stream leaves 1,000 bytes after the header, so a declared size of 1,001 is
  // refused; subtracting from end avoids overflow.
  if (declared > static_cast<uint64_t>(end) - kHeaderSize) return false;
  // A larger chunk is cut down to limit, and only its first limit bytes are read.
  chunk.resize(static_cast<size_t>(std::min<uint64_t>(declared, limit)));
  return static_cast<bool>(
      in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size())));
}

std::filesystem::path DefaultBank::path(const char* hostDirectory) {
  std::filesystem::path directory;
  if (hostDirectory != nullptr) {
    // strnlen scans at most kMaxDirectoryText + 1 characters, so an over-long text is set aside
    // without reading further.
    size_t length = strnlen(hostDirectory, kMaxDirectoryText + 1);
    if (length > 0 && length <= kMaxDirectoryText) directory = std::string(hostDirectory, length);
  }
  if (directory.empty()) directory = LibraryLocation::directory();
  if (directory.empty()) return {};
  return directory / kFileName;
}
