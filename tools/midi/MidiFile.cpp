/*
 * Reads a Standard MIDI File into flat lists. load reads the whole file, capped at 64 MiB, and
 * hands the bytes to parse. parse resets the object, checks the MThd header and time base, then
 * walks the chunks until trackCount MTrk chunks are parsed, skipping other types. parseTrack
 * decodes one track with running status: channel messages go to events and tempo meta events to
 * tempos, both with absolute ticks. lastTick becomes the largest end-of-track tick. After all
 * tracks, both lists are stable-sorted by tick, so entries at the same tick stay in track order,
 * then file order.
 */
#include "tools/midi/MidiFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {
constexpr size_t kChunkHeaderSize = 8;      // four-character type and a 32-bit big-endian length
constexpr size_t kHeaderDataSize = 6;       // format, track count, division
constexpr size_t kMaxFileSize = 64u << 20;  // far beyond any song; keeps memory bounded
// Four bytes of 7 bits each give 28 bits, which always fit in a uint32_t.
constexpr size_t kMaxQuantityBytes = 4;     // variable-length quantities hold at most 28 bits

constexpr uint8_t kStatusBit = 0x80;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kSysExContinue = 0xF7;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr size_t kTempoLength = 3;
constexpr uint16_t kSmpteFlag = 0x8000;

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint16_t be16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// snprintf cuts a message longer than 255 characters.
std::string describe(const char* fmt, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

// Reads a variable-length quantity at `pos`, bounded by `size`. Returns false on a quantity that runs
// past the end or is longer than four bytes.
bool readQuantity(const uint8_t* data, size_t size, size_t& pos, uint32_t& value) {
  // Each byte adds 7 bits, high part first; bit 7 set means more bytes follow. Example: 0x81 0x00
  // gives (1 << 7) | 0 = 128.
  value = 0;
  for (size_t n = 0; n < kMaxQuantityBytes; ++n) {
    if (pos >= size) return false;
    uint8_t b = data[pos++];
    value = (value << 7) | (b & 0x7Fu);
    if ((b & kStatusBit) == 0) return true;
  }
  // Reached only when the fourth byte still has its continuation bit set.
  return false;
}

// Number of data bytes that follow a channel status byte.
size_t dataBytes(uint8_t status) {
  uint8_t command = status & 0xF0;
  // Program change and channel pressure carry one data byte; every other channel command carries
  // two.
  return (command == kProgramChange || command == kChannelPressure) ? 1 : 2;
}
}  // namespace

