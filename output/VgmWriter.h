#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "output/LogWriter.h"

// Builds a VGM 1.71 file for one YM2151 from register writes stamped with host frames. Waits count in
// 44,100 Hz samples taken from absolute positions (frame x 44,100 / rate, rounded), so no rounding
// accumulates at any host rate; the log starts at frame 0 and ends at the end frame. As a LogWriter it
// writes a recorder's RegisterLog, plain (.vgm) or gzip-compressed (.vgz).
class VgmWriter : public LogWriter {
 public:
  static constexpr const char* kSystemName = "X68000 / arcade (YM2151)";
  static constexpr const char* kCreator = "ZELK FM";
  static constexpr size_t kNoLoop = std::numeric_limits<size_t>::max();

  struct Write {
    uint64_t frame;  // host frames since the log's start
    uint8_t reg;     // one of the chip's own registers
    uint8_t value;
  };
  struct Recording {
    std::span<const Write> writes;  // in the order the chip got them; frames never decrease
    int32_t rate = 44100;           // host frames per second
    uint64_t endFrame = 0;          // where the log ends (at or after the last write)
    // The loop point lies at loopFrame, just before writes[loopIndex] (after them all when loopIndex
    // equals their count). A loop that encloses no time is left out, as VGM wants.
    size_t loopIndex = kNoLoop;
    uint64_t loopFrame = 0;
    uint32_t clockHz = 3579545;
  };
  struct Tag {
    std::string trackName;  // UTF-8
    std::string date;       // "yyyy/mm/dd"
  };

  // A writer of RegisterLogs with this tag (an empty date stands for the day of the write), compressed
  // or not.
  explicit VgmWriter(Tag tag = {}, bool compressed = false) : tag_(std::move(tag)), compressed_(compressed) {}
  // The log's frames count from its start and wrap at 2^32; a frame below the one before it has wrapped.
  // No loop mark means no loop.
  std::vector<uint8_t> write(const RegisterLog& log) const override;

  // Whether the name ends in .vgm or .vgz (any letter case), and whether in .vgz.
  static bool isVgmName(const std::filesystem::path& path);
  static bool isCompressedName(const std::filesystem::path& path);

  // The whole file: header, commands ending in 0x66, GD3 tag.
  static std::vector<uint8_t> fileImage(const Recording& recording, const Tag& tag);
  // The 44,100 Hz sample of host frame `frame` at `rate`, rounded to the nearest (0 for a rate <= 0).
  static uint64_t samplePosition(uint64_t frame, int32_t rate);
  // Appends wait commands worth `samples` to `out`, each as short as the format allows.
  static void appendWait(std::vector<uint8_t>& out, uint64_t samples);
  // Today's local date as "yyyy/mm/dd".
  static std::string today();

 private:
  Tag tag_;
  bool compressed_;
};
