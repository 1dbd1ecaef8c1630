#pragma once
// A tone's fields as a line of text, for comparing tones with readable failures. `carried` gives the
// fields a register log keeps: PAN and the name dropped, and the carriers' levels relative to the
// loudest carrier (a log's carrier levels also hold each note's loudness).
#include <algorithm>
#include <string>

#include "driver/Tone.h"

inline std::string voiceText(const Tone& t, bool carried) {
  int32_t loudest = 127;
  for (int32_t i = 0; i < 4; ++i) {
    if (Tone::isCarrier(t.CON, i)) loudest = std::min(loudest, t.op[i].TL);
  }
  std::string s;
  auto add = [&s](const char* name, int32_t v) { s += std::string(name) + "=" + std::to_string(v) + " "; };
  if (!carried) {
    add("PAN", t.PAN);
    s += std::string("name=") + t.name + " ";
  }
  add("CON", t.CON);
  add("FL", t.FL);
  add("AMS", t.AMS);
  add("PMS", t.PMS);
  add("NE", t.NE);
  add("SLOT", t.SLOT);
  add("LFRQ", t.LFRQ);
  add("PMD", t.PMD);
  add("AMD", t.AMD);
  add("WF", t.WF);
  add("NFRQ", t.NFRQ);
  static const char* const kOperator[4] = {"M1", "M2", "C1", "C2"};
  for (int32_t i = 0; i < 4; ++i) {
    const ToneOperator& o = t.op[i];
    s += std::string("| ") + kOperator[i] + " ";
    add("TL", carried && Tone::isCarrier(t.CON, i) ? o.TL - loudest : o.TL);
    add("D1L", o.D1L);
    add("AR", o.AR);
    add("D1R", o.D1R);
    add("D2R", o.D2R);
    add("RR", o.RR);
    add("KS", o.KS);
    add("DT1", o.DT1);
    add("MUL", o.MUL);
    add("DT2", o.DT2);
    add("AMS-EN", o.AMS_EN);
  }
  return s;
}
