// libFuzzer target: the default bank loader on any file content: header checks, the declared chunk
// size against the real size, then the bank chunk reader. A chunk it takes, written again as a bank
// file, reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/DefaultBank.h"
#include "core/ProgramChunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<uint8_t> chunk;
  if (DefaultBank::readChunk(in, chunk, ProgramChunk::kBankSize) != DefaultBank::Read::kDone) return 0;
  if (chunk.size() > ProgramChunk::kBankSize || DefaultBank::kHeaderSize + chunk.size() > size)
    __builtin_trap();
  ToneBank bank;
  ProgramChunk::readBank(bank, chunk.data(), chunk.size());

  std::stringstream written;
  DefaultBank::writeFile(written, chunk, ToneBank::kTones);
  std::vector<uint8_t> again;
  if (DefaultBank::readChunk(written, again, ProgramChunk::kBankSize) != DefaultBank::Read::kDone ||
      again != chunk) {
    __builtin_trap();
  }
  return 0;
}
