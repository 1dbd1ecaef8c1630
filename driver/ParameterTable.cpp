/*
 * Builds the 55-entry parameter table at compile time, each entry binding a name, a top value, a
 * kind and a member pointer. The host operations find an entry by index, reach its field through
 * fieldOf, and convert by kind. The tone byte accessor reuses the entries for 0..54 and decodes
 * the button indexes above them directly.
 */
#include "driver/ParameterTable.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
using Kind = ParameterTable::Kind;
using Entry = ParameterTable::Entry;

// Switch fields hold 128 for on; getNormalized and getToneByte compare against 128, so any other
// stored value reads as off.
constexpr int32_t kSwitchOn = 128;  // NE and AMS-EN in register form
constexpr int32_t kSlotShift = 3;   // SLOT holds the key-on mask at bits 3..6
constexpr int32_t kOperators = 4;
constexpr size_t kTextSize = ParameterTable::kTextLimit + 1;

constexpr const char kHexLabel[] = "  HEX   ";
constexpr const char kOpMaskLabel[] = "  OpMsk ";
constexpr const char kSwitchLabel[] = "\t\t";

constexpr const char* kOperatorNames[kOperators] = {"M1", "C1", "M2", "C2"};  // presentation order

struct ChannelRow {
  const char* name;
  int32_t top;
  Kind kind;
  int32_t Tone::*field;
};
// One row per channel parameter 0..10, in index order.
constexpr ChannelRow kChannelRows[ParameterTable::kFirstOperator] = {
    {"Con", 7, Kind::kHex2, &Tone::CON},       {"FL", 7, Kind::kHex2, &Tone::FL},
    {"AMS", 3, Kind::kHex2, &Tone::AMS},       {"PMS", 7, Kind::kHex2, &Tone::PMS},
    {"NFQ", 31, Kind::kHex, &Tone::NFRQ},      {"NoiseEn", 1, Kind::kNoiseSwitch, &Tone::NE},
    {"SPD", 255, Kind::kHex2, &Tone::LFRQ},    {"AMD", 127, Kind::kHex2, &Tone::AMD},
    {"PMD", 127, Kind::kHex2, &Tone::PMD},     {"WF", 3, Kind::kWaveform, &Tone::WF},
    {"OpMsk", 15, Kind::kOpMask, &Tone::SLOT},
};

struct OperatorRow {
  const char* field;
  int32_t top;
  Kind kind;
  int32_t ToneOperator::*member;
};
constexpr OperatorRow kOperatorRows[ParameterTable::kPerOperator] = {
    {"TL", 127, Kind::kHex2, &ToneOperator::TL},         {"AR", 31, Kind::kHex2, &ToneOperator::AR},
    {"D1R", 31, Kind::kHex2, &ToneOperator::D1R},        {"D1L", 15, Kind::kHex2, &ToneOperator::D1L},
    {"D2R", 31, Kind::kHex2, &ToneOperator::D2R},        {"RR", 15, Kind::kHex2, &ToneOperator::RR},
    {"KS", 3, Kind::kHex2, &ToneOperator::KS},           {"MUL", 15, Kind::kHex2, &ToneOperator::MUL},
    {"DT1", 7, Kind::kHex2, &ToneOperator::DT1},         {"DT2", 3, Kind::kHex2, &ToneOperator::DT2},
    {"AME", 1, Kind::kAmeSwitch, &ToneOperator::AMS_EN},
};

// Appends `text` to the name being built at position n.
constexpr int32_t append(char (&name)[ParameterTable::kTextLimit], int32_t n, const char* text) {
  // Stops one short of kTextLimit, so the last character keeps its zero and every name ends with a
  // NUL; longer text is cut to seven characters.
  for (; *text != 0 && n < ParameterTable::kTextLimit - 1; ++text) name[n++] = *text;
  return n;
}

// The channel rows, then the operator block once per operator: "M1-TL" ... "C2-AME".
constexpr std::array<Entry, ParameterTable::kCount> buildTable() {
  // Value-initialised, so names start as all NULs and toneField stays null for operator entries,
  // which fieldOf relies on.
  std::array<Entry, ParameterTable::kCount> table{};
  int32_t i = 0;
  for (const ChannelRow& row : kChannelRows) {
    Entry& e = table[i++];
    append(e.name, 0, row.name);
    e.top = row.top;
    e.kind = row.kind;
    e.toneField = row.field;
  }
  for (int32_t p = 0; p < kOperators; ++p) {
    for (const OperatorRow& row : kOperatorRows) {
      Entry& e = table[i++];
      int32_t n = append(e.name, 0, kOperatorNames[p]);
      n = append(e.name, n, "-");
      append(e.name, n, row.field);
      e.top = row.top;
      e.kind = row.kind;
      e.opField = row.member;
      e.storage = storageOfPresentation(p);
    }
  }
  return table;
}
constexpr std::array<Entry, ParameterTable::kCount> kTable = buildTable();

