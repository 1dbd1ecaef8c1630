#pragma once
#include <cstdint>

#include "engine/OpmRegisters.h"

// Which register writes leave the instance. A recorder and a real chip receive only the YM2151's own
// addresses (engine/OpmRegisters.h names them), plus the timer registers that the engine ignores; the
// engine-only controls and the addresses the chip leaves unused never leave.
namespace chipreg {

// Timers: the engine does not emulate them, but a log or a real chip passes them on.
constexpr uint8_t kTimerAHigh = 0x10;
constexpr uint8_t kTimerALow = 0x11;
constexpr uint8_t kTimerB = 0x12;
constexpr uint8_t kTimerControl = 0x14;

// True for the addresses a YM2151 has.
constexpr bool isChipRegister(uint8_t reg) {
  switch (reg) {
    case opm::kLfoControl:
    case opm::kKeyOn:
    case opm::kNoise:
    case kTimerAHigh:
    case kTimerALow:
    case kTimerB:
    case kTimerControl:
    case opm::kLfoFrequency:
    case opm::kLfoDepth:
    case opm::kLfoWaveform:
      return true;
    default:
      return reg >= opm::kConnection;
  }
}

// Writes that act even when they repeat the last value (key events, LFO reset, timer restarts), so a
// cache of last values must never drop them.
constexpr bool actsOnRepeat(uint8_t reg) {
  return reg == opm::kLfoControl || reg == opm::kKeyOn || reg == kTimerControl;
}

}  // namespace chipreg
