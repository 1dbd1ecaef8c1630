#pragma once
#include <atomic>
#include <cstdint>

#include "engine/OpmRegisters.h"

// Operators are stored in the chip's slot order M1, M2, C1, C2 (register offset 8 x index) and are
// presented everywhere else (parameters, chunk, tone file, editor, controllers) as M1, C1, M2, C2.
enum OperatorStorage : int32_t { kStoreM1 = 0, kStoreM2 = 1, kStoreC1 = 2, kStoreC2 = 3 };

// Storage index of the operator at presentation position p (M1, C1, M2, C2). The map is its own
// inverse, so it also gives the presentation position of a storage index.
constexpr int32_t storageOfPresentation(int32_t p) {
  return (p == 1 || p == 2) ? 3 - p : p;
}

// One operator of a tone. Every field is a signed 32-bit value; AMS_EN is held in register form (0 or
// 128). In a ToneOverride, -1 in any field means "inherit from the bank tone".
struct ToneOperator {
  int32_t TL;
  int32_t D1L;
  int32_t AR;
  int32_t D1R;
  int32_t D2R;
  int32_t RR;
  int32_t KS;
  int32_t DT1;
  int32_t MUL;
  int32_t DT2;
  int32_t AMS_EN;
};

// One complete OPM voice and its name. NE, AMS_EN and SLOT are held already shifted into their
// register positions (NE 0/128, SLOT a multiple of 8 up to 120).
struct Tone {
  static constexpr int32_t kNameSize = 16;  // 15 characters and a NUL

  int32_t PAN;
  int32_t CON;
  int32_t FL;
  int32_t AMS;
  int32_t PMS;
  int32_t NE;
  int32_t SLOT;
  ToneOperator op[4];  // storage order M1, M2, C1, C2
  char name[kNameSize];
  int32_t LFRQ;
  int32_t PMD;
  int32_t AMD;
  int32_t WF;
  int32_t NFRQ;

  // Whether operator i (storage order M1, M2, C1, C2) is a carrier, one whose output is heard, in
  // connection con (0..7; higher bits are ignored).
  static constexpr bool isCarrier(int32_t con, int32_t i) {
    constexpr bool kCarrier[8][4] = {
        {false, false, false, true}, {false, false, false, true}, {false, false, false, true},
        {false, false, false, true}, {false, false, true, true},  {false, true, true, true},
        {false, true, true, true},   {true, true, true, true},
    };
    return kCarrier[con & opm::kConnectionMask][i];
  }

  static Tone defaultTone();
  // A ToneOverride with every numeric field -1 (inherit).
  static Tone inheritAll();
  // Stores `text` as the name, cut to 15 characters and always NUL-terminated.
  void setName(const char* text);
};

// Per-MIDI-channel override of the same shape as a tone: -1 means inherit from the bank tone.
using ToneOverride = Tone;

// Tone fields are written by the editor and the parameter and chunk calls on other threads while the
// audio thread reads them; each field is one 32-bit value accessed without tearing or a data race.
inline int32_t loadField(const int32_t& field) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(field)).load(std::memory_order_relaxed);
}
inline void storeField(int32_t& field, int32_t value) {
  std::atomic_ref<int32_t>(field).store(value, std::memory_order_relaxed);
}

// The name crosses threads the same way, one byte at a time: a reader racing a writer may see a mix of
// the two names, never bytes from outside the field. `out` always ends in a NUL.
inline void loadName(const Tone& t, char (&out)[Tone::kNameSize]) {
  for (int32_t i = 0; i < Tone::kNameSize; ++i) {
    out[i] = std::atomic_ref<char>(const_cast<char&>(t.name[i])).load(std::memory_order_relaxed);
  }
  out[Tone::kNameSize - 1] = 0;
}
// Stores at most the first 15 characters of `text` (fewer when a NUL comes first), NUL-padded.
inline void storeName(Tone& t, const char* text) {
  bool ended = text == nullptr;
  for (int32_t i = 0; i < Tone::kNameSize; ++i) {
    if (!ended && (i == Tone::kNameSize - 1 || text[i] == 0)) ended = true;
    std::atomic_ref<char>(t.name[i]).store(ended ? 0 : text[i], std::memory_order_relaxed);
  }
}

// Copies every field and the name of a tone, each with one race-free load and store, as other threads
// may read either tone meanwhile.
void copyTone(const Tone& from, Tone& to);
