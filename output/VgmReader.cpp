/*
 * Parses a VGM log held in memory into VgmReader::Contents, inflating it first when it is
 * gzip-compressed. read checks the header fields against the real byte count and derives where the
 * command data starts. It then walks the commands up to the GD3 tag or the end, keeping each
 * YM2151 write stamped with the samples waited so far, and skips every other command by its length
 * from commandLength. Last, readGd3 decodes the tag's UTF-16LE strings to UTF-8 through
 * appendUtf8. Every failure leaves a message in error and returns false, and may leave contents
 * filled only in part.
 */
#include "output/VgmReader.h"

#include <cstring>
#include <vector>

#include "output/GzipCodec.h"
#include "output/HexText.h"
#include "output/LittleEndian.h"

namespace {

// Bytes a command takes, first byte included; 0 for the bytes that are no command. Data blocks (0x67)
// carry their length inside and are measured by the caller.
uint32_t commandLength(uint8_t op) {
  // Ranges are tested in ascending opcode order; an opcode that matches none, such as the data
  // block, falls through to the final 0.
  if (op >= 0x30 && op <= 0x3F) return 2;
  if (op >= 0x40 && op <= 0x4E) return 3;
  if (op == 0x4F || op == 0x50) return 2;
  if (op >= 0x51 && op <= 0x5F) return 3;
  if (op == vgm::kWait) return 3;
  if (op == vgm::kWait735 || op == vgm::kWait882 || op == vgm::kEnd) return 1;
  if (op == 0x68) return 12;  // PCM RAM write
  // This range holds both the short waits and the waits that read counts by their low four bits
  // alone; each is a single byte.
  if (op >= vgm::kWaitShort && op <= 0x8F) return 1;
  if (op == 0x90 || op == 0x91 || op == 0x95) return 5;  // DAC stream setup, data, fast start
  if (op == 0x92) return 6;                              // DAC stream frequency
  if (op == 0x93) return 11;                             // DAC stream start
  if (op == 0x94) return 2;                              // DAC stream stop
  if (op >= 0xA0 && op <= 0xBF) return 3;
  if (op >= 0xC0 && op <= 0xDF) return 4;
  // Everything from 0xE0 upward takes five bytes, so no opcode at or above 0xE0 is ever refused as
  // undefined.
  if (op >= 0xE0) return 5;
  return 0;
}

// UTF-16LE units to UTF-8; a lone surrogate becomes U+FFFD.
void appendUtf8(std::string& out, uint32_t code) {
  // Picks the one- to four-byte form by the code's size; e.g. U+00E9 is below 0x800, so it becomes
  // 0xC3 0xA9 (0xC0 | 0x03, then 0x80 | 0x29).
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    // The four-byte form is reached only by codes that readGd3 builds from surrogate pairs, which
    // are at most U+10FFFF.
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The GD3 tag at `at`, bounded by `end`.
bool readGd3(const uint8_t* data, uint64_t at, uint64_t end, bool cut, VgmReader::Contents& out,
             std::string& error) {
  // Only the messages about missing bytes carry this note, since a cut file explains them; ident
  // and version faults are not put down to truncation.
  const std::string truncated = cut ? " (the file is truncated)" : "";
  // at is never past end here, because read calls this only for a tag that starts at or before
  // end, so the subtraction cannot wrap.
  if (end - at < vgm::kGd3HeaderSize) {
    error = "GD3 tag at " + hexText(at) + " is cut short" + truncated;
    return false;
  }
  if (std::memcmp(data + at, vgm::kGd3Ident, sizeof vgm::kGd3Ident) != 0) {
    error = "no GD3 tag at " + hexText(at) + " (no \"Gd3 \" ident)";
    return false;
  }
  const uint32_t version = le::read32(data + at + 4);
  if (version < vgm::kGd3Version || version >= vgm::kGd3VersionEnd) {
    error = "GD3 tag version " + hexText(version) + " is not supported";
    return false;
  }
  const uint64_t length = le::read32(data + at + 8);
  const uint64_t first = at + vgm::kGd3HeaderSize;
  // Written as a check of the remaining room rather than first + length > end, which keeps the
  // test free of overflow.
  if (length > end - first) {
    error = "GD3 strings (" + std::to_string(length) + " bytes) run past the end of the file" + truncated;
    return false;
  }
  constexpr uint32_t kHighFirst = 0xD800, kLowFirst = 0xDC00, kLowEnd = 0xE000, kReplacement = 0xFFFD;
  // field indexes the string being filled; each zero unit closes one and moves on to the next.
  int32_t field = 0;
  // A high surrogate waiting for its partner; 0 means none, since no high surrogate is 0.
  uint32_t pendingHigh = 0;
  // Stops at the declared length or once every string is closed, so bytes after the last
  // terminator are ignored and an odd final byte is never read.
  for (uint64_t p = first; p + 2 <= first + length && field < vgm::kGd3Strings; p += 2) {
    const uint32_t unit = le::read16(data + p);
    std::string& s = out.gd3[static_cast<size_t>(field)];
    // A pending high surrogate joins only the low one right after it: e.g. D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600. Any other unit first adds U+FFFD for the lone high half
    // and is then handled as usual.
    if (pendingHigh != 0) {
      if (unit >= kLowFirst && unit < kLowEnd) {
        appendUtf8(s, 0x10000 + ((pendingHigh - kHighFirst) << 10) + (unit - kLowFirst));
        pendingHigh = 0;
        continue;
      }
      appendUtf8(s, kReplacement);
      pendingHigh = 0;
    }
    if (unit == 0) {
      ++field;
    } else if (unit >= kHighFirst && unit < kLowFirst) {
      pendingHigh = unit;
    } else if (unit >= kLowFirst && unit < kLowEnd) {
      appendUtf8(s, kReplacement);
    } else {
      appendUtf8(s, unit);
    }
  }
  // Fewer terminators than strings means the data ran out in the middle of a string; the message
  // counts the strings that were closed.
  if (field < vgm::kGd3Strings) {
    error = "GD3 tag holds " + std::to_string(field) + " complete strings instead of 11";
    return false;
  }
  out.hasGd3 = true;
  return true;
}

}  // namespace

bool VgmReader::read(std::span<const uint8_t> bytes, Contents& out, std::string& error) {
  // Reset first, so no field from an earlier read survives into this one.
  out = Contents{};
  // Owns the inflated bytes; bytes is pointed at it, so it must live until the parse is done.
  std::vector<uint8_t> unpacked;
  if (GzipCodec::isCompressed(bytes)) {
    // The limit caps the inflated size; the kTooLarge message turns it into MiB (64 << 20 >> 20 =
    // 64).
    switch (GzipCodec::decompress(bytes, kLargestLog, unpacked)) {
      case GzipCodec::Result::kDone:
        break;
      case GzipCodec::Result::kCorrupt:
        error = "gzip data is corrupt";
        return false;
      case GzipCodec::Result::kTruncated:
        error = "gzip data ends early (the file is truncated)";
        return false;
      case GzipCodec::Result::kTooLarge:
        error = "unpacks to more than " + std::to_string(kLargestLog >> 20) + " MiB";
        return false;
    }
    bytes = unpacked;
  }
  const uint8_t* data = bytes.data();
  const uint64_t size = bytes.size();
  if (size < sizeof vgm::kIdent || std::memcmp(data, vgm::kIdent, sizeof vgm::kIdent) != 0) {
    error = "not a VGM log (no \"Vgm \" ident)";
    return false;
  }
  if (size < vgm::kMinimumHeaderSize) {
    error = "too short for a VGM header (" + std::to_string(size) + " bytes)";
    return false;
  }
  Header& h = out.header;
  h.eofOffset = le::read32(data + vgm::kOffsetEof);
  h.version = le::read32(data + vgm::kOffsetVersion);

  // The end field may be 0 or too large; the real size bounds everything. A file shorter than its
  // header says is truncated, which explains what is missing further on.
  uint64_t end = size;
  // Computed in 64 bits: the field counts from its own offset, so a stored value near 2^32 would
  // wrap in 32 bits.
  const uint64_t declaredEnd = uint64_t{vgm::kOffsetEof} + h.eofOffset;
  // A zero end field is taken as unknown rather than as a sign of truncation.
  const bool cut = h.eofOffset != 0 && declaredEnd > size;
  const std::string truncated = cut ? " (the file is truncated: " + std::to_string(size) + " of " +
                                          std::to_string(declaredEnd) + " bytes)"
                                    : "";
  // end is the declared end when it fits, else the real size; e.g. a 1,000-byte file that declares
  // 2,000 bytes keeps end = 1,000 and is marked cut, while one that declares 800 ignores its last
  // 200 bytes.
  if (h.eofOffset != 0 && !cut) end = declaredEnd;
  // Only a declared end can fall below the minimum here, because size already passed that check.
  if (end < vgm::kMinimumHeaderSize) {
    error = "its end-of-file field points into the header";
    return false;
  }

  const uint32_t dataField = le::read32(data + vgm::kOffsetData);
  // Before the version that added the data offset, or when the field is 0, commands start right
  // after the minimum header; otherwise a stored value d puts them at kOffsetData + d.
  h.dataStart = (h.version < vgm::kVersionDataOffset || dataField == 0)
                    ? vgm::kMinimumHeaderSize
                    : uint64_t{vgm::kOffsetData} + dataField;
  if (h.dataStart < vgm::kMinimumHeaderSize) {
    error = "its command data offset " + hexText(h.dataStart) + " points into the header";
    return false;
  }
  if (h.dataStart > end) {
    error =
        "its command data offset " + hexText(h.dataStart) + " lies beyond the end of the file" + truncated;
    return false;
  }
  // Header bytes at or after the command data (or the extra header) count as zero.
  uint64_t headerEnd = h.dataStart;
  // An extra header between the minimum header and the commands also ends the plain header fields;
  // the offset + 4 test keeps the read of its own field inside the header bytes.
  if (h.version >= vgm::kVersionExtraHeader && vgm::kOffsetExtraHeader + 4 <= headerEnd) {
    const uint32_t extra = le::read32(data + vgm::kOffsetExtraHeader);
    const uint64_t extraStart = uint64_t{vgm::kOffsetExtraHeader} + extra;
    if (extra != 0 && extraStart < headerEnd && extraStart >= vgm::kMinimumHeaderSize) headerEnd = extraStart;
  }
  // Fields at or past headerEnd read as 0; e.g. when the commands start right after the minimum
  // header, every field beyond it is 0.
  auto field = [&](uint32_t offset) -> uint32_t {
    return offset + 4 <= headerEnd ? le::read32(data + offset) : 0;
  };
  h.dataOffset = field(vgm::kOffsetData);
  h.gd3Offset = field(vgm::kOffsetGd3);
  h.totalSamples = field(vgm::kOffsetTotalSamples);
  h.loopOffset = field(vgm::kOffsetLoop);
  h.loopSamples = field(vgm::kOffsetLoopSamples);
  // Older versions keep the YM2151 clock in the field at kOffsetYm2413Clock; later ones have a
  // field of their own.
  h.ym2151 =
      h.version < vgm::kVersionYm2151Clock ? field(vgm::kOffsetYm2413Clock) : field(vgm::kOffsetYm2151Clock);
  // The mask drops the flag bits stored with the clock, so only the frequency is kept.
  out.log.clockHz = h.ym2151 & vgm::kClockMask;
  out.log.ticksPerSecond = vgm::kSampleRate;
  if (out.log.clockHz == 0) {
    error = "holds no YM2151 (its YM2151 clock is 0)";
    return false;
  }

  // A tag outside the file is reported after the commands, which tell more about a truncated file.
  const uint64_t gd3Start = h.gd3Offset != 0 ? uint64_t{vgm::kOffsetGd3} + h.gd3Offset : 0;
  // A tag that starts before the commands or after end counts as outside; a zero gd3Start is also
  // outside but is filtered out by the gd3Start != 0 tests below.
  const bool gd3Inside = gd3Start >= h.dataStart && gd3Start <= end;
  // The walk stops at the tag when the tag follows the commands, else at end.
  const uint64_t commandsEnd = gd3Inside && gd3Start > h.dataStart ? gd3Start : end;
  // 0 stands for no loop; p starts at or after the minimum header, so it never equals 0.
  const uint64_t loopStart = h.loopOffset != 0 ? uint64_t{vgm::kOffsetLoop} + h.loopOffset : 0;

  uint64_t now = 0;
  uint64_t p = h.dataStart;
  bool loopSeen = false;
  // now holds the samples waited so far, and each write takes the value it has when the write is
  // reached.
  while (p < commandsEnd) {
    // The loop offset counts only when it lands on the first byte of a command; an offset inside a
    // command or after the end command is never met.
    if (p == loopStart) {
      loopSeen = true;
      out.loopSample = now;
    }
    const uint8_t op = data[p];
    uint64_t length = commandLength(op);
    // A data block measures itself: its masked 32-bit size, read three bytes in, plus its header,
    // which must be present before that size is read.
    if (op == vgm::kDataBlock) {
      if (commandsEnd - p < vgm::kDataBlockHeader) {
        error = "data block at " + hexText(p) + " is cut short" + truncated;
        return false;
      }
      length = vgm::kDataBlockHeader + (le::read32(data + p + 3) & vgm::kDataBlockSizeMask);
    } else if (length == 0) {
      error = "undefined command " + hexText(op) + " at " + hexText(p);
      return false;
    }
    // Compared as remaining room, so a huge data block size cannot overflow p + length.
    if (commandsEnd - p < length) {
      error = "command " + hexText(op) + " at " + hexText(p) + " is cut short" + truncated;
      return false;
    }
    // The end command stops the walk; any bytes after it up to commandsEnd are ignored.
    if (op == vgm::kEnd) {
      out.endCommand = true;
      break;
    }
    if (op == vgm::kWriteYm2151) {
      out.log.writes.push_back({now, data[p + 1], data[p + 2]});
    } else if (op == vgm::kWait) {
      now += le::read16(data + p + 1);
    } else if (op == vgm::kWait735) {
      now += vgm::kSamples735;
    } else if (op == vgm::kWait882) {
      now += vgm::kSamples882;
    } else if (op >= vgm::kWaitShort && op < vgm::kDacWaitFirst) {
      // A short wait adds its low four bits plus one (low bits 15 wait 16 samples); the range
      // after it adds the low four bits alone.
      now += (op & 0x0Fu) + 1;
    } else if (op >= vgm::kDacWaitFirst && op <= 0x8F) {
      now += op & 0x0Fu;
    }
    p += length;
  }
  // Only a cut file must have the end command; a complete file whose commands run out without one
  // is accepted.
  if (!out.endCommand && cut) {
    error = "the command data ends without its end command" + truncated;
    return false;
  }
  out.log.length = now;
  // A loop counts only when its offset was met during the walk and the header gives it a nonzero
  // sample length.
  out.looped = loopSeen && h.loopSamples != 0;
  if (out.looped) out.loopPosition = loopStart;
  if (gd3Start != 0 && !gd3Inside) {
    error = "its GD3 tag offset " + hexText(gd3Start) + " lies outside the file" + truncated;
    return false;
  }
  // The tag is bounded by end, which is the declared end whenever that fits inside the file.
  if (gd3Start != 0 && !readGd3(data, gd3Start, end, cut, out, error)) return false;
  return true;
}
