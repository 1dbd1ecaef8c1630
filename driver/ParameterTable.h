#pragma once
#include <cstdint>

#include "driver/Tone.h"

// The 55 tone parameters and the tone byte accessor. One index order serves the host's parameter list,
// the bytes of a program record in a chunk and the tags of the editor's controls; operators appear in
// presentation order M1, C1, M2, C2. Every operation acts on one tone and touches each field with a
// single race-free 32-bit load or store, so any thread may call it.
class ParameterTable {
 public:
  // Parameter indexes.
  static constexpr int32_t kCon = 0;
  static constexpr int32_t kFl = 1;
  static constexpr int32_t kAms = 2;
  static constexpr int32_t kPms = 3;
  static constexpr int32_t kNfq = 4;
  static constexpr int32_t kNoiseEn = 5;
  static constexpr int32_t kSpd = 6;
  static constexpr int32_t kAmd = 7;
  static constexpr int32_t kPmd = 8;
  static constexpr int32_t kWf = 9;
  static constexpr int32_t kOpMsk = 10;
  static constexpr int32_t kFirstOperator = 11;  // M1 11-21, C1 22-32, M2 33-43, C2 44-54
  static constexpr int32_t kPerOperator = 11;
  static constexpr int32_t kCount = 55;

  // Offsets inside one operator's block of indexes.
  static constexpr int32_t kOpTl = 0;
  static constexpr int32_t kOpAr = 1;
  static constexpr int32_t kOpD1r = 2;
  static constexpr int32_t kOpD1l = 3;
  static constexpr int32_t kOpD2r = 4;
  static constexpr int32_t kOpRr = 5;
  static constexpr int32_t kOpKs = 6;
  static constexpr int32_t kOpMul = 7;
  static constexpr int32_t kOpDt1 = 8;
  static constexpr int32_t kOpDt2 = 9;
  static constexpr int32_t kOpAme = 10;

  // Indexes above the parameters, for the editor's buttons (tone byte accessor only).
  static constexpr int32_t kSlotBitFirst = 56;  // 56..59: the SLOT bit of M1, C1, M2, C2
  static constexpr int32_t kWaveFirst = 62;     // 62..65: WF is index - 62
  static constexpr int32_t kConFirst = 66;      // 66..73: CON is index - 66
  static constexpr int32_t kConLast = 73;

  // Index of field `offset` of the operator at presentation position p (0 M1, 1 C1, 2 M2, 3 C2).
  static constexpr int32_t operatorIndex(int32_t p, int32_t offset) {
    return kFirstOperator + kPerOperator * p + offset;
  }

  // Names, labels and display texts hold at most this many characters and a NUL.
  static constexpr int32_t kTextLimit = 8;

  // How a parameter maps its field to a normalised value and to text.
  enum class Kind : uint8_t {
    kHex2,         // value / top; "%02X"
    kHex,          // value / top; "%x"
    kNoiseSwitch,  // 0 or 128; "ON" only for 128
    kAmeSwitch,    // 0 or 128; "ON" for any non-zero value
    kWaveform,     // value / top; the waveform's name
    kOpMask,       // SLOT: (value >> 3) / top; the names of the operators keyed on
  };

  struct Entry {
    char name[kTextLimit];
    int32_t top;  // the integer that the normalised 1.0 maps to
    Kind kind;
    int32_t Tone::*toneField;        // channel and LFO parameters
    int32_t ToneOperator::*opField;  // operator parameters
    int32_t storage;                 // the operator's storage index
  };

  // The table entry of parameter `index`, or null outside 0..54.
  static const Entry* entry(int32_t index);

  // The five host operations on one tone; out-of-range indexes change and give nothing.
  static void setNormalized(Tone& t, int32_t index, float value);
  static float getNormalized(const Tone& t, int32_t index);
  // Each writes at most kTextLimit characters and a NUL.
  static void name(int32_t index, char* text);
  static void label(int32_t index, char* text);
  static void display(const Tone& t, int32_t index, char* text);

  // The tone byte accessor: parameters 0..54 as bytes, plus the editor's SLOT bits, waveform and
  // connection buttons (56..59, 62..65, 66..73). Other indexes read 0 and write nothing.
  static uint8_t getToneByte(const Tone& t, int32_t index);
  static void setToneByte(Tone& t, int32_t index, uint8_t value);
  // The parameter that tone byte `index` writes: itself for 0..54, OpMsk for the SLOT bits, WF and
  // CON for their buttons; -1 for any other index.
  static int32_t parameterOf(int32_t index);
};
