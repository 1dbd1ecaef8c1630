/*
 * Converts tones to and from the chunk's 71-byte records. Each record holds 55 tone bytes, moved
 * through ParameterTable's byte accessors, then a zero-padded 16-byte name. The bank forms step
 * through tones 0..127 at 71-byte strides.
 */
#include "core/ProgramChunk.h"

#include <cstring>

#include "driver/ParameterTable.h"

static_assert(ProgramChunk::kRecordSize == 71);
static_assert(ProgramChunk::kBankSize == 9088);

void ProgramChunk::writeRecord(const Tone& t, uint8_t* out) {
  for (int32_t i = 0; i < ParameterTable::kCount; ++i) out[i] = ParameterTable::getToneByte(t, i);
  char name[Tone::kNameSize];
  loadName(t, name);
  // strnlen stops at 15, so byte 70 of the record, the name field's last, stays zero even for a
  // name that lacks its terminator.
  size_t length = strnlen(name, Tone::kNameSize - 1);
  std::memset(out + kNameOffset, 0, Tone::kNameSize);
  std::memcpy(out + kNameOffset, name, length);
}

void ProgramChunk::readRecord(Tone& t, const uint8_t* in) {
  for (int32_t i = 0; i < ParameterTable::kCount; ++i) ParameterTable::setToneByte(t, i, in[i]);
  // The name field may lack a terminating zero: storeName takes at most 15 of its bytes.
  storeName(t, reinterpret_cast<const char*>(in + kNameOffset));
}

bool ProgramChunk::readProgram(Tone& t, const uint8_t* data, size_t size) {
  if (data == nullptr || size < kRecordSize) return false;
  readRecord(t, data);
  return true;
}

bool ProgramChunk::readBank(ToneBank& bank, const uint8_t* data, size_t size) {
  if (data == nullptr || size < kBankSize) return false;
  // Tone p's record starts at byte 71 * p: tone 2 at 142, tone 127 at 9,017.
  for (int32_t p = 0; p < ToneBank::kTones; ++p) readRecord(bank[p], data + kRecordSize * p);
  return true;
}

void ProgramChunk::writeBank(const ToneBank& bank, uint8_t* out) {
  for (int32_t p = 0; p < ToneBank::kTones; ++p) writeRecord(bank[p], out + kRecordSize * p);
}
