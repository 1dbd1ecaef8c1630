/*
 * Checks the byte interface that setToneByte and getToneByte give onto the current program's bank
 * tone. Indexes 0 to 10 are tone fields, followed by four blocks of 11 operator fields in
 * presentation order M1, C1, M2, C2. Slot bits sit at 56 to 59, waveform buttons at 62 to 65 and
 * connection buttons at 66 to 73. Index 5 and the last index of each operator block are on/off
 * switches, and every other index is ignored.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "driver/FmDriver.h"
#include "driver/ParameterTable.h"
#include "engine/FmEngine.h"

namespace {

bool sameTone(const Tone& a, const Tone& b) {
  return std::memcmp(&a, &b, sizeof(Tone)) == 0;
}

class ToneByte : public ::testing::Test {
 protected:
  // Program 3 is made current so that a write landing in tone 0 would be noticed.
  ToneByte() : driver(&engine) { driver.setCurrentProgram(3); }
  Tone& tone() { return driver.bank()[3]; }

  FmEngine engine;
  FmDriver driver;
};

TEST_F(ToneByte, ActsOnTheCurrentProgramOnly) {
  driver.setToneByte(0, 5);
  EXPECT_EQ(tone().CON, 5);
  EXPECT_EQ(driver.bank()[0].CON, 0);
  EXPECT_EQ(driver.getToneByte(0), 5);
  driver.setCurrentProgram(0);
  EXPECT_EQ(driver.getToneByte(0), 0);
}

TEST_F(ToneByte, ParameterIndexesReachTheirFieldsInPresentationOrder) {
  struct Case {
    int32_t index;
    int32_t Tone::*field;
    int32_t storage;
    int32_t ToneOperator::*opField;
  };
  // Each operator block starts 11 after the previous one: M1 at 11, C1 at 22, M2 at 33 and C2 at
  // 44. The storage column shows C1 and M2 trading places. The switch indexes 5, 21, 32, 43 and 54
  // are left out here and tested separately.
  const Case cases[] = {
      {0, &Tone::CON, 0, nullptr},
      {1, &Tone::FL, 0, nullptr},
      {2, &Tone::AMS, 0, nullptr},
      {3, &Tone::PMS, 0, nullptr},
      {4, &Tone::NFRQ, 0, nullptr},
      {6, &Tone::LFRQ, 0, nullptr},
      {7, &Tone::AMD, 0, nullptr},
      {8, &Tone::PMD, 0, nullptr},
      {9, &Tone::WF, 0, nullptr},
      {10, &Tone::SLOT, 0, nullptr},
      {11, nullptr, kStoreM1, &ToneOperator::TL},
      {12, nullptr, kStoreM1, &ToneOperator::AR},
      {13, nullptr, kStoreM1, &ToneOperator::D1R},
      {14, nullptr, kStoreM1, &ToneOperator::D1L},
      {15, nullptr, kStoreM1, &ToneOperator::D2R},
      {16, nullptr, kStoreM1, &ToneOperator::RR},
      {17, nullptr, kStoreM1, &ToneOperator::KS},
      {18, nullptr, kStoreM1, &ToneOperator::MUL},
      {19, nullptr, kStoreM1, &ToneOperator::DT1},
      {20, nullptr, kStoreM1, &ToneOperator::DT2},
      {22, nullptr, kStoreC1, &ToneOperator::TL},
      {31, nullptr, kStoreC1, &ToneOperator::DT2},
      {33, nullptr, kStoreM2, &ToneOperator::TL},
      {42, nullptr, kStoreM2, &ToneOperator::DT2},
      {44, nullptr, kStoreC2, &ToneOperator::TL},
      {53, nullptr, kStoreC2, &ToneOperator::DT2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    tone() = Tone::defaultTone();
    Tone expected = tone();
    // Numeric bytes are stored as they come, whatever the field's range.
    driver.setToneByte(c.index, 200);
    // Tone-level rows use the tone member pointer. Operator rows leave it null and give a storage
    // slot and an operator member instead.
    int32_t& field = c.field != nullptr ? expected.*c.field : expected.op[c.storage].*c.opField;
    field = 200;
    EXPECT_TRUE(sameTone(tone(), expected));
    EXPECT_EQ(driver.getToneByte(c.index), 200);
  }
}

TEST_F(ToneByte, ReadsGiveTheLowEightBits) {
  tone().op[kStoreC1].TL = 300;
  tone().SLOT = -8;
  // A stored 300 reads back as 44 and -8 reads back as 0xF8, because reads keep only the low byte
  // of whatever is stored.
  EXPECT_EQ(driver.getToneByte(22), 300 & 0xFF);
  EXPECT_EQ(driver.getToneByte(10), 0xF8);
}

TEST_F(ToneByte, SwitchesReadAndWriteOneAsOn) {
  struct Switch {
    int32_t index;
    int32_t* field;
  };
  const Switch switches[] = {{5, &tone().NE},
                             {21, &tone().op[kStoreM1].AMS_EN},
                             {32, &tone().op[kStoreC1].AMS_EN},
                             {43, &tone().op[kStoreM2].AMS_EN},
                             {54, &tone().op[kStoreC2].AMS_EN}};
  for (const Switch& s : switches) {
    SCOPED_TRACE(s.index);
    // Writing 1 stores 128, while 2 and 255 both store 0, so only exactly 1 turns a switch on.
    driver.setToneByte(s.index, 1);
    EXPECT_EQ(*s.field, 128);
    EXPECT_EQ(driver.getToneByte(s.index), 1);
    driver.setToneByte(s.index, 2);
    EXPECT_EQ(*s.field, 0);
    driver.setToneByte(s.index, 255);
    EXPECT_EQ(*s.field, 0);
    *s.field = 1;  // a tone file may store this; only 128 reads as on
    EXPECT_EQ(driver.getToneByte(s.index), 0);
  }
}

TEST_F(ToneByte, OpMaskByteIsTheRegisterFormUnchanged) {
  driver.setToneByte(10, 0x48);
  EXPECT_EQ(tone().SLOT, 0x48);
  EXPECT_EQ(driver.getToneByte(10), 0x48);
}

TEST_F(ToneByte, SlotBitButtons) {
  tone().SLOT = 0;
  const int32_t bits[] = {8, 16, 32, 64};  // M1, C1, M2, C2
  for (int32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // Any nonzero write sets the operator's slot bit, so 7 sets 8 for M1, and zero clears only
    // that bit. From 120, which holds all four bits, exactly one is removed.
    driver.setToneByte(56 + k, 7);
    EXPECT_EQ(tone().SLOT, bits[k]);
    EXPECT_EQ(driver.getToneByte(56 + k), 1);
    for (int32_t other = 0; other < 4; ++other) {
      if (other != k) {
        EXPECT_EQ(driver.getToneByte(56 + other), 0);
      }
    }
    tone().SLOT = 120;
    driver.setToneByte(56 + k, 0);
    EXPECT_EQ(tone().SLOT, 120 - bits[k]);
    tone().SLOT = 0;
  }
}

TEST_F(ToneByte, RadioButtonsSelectOnlyForOne) {
  for (int32_t w = 0; w < 4; ++w) {
    driver.setToneByte(62 + w, 1);
    EXPECT_EQ(tone().WF, w);
    for (int32_t i = 62; i <= 65; ++i) EXPECT_EQ(driver.getToneByte(i), i == 62 + w ? 1 : 0);
  }
  for (int32_t c = 0; c < 8; ++c) {
    driver.setToneByte(66 + c, 1);
    EXPECT_EQ(tone().CON, c);
    for (int32_t i = 66; i <= 73; ++i) EXPECT_EQ(driver.getToneByte(i), i == 66 + c ? 1 : 0);
  }
  // Writes of 0, 2 and 128 leave WF at 3 and CON at 7 from the loops above, so no value but 1
  // selects a button.
  driver.setToneByte(62, 0);
  driver.setToneByte(63, 2);
  driver.setToneByte(66, 0);
  driver.setToneByte(67, 128);
  EXPECT_EQ(tone().WF, 3);
  EXPECT_EQ(tone().CON, 7);
}

TEST_F(ToneByte, OtherIndexesReadZeroAndWriteNothing) {
  tone().CON = 3;
  tone().WF = 1;
  tone().SLOT = 120;
  Tone before = tone();
  // The gaps 55, 60 and 61, indexes from 74 up and negative indexes all read 0. Both 1 and 0 are
  // written so that neither a setting nor a clearing path can change the tone.
  for (int32_t index : {-1, 55, 60, 61, 74, 75, 255, 100000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(driver.getToneByte(index), 0);
    driver.setToneByte(index, 1);
    driver.setToneByte(index, 0);
    EXPECT_TRUE(sameTone(tone(), before));
  }
}

}  // namespace
