#pragma once
#include <cstdint>

// The VGM 1.71 layout for one YM2151, shared by the writer and the reader. All integers are
// little-endian. Fields marked "relative" hold an offset from their own position; 0 there means absent.
//
//   0x00 "Vgm "             0x04 end of file (relative)   0x08 version (BCD)
//   0x14 GD3 tag (relative) 0x18 total samples            0x1C loop point (relative)
//   0x20 loop samples       0x30 YM2151 clock (bit 30: second chip, bit 31: YM2164)
//   0x34 command data (relative; 0x40 below version 1.50)  0xBC extra header (relative, 1.70)
//   command data, ending in 0x66; then the GD3 tag: "Gd3 ", version, string bytes, 11 UTF-16LE strings
namespace vgm {

constexpr uint32_t kSampleRate = 44100;  // every wait counts in these samples

// Header.
constexpr uint32_t kHeaderSize = 0x100;  // what we write (version 1.71)
constexpr uint32_t kMinimumHeaderSize = 0x40;
constexpr uint8_t kIdent[4] = {'V', 'g', 'm', ' '};
constexpr uint32_t kVersion = 0x171;
constexpr uint32_t kOffsetEof = 0x04;
constexpr uint32_t kOffsetVersion = 0x08;
constexpr uint32_t kOffsetYm2413Clock = 0x10;  // the YM2151's clock too before version 1.10
constexpr uint32_t kOffsetGd3 = 0x14;
constexpr uint32_t kOffsetTotalSamples = 0x18;
constexpr uint32_t kOffsetLoop = 0x1C;
constexpr uint32_t kOffsetLoopSamples = 0x20;
constexpr uint32_t kOffsetYm2151Clock = 0x30;
constexpr uint32_t kOffsetData = 0x34;
constexpr uint32_t kOffsetExtraHeader = 0xBC;
constexpr uint32_t kVersionYm2151Clock = 0x110;  // the field at 0x30 exists from here on
constexpr uint32_t kVersionDataOffset = 0x150;   // the field at 0x34 exists from here on
constexpr uint32_t kVersionExtraHeader = 0x170;  // the field at 0xBC exists from here on
constexpr uint32_t kClockMask = 0x3FFFFFFF;
constexpr uint32_t kSecondChip = 0x40000000;
constexpr uint32_t kYm2164 = 0x80000000;

// Commands.
constexpr uint8_t kWriteYm2151 = 0x54;        // register, value
constexpr uint8_t kWriteSecondYm2151 = 0xA4;  // register, value
constexpr uint8_t kWait = 0x61;               // 16-bit count
constexpr uint8_t kWait735 = 0x62;            // 1/60 s
constexpr uint8_t kWait882 = 0x63;            // 1/50 s
constexpr uint8_t kEnd = 0x66;
constexpr uint8_t kDataBlock = 0x67;      // 0x66, type, 32-bit size, the bytes
constexpr uint8_t kWaitShort = 0x70;      // 0x70-0x7F: wait 1-16
constexpr uint8_t kDacWaitFirst = 0x80;   // 0x80-0x8F: YM2612 DAC write, then wait 0-15
constexpr uint32_t kLongestWait = 65535;  // one kWait
constexpr uint32_t kShortWaits = 16;
constexpr uint32_t kSamples735 = 735;
constexpr uint32_t kSamples882 = 882;
constexpr uint32_t kDataBlockHeader = 7;             // 67 66 tt ss ss ss ss
constexpr uint32_t kDataBlockSizeMask = 0x7FFFFFFF;  // bit 31 marks the second chip

// GD3 tag.
constexpr uint8_t kGd3Ident[4] = {'G', 'd', '3', ' '};
constexpr uint32_t kGd3Version = 0x100;
constexpr uint32_t kGd3VersionEnd = 0x200;  // readers take 0x100 <= version < 0x200
constexpr uint32_t kGd3HeaderSize = 12;
constexpr int32_t kGd3Strings = 11;
enum Gd3Field : int32_t {
  kTrackName = 0,
  kTrackNameOriginal,
  kGameName,
  kGameNameOriginal,
  kSystemName,
  kSystemNameOriginal,
  kAuthor,
  kAuthorOriginal,
  kReleaseDate,
  kMadeBy,
  kNotes,
};

}  // namespace vgm
