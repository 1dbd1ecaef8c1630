/*
 * Builds the default tone and the all-inherit override, stores names cut to 15 characters, and
 * copies tones field by field. Copies go through the relaxed atomic load and store helpers so that
 * readers on other threads never see a torn field.
 */
#include "driver/Tone.h"

#include <cstring>
#include <iterator>

Tone Tone::defaultTone() {
  Tone t{};
  t.PAN = 64;
  t.SLOT = 64;
  for (ToneOperator& o : t.op) {
    o = ToneOperator{};
    o.AR = 31;
    o.RR = 4;
    o.MUL = 1;
  }
  t.setName("init");
  return t;
}

Tone Tone::inheritAll() {
  Tone t = defaultTone();
  // -1 marks inherit in every numeric field; the name stays "init".
  t.PAN = t.CON = t.FL = t.AMS = t.PMS = t.NE = t.SLOT = -1;
  for (ToneOperator& o : t.op) {
    o.TL = o.D1L = o.AR = o.D1R = o.D2R = o.RR = o.KS = o.DT1 = o.MUL = o.DT2 = o.AMS_EN = -1;
  }
  t.LFRQ = t.PMD = t.AMD = t.WF = t.NFRQ = -1;
  return t;
}

void Tone::setName(const char* text) {
  std::memset(name, 0, sizeof name);
  if (text == nullptr) return;
  // strnlen stops at 15 characters, so the memset above leaves the last byte as the terminator.
  size_t n = strnlen(text, kNameSize - 1);
  std::memcpy(name, text, n);
}

void copyTone(const Tone& from, Tone& to) {
  for (auto field : {&Tone::PAN, &Tone::CON, &Tone::FL, &Tone::AMS, &Tone::PMS, &Tone::NE, &Tone::SLOT,
                     &Tone::LFRQ, &Tone::PMD, &Tone::AMD, &Tone::WF, &Tone::NFRQ}) {
    storeField(to.*field, loadField(from.*field));
  }
  for (size_t i = 0; i < std::size(to.op); ++i) {
    for (auto field : {&ToneOperator::TL, &ToneOperator::D1L, &ToneOperator::AR, &ToneOperator::D1R,
                       &ToneOperator::D2R, &ToneOperator::RR, &ToneOperator::KS, &ToneOperator::DT1,
                       &ToneOperator::MUL, &ToneOperator::DT2, &ToneOperator::AMS_EN}) {
      storeField(to.op[i].*field, loadField(from.op[i].*field));
    }
  }
  // The name passes through a local buffer so that both the read and the write use the byte-wise
  // helpers; loadName always terminates it.
  char name[Tone::kNameSize];
  loadName(from, name);
  storeName(to, name);
}
