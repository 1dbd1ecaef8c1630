/*
 * Checks how the plug-in stores its tones as chunks: one 71-byte record per program and a bank of
 * 128 such records back to back. Most tests go through the test host, set a chunk, read it back
 * and compare bytes, program numbers and names. Helper functions build the expected default record
 * and seeded random banks to compare against. The tests at the end construct the plug-in directly
 * to count editor refreshes and inspect the driver's bank, which host calls do not expose.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "driver/FmDriver.h"
#include "editor/ZELKEdit.h"
#include "formats/vst2/ZELK.h"
#include "tests/host/TestHost.h"
#include "tests/plugin/HostTones.h"
#include "tests/support/TempFolder.h"

namespace {

using hosttones::kBankSize;
using hosttones::kNameOffset;
using hosttones::kRecordSize;

// The default tone as a program record: parameter bytes in index order, then "init" and zeros.
std::vector<uint8_t> defaultRecord() {
  // Eleven tone-wide bytes at indices 0 to 10; only the last, SLOT, is nonzero in the default
  // tone.
  std::vector<uint8_t> r = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64};  // Con .. OpMsk (SLOT 64, C2 alone)
  // Four operator groups of eleven bytes fill indices 11 to 54, so the name begins right after
  // them at index 55.
  for (int op = 0; op < 4; ++op) {
    // TL AR D1R D1L D2R RR KS MUL DT1 DT2 AME
    for (int b : {0, 31, 0, 0, 0, 4, 0, 1, 0, 0, 0}) r.push_back(static_cast<uint8_t>(b));
  }
  for (char c : std::string("init")) r.push_back(static_cast<uint8_t>(c));
  // Zero-fills the rest of the name field after "init", which is how a name shorter than its field
  // is stored.
  r.resize(kRecordSize, 0);
  return r;
}

// A bank chunk that a reader must reproduce byte for byte: switch bytes 0 or 1, names of up to 15
// characters followed by zeros, any value elsewhere.
std::vector<uint8_t> variedBank(uint32_t seed) {
  // A fixed seed makes each bank reproducible, and each test passes its own seed so the banks
  // differ.
  std::mt19937 random(seed);
  std::vector<uint8_t> bank(kBankSize);
  for (size_t p = 0; p < 128; ++p) {
    uint8_t* r = bank.data() + p * kRecordSize;
    hosttones::fillRandomParameters(r, random);
    // At most 1 + 3 + 11 = 15 characters (for example "T127" plus eleven x's), so the 15-byte cap
    // below never cuts; memcpy writes no terminator.
    std::string name = "T" + std::to_string(p) + std::string(random() % 12, 'x');
    std::memcpy(r + kNameOffset, name.data(), std::min<size_t>(name.size(), 15));
  }
  return bank;
}

class Chunks : public ::testing::Test {
 protected:
  Chunks() : host(TestHost::builtPlugin(), hosttones::answering(folder.path())) {}

  // Declared before host so that it is constructed first and folder.path() is valid when host's
  // constructor uses it.
  TempFolder folder;  // empty: no default bank
  TestHost host;
};

TEST_F(Chunks, SizesOfProgramAndBank) {
  EXPECT_EQ(host.getChunk(true).size(), 71u);
  // 9088 is 128 records of 71 bytes.
  EXPECT_EQ(host.getChunk(false).size(), 9088u);
}

TEST_F(Chunks, FreshBankIs128DefaultRecords) {
  std::vector<uint8_t> bank = host.getChunk(false);
  ASSERT_EQ(bank.size(), kBankSize);
  std::vector<uint8_t> expected = defaultRecord();
  EXPECT_EQ(expected[0], 0);    // CON
  EXPECT_EQ(expected[10], 64);  // SLOT
  // Index 12 is the second byte of the first operator group, which starts at 11.
  EXPECT_EQ(expected[12], 31);  // M1 AR
  EXPECT_EQ(expected[16], 4);   // M1 RR
  EXPECT_EQ(expected[18], 1);   // M1 MUL
  for (size_t p = 0; p < 128; ++p) {
    std::vector<uint8_t> record(bank.begin() + p * kRecordSize, bank.begin() + (p + 1) * kRecordSize);
    EXPECT_EQ(record, expected) << "program " << p;
  }
}

// Byte 5 set to 2 and byte 32, the last byte of the second operator group, set to 255 both read
// back as 0, while 1 is kept; the out-of-range total level 200 and SLOT 0x48 are kept as given.
TEST_F(Chunks, SwitchBytesOtherThanOneStoreOffAndNumericBytesAreKept) {
  std::vector<uint8_t> record = host.getChunk(true);
  record[5] = 2;     // NoiseEn
  record[21] = 1;    // M1-AME
  record[32] = 255;  // C1-AME
  record[11] = 200;  // M1-TL, a 0..127 field
  record[10] = 0x48;
  ASSERT_EQ(host.setChunk(record, true), 1);
  std::vector<uint8_t> back = host.getChunk(true);
  EXPECT_EQ(back[5], 0);
  EXPECT_EQ(back[21], 1);
  EXPECT_EQ(back[32], 0);
  EXPECT_EQ(back[11], 200);
  EXPECT_EQ(back[10], 0x48);
  EXPECT_EQ(host.parameterDisplay(5), "OFF");
  EXPECT_EQ(host.parameterDisplay(21), "ON");
  EXPECT_EQ(host.parameterDisplay(11), "C8");
}

TEST_F(Chunks, NameFieldWithoutAZeroGivesFifteenCharacters) {
  std::vector<uint8_t> record = host.getChunk(true);
  // Writes sixteen letters A to P with no zero byte in the field.
  for (size_t i = 0; i < 16; ++i) record[kNameOffset + i] = static_cast<uint8_t>('A' + i);
  ASSERT_EQ(host.setChunk(record, true), 1);
  EXPECT_EQ(host.programName(), "ABCDEFGHIJKLMNO");
  std::vector<uint8_t> back = host.getChunk(true);
  EXPECT_EQ(back[kNameOffset + 14], 'O');
  // Byte 70 is the record's last byte; the sixteenth letter is replaced by the zero.
  EXPECT_EQ(back[70], 0);
}

TEST_F(Chunks, ShortOrEmptyChunksChangeNothing) {
  std::vector<uint8_t> varied = variedBank(1);
  struct Case {
    bool isPreset;
    size_t size;
  };
  // Each size is shorter than the record (71) or the bank (9088) it claims to be.
  for (const Case& c :
       {Case{true, 0}, Case{true, 1}, Case{true, 70}, Case{false, 0}, Case{false, 71}, Case{false, 9087}}) {
    SCOPED_TRACE(std::to_string(c.isPreset) + " " + std::to_string(c.size));
    std::vector<uint8_t> before = host.getChunk(false);
    std::vector<uint8_t> data(varied.begin(), varied.begin() + static_cast<std::ptrdiff_t>(c.size));
    EXPECT_EQ(host.setChunk(data, c.isPreset), 0);
    EXPECT_EQ(host.getChunk(false), before);
  }
  // A null pointer with a full bank size and a negative size are both refused.
  EXPECT_EQ(host.dispatch(kOpSetChunk, 0, 9088, nullptr), 0);
  EXPECT_EQ(host.dispatch(kOpSetChunk, 1, -5, varied.data()), 0);
  std::vector<uint8_t> bank = host.getChunk(false);
  std::vector<uint8_t> expected = defaultRecord();
  for (size_t p = 0; p < 128; ++p) {
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bank.begin() + p * kRecordSize)) << p;
  }
}

TEST_F(Chunks, LongerChunksAreReadUpToTheirRecords) {
  std::vector<uint8_t> bank = variedBank(2);
  std::vector<uint8_t> longer = bank;
  // Only the first 9088 bytes are taken; the 100 trailing 0xEE bytes are ignored.
  longer.resize(kBankSize + 100, 0xEE);
  EXPECT_EQ(host.setChunk(longer, false), 1);
  EXPECT_EQ(host.getChunk(false), bank);
}

TEST_F(Chunks, ProgramChunkGoesToTheCurrentProgramOnly) {
  host.setProgram(3);
  std::vector<uint8_t> bank = variedBank(3);
  // The record of program 9 is loaded into program 3 to show the slot comes from the current
  // program, not from the data.
  std::vector<uint8_t> record(bank.begin() + 9 * kRecordSize, bank.begin() + 10 * kRecordSize);
  ASSERT_EQ(host.setChunk(record, true), 1);
  EXPECT_EQ(host.getChunk(true), record);
  std::vector<uint8_t> all = host.getChunk(false);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), all.begin() + 3 * kRecordSize));
  host.setProgram(0);
  EXPECT_EQ(host.getChunk(true), defaultRecord());
}

TEST_F(Chunks, BankChunkKeepsBothProgramNumbers) {
  host.setProgram(5);
  std::vector<uint8_t> bank = variedBank(4);
  ASSERT_EQ(host.setChunk(bank, false), 1);
  EXPECT_EQ(host.program(), 5);
  // The program chunk and the name follow the driver's current program: still tone 5.
  std::vector<uint8_t> record(bank.begin() + 5 * kRecordSize, bank.begin() + 6 * kRecordSize);
  EXPECT_EQ(host.getChunk(true), record);
  EXPECT_EQ(host.programName(), std::string(reinterpret_cast<const char*>(record.data() + kNameOffset)));
  // Getting the bank leaves them too.
  EXPECT_EQ(host.getChunk(false), bank);
  EXPECT_EQ(host.program(), 5);
  EXPECT_EQ(host.getChunk(true), record);
}

TEST_F(Chunks, RoundTripFromHostToHostReproducesEveryByte) {
  ASSERT_EQ(host.setChunk(variedBank(5), false), 1);
  host.setProgram(17);
  host.setParameter(0, 0.5f);
  host.setProgramName("Edited here");
  std::vector<uint8_t> saved = host.getChunk(false);
  std::vector<uint8_t> savedProgram = host.getChunk(true);

  TestHost other(TestHost::builtPlugin(), hosttones::answering(folder.path()));
  ASSERT_EQ(other.setChunk(saved, false), 1);
  EXPECT_EQ(other.getChunk(false), saved);
  // A fresh instance stays at program 0 after the bank load, since the bank carries no program
  // number.
  EXPECT_EQ(other.program(), 0);

  TestHost third(TestHost::builtPlugin(), hosttones::answering(folder.path()));
  third.setProgram(17);
  ASSERT_EQ(third.setChunk(savedProgram, true), 1);
  EXPECT_EQ(third.getChunk(true), savedProgram);
  // The name travels inside the program chunk's name field.
  EXPECT_EQ(third.programName(), "Edited here");
}

// Editor refreshes and the driver's program number are not visible through host calls.
VstIntPtr ZELK_VST_CALL quietHost(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
  // Answers only the host version query; every other opcode gets 0.
  return opcode == kHostVersion ? kVstVersion : 0;
}

int32_t refreshes(ZELK& z) {
  return z.zelkEditor()->refreshRequests();
}

TEST(ChunkInstance, BankTransferRefreshesTheEditorOnceAndKeepsCurrentProgram) {
  ZELK z(quietHost);
  ASSERT_NE(z.getEditor(), nullptr);
  z.setProgram(9);
  int32_t before = refreshes(z);
  std::vector<uint8_t> bank = variedBank(6);
  EXPECT_EQ(z.setChunk(bank.data(), static_cast<int32_t>(bank.size()), false), 1);
  EXPECT_EQ(refreshes(z), before + 1);
  EXPECT_EQ(z.instrument().driver().currentProgram(), 9);
  EXPECT_EQ(z.getProgram(), 9);
  void* data = nullptr;
  EXPECT_EQ(z.getChunk(&data, false), 9088);
  EXPECT_EQ(z.instrument().driver().currentProgram(), 9);
  EXPECT_EQ(std::memcmp(data, bank.data(), bank.size()), 0);
  // The returned pointer is the instrument's own chunk buffer, not a copy.
  EXPECT_EQ(data, z.instrument().getChunk(false).data());

  // A 100-byte bank is refused and leaves the refresh count as it was; an accepted program chunk
  // adds one refresh.
  EXPECT_EQ(z.setChunk(bank.data(), 100, false), 0);  // refused: no refresh
  EXPECT_EQ(refreshes(z), before + 1);
  EXPECT_EQ(z.setChunk(bank.data(), 71, true), 1);
  EXPECT_EQ(refreshes(z), before + 2);
}

TEST(Programs, SetProgramRefreshesTheEditorAndIgnoresNumbersOutsideTheBank) {
  ZELK z(quietHost);
  int32_t before = refreshes(z);
  z.setProgram(5);
  EXPECT_EQ(refreshes(z), before + 1);
  // Numbers at or beyond 128 and negative ones leave both the plug-in and the driver at program 5
  // without a refresh.
  for (int32_t p : {128, -1, 100000}) {
    z.setProgram(p);
    EXPECT_EQ(z.getProgram(), 5);
    EXPECT_EQ(z.instrument().driver().currentProgram(), 5);
  }
  EXPECT_EQ(refreshes(z), before + 1);
}

TEST(Programs, NamesBelongToTheirToneAndAreCutToFifteen) {
  ZELK z(quietHost);
  // Eight bytes beyond the host's name limit leave room in case more is written than allowed.
  char name[kMaxProgNameLen + 1 + 8];
  z.setProgram(2);
  char longName[] = "ABCDEFGHIJKLMNOPQRST";
  z.setProgramName(longName);
  EXPECT_STREQ(z.instrument().driver().bank()[2].name, "ABCDEFGHIJKLMNO");
  EXPECT_STREQ(z.instrument().driver().currentName(), "ABCDEFGHIJKLMNO");
  // The cut name does not spill into the tone's neighbouring field, which stays at its default 0.
  EXPECT_EQ(z.instrument().driver().bank()[2].LFRQ, 0);
  z.setProgram(0);
  z.getProgramName(name);
  EXPECT_STREQ(name, "init");
  EXPECT_STREQ(z.instrument().driver().currentName(), "init");
  z.setProgram(2);
  z.getProgramName(name);
  EXPECT_STREQ(name, "ABCDEFGHIJKLMNO");
}

}  // namespace
