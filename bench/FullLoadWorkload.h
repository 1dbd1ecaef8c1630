#pragma once
#include <cstdint>

// The full-load workload: all eight channels keyed with four-operator tones, each channel's LFO
// running (LFRQ 200, PMD 100, AMD 60, triangle), PMS 5 / AMS 2, AM on every operator. Algorithm 7 has
// four carriers per channel; algorithm 0 is the serial chain with feedback 7. Every write is handed
// to write(register, value) in order, all meant for frame 0 of the first block.
template <typename Write>
void fullLoadWorkload(int32_t alg, Write write) {
  const uint8_t keyCodes[8] = {0x3E, 0x44, 0x48, 0x4A, 0x4E, 0x54, 0x58, 0x5A};
  const int32_t feedback = alg == 0 ? 7 : 0;
  for (int32_t ch = 0; ch < 8; ++ch) {
    write(0x00, ch);
    write(0x01, 0x02);
    write(0x01, 0x00);
    write(0x18, 200);
    write(0x19, 0x80 | 100);
    write(0x19, 60);
    write(0x1B, 0x02);
    write(0x02, 127);
    write(0x03, 16 * ch);
    write(0x04, 127);
    write(0x20 + ch, 0xC0 | (feedback << 3) | alg);
    write(0x28 + ch, keyCodes[ch]);
    write(0x30 + ch, (ch * 7) << 2);
    write(0x38 + ch, (5 << 4) | 2);
    for (int32_t op = 0; op < 4; ++op) {
      const int32_t s = op * 8 + ch;
      const bool carrier = alg == 7 || op == 3;
      write(0x40 + s, ((op & 3) << 4) | (op + 1));
      write(0x60 + s, carrier ? 24 : 30);
      write(0x80 + s, 0x40 | 31);
      write(0xA0 + s, 0x80 | 6);
      write(0xC0 + s, op == 2 ? 0x40 : 0);
      write(0xE0 + s, (2 << 4) | 7);
    }
  }
  for (int32_t ch = 0; ch < 8; ++ch) write(0x08, 0x78 | ch);
}
