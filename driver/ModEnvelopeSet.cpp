/*
 * Keeps one bit per envelope in two 64-bit words, and step visits only the set bits; restart,
 * release and stage edits set the bits again.
 */
#include "driver/ModEnvelopeSet.h"

#include <bit>

void ModEnvelopeSet::restart(const EnvelopeSetting (&settings)[kEnvelopes]) {
  for (int32_t k = 0; k < kEnvelopes; ++k) e_[k].restart(settings[k]);
  moving_.fill(~uint64_t{0});
}

void ModEnvelopeSet::release() {
  for (ModEnvelopeState& e : e_) e.release();
  moving_.fill(~uint64_t{0});
}

void ModEnvelopeSet::setLoopTarget(int32_t k, int32_t loops) {
  e_[k].loopTarget = loops;
  wake(k);
}

void ModEnvelopeSet::setLevel(int32_t k, int32_t stage, int32_t level) {
  e_[k].level[stage] = level;
  wake(k);
}

void ModEnvelopeSet::setTime(int32_t k, int32_t stage, int32_t ticks) {
  e_[k].time[stage] = ticks;
  wake(k);
}

void ModEnvelopeSet::step() {
  for (int32_t w = 0; w < kWords; ++w) {
    // bits &= bits - 1 clears the lowest set bit of a copy, so each moving envelope is visited
    // once; for example, bit 5 of word 1 is envelope 69.
    for (uint64_t bits = moving_[w]; bits != 0; bits &= bits - 1) {
      const int32_t bit = std::countr_zero(bits);
      if (!e_[(w << kWordShift) + bit].step()) moving_[w] &= ~(uint64_t{1} << bit);
    }
  }
}
