/*
 * Tests the 55 automatable parameters: their names, labels and display texts, and how setParameter
 * and getParameter map a float to a tone byte through the field's top value. Most checks go
 * through a TestHost whose answered directory is an empty folder, so the built-in bank is used.
 * They reach the stored byte by reading and rewriting the current program's 71-byte chunk. The
 * last two tests construct the object in this process to plant field values no chunk byte can
 * hold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "driver/FmDriver.h"
#include "formats/vst2/ZELK.h"
#include "tests/host/TestHost.h"
#include "tests/plugin/HostTones.h"
#include "tests/support/TempFolder.h"

namespace {

using hosttones::setToneByte;
using hosttones::toneByte;

class Parameters : public ::testing::Test {
 protected:
  // folder is declared before host, so the empty folder exists when the host's constructor
  // receives its path.
  Parameters() : host(TestHost::builtPlugin(), hosttones::answering(folder.path())) {}

  TempFolder folder;  // empty: no default bank
  TestHost host;
};

const char* const kNames[55] = {
    "Con",    "FL",     "AMS",    "PMS",    "NFQ",    "NoiseEn", "SPD",    "AMD",    "PMD",    "WF",
    "OpMsk",  "M1-TL",  "M1-AR",  "M1-D1R", "M1-D1L", "M1-D2R",  "M1-RR",  "M1-KS",  "M1-MUL", "M1-DT1",
    "M1-DT2", "M1-AME", "C1-TL",  "C1-AR",  "C1-D1R", "C1-D1L",  "C1-D2R", "C1-RR",  "C1-KS",  "C1-MUL",
    "C1-DT1", "C1-DT2", "C1-AME", "M2-TL",  "M2-AR",  "M2-D1R",  "M2-D1L", "M2-D2R", "M2-RR",  "M2-KS",
    "M2-MUL", "M2-DT1", "M2-DT2", "M2-AME", "C2-TL",  "C2-AR",   "C2-D1R", "C2-D1L", "C2-D2R", "C2-RR",
    "C2-KS",  "C2-MUL", "C2-DT1", "C2-DT2", "C2-AME",
};

// Top of every parameter: the integer 1.0 maps to (switches have none and are left out as 0).
const int32_t kTops[55] = {
    7,   7,  3,  7,  31, 0,  255, 127, 127, 3, 15,  // channel and LFO
    127, 31, 31, 15, 31, 15, 3,   15,  7,   3, 0,   // M1
    127, 31, 31, 15, 31, 15, 3,   15,  7,   3, 0,   // C1
    127, 31, 31, 15, 31, 15, 3,   15,  7,   3, 0,   // M2
    127, 31, 31, 15, 31, 15, 3,   15,  7,   3, 0,   // C2
};

bool isSwitch(int32_t index) {
  // Index 5 and every eleventh index from 21 (21, 32, 43, 54) are the on/off fields, by the same
  // rule fillRandomParameters uses.
  return index == 5 || (index >= 21 && (index - 21) % 11 == 0);
}

TEST_F(Parameters, Names) {
  for (int32_t i = 0; i < 55; ++i) EXPECT_EQ(host.parameterName(i), kNames[i]) << i;
  // Indexes outside 0 to 54 get an empty name.
  EXPECT_EQ(host.parameterName(55), "");
  EXPECT_EQ(host.parameterName(-1), "");
}

TEST_F(Parameters, LabelsWithTheirBlanksAndTabs) {
  for (int32_t i = -1; i <= 56; ++i) {
    // The default label, also given to the indexes outside the range (-1, 55, 56).
    std::string expected = "  HEX   ";
    if (i == 10) expected = "  OpMsk ";
    if (i >= 0 && i < 55 && isSwitch(i)) expected = "\t\t";
    EXPECT_EQ(host.parameterLabel(i), expected) << i;
  }
}

TEST_F(Parameters, DisplayTexts) {
  struct Case {
    int32_t index;
    uint8_t byte;  // stored through the program chunk
    const char* text;
  };
  // OpMsk keeps its mask in bits 3 to 6, printed from C2 down to M1: 120 sets all four, 64 only
  // C2, 8|32 M1 and M2. NFQ (index 4) prints lowercase hex without padding, most other fields two
  // uppercase digits, and waveform 4 has no name.
  const Case cases[] = {
      {10, 120, "C2M2C1M1"}, {10, 64, "C2"}, {10, 0, ""},     {10, 8 | 32, "M2M1"}, {9, 0, "Saw"},
      {9, 1, "Sqr"},         {9, 2, "Tri"},  {9, 3, "Noise"}, {9, 4, ""},           {4, 16, "10"},
      {4, 31, "1f"},         {4, 5, "5"},    {4, 0, "0"},     {11, 5, "05"},        {11, 127, "7F"},
      {6, 255, "FF"},        {0, 7, "07"},   {52, 0, "00"},   {5, 1, "ON"},         {5, 0, "OFF"},
      {21, 1, "ON"},         {54, 0, "OFF"}, {33, 200, "C8"},
  };
  for (const Case& c : cases) {
    setToneByte(host, c.index, c.byte);
    EXPECT_EQ(host.parameterDisplay(c.index), c.text) << c.index << " " << int(c.byte);
  }
  EXPECT_EQ(host.parameterDisplay(55), "");
  EXPECT_EQ(host.parameterDisplay(-1), "");
}

TEST_F(Parameters, SetStoresTheTruncatedLowByte) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    int32_t index;
    float value;
    uint8_t byte;  // as the program chunk shows it (switches as 0 or 1)
  };
  // The float times the top is truncated toward zero and cut to its low byte: 0.99·7 = 6.93 gives
  // 6, 1.5·255 = 382.5 gives 382 and then 126, and -0.5·127 = -63.5 gives -63 and then 193. For
  // OpMsk the result is shifted left by 3, so 0.5·15 = 7 gives 56. Switches store 1 from 0.5 up,
  // and NaN and infinity store 0.
  const Case cases[] = {
      {0, 1.0f, 7},    {0, 0.99f, 6},  {0, 0.0f, 0},   {0, 2.0f, 14},    // not clamped
      {10, 1.0f, 120}, {10, 0.5f, 56}, {10, 0.0f, 0},  {10, 2.0f, 240},  // (30 << 3) & 0xFF
      {5, 0.5f, 1},    {5, 0.49f, 0},  {5, 1.0f, 1},   {5, nan, 0},      {21, 0.5f, 1}, {43, 0.4999f, 0},
      {19, 1.0f, 7},   {6, 1.0f, 255}, {6, 1.5f, 126}, {11, -0.5f, 193}, {11, nan, 0},  {11, inf, 0},
      {44, 1.0f, 127}, {12, 0.5f, 15}, {4, 1.0f, 31},  {9, 1.0f, 3},
  };
  for (const Case& c : cases) {
    // Writing 99 first shows that the set really stored a byte rather than leaving the old one.
    setToneByte(host, c.index, 99);
    host.setParameter(c.index, c.value);
    EXPECT_EQ(toneByte(host, c.index), c.byte) << c.index << " " << c.value;
  }
}

TEST_F(Parameters, GetDividesByTheTop) {
  struct Case {
    int32_t index;
    uint8_t byte;
    float value;
  };
  // Reading divides by the top, after shifting OpMsk right by 3: 64 gives 8/15. A byte beyond the
  // range reads above 1.0, as 254/127 = 2.0.
  const Case cases[] = {
      {10, 64, 8.0f / 15.0f}, {19, 7, 1.0f}, {0, 7, 1.0f},  {11, 64, static_cast<float>(64.0 / 127.0)},
      {5, 1, 1.0f},           {5, 0, 0.0f},  {32, 1, 1.0f}, {6, 128, static_cast<float>(128.0 / 255.0)},
      {11, 254, 2.0f},  // beyond the range, beyond 1.0
  };
  for (const Case& c : cases) {
    setToneByte(host, c.index, c.byte);
    EXPECT_EQ(host.getParameter(c.index), c.value) << c.index;
  }
  EXPECT_EQ(host.getParameter(55), 0.0f);
  EXPECT_EQ(host.getParameter(-1), 0.0f);
}

TEST_F(Parameters, ReadingBackAndSettingKeepsTheValueOrTruncatesOneLower) {
  for (int32_t i = 0; i < 55; ++i) {
    if (isSwitch(i)) continue;
    for (int32_t v = 0; v <= kTops[i]; ++v) {
      // OpMsk values sit 3 bits up in the byte.
      int32_t stored = i == 10 ? v << 3 : v;
      setToneByte(host, i, static_cast<uint8_t>(stored));
      host.setParameter(i, host.getParameter(i));
      int32_t back = toneByte(host, i);
      // For tops 31 and 127 the trip through v/top and back can land just below v, and truncation
      // then stores one less.
      if (kTops[i] == 31 || kTops[i] == 127) {
        EXPECT_TRUE(back == stored || back == stored - 1) << i << " " << v;
      } else {
        EXPECT_EQ(back, stored) << i << " " << v;
      }
    }
  }
  setToneByte(host, 12, 1);  // AR 1 gives 1/31, which sets 0
  host.setParameter(12, host.getParameter(12));
  EXPECT_EQ(toneByte(host, 12), 0);
  setToneByte(host, 11, 64);  // TL 64 gives 64/127, which sets 63
  host.setParameter(11, host.getParameter(11));
  EXPECT_EQ(toneByte(host, 11), 63);
}

TEST_F(Parameters, OutOfRangeIndexesChangeNothing) {
  std::vector<uint8_t> before = host.getChunk(false);
  // Each index is set to both 1.0 and 0.0, and the whole bank must stay byte for byte the same.
  for (int32_t index : {55, -1, 56, 1000, -1000}) {
    host.setParameter(index, 1.0f);
    host.setParameter(index, 0.0f);
  }
  EXPECT_EQ(host.getChunk(false), before);
}

TEST_F(Parameters, ActOnTheHostsCurrentProgram) {
  // The write goes to program 4 only; program 0 keeps its 0 in both the chunk and the parameter.
  host.setProgram(4);
  host.setParameter(0, 1.0f);
  EXPECT_EQ(toneByte(host, 0), 7);
  host.setProgram(0);
  EXPECT_EQ(toneByte(host, 0), 0);
  EXPECT_EQ(host.getParameter(0), 0.0f);
}

// Values outside a field's range come only from a tone file; they are set here directly.
VstIntPtr ZELK_VST_CALL quietHost(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
  return opcode == kHostVersion ? kVstVersion : 0;
}

std::string display(ZELK& z, int32_t index) {
  // Nine bytes hold 8 characters and a terminator; the 16 bytes after them are sentinels that must
  // stay 0x7f.
  char text[9 + 16];
  std::memset(text, 0x7f, sizeof text);
  z.getParameterDisplay(index, text);
  for (size_t i = 9; i < sizeof text; ++i) EXPECT_EQ(text[i], 0x7f) << "written beyond 8 characters";
  // strnlen stops at 9, so an unterminated buffer is read no further.
  return std::string(text, strnlen(text, 9));
}

TEST(ParameterValues, SwitchFieldHoldingOne) {
  ZELK z(quietHost);
  Tone& t = z.instrument().driver().bank()[0];
  t.NE = 1;
  t.op[kStoreC1].AMS_EN = 1;
  EXPECT_EQ(display(z, 5), "OFF");
  EXPECT_EQ(display(z, 32), "ON");
  EXPECT_EQ(z.getParameter(5), 0.0f);
  EXPECT_EQ(z.getParameter(32), 0.0f);
}

TEST(ParameterValues, OutOfRangeDisplaysFitEightCharacters) {
  ZELK z(quietHost);
  Tone& t = z.instrument().driver().bank()[0];
  t.op[kStoreM1].TL = -1;
  t.NFRQ = 0x7fffffff;
  t.WF = -1;
  t.SLOT = -8;
  t.CON = 0x12345678;
  t.NE = -128;
  // A TL of -1 prints as eight hex digits, which the sentinel check proves fit.
  EXPECT_EQ(display(z, 11), "FFFFFFFF");
  EXPECT_EQ(display(z, 4), "7fffffff");
  EXPECT_EQ(display(z, 9), "");
  // -8 has bits 3 to 6 set, so all four operators show.
  EXPECT_EQ(display(z, 10), "C2M2C1M1");
  EXPECT_EQ(display(z, 0), "12345678");
  EXPECT_EQ(display(z, 5), "OFF");
  // getParameter divides the field as held, so a negative field reads negative.
  EXPECT_EQ(z.getParameter(11), static_cast<float>(-1.0 / 127.0));
}

}  // namespace