// Checks at compile time that presentation positions C1 and M2 map to their storage operators.
static_assert(kTable[ParameterTable::operatorIndex(1, ParameterTable::kOpTl)].storage == kStoreC1,
              "parameter 22 (C1-TL) lives in storage operator 2");
static_assert(kTable[ParameterTable::operatorIndex(2, ParameterTable::kOpTl)].storage == kStoreM2);

bool isSwitch(Kind k) {
  return k == Kind::kNoiseSwitch || k == Kind::kAmeSwitch;
}

int32_t& fieldOf(Tone& t, const Entry& e) {
  return e.toneField != nullptr ? t.*e.toneField : t.op[e.storage].*e.opField;
}
int32_t readField(const Tone& t, const Entry& e) {
  // The const_cast lets fieldOf be shared; readField passes the field only to loadField.
  return loadField(fieldOf(const_cast<Tone&>(t), e));
}

// The low eight bits of trunc(product), taken arithmetically so that no product is out of range for
// a conversion. Products that are not finite give 0.
int32_t lowByteOfTruncated(double product) {
  // Example: 300.7 truncates to 300 and gives 44; -1.2 truncates to -1, which fmod keeps and the
  // correction turns into 255.
  if (!std::isfinite(product)) return 0;
  double r = std::fmod(std::trunc(product), 256.0);
  if (r < 0) r += 256.0;
  return static_cast<int32_t>(r);
}

void copyText(char* text, const char* source) {
  // snprintf cuts a longer source to kTextLimit characters and still writes the NUL.
  std::snprintf(text, kTextSize, "%s", source);
}

// "C2", "M2", "C1", "M1" for the set key-on bits, highest first.
void operatorMaskText(int32_t slot, char* text) {
  constexpr struct {
    int32_t bit;
    const char* name;
  } kBits[kOperators] = {{6, "C2"}, {5, "M2"}, {4, "C1"}, {3, "M1"}};
  // Example: SLOT 0x48 has bits 6 and 3 set and gives "C2M1"; all four names take eight
  // characters, which still fits.
  text[0] = 0;
  for (const auto& b : kBits) {
    if ((slot >> b.bit) & 1) std::strncat(text, b.name, kTextSize - 1 - std::strlen(text));
  }
}

constexpr const char* kWaveformNames[] = {"Saw", "Sqr", "Tri", "Noise"};
}  // namespace

const ParameterTable::Entry* ParameterTable::entry(int32_t index) {
  return index >= 0 && index < kCount ? &kTable[index] : nullptr;
}

void ParameterTable::setNormalized(Tone& t, int32_t index, float value) {
  const Entry* e = entry(index);
  if (e == nullptr) return;
  int32_t stored;
  if (isSwitch(e->kind)) {
    // From 0.5 up the switch is on, below it off.
    stored = value >= 0.5f ? kSwitchOn : 0;  // a NaN compares false
  } else {
    // Example: 0.5 x 127 = 63.5 gives 63; 1.0 on OpMsk (top 15) gives 15, shifted to 120. Products
    // above 255 wrap, so 2.0 x 255 gives 254.
    stored = lowByteOfTruncated(static_cast<double>(value) * e->top);
    if (e->kind == Kind::kOpMask) stored <<= kSlotShift;
  }
  storeField(fieldOf(t, *e), stored);
}

float ParameterTable::getNormalized(const Tone& t, int32_t index) {
  const Entry* e = entry(index);
  if (e == nullptr) return 0.0f;
  int32_t v = readField(t, *e);
  if (isSwitch(e->kind)) return v == kSwitchOn ? 1.0f : 0.0f;
  // Example: SLOT 120 shifts to 15 and reads 1.0.
  if (e->kind == Kind::kOpMask) v >>= kSlotShift;
  return static_cast<float>(static_cast<double>(v) / e->top);
}

