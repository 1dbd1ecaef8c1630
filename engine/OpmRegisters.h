#pragma once
#include <cstdint>

// The register map as the engine decodes it: the OPM's own registers plus the engine-only ones (marked
// *), which never go to a recorder or a real chip. Shared by the driver, the engine's decode and the
// S98/real-chip filters. Every write is an 8-bit address and an 8-bit value.
//
//   addr      bits 7..0   fields
//   0x00 *    ---- -CCC   C: channel that 0x01-0x04, 0x0F, 0x18, 0x19 and 0x1B act on
//   0x01      V--- --H-   H: hold the selected channel's LFO at its start (clear: run);
//                         V *: voice reset (queue emptied, all operators re-initialised)
//   0x02 *    VVVV VVVV   volume of the selected channel (0..127)
//   0x03 *    PPPP PPPP   pan of the selected channel (0 hard left .. 127 hard right)
//   0x04 *    EEEE EEEE   expression of the selected channel (0..127)
//   0x05 *    LLLL LLLL   output level: attenuation shift 5 - L, 0 for L > 5
//   0x06 *    FFFF FFFF   output low-pass filter on when non-zero
//   0x08      -SSS SCCC   key on/off of channel C; S: bit 3 M1, bit 4 C1, bit 5 M2, bit 6 C2
//   0x09 *    ---- -CCC   fast release of channel C
//   0x0F      N--F FFFF   N: C2 of the selected channel plays noise, F: NFRQ
//   0x18      FFFF FFFF   LFRQ of the selected channel's LFO
//   0x19      SDDD DDDD   S = 1: PMD = D, S = 0: AMD = D
//   0x1B      ---- --WW   LFO waveform: 0 saw, 1 square, 2 triangle, 3 noise
//   0x20+ch   RRFF FCCC   R: output enables (unused, pan decides), F: M1 feedback FL, C: algorithm CON
//   0x28+ch   -KKK KKKK   key code KC: octave in bits 4-6, note code in bits 0-3
//   0x30+ch   FFFF FF--   key fraction KF
//   0x38+ch   -PPP --AA   PMS, AMS
//   0x40+s    -DDD MMMM   DT1, MUL           s = 8 x slot group + channel,
//   0x60+s    -TTT TTTT   TL                 slot groups M1, M2, C1, C2
//   0x80+s    KK-A AAAA   KS, AR
//   0xA0+s    E--D DDDD   AMS-EN, D1R
//   0xC0+s    TT-D DDDD   DT2, D2R
//   0xE0+s    LLLL RRRR   D1L, RR
//   0x07, 0x0A-0x0E, 0x10-0x17, 0x1A, 0x1C-0x1F: ignored (timers and CSM are not emulated)
namespace opm {

constexpr int32_t kChannels = 8;
constexpr int32_t kSlots = 32;

// Register addresses.
constexpr uint8_t kChannelSelect = 0x00;
constexpr uint8_t kLfoControl = 0x01;
constexpr uint8_t kVolume = 0x02;
constexpr uint8_t kPan = 0x03;
constexpr uint8_t kExpression = 0x04;
constexpr uint8_t kOutputLevel = 0x05;
constexpr uint8_t kOutputFilter = 0x06;
constexpr uint8_t kKeyOn = 0x08;
constexpr uint8_t kFastRelease = 0x09;
constexpr uint8_t kNoise = 0x0F;
constexpr uint8_t kLfoFrequency = 0x18;
constexpr uint8_t kLfoDepth = 0x19;
constexpr uint8_t kLfoWaveform = 0x1B;
// Per-channel registers: base + channel.
constexpr uint8_t kConnection = 0x20;
constexpr uint8_t kKeyCode = 0x28;
constexpr uint8_t kKeyFraction = 0x30;
constexpr uint8_t kSensitivity = 0x38;
// Per-operator registers: base + slot.
constexpr uint8_t kDetuneMultiple = 0x40;
constexpr uint8_t kTotalLevel = 0x60;
constexpr uint8_t kKeyScaleAttack = 0x80;
constexpr uint8_t kAmEnableDecay1 = 0xA0;
constexpr uint8_t kDetune2Decay2 = 0xC0;
constexpr uint8_t kDecayLevelRelease = 0xE0;

// Fields. A field is read as (value >> shift) & mask.
constexpr uint8_t kChannelMask = 0x07;  // 0x00, 0x08, 0x09
constexpr uint8_t kLfoHold = 0x02;      // 0x01
constexpr uint8_t kVoiceReset = 0x80;   // 0x01
constexpr int32_t kOutputLevelMax = 5;  // 0x05: values above give no attenuation
constexpr uint8_t kKeyOnM1 = 0x08;      // 0x08
constexpr uint8_t kKeyOnC1 = 0x10;
constexpr uint8_t kKeyOnM2 = 0x20;
constexpr uint8_t kKeyOnC2 = 0x40;
constexpr uint8_t kKeyOnAll = kKeyOnM1 | kKeyOnC1 | kKeyOnM2 | kKeyOnC2;
constexpr uint8_t kNoiseEnable = 0x80;  // 0x0F
constexpr uint8_t kNoiseFrequencyMask = 0x1F;
constexpr uint8_t kDepthIsPitch = 0x80;  // 0x19
constexpr uint8_t kDepthMask = 0x7F;
constexpr uint8_t kWaveformMask = 0x03;    // 0x1B
constexpr uint8_t kConnectionMask = 0x07;  // 0x20: CON
constexpr int32_t kFeedbackShift = 3;      // 0x20: FL
constexpr uint8_t kFeedbackMask = 0x07;
constexpr uint8_t kKeyCodeMask = 0x7F;    // 0x28
constexpr int32_t kKeyFractionShift = 2;  // 0x30
constexpr int32_t kPmsShift = 4;          // 0x38: PMS
constexpr uint8_t kPmsMask = 0x07;
constexpr uint8_t kAmsMask = 0x03;    // 0x38: AMS
constexpr int32_t kDetune1Shift = 4;  // 0x40: DT1
constexpr uint8_t kDetune1Mask = 0x07;
constexpr uint8_t kMultipleMask = 0x0F;    // 0x40: MUL
constexpr uint8_t kTotalLevelMask = 0x7F;  // 0x60
constexpr int32_t kKeyScaleShift = 6;      // 0x80: KS
constexpr uint8_t kKeyScaleMask = 0x03;
constexpr uint8_t kRateMask = 0x1F;   // 0x80 AR, 0xA0 D1R, 0xC0 D2R
constexpr uint8_t kAmEnable = 0x80;   // 0xA0
constexpr int32_t kDetune2Shift = 6;  // 0xC0: DT2
constexpr uint8_t kDetune2Mask = 0x03;
constexpr int32_t kDecayLevelShift = 4;  // 0xE0: D1L
constexpr uint8_t kDecayLevelMask = 0x0F;
constexpr uint8_t kReleaseMask = 0x0F;  // 0xE0: RR

// Slot groups in register order (slot = 8 x group + channel).
constexpr int32_t kSlotM1 = 0;
constexpr int32_t kSlotM2 = 1;
constexpr int32_t kSlotC1 = 2;
constexpr int32_t kSlotC2 = 3;

constexpr uint8_t slot(int32_t group, int32_t channel) {
  return static_cast<uint8_t>(8 * group + channel);
}

// True for the addresses that only the engine understands; recorders and real chips skip them.
constexpr bool isEngineOnly(uint8_t reg) {
  return reg == kChannelSelect || (reg >= kVolume && reg <= kOutputFilter) || reg == kFastRelease;
}

}  // namespace opm
