#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

// The default bank file "ZELK.fxb" that lies beside the plug-in library: a VST bank file with an opaque
// chunk. All integers big-endian; reading uses only the three tags and the chunk size:
//   0 "CcnK" | 4 size of the rest | 8 "FBCh" | 12 format version | 16 plug-in ID "ZELK" |
//   20 plug-in version | 24 number of programs | 28 reserved (128) | 156 chunk size s | 160 chunk (s)
// zelk-render reads and writes its .fxb banks through this class too, so there is one reader and one
// writer of the layout.
class DefaultBank {
 public:
  static constexpr const char* kFileName = "ZELK.fxb";
  static constexpr size_t kChunkMagicOffset = 0;
  static constexpr size_t kRestSizeOffset = 4;
  static constexpr size_t kKindOffset = 8;
  static constexpr size_t kFormatVersionOffset = 12;
  static constexpr size_t kPluginIdOffset = 16;
  static constexpr size_t kPluginVersionOffset = 20;
  static constexpr size_t kProgramCountOffset = 24;
  static constexpr size_t kChunkSizeOffset = 156;
  static constexpr size_t kHeaderSize = 160;
  static constexpr uint32_t kFormatVersion = 1;
  static constexpr uint32_t kPluginVersion = 1;

  enum class Read {
    kDone,
    kTooShort,        // the data ends inside the header
    kNotChunkBank,    // not a VST bank file, or one holding parameters rather than a chunk
    kOtherPlugin,     // a chunk bank of another plug-in
    kChunkBeyondEnd,  // the declared chunk reaches past the end of the data
  };

  // The chunk of a bank file read from `in`, or why there is none. At most `limit` bytes of the chunk
  // are read.
  static Read readChunk(std::istream& in, std::vector<uint8_t>& chunk, size_t limit);
  // Writes a bank file of `programs` programs holding `chunk`; the caller checks the stream.
  static void writeFile(std::ostream& out, const std::vector<uint8_t>& chunk, uint32_t programs);
};
