#pragma once
#include <cstdint>
#include <vector>

#include "driver/ToneBank.h"
#include "output/ChipLog.h"

// Takes the tones out of a YM2151 register log. It follows the chip's registers write by write and,
// at every key-on, reads the keyed channel's voice: CON, FL, AMS, PMS, the key-on mask (SLOT), the
// noise and LFO settings and the four operators' fields. Identical voices are kept once, in order of
// first use, named by channel and time ("ch3 0:12.5": OPM channel 1-8, minutes, seconds, tenths).
//
// A carrier's total level in a log also holds the note's loudness (velocity, volume, expression), so
// the carriers are taken relative to the loudest one, which gets TL 0: notes of one tone played at any
// loudness give that one tone. A carrier at TL 127 stays silent at 127 (a soft note may have pushed it
// to the limit, so its own level is lost). Modulators' levels are the voice's own and are kept.
class ToneRipper {
 public:
  struct Result {
    std::vector<Tone> tones;  // distinct voices in order of first use, at most 128
    int32_t distinct = 0;     // all distinct voices, also those beyond the 128 kept
    int32_t keyOns = 0;
  };

  static Result rip(const ChipLog& log);

  // Stores `tones` into the bank from tone `first` on, field by field as other threads expect (see
  // copyTone); tones that would pass tone 127 are left out. Answers how many were stored.
  static int32_t store(const std::vector<Tone>& tones, ToneBank& bank, int32_t first);

  // "ch<channel + 1> m:ss.t" for OPM channel `channel` (0-7) at `seconds`, tenths cut off.
  static void nameTone(Tone& tone, int32_t channel, double seconds);
};
