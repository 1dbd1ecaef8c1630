#pragma once
#include <cstdint>

#include "formats/clap/ClapAbi.h"

// The 55 tone parameters as a CLAP host sees them. A parameter's id is its index in the parameter
// table, so ids never change. Values are the fields' own integers: 0..top for numeric fields, the
// operator mask 0..15 (SLOT shifted right by 3), 0 or 1 for the switches; texts are the VST display
// texts. Pure functions of the table: any thread.
class ClapParameters {
 public:
  static constexpr uint32_t kCount = 55;

  // Host info for parameter `index`; false outside 0..54.
  static bool info(uint32_t index, clap_param_info& out);
  // The plain value of tone byte `toneByte` (the accessor's form) of parameter `id`.
  static double plainValue(clap_id id, uint8_t toneByte);
  // The tone byte that plain `value` stores for parameter `id`: truncated toward zero and held to the
  // parameter's range. False for an unknown id or a value that is no number.
  static bool toneByteOf(clap_id id, double value, uint8_t& toneByte);
  // The display text of `value`, cut to fit `capacity` bytes with its NUL; false for an unknown id or
  // no room.
  static bool valueToText(clap_id id, double value, char* out, uint32_t capacity);
  // The value whose display text `text` is (letter case and surrounding blanks aside); hexadecimal
  // fields also take any hexadecimal number in their range.
  static bool textToValue(clap_id id, const char* text, double& value);
};