bool MidiFile::load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    // Checked after each append, so memory passes the cap by at most one 64 KiB buffer before
    // failing.
    if (bytes.size() > kMaxFileSize) {
      error = path + ": larger than 64 MiB, not a MIDI song";
      return false;
    }
  }
  // Stopping at end of file is normal; only bad() counts as a read error.
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  if (!parse(bytes.data(), bytes.size(), error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool MidiFile::parse(const uint8_t* data, size_t size, std::string& error) {
  *this = MidiFile{};
  if (size < kChunkHeaderSize || std::memcmp(data, "MThd", 4) != 0) {
    error = "not a Standard MIDI File (no MThd header)";
    return false;
  }
  uint32_t headerLength = be32(data + 4);
  if (headerLength < kHeaderDataSize) {
    error = describe("header chunk is %u bytes long, at least 6 are needed", headerLength);
    return false;
  }
  // size is at least 8 here, so the subtraction cannot wrap.
  if (headerLength > size - kChunkHeaderSize) {
    error = describe("header chunk declares %u bytes but the file ends after %zu", headerLength,
                     size - kChunkHeaderSize);
    return false;
  }
  format = be16(data + 8);
  trackCount = be16(data + 10);
  uint16_t division = be16(data + 12);
  if (format == 2) {
    error = "format 2 (independent sequences) is not supported, only formats 0 and 1";
    return false;
  }
  if (format > 2) {
    error = describe("unknown file format %u", format);
    return false;
  }
  if (trackCount == 0) {
    error = "the header declares no tracks";
    return false;
  }
  if (format == 0 && trackCount != 1) {
    error = describe("a format 0 file holds one track, this header declares %u", trackCount);
    return false;
  }
  if (division & kSmpteFlag) {
    smpte = true;
    // The high byte of an SMPTE division is the negated frame rate as a signed byte: 0xE7 is -25,
    // giving 25.
    int fps = -static_cast<int8_t>(division >> 8);
    if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
      error = describe("SMPTE time base with %d frames per second (24, 25, 29 or 30 expected)", fps);
      return false;
    }
    smpteFramesPerSecond = static_cast<uint8_t>(fps);
    ticksPerFrame = static_cast<uint8_t>(division & 0xFF);
    if (ticksPerFrame == 0) {
      error = "SMPTE time base with 0 ticks per frame";
      return false;
    }
  } else {
    ticksPerQuarter = division;
    if (ticksPerQuarter == 0) {
      error = "time base of 0 ticks per quarter note";
      return false;
    }
  }

  // A header chunk longer than 6 bytes is allowed; its extra bytes are skipped.
  size_t pos = kChunkHeaderSize + headerLength;
  uint16_t found = 0;
  // Only MTrk chunks count toward trackCount; any chunks after the last track are never read.
  while (found < trackCount) {
    if (pos >= size) {
      error = describe("the file ends after %u of %u tracks", found, trackCount);
      return false;
    }
    if (size - pos < kChunkHeaderSize) {
      error = describe("the file ends inside a chunk header at offset %zu", pos);
      return false;
    }
    uint32_t length = be32(data + pos + 4);
    size_t body = pos + kChunkHeaderSize;
    // Comparing against size - body avoids overflowing body + length.
    if (length > size - body) {
      error = describe("chunk at offset %zu declares %u bytes but only %zu remain in the file", pos, length,
                       size - body);
      return false;
    }
    // Chunks of other types are skipped, as the file format asks of readers.
    if (std::memcmp(data + pos, "MTrk", 4) == 0) {
      // found is the 0-based track number stored in each event; error messages print it plus one.
      if (!parseTrack(data + body, length, body, found, error)) return false;
      ++found;
    }
    pos = body + length;
  }
  auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
  std::stable_sort(events.begin(), events.end(), byTick);
  std::stable_sort(tempos.begin(), tempos.end(), byTick);
  return true;
}

bool MidiFile::parseTrack(const uint8_t* data, size_t size, size_t fileOffset, uint16_t track,
                          std::string& error) {
  uint64_t tick = 0;
  uint8_t running = 0;
  size_t pos = 0;
  auto fail = [&](const std::string& what) {
    error = describe("track %u, offset %zu: ", track + 1u, fileOffset + pos) + what;
    return false;
  };
  while (true) {
    if (pos >= size) return fail("the track ends without an end-of-track event");
    uint32_t delta = 0;
    if (!readQuantity(data, size, pos, delta)) return fail("malformed or truncated delta time");
    // A 64-bit tick cannot overflow from summing 28-bit deltas.
    tick += delta;
    if (pos >= size) return fail("the track ends after a delta time");
    uint8_t status = data[pos];
    // A data byte in place of a status byte reuses the previous channel status and is left unread,
    // to become the first data byte.
    if (status & kStatusBit) {
      ++pos;
    } else if (running == 0) {
      return fail(describe("data byte 0x%02X without a status byte", status));
    } else {
      status = running;
    }

    // Status bytes below 0xF0 are channel messages and become the new running status.
    if (status < kSysEx) {
      running = status;
      size_t need = dataBytes(status);
      if (size - pos < need) return fail("the track ends inside a channel message");
      // The size check above makes data[pos] readable. A one-byte message gets data2 = 0.
      MidiEvent e{tick, track, status, data[pos], need == 2 ? data[pos + 1] : uint8_t{0}};
      if ((e.data1 & kStatusBit) || (e.data2 & kStatusBit)) {
        return fail(describe("channel message 0x%02X has a data byte above 127", status));
      }
      pos += need;
      events.push_back(e);
      continue;
    }

    // System-exclusive and meta events cancel running status.
    running = 0;
    uint8_t metaType = 0;
    if (status == kMeta) {
      if (pos >= size) return fail("the track ends inside a meta event");
      metaType = data[pos++];
    } else if (status != kSysEx && status != kSysExContinue) {
      return fail(describe("status byte 0x%02X is not allowed in a MIDI file", status));
    }
    uint32_t length = 0;
    if (!readQuantity(data, size, pos, length)) return fail("malformed or truncated event length");
    if (length > size - pos) {
      return fail(describe("event declares %u bytes but only %zu remain in the track", length, size - pos));
    }
    const uint8_t* payload = data + pos;
    pos += length;
    // System-exclusive payloads are skipped without being stored.
    if (status != kMeta) continue;
    if (metaType == kMetaEndOfTrack) {
      // Bytes after end-of-track in the chunk are ignored, because the parse resumes at the next
      // chunk.
      lastTick = std::max(lastTick, tick);
      return true;
    }
    if (metaType == kMetaTempo) {
      if (length != kTempoLength) return fail(describe("tempo event of %u bytes (3 expected)", length));
      // Three big-endian bytes of microseconds per quarter note: 0x07A120 is 500000, i.e. 120
      // quarter notes per minute.
      uint32_t micros = (uint32_t{payload[0]} << 16) | (uint32_t{payload[1]} << 8) | payload[2];
      if (micros == 0) return fail("tempo of 0 microseconds per quarter note");
      tempos.push_back({tick, micros});
    }
  }
}
