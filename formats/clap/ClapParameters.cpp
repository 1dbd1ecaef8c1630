/*
 * Maps the 55 tone parameters to and from the form a CLAP host uses. Each id is looked up in the
 * parameter table, and an unknown id makes every function return false or 0. A tone byte becomes a
 * plain host value through plainValue, and toneByteOf turns it back. Display texts are not
 * formatted here: the byte is written into a scratch default tone and the table's own display
 * routine reads it back, so host texts match the VST texts. textToValue runs the same conversion
 * in reverse by searching every value in the range.
 */
#include "formats/clap/ClapParameters.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/ParameterTable.h"
#include "driver/Tone.h"

namespace {
using Kind = ParameterTable::Kind;

// Example: an operator mask of 11 is stored as 11 << 3 = 88, and plainValue(88) gives 88 >> 3 =
// 11.
constexpr int32_t kSlotShift = 3;  // SLOT holds the operator mask at bits 3..6
// The names of the four operator groups, in table order: ids from kFirstOperator on fall into runs
// of kPerOperator, one run per name.
constexpr const char* kModules[] = {"M1", "C1", "M2", "C2"};

// Every public function goes through this, so ids at or above kCount are turned away before the
// table is indexed.
const ParameterTable::Entry* entryOf(clap_id id) {
  return id < ClapParameters::kCount ? ParameterTable::entry(static_cast<int32_t>(id)) : nullptr;
}

bool isSwitch(Kind kind) {
  return kind == Kind::kNoiseSwitch || kind == Kind::kAmeSwitch;
}

// A blank-trimmed, upper-case copy.
std::string normalised(const char* text) {
  // Trailing blanks are popped first and the leading run is erased in one go, so a text of only
  // blanks ends up empty.
  std::string s(text);
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t first = 0;
  while (first < s.size() && blank(static_cast<unsigned char>(s[first]))) ++first;
  s.erase(0, first);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The VST display text of `toneByte` for parameter `index`, read from a scratch tone.
void displayOf(int32_t index, uint8_t toneByte, char (&text)[ParameterTable::kTextLimit + 1]) {
  // A fresh default tone is used, so the live tone is never touched and the text depends only on
  // this one field.
  Tone scratch = Tone::defaultTone();
  ParameterTable::setToneByte(scratch, index, toneByte);
  ParameterTable::display(scratch, index, text);
}
}  // namespace

bool ClapParameters::info(uint32_t index, clap_param_info& out) {
  const ParameterTable::Entry* e = entryOf(index);
  if (e == nullptr) return false;
  // Zeroing the struct leaves module empty for the parameters before the operators, and leaves the
  // cookie null.
  out = clap_param_info{};
  out.id = index;
  out.flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE;
  // Every value of these has a text of its own; the operator mask has none for 0, the numbers are
  // numbers.
  if (isSwitch(e->kind) || e->kind == Kind::kWaveform) out.flags |= CLAP_PARAM_IS_ENUM;
  std::snprintf(out.name, sizeof out.name, "%s", e->name);
  const auto i = static_cast<int32_t>(index);
  if (i >= ParameterTable::kFirstOperator) {
    std::snprintf(out.module, sizeof out.module, "%s",
                  kModules[(i - ParameterTable::kFirstOperator) / ParameterTable::kPerOperator]);
  }
  out.min_value = 0.0;
  out.max_value = e->top;
  const Tone init = Tone::defaultTone();
  // The default goes through plainValue, so an operator mask default is shown shifted down just
  // like a live value.
  out.default_value = plainValue(index, ParameterTable::getToneByte(init, i));
  return true;
}

double ClapParameters::plainValue(clap_id id, uint8_t toneByte) {
  const ParameterTable::Entry* e = entryOf(id);
  if (e == nullptr) return 0.0;
  int32_t v = e->kind == Kind::kOpMask ? toneByte >> kSlotShift : toneByte;
  // Only a tone file can hold a field beyond its parameter's range; the host sees the range's end.
  return std::min(v, e->top);
}

bool ClapParameters::toneByteOf(clap_id id, double value, uint8_t& toneByte) {
  const ParameterTable::Entry* e = entryOf(id);
  if (e == nullptr || std::isnan(value)) return false;
  // Example: with top 15, a value of 20.7 truncates to 20 and is clamped to 15; a negative value
  // becomes 0.
  const auto v = static_cast<int32_t>(std::clamp(std::trunc(value), 0.0, static_cast<double>(e->top)));
  toneByte = static_cast<uint8_t>(e->kind == Kind::kOpMask ? v << kSlotShift : v);
  return true;
}

bool ClapParameters::valueToText(clap_id id, double value, char* out, uint32_t capacity) {
  uint8_t toneByte = 0;
  // A NaN value or an unknown id fails inside toneByteOf, before anything is written to out.
  if (out == nullptr || capacity == 0 || !toneByteOf(id, value, toneByte)) return false;
  char text[ParameterTable::kTextLimit + 1];
  displayOf(static_cast<int32_t>(id), toneByte, text);
  std::snprintf(out, capacity, "%s", text);
  return true;
}

bool ClapParameters::textToValue(clap_id id, const char* text, double& value) {
  const ParameterTable::Entry* e = entryOf(id);
  if (e == nullptr || text == nullptr) return false;
  const std::string wanted = normalised(text);
  // Every value from 0 to top is rendered and compared as a normalised text, so "  on " matches a
  // display text "ON". The first value whose text matches wins.
  for (int32_t v = 0; v <= e->top; ++v) {
    uint8_t toneByte = 0;
    toneByteOf(id, v, toneByte);
    char shown[ParameterTable::kTextLimit + 1];
    displayOf(static_cast<int32_t>(id), toneByte, shown);
    if (normalised(shown) == wanted) {
      value = v;
      return true;
    }
  }
  // Only the hexadecimal kinds get a second chance, and an empty or all-blank text never gets one.
  if ((e->kind != Kind::kHex2 && e->kind != Kind::kHex) || wanted.empty()) return false;
  char* end = nullptr;
  const long number = std::strtol(wanted.c_str(), &end, 16);
  // strtol accepts a leading sign, so the first character is checked to be a hex digit as well.
  // Example: "1F" parses to 31 and is accepted only if top is at least 31, while "-1" or "1G" is
  // refused.
  if (*end != 0 || !std::isxdigit(static_cast<unsigned char>(wanted[0])) || number < 0 || number > e->top) {
    return false;
  }
  value = static_cast<double>(number);
  return true;
}
