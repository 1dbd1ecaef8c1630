/*
 * Checks which register addresses opm treats as engine-only and how slot numbers follow from an
 * operator group and a channel.
 */
#include <gtest/gtest.h>

#include "engine/OpmRegisters.h"

namespace {

TEST(OpmRegisters, OnlyTheEngineAddressesAreEngineOnly) {
  for (int32_t reg = 0; reg < 256; ++reg) {
    // Address 0x00, addresses 0x02..0x06 and 0x09 are engine-only; 0x01 and 0x07 are not.
    const bool engineOnly = reg == 0x00 || (reg >= 0x02 && reg <= 0x06) || reg == 0x09;
    EXPECT_EQ(opm::isEngineOnly(static_cast<uint8_t>(reg)), engineOnly) << reg;
  }
}

TEST(OpmRegisters, SlotsRunGroupMajorInRegisterOrder) {
  // slot = 8 x group + channel, with groups M1, M2, C1, C2 as 0..3: M2 on channel 3 is 11.
  EXPECT_EQ(opm::slot(opm::kSlotM1, 0), 0);
  EXPECT_EQ(opm::slot(opm::kSlotM2, 3), 11);
  EXPECT_EQ(opm::slot(opm::kSlotC1, 7), 23);
  EXPECT_EQ(opm::slot(opm::kSlotC2, 7), 31);
}

}  // namespace