void ParameterTable::name(int32_t index, char* text) {
  const Entry* e = entry(index);
  copyText(text, e != nullptr ? e->name : "");
}

void ParameterTable::label(int32_t index, char* text) {
  const Entry* e = entry(index);
  const char* l = kHexLabel;
  if (e != nullptr && isSwitch(e->kind)) l = kSwitchLabel;
  if (e != nullptr && e->kind == Kind::kOpMask) l = kOpMaskLabel;
  copyText(text, l);
}

void ParameterTable::display(const Tone& t, int32_t index, char* text) {
  // Starts empty, so an out-of-range index or a waveform outside 0..3 leaves empty text.
  text[0] = 0;
  const Entry* e = entry(index);
  if (e == nullptr) return;
  int32_t v = readField(t, *e);
  // Hexadecimal of any 32-bit value has at most eight digits, so every text fits the limit.
  switch (e->kind) {
    case Kind::kHex2:
      // Example: 10 gives "0A"; a negative value shows the eight hex digits of its 32-bit pattern.
      std::snprintf(text, kTextSize, "%02X", static_cast<uint32_t>(v));
      break;
    case Kind::kHex:
      std::snprintf(text, kTextSize, "%x", static_cast<uint32_t>(v));
      break;
    case Kind::kNoiseSwitch:
      copyText(text, v == kSwitchOn ? "ON" : "OFF");
      break;
    case Kind::kAmeSwitch:
      copyText(text, v != 0 ? "ON" : "OFF");
      break;
    case Kind::kWaveform:
      if (v >= 0 && v < static_cast<int32_t>(std::size(kWaveformNames))) copyText(text, kWaveformNames[v]);
      break;
    case Kind::kOpMask:
      operatorMaskText(v, text);
      break;
  }
}

int32_t ParameterTable::parameterOf(int32_t index) {
  // Button indexes map back to the parameter they change; 55, 60, 61 and anything past 73 give -1.
  if (index >= 0 && index < kCount) return index;
  if (index >= kSlotBitFirst && index < kSlotBitFirst + 4) return kOpMsk;
  if (index >= kWaveFirst && index < kWaveFirst + 4) return kWf;
  if (index >= kConFirst && index <= kConLast) return kCon;
  return -1;
}

uint8_t ParameterTable::getToneByte(const Tone& t, int32_t index) {
  if (const Entry* e = entry(index)) {
    int32_t v = readField(t, *e);
    if (isSwitch(e->kind)) return v == kSwitchOn ? 1 : 0;
    return static_cast<uint8_t>(v & 0xFF);
  }
  if (index >= kSlotBitFirst && index < kSlotBitFirst + kOperators) {
    // Example: index 57 (C1) reads bit 3 + 57 - 56 = 4 of SLOT.
    return static_cast<uint8_t>((loadField(t.SLOT) >> (kSlotShift + index - kSlotBitFirst)) & 1);
  }
  // Waveform and connection buttons read 1 only for the value currently stored, so for WF 0..3
  // exactly one waveform button is set.
  if (index >= kWaveFirst && index < kConFirst) return loadField(t.WF) == index - kWaveFirst ? 1 : 0;
  if (index >= kConFirst && index <= kConLast) return loadField(t.CON) == index - kConFirst ? 1 : 0;
  return 0;
}

void ParameterTable::setToneByte(Tone& t, int32_t index, uint8_t value) {
  if (const Entry* e = entry(index)) {
    int32_t stored = value;
    // Only byte 1 switches on; every other byte switches off.
    if (isSwitch(e->kind)) stored = value == 1 ? kSwitchOn : 0;
    storeField(fieldOf(t, *e), stored);
    return;
  }
  if (index >= kSlotBitFirst && index < kSlotBitFirst + kOperators) {
    int32_t bit = 1 << (kSlotShift + index - kSlotBitFirst);
    int32_t slot = loadField(t.SLOT);
    // The other SLOT bits are kept.
    storeField(t.SLOT, value != 0 ? (slot | bit) : (slot & ~bit));
    return;
  }
  // WF and CON buttons only select: a byte other than 1 leaves the field as it was, so no button
  // clears a waveform or connection.
  if (value != 1) return;
  if (index >= kWaveFirst && index < kConFirst) storeField(t.WF, index - kWaveFirst);
  if (index >= kConFirst && index <= kConLast) storeField(t.CON, index - kConFirst);
}
