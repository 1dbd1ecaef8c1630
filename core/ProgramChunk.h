#pragma once
#include <cstddef>
#include <cstdint>

#include "driver/ToneBank.h"

// The chunk in which the host keeps our programs inside its projects. A program record is the 55 tone
// bytes in parameter order followed by a 16-byte name field (at most 15 characters, zero-padded); a
// bank chunk is the records of tones 0..127 back to back. Tones are addressed by index, so the
// driver's current program never moves during a transfer.
class ProgramChunk {
 public:
  static constexpr size_t kNameOffset = 55;
  static constexpr size_t kRecordSize = kNameOffset + Tone::kNameSize;  // 71
  static constexpr size_t kBankSize = kRecordSize * ToneBank::kTones;   // 9,088

  static void writeRecord(const Tone& t, uint8_t* out);
  static void readRecord(Tone& t, const uint8_t* in);

  // Read whole chunks only: data shorter than the kind needs changes nothing and answers false. Bytes
  // beyond the records are ignored.
  static bool readProgram(Tone& t, const uint8_t* data, size_t size);
  static bool readBank(ToneBank& bank, const uint8_t* data, size_t size);
  // Writes kBankSize bytes.
  static void writeBank(const ToneBank& bank, uint8_t* out);
};
