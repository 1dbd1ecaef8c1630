/*
 * Checks ToneBank and Tone. Every slot of a fresh bank holds the default tone, setName cuts long
 * names, and resolve merges a bank tone with an override in which only -1 inherits. The
 * presentation and storage operator orders map onto each other.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "driver/ToneBank.h"

namespace {

// Compares the whole object byte for byte rather than field by field, so every field, including
// those not checked one by one, must agree.
bool sameTone(const Tone& a, const Tone& b) {
  return std::memcmp(&a, &b, sizeof(Tone)) == 0;
}

TEST(ToneBank, FreshBankHoldsTheDefaultToneEverywhere) {
  ToneBank bank;
  for (int t = 0; t < ToneBank::kTones; ++t) {
    const Tone& tone = bank[t];
    EXPECT_STREQ(tone.name, "init") << t;
    EXPECT_EQ(tone.PAN, 64);
    EXPECT_EQ(tone.SLOT, 64);
    EXPECT_EQ(tone.CON, 0);
    EXPECT_EQ(tone.NE, 0);
    EXPECT_EQ(tone.LFRQ, 0);
    for (const ToneOperator& o : tone.op) {
      EXPECT_EQ(o.AR, 31);
      EXPECT_EQ(o.RR, 4);
      EXPECT_EQ(o.MUL, 1);
      EXPECT_EQ(o.TL, 0);
      EXPECT_EQ(o.D1L, 0);
      EXPECT_EQ(o.AMS_EN, 0);
    }
    EXPECT_TRUE(sameTone(tone, bank[0]));
  }
}

TEST(ToneBank, LongNameIsCutTo15CharactersAndLeavesTheFollowingFieldsAlone) {
  Tone t = Tone::defaultTone();
  // LFRQ and PMD get distinct values before the name is set, so a write running past the name
  // would show up in them.
  t.LFRQ = 201;
  t.PMD = 17;
  t.setName("ABCDEFGHIJKLMNOPQRST");
  EXPECT_STREQ(t.name, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(t.name[15], 0);
  EXPECT_EQ(t.LFRQ, 201);
  EXPECT_EQ(t.PMD, 17);
}

TEST(ToneBank, ResolvingWithAnEmptyOverrideGivesTheBankToneExceptSlotAndName) {
  ToneBank bank;
  Tone& b = bank[9];
  b.CON = 5;
  b.FL = 6;
  b.PMS = 3;
  b.NE = 128;
  b.SLOT = 120;
  b.NFRQ = 17;
  b.WF = 2;
  b.setName("brass");
  for (int i = 0; i < 4; ++i) {
    b.op[i].TL = 10 + i;
    b.op[i].DT2 = i;
    b.op[i].AMS_EN = 128;
  }
  // Even with nothing overridden, the resolved tone has SLOT 64 and the name init rather than the
  // bank tone's 120 and brass.
  Tone e = bank.resolve(9, Tone::inheritAll());
  Tone expected = b;
  expected.SLOT = 64;
  expected.setName("init");
  EXPECT_TRUE(sameTone(e, expected));
}

TEST(ToneBank, OnlyMinusOneInherits) {
  ToneBank bank;
  bank[3].op[kStoreM1].TL = 40;
  bank[3].op[kStoreC1].TL = 50;
  bank[3].CON = 4;
  ToneOverride ov = Tone::inheritAll();
  ov.op[kStoreM1].TL = 0;  // zero is a legal value and overrides
  ov.CON = 7;
  Tone e = bank.resolve(3, ov);
  EXPECT_EQ(e.op[kStoreM1].TL, 0);
  EXPECT_EQ(e.op[kStoreC1].TL, 50);
  EXPECT_EQ(e.CON, 7);
}

TEST(ToneBank, PresentationAndStorageOrdersStayApart) {
  // Presentation M1, C1, M2, C2 onto storage M1, M2, C1, C2.
  const int32_t expected[4] = {kStoreM1, kStoreC1, kStoreM2, kStoreC2};
  // The mapping swaps indexes 1 and 2 and leaves 0 and 3 in place, so applying it twice gives back
  // the starting index.
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(storageOfPresentation(p), expected[p]) << p;
    EXPECT_EQ(storageOfPresentation(storageOfPresentation(p)), p);
  }
  EXPECT_EQ(kStoreC1, 2);  // the first C1 parameter lands in storage index 2, not 1
}

}  // namespace
