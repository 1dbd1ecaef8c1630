#pragma once
#include <bit>
#include <cstdint>

// A set of modulation envelopes by index (0..127): those of a MIDI channel whose depth is not 0. Only
// they reach a pitch, a level or the LFO frequency, as a term of depth 0 adds nothing there, so those
// sums run over this set alone, in ascending order as over all of them.
struct EnvelopesInUse {
  static constexpr int32_t kBitsPerWord = 64;
  static constexpr int32_t kWords = 2;

  uint64_t bits[kWords] = {};

  void set(int32_t k, bool inUse) {
    const uint64_t bit = uint64_t{1} << (k % kBitsPerWord);
    bits[k / kBitsPerWord] = inUse ? bits[k / kBitsPerWord] | bit : bits[k / kBitsPerWord] & ~bit;
  }
  // Calls f(k) for every envelope k in the set, in ascending order.
  template <class F>
  void forEach(F f) const {
    for (int32_t w = 0; w < kWords; ++w) {
      for (uint64_t b = bits[w]; b != 0; b &= b - 1) f(w * kBitsPerWord + std::countr_zero(b));
    }
  }
};
