#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "driver/ToneBank.h"

// Writes the bundle's description from the parameter table and the starter tones, so names, ranges
// and defaults exist in one place: manifest.ttl, the plug-in's own file and the presets.
class TtlWriter {
 public:
  // `binary` is the DSP library's file name inside the bundle; `presets` the number of starter tones
  // (tones 0..presets-1 of the starter bank).
  static void writeManifest(std::ostream& out, const std::string& binary, int32_t presets);
  // The control ports' defaults show `defaults`, the tone a new instance starts with.
  static void writePlugin(std::ostream& out, const Tone& defaults);
  // One preset per starter tone, named after it: its port values and its program record.
  static void writePresets(std::ostream& out, const ToneBank& bank, int32_t presets);

  // The starter tones of a bank read from a tone file: those before the first tone still default.
  static int32_t starterCount(const ToneBank& bank);
  // The preset URI of tone `tone`.
  static std::string presetUri(int32_t tone);
  static std::string base64(const std::vector<uint8_t>& bytes);
};
