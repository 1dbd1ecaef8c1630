#include "driver/ToneRipper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/OpmRegisters.h"

namespace {

constexpr int32_t kSlotsPerGroup = 8;

// The voice of channel ch in the register image.
Tone voiceOf(const uint8_t (&regs)[256], int32_t ch, uint8_t keyOn, int32_t amd, int32_t pmd) {
  Tone t = Tone::defaultTone();
  const uint8_t connection = regs[opm::kConnection + ch];
  t.CON = connection & opm::kConnectionMask;
  t.FL = (connection >> opm::kFeedbackShift) & opm::kFeedbackMask;
  const uint8_t sensitivity = regs[opm::kSensitivity + ch];
  t.PMS = (sensitivity >> opm::kPmsShift) & opm::kPmsMask;
  t.AMS = sensitivity & opm::kAmsMask;
  t.SLOT = keyOn & opm::kKeyOnAll;
  const uint8_t noise = regs[opm::kNoise];
  t.NE = noise & opm::kNoiseEnable;
  t.NFRQ = noise & opm::kNoiseFrequencyMask;
  t.LFRQ = regs[opm::kLfoFrequency];
  t.AMD = amd;
  t.PMD = pmd;
  t.WF = regs[opm::kLfoWaveform] & opm::kWaveformMask;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t s = kSlotsPerGroup * i + ch;
    ToneOperator& o = t.op[i];
    const uint8_t dm = regs[opm::kDetuneMultiple + s];
    o.DT1 = (dm >> opm::kDetune1Shift) & opm::kDetune1Mask;
    o.MUL = dm & opm::kMultipleMask;
    o.TL = regs[opm::kTotalLevel + s] & opm::kTotalLevelMask;
    const uint8_t ka = regs[opm::kKeyScaleAttack + s];
    o.KS = (ka >> opm::kKeyScaleShift) & opm::kKeyScaleMask;
    o.AR = ka & opm::kRateMask;
    const uint8_t ad = regs[opm::kAmEnableDecay1 + s];
    o.AMS_EN = ad & opm::kAmEnable;
    o.D1R = ad & opm::kRateMask;
    const uint8_t dd = regs[opm::kDetune2Decay2 + s];
    o.DT2 = (dd >> opm::kDetune2Shift) & opm::kDetune2Mask;
    o.D2R = dd & opm::kRateMask;
    const uint8_t lr = regs[opm::kDecayLevelRelease + s];
    o.D1L = (lr >> opm::kDecayLevelShift) & opm::kDecayLevelMask;
    o.RR = lr & opm::kReleaseMask;
  }
  // The loudest carrier to TL 0, the others kept at their distance from it. A carrier at the lowest
  // level stays there: the note's loudness may have pushed it down to the limit, so its distance is
  // unknown and it stays silent. When all are there, nothing is known and all play at full level.
  constexpr int32_t kSilent = opm::kTotalLevelMask;
  int32_t loudest = kSilent;
  for (int32_t i = 0; i < 4; ++i) {
    if (Tone::isCarrier(t.CON, i)) loudest = std::min(loudest, t.op[i].TL);
  }
  for (int32_t i = 0; i < 4; ++i) {
    if (Tone::isCarrier(t.CON, i) && (t.op[i].TL != kSilent || loudest == kSilent)) t.op[i].TL -= loudest;
  }
  return t;
}

bool sameVoice(const Tone& a, const Tone& b) {
  Tone x = a;
  Tone y = b;
  std::memset(x.name, 0, sizeof x.name);
  std::memset(y.name, 0, sizeof y.name);
  return std::memcmp(&x, &y, sizeof(Tone)) == 0;
}

}  // namespace

ToneRipper::Result ToneRipper::rip(const ChipLog& log) {
  Result result;
  uint8_t regs[256] = {};
  // One register holds both depths; bit 7 tells which one a write sets.
  int32_t amd = 0;
  int32_t pmd = 0;
  std::vector<Tone> all;
  for (const ChipLog::Write& w : log.writes) {
    regs[w.reg] = w.value;
    if (w.reg == opm::kLfoDepth) {
      ((w.value & opm::kDepthIsPitch) != 0 ? pmd : amd) = w.value & opm::kDepthMask;
    }
    if (w.reg != opm::kKeyOn || (w.value & opm::kKeyOnAll) == 0) continue;
    ++result.keyOns;
    const int32_t ch = w.value & opm::kChannelMask;
    Tone t = voiceOf(regs, ch, w.value, amd, pmd);
    const bool known =
        std::any_of(all.begin(), all.end(), [&t](const Tone& seen) { return sameVoice(seen, t); });
    if (known) continue;
    const double seconds = log.ticksPerSecond > 0 ? static_cast<double>(w.time) / log.ticksPerSecond : 0.0;
    nameTone(t, ch, seconds);
    all.push_back(t);
  }
  result.distinct = static_cast<int32_t>(all.size());
  if (all.size() > ToneBank::kTones) all.resize(ToneBank::kTones);
  result.tones = std::move(all);
  return result;
}

void ToneRipper::nameTone(Tone& tone, int32_t channel, double seconds) {
  constexpr double kLongest = 9999.0 * 60.0;  // keeps the name inside the name field
  const auto tenths = static_cast<int64_t>(std::floor(std::clamp(seconds, 0.0, kLongest) * 10.0));
  char text[32];
  std::snprintf(text, sizeof text, "ch%d %d:%02d.%d", channel + 1, static_cast<int32_t>(tenths / 600),
                static_cast<int32_t>(tenths / 10 % 60), static_cast<int32_t>(tenths % 10));
  tone.setName(text);
}

int32_t ToneRipper::store(const std::vector<Tone>& tones, ToneBank& bank, int32_t first) {
  int32_t stored = 0;
  for (const Tone& t : tones) {
    const int32_t n = first + stored;
    if (n < 0 || n >= ToneBank::kTones) break;
    copyTone(t, bank[n]);
    ++stored;
  }
  return stored;
}
