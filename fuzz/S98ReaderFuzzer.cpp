// libFuzzer target: the S98 reader on any bytes. What it accepts must be consistent: times never run
// backwards and every write lies inside the log's length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "output/S98Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  S98Reader::Contents c;
  std::string error;
  if (!S98Reader::read({data, size}, c, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  uint64_t last = 0;
  for (const ChipLog::Write& w : c.log.writes) {
    if (w.time < last || w.time > c.log.length) __builtin_trap();
    last = w.time;
  }
  if (c.opmDevice >= c.deviceCount || !(c.log.ticksPerSecond > 0)) __builtin_trap();
  if (c.looped && c.loopTime > c.log.length) __builtin_trap();
  return 0;
}
