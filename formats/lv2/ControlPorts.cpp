/*
 * Converts between tone fields and the LV2 control ports' values and symbols, taking each
 * parameter's kind and range from ParameterTable. symbol and top describe a port for the bundle's
 * description, portValue reads a tone field as a port value, and toneByte turns a host's port
 * value back into the byte that setToneByte takes, redoing the shift portValue undid for the
 * operator mask.
 */
#include "formats/lv2/ControlPorts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "driver/ParameterTable.h"

namespace {
using Kind = ParameterTable::Kind;
constexpr int32_t kSlotShift = 3;  // SLOT holds the key-on bits at 3..6

bool isSwitch(Kind k) {
  return k == Kind::kNoiseSwitch || k == Kind::kAmeSwitch;
}
}  // namespace

void ControlPorts::symbol(int32_t index, char (&text)[kSymbolSize]) {
  char name[ParameterTable::kTextLimit + 1];
  ParameterTable::name(index, name);
  int32_t n = 0;
  for (const char* c = name; *c != 0 && n < kSymbolSize - 1; ++c) {
    text[n++] = *c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  text[n] = 0;
}

int32_t ControlPorts::top(int32_t index) {
  const ParameterTable::Entry* e = ParameterTable::entry(index);
  return e != nullptr ? e->top : 0;
}

int32_t ControlPorts::portValue(const Tone& t, int32_t index) {
  const ParameterTable::Entry* e = ParameterTable::entry(index);
  if (e == nullptr) return 0;
  int32_t v = ParameterTable::getToneByte(t, index);
  // The key-on bits sit at 3..6 of the byte, so shifting down gives 0..15; a byte of 0x78 shows as
  // 15.
  if (e->kind == Kind::kOpMask) v >>= kSlotShift;
  return std::clamp(v, 0, e->top);
}

uint8_t ControlPorts::toneByte(int32_t index, float value) {
  const ParameterTable::Entry* e = ParameterTable::entry(index);
  if (e == nullptr || std::isnan(value)) return 0;
  // Clamping before rounding keeps the step in 0..top: with top 7, 6.6 gives 7 and -3 gives 0.
  const auto step = static_cast<int32_t>(std::lround(std::clamp(value, 0.0f, static_cast<float>(e->top))));
  if (e->kind == Kind::kOpMask) return static_cast<uint8_t>(step << kSlotShift);
  // Any nonzero step turns a switch on.
  if (isSwitch(e->kind)) return step != 0 ? 1 : 0;
  return static_cast<uint8_t>(step);
}

bool ControlPorts::sameValue(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
