// libFuzzer target: the program and bank chunk readers on any bytes a host may hand to setChunk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ProgramChunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Tone tone = Tone::defaultTone();
  ToneBank bank;
  bool program = ProgramChunk::readProgram(tone, data, size);
  bool whole = ProgramChunk::readBank(bank, data, size);
  // Exactly the complete chunks are taken.
  if (program != (size >= ProgramChunk::kRecordSize) || whole != (size >= ProgramChunk::kBankSize)) {
    __builtin_trap();
  }
  // What was read writes back in a form that reads and writes again unchanged.
  std::vector<uint8_t> first(ProgramChunk::kBankSize), second(ProgramChunk::kBankSize);
  ProgramChunk::writeBank(bank, first.data());
  ToneBank again;
  if (!ProgramChunk::readBank(again, first.data(), first.size())) __builtin_trap();
  ProgramChunk::writeBank(again, second.data());
  if (first != second) __builtin_trap();
  uint8_t record[ProgramChunk::kRecordSize];
  ProgramChunk::writeRecord(tone, record);
  if (record[ProgramChunk::kRecordSize - 1] != 0) __builtin_trap();
  return 0;
}
