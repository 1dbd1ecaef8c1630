// libFuzzer target: the .opm tone file reader on any text, and the writer on whatever the reader
// stored.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "driver/ToneFile.h"

namespace {
bool anyNegative(const ToneBank& bank) {
  for (int32_t t = 0; t < ToneBank::kTones; ++t) {
    const Tone& x = bank[t];
    for (int32_t v : {x.PAN, x.CON, x.FL, x.AMS, x.PMS, x.NE, x.SLOT, x.LFRQ, x.PMD, x.AMD, x.WF, x.NFRQ}) {
      if (v < 0) return true;
    }
    for (const ToneOperator& o : x.op) {
      for (int32_t v : {o.TL, o.D1L, o.AR, o.D1R, o.D2R, o.RR, o.KS, o.DT1, o.MUL, o.DT2, o.AMS_EN}) {
        if (v < 0) return true;
      }
    }
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ToneBank bank;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  int32_t result = ToneFile::readTones(bank, in);
  int32_t kind = result >> ToneFile::kKindShift;
  int32_t line = result & ((1 << ToneFile::kKindShift) - 1);
  if (result != 0 && ((kind != ToneFile::kSyntax && kind != ToneFile::kTooFewParameters) || line < 1)) {
    __builtin_trap();
  }
  std::ostringstream out;
  ToneFile::writeTones(bank, out);
  // A bank read without error and without negative values (a minus sign stops the reader) survives
  // writing and reading back unchanged.
  if (result == 0 && !anyNegative(bank)) {
    ToneBank again;
    std::istringstream back(out.str());
    if (ToneFile::readTones(again, back) != 0) __builtin_trap();
    for (int32_t t = 0; t < ToneBank::kTones; ++t) {
      if (std::memcmp(&again[t], &bank[t], sizeof(Tone)) != 0) __builtin_trap();
    }
  }
  return 0;
}
