/*
 * parseS98 reads the magic and eleven little-endian 32-bit header words at fixed offsets from 4 to
 * 44, keeping only the first device slot. It checks the data and tag offsets, hands the bytes
 * between them to decodeS98Stream, and keeps every byte from the tag offset onward as the tag.
 * S98File's helpers then add up the wait commands to place each write in time, and to give the
 * log's whole length.
 */
#pragma once
// Reads an S98 version 3 file back for the tests: header fields, the command stream decoded into writes
// and waits, and the tag. Every length is bounded by the bytes present; problems land in `error`.
#include <cstdint>
#include <string>
#include <vector>

#include "output/LittleEndian.h"

// One decoded command: reg and value are filled only for writes, and ticks only for waits.
struct S98Command {
  enum Kind { kWrite, kWait, kEnd };
  Kind kind;
  int32_t offset;  // of the command within the stream
  uint8_t reg = 0, value = 0;
  uint32_t ticks = 0;  // kWait
};

struct S98File {
  std::string magic;
  uint32_t timerNumerator = 0, timerDenominator = 0, compression = 0;
  uint32_t tagOffset = 0, dataOffset = 0, loopOffset = 0;
  uint32_t deviceCount = 0, deviceType = 0, deviceClock = 0, devicePan = 0, reserved = 0;
  std::vector<S98Command> commands;
  int32_t streamLength = 0;  // bytes from dataOffset up to the tag
  std::string tag;           // the tag bytes, closing zero included
  std::string error;

  // Writes with their time in ticks since the first command.
  struct TimedWrite {
    uint32_t time;
    uint8_t reg, value;
  };
  // Keeps a running sum of wait ticks, and each write takes the sum reached so far, so writes with
  // no wait between them share one time.
  std::vector<TimedWrite> timedWrites() const {
    std::vector<TimedWrite> out;
    uint32_t now = 0;
    for (const S98Command& c : commands) {
      if (c.kind == S98Command::kWait) now += c.ticks;
      if (c.kind == S98Command::kWrite) out.push_back({now, c.reg, c.value});
    }
    return out;
  }
  // The log's length in ticks is the sum of every wait; writes and the end command add nothing.
  uint32_t totalTicks() const {
    uint32_t sum = 0;
    for (const S98Command& c : commands)
      if (c.kind == S98Command::kWait) sum += c.ticks;
    return sum;
  }
};

// Decodes a stream of commands (no header).
inline std::vector<S98Command> decodeS98Stream(const uint8_t* data, size_t size, std::string* error) {
  std::vector<S98Command> out;
  size_t i = 0;
  // Each pass reads one opcode. Decoding stops at the end of the data, at the end command, or at
  // the first fault, and the commands read before the fault are kept.
  while (i < size) {
    S98Command c{};
    c.offset = static_cast<int32_t>(i);
    uint8_t op = data[i++];
    if (op == 0x00) {
      // A write needs its register and value bytes after the opcode.
      if (i + 2 > size) {
        *error = "write cut short at " + std::to_string(c.offset);
        break;
      }
      c.kind = S98Command::kWrite;
      c.reg = data[i];
      c.value = data[i + 1];
      i += 2;
    } else if (op == 0xFF) {
      c.kind = S98Command::kWait;
      c.ticks = 1;
    } else if (op == 0xFE) {
      uint32_t count = 0;
      int32_t shift = 0;
      bool more = true;
      while (more) {
        // Up to five count bytes are accepted (shifts 0 to 28); a sixth would reach shift 35 and
        // is refused.
        if (i >= size || shift > 28) {
          *error = "wait count cut short at " + std::to_string(c.offset);
          return out;
        }
        uint8_t b = data[i++];
        count |= static_cast<uint32_t>(b & 0x7F) << shift;
        shift += 7;
        more = (b & 0x80) != 0;
      }
      c.kind = S98Command::kWait;
      // FF already covers one tick, so FE counts from two: FE E6 07 decodes to 998 + 2 = 1000.
      c.ticks = count + 2;
    } else if (op == 0xFD) {
      c.kind = S98Command::kEnd;
      out.push_back(c);
      // The end command must be the last byte; trailing bytes are reported, but the decoded
      // commands are still returned.
      if (i != size) *error = "bytes after the end marker";
      break;
    } else {
      *error = "unknown command " + std::to_string(op) + " at " + std::to_string(c.offset);
      break;
    }
    out.push_back(c);
  }
  return out;
}

inline S98File parseS98(const std::vector<uint8_t>& bytes) {
  S98File f;
  // Every header field read below lies within the first 48 bytes.
  if (bytes.size() < 48) {
    f.error = "shorter than the header";
    return f;
  }
  f.magic.assign(bytes.begin(), bytes.begin() + 4);
  f.timerNumerator = le::read32(bytes.data() + 4);
  f.timerDenominator = le::read32(bytes.data() + 8);
  f.compression = le::read32(bytes.data() + 12);
  f.tagOffset = le::read32(bytes.data() + 16);
  f.dataOffset = le::read32(bytes.data() + 20);
  f.loopOffset = le::read32(bytes.data() + 24);
  f.deviceCount = le::read32(bytes.data() + 28);
  f.deviceType = le::read32(bytes.data() + 32);
  f.deviceClock = le::read32(bytes.data() + 36);
  f.devicePan = le::read32(bytes.data() + 40);
  f.reserved = le::read32(bytes.data() + 44);
  // The stream must not start after the tag, and the tag must start within the file; without these
  // checks the subtraction and the slices below would run outside the buffer.
  if (f.dataOffset > f.tagOffset || f.tagOffset > bytes.size()) {
    f.error = "data or tag offset outside the file";
    return f;
  }
  f.streamLength = static_cast<int32_t>(f.tagOffset - f.dataOffset);
  f.commands = decodeS98Stream(bytes.data() + f.dataOffset, f.tagOffset - f.dataOffset, &f.error);
  // The tag runs from its offset to the end of the file, closing zero included.
  f.tag.assign(bytes.begin() + f.tagOffset, bytes.end());
  return f;
}
