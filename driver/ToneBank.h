#pragma once
#include <array>
#include <cstdint>

#include "driver/Tone.h"

// The 128 tones that are the plug-in's programs. Owned by value by the driver.
class ToneBank {
 public:
  static constexpr int32_t kTones = 128;

  ToneBank();

  Tone& operator[](int32_t t) { return tones_[t]; }
  const Tone& operator[](int32_t t) const { return tones_[t]; }

  // The effective tone for a channel playing tone t (0..127) for a MIDI channel with override `ov`:
  // each numeric field from the override unless it is -1, else from the bank. SLOT and name are not
  // resolved; they keep the default tone's values (64, "init"). A pure read, repeated at every use.
  Tone resolve(int32_t t, const ToneOverride& ov) const;
  // One numeric field of that effective tone, for uses that need no more.
  int32_t resolve(int32_t t, const ToneOverride& ov, int32_t Tone::*field) const;
  // One numeric field of operator i (storage order) of that effective tone.
  int32_t resolve(int32_t t, const ToneOverride& ov, int32_t i, int32_t ToneOperator::*field) const;

 private:
  std::array<Tone, kTones> tones_;
};
