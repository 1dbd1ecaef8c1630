#pragma once
#include <cstdint>
#include <vector>

// What a register log holds for one YM2151, whatever file it came from: the chip's writes in order
// with their times.
struct ChipLog {
  struct Write {
    uint64_t time;  // in ticks since the log's start
    uint8_t reg;
    uint8_t value;
  };
  std::vector<Write> writes;
  double ticksPerSecond = 0;  // 44,100 for VGM; the timer's rate for S98
  uint64_t length = 0;        // ticks up to the end command (or the end of the data)
  uint32_t clockHz = 0;       // the chip's clock
};
