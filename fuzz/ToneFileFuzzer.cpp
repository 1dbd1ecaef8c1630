// libFuzzer target: the .opm tone file reader on any text, and the writer on whatever the reader
// stored.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "driver/ToneFile.h"

namespace {
// Every value read stays inside a register byte.
bool inRange(const ToneBank& bank) {
  auto within = [](int32_t v) { return v >= 0 && v <= 255; };
  for (int32_t t = 0; t < ToneBank::kTones; ++t) {
    const Tone& x = bank[t];
    for (int32_t v : {x.PAN, x.CON, x.FL, x.AMS, x.PMS, x.NE, x.SLOT, x.LFRQ, x.PMD, x.AMD, x.WF, x.NFRQ}) {
      if (!within(v)) return false;
    }
    for (const ToneOperator& o : x.op) {
      for (int32_t v : {o.TL, o.D1L, o.AR, o.D1R, o.D2R, o.RR, o.KS, o.DT1, o.MUL, o.DT2, o.AMS_EN}) {
        if (!within(v)) return false;
      }
    }
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ToneBank bank;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  int32_t result = ToneFile::readTones(bank, in);
  int32_t kind = result >> ToneFile::kKindShift;
  int32_t line = result & ((1 << ToneFile::kKindShift) - 1);
  const bool lineError = kind == ToneFile::kSyntax || kind == ToneFile::kTooFewParameters;
  if (result != 0 && !(lineError && line >= 1) && result != ToneFile::result(ToneFile::kNoTone, 0)) {
    __builtin_trap();
  }
  // A failed read leaves the bank as it was: all default tones.
  if (result != 0) {
    const Tone fresh = Tone::defaultTone();
    for (int32_t t = 0; t < ToneBank::kTones; ++t) {
      if (std::memcmp(&bank[t], &fresh, sizeof(Tone)) != 0) __builtin_trap();
    }
  }
  if (!inRange(bank)) __builtin_trap();
  std::ostringstream out;
  ToneFile::writeTones(bank, out);
  // A bank read without error survives writing and reading back unchanged.
  if (result == 0) {
    ToneBank again;
    std::istringstream back(out.str());
    if (ToneFile::readTones(again, back) != 0) __builtin_trap();
    for (int32_t t = 0; t < ToneBank::kTones; ++t) {
      if (std::memcmp(&again[t], &bank[t], sizeof(Tone)) != 0) __builtin_trap();
    }
  }
  return 0;
}
