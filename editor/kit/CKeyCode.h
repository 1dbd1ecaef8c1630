#pragma once
#include <cstdint>

// A key as the controls receive it: the character typed (0 when none), a virtual key code for keys
// without one, and modifier bits. The virtual codes and modifiers are numbered as plug-in hosts number
// them in their key calls, so an adapter copies the fields unchanged.
struct CKeyCode {
  // Virtual keys the controls act on.
  static constexpr uint8_t kBackspace = 1;
  static constexpr uint8_t kDelete = 22;
  static constexpr uint8_t kAdd = 35;
  static constexpr uint8_t kSubtract = 37;
  static constexpr uint8_t kAlt = 56;

  int32_t character;
  uint8_t virt;
  uint8_t modifier;
};
