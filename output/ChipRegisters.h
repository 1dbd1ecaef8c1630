#pragma once
#include <cstdint>

// Which register writes leave the instance. A recorder and a real chip receive only the YM2151's own
// addresses; the engine-only controls (channel select, volume, pan, expression, output level and filter,
// fast release) and the addresses the chip leaves unused never do.
//
//   0x01 test / LFO reset     0x08 key on/off     0x0F noise
//   0x10, 0x11 timer A        0x12 timer B        0x14 timer control
//   0x18 LFRQ   0x19 PMD/AMD  0x1B waveform       0x20..0xFF channel and operator registers
namespace chipreg {

constexpr uint8_t kLfoReset = 0x01;
constexpr uint8_t kKeyOn = 0x08;
constexpr uint8_t kNoise = 0x0F;
constexpr uint8_t kTimerAHigh = 0x10;
constexpr uint8_t kTimerALow = 0x11;
constexpr uint8_t kTimerB = 0x12;
constexpr uint8_t kTimerControl = 0x14;
constexpr uint8_t kLfoFrequency = 0x18;
constexpr uint8_t kLfoDepth = 0x19;
constexpr uint8_t kLfoWaveform = 0x1B;
constexpr uint8_t kFirstChannelRegister = 0x20;

// True for the addresses a YM2151 has.
constexpr bool isChipRegister(uint8_t reg) {
  switch (reg) {
    case kLfoReset:
    case kKeyOn:
    case kNoise:
    case kTimerAHigh:
    case kTimerALow:
    case kTimerB:
    case kTimerControl:
    case kLfoFrequency:
    case kLfoDepth:
    case kLfoWaveform:
      return true;
    default:
      return reg >= kFirstChannelRegister;
  }
}

// Writes that act even when they repeat the last value (key events, LFO reset, timer restarts), so a
// cache of last values must never drop them.
constexpr bool actsOnRepeat(uint8_t reg) {
  return reg == kLfoReset || reg == kKeyOn || reg == kTimerControl;
}

}  // namespace chipreg
