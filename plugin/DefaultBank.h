#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <vector>

// The default bank file "ZELK.fxb" beside the plug-in library: a VST bank file with an opaque chunk.
// All integers big-endian; only the three tags and the chunk size are used:
//   0 "CcnK" | 4 size of the rest | 8 "FBCh" | 12 format version | 16 plug-in ID "ZELK" |
//   20 plug-in version | 24 number of programs | 28 reserved (128) | 156 chunk size s | 160 chunk (s)
class DefaultBank {
 public:
  static constexpr const char* kFileName = "ZELK.fxb";
  static constexpr size_t kChunkMagicOffset = 0;
  static constexpr size_t kKindOffset = 8;
  static constexpr size_t kPluginIdOffset = 16;
  static constexpr size_t kChunkSizeOffset = 156;
  static constexpr size_t kHeaderSize = 160;

  // The chunk of a bank file read from `in`: false when a tag differs or the declared chunk does not
  // lie within the data actually there. At most `limit` bytes of the chunk are read.
  static bool readChunk(std::istream& in, std::vector<uint8_t>& chunk, size_t limit);

  // The directory joined with a separator and the file name. The directory is the host's answer when
  // it gives one, else the library's own; empty when neither is known (never the working directory).
  static std::filesystem::path path(const char* hostDirectory);
};
