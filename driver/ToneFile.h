#pragma once
#include <cstdint>
#include <filesystem>
#include <iosfwd>

#include "driver/ToneBank.h"

// The .opm text tone file: the bank as lines of text, one element per line ("@:" header with the tone
// number and name, "LFO:", "CH:" and the operator lines "M1:", "C1:", "M2:", "C2:"), "//" comments.
// Writing produces all 128 tones; reading changes exactly the fields the text mentions, each value
// clamped to 0..255, and only when the whole text reads without error.
//
// Results are 0 for success, else kind * 2^28 + line, the line counted from 1 (0 for kinds 1, 4 and 5).
class ToneFile {
 public:
  static constexpr int32_t kCannotOpen = 1;
  static constexpr int32_t kSyntax = 2;
  static constexpr int32_t kTooFewParameters = 3;
  static constexpr int32_t kCannotWrite = 4;  // export only: the file was created, not all was written
  static constexpr int32_t kNoTone = 5;       // import only: the file holds no element at all
  static constexpr int32_t kKindShift = 28;
  // Lines are read in pieces of at most this many characters; each piece counts as a line.
  static constexpr int32_t kMaxLineLength = 255;

  static constexpr int32_t result(int32_t kind, int32_t line) { return (kind << kKindShift) + line; }

  // Creates or truncates the file and writes the whole bank; a full disk or another write error
  // after opening gives kind kCannotWrite rather than passing as success.
  static int32_t exportToneFile(const ToneBank& bank, const std::filesystem::path& path);
  // Reads the file into the bank. All or nothing: at the first error the bank is left unchanged. A
  // file without a single element (empty, or comments only) is kind kNoTone.
  static int32_t importToneFile(ToneBank& bank, const std::filesystem::path& path);

  // The same on streams (the file operations add only opening and kind 1).
  static void writeTones(const ToneBank& bank, std::ostream& out);
  static int32_t readTones(ToneBank& bank, std::istream& in);

 private:
  // Reads into `bank` in place, stopping at the first error.
  static int32_t readInto(ToneBank& bank, std::istream& in);
};
