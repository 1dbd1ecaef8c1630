/*
 * Each effective value is the override's field unless that field holds -1, otherwise the bank
 * tone's field. Single-field lookups serve callers that need one value; the whole-tone lookup
 * builds a full copy. The bank starts as 128 copies of the default tone.
 */
#include "driver/ToneBank.h"

namespace {
// Override TL 5 over bank TL 20 gives 5; an override of -1 gives 20.
int32_t pick(int32_t overrideValue, const int32_t& bankValue) {
  int32_t o = loadField(overrideValue);
  return o != -1 ? o : loadField(bankValue);
}
}  // namespace

ToneBank::ToneBank() {
  tones_.fill(Tone::defaultTone());
}

int32_t ToneBank::resolve(int32_t t, const ToneOverride& ov, int32_t Tone::*field) const {
  return pick(ov.*field, tones_[t].*field);
}

int32_t ToneBank::resolve(int32_t t, const ToneOverride& ov, int32_t i, int32_t ToneOperator::*field) const {
  return pick(ov.op[i].*field, tones_[t].op[i].*field);
}

// Starting from the default tone, SLOT and the name keep 64 and "init"; every other numeric field
// is picked one by one.
Tone ToneBank::resolve(int32_t t, const ToneOverride& ov) const {
  const Tone& b = tones_[t];
  Tone e = Tone::defaultTone();
  e.PAN = pick(ov.PAN, b.PAN);
  e.CON = pick(ov.CON, b.CON);
  e.FL = pick(ov.FL, b.FL);
  e.AMS = pick(ov.AMS, b.AMS);
  e.PMS = pick(ov.PMS, b.PMS);
  e.NE = pick(ov.NE, b.NE);
  for (int i = 0; i < 4; ++i) {
    const ToneOperator& bo = b.op[i];
    const ToneOperator& oo = ov.op[i];
    ToneOperator& eo = e.op[i];
    eo.TL = pick(oo.TL, bo.TL);
    eo.D1L = pick(oo.D1L, bo.D1L);
    eo.AR = pick(oo.AR, bo.AR);
    eo.D1R = pick(oo.D1R, bo.D1R);
    eo.D2R = pick(oo.D2R, bo.D2R);
    eo.RR = pick(oo.RR, bo.RR);
    eo.KS = pick(oo.KS, bo.KS);
    eo.DT1 = pick(oo.DT1, bo.DT1);
    eo.MUL = pick(oo.MUL, bo.MUL);
    eo.DT2 = pick(oo.DT2, bo.DT2);
    eo.AMS_EN = pick(oo.AMS_EN, bo.AMS_EN);
  }
  e.LFRQ = pick(ov.LFRQ, b.LFRQ);
  e.PMD = pick(ov.PMD, b.PMD);
  e.AMD = pick(ov.AMD, b.AMD);
  e.WF = pick(ov.WF, b.WF);
  e.NFRQ = pick(ov.NFRQ, b.NFRQ);
  return e;
}
