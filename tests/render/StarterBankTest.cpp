// The starter bank as a new instance of the built plug-in opens it (ZELK.fxb beside ZELK.so): 32
// distinct, named tones, each of which sounds, stays below full scale at velocity 127 and releases
// to silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tests/host/TestHost.h"

namespace {
constexpr int kDesignedTones = 32;
constexpr int kRecordSize = 71;
constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kProgramChange = 0xC0;
constexpr float kAudible = 0.01f;            // -40 dBFS
constexpr float kFullScale = 1.0f;           // the output stage clips here
constexpr float kSilence = 2.0f / 32767.0f;  // below two output steps
constexpr int kSilentWindow = kRate / 10;    // 0.1 s
constexpr int kReleaseLimit = 8 * kRate;     // a tone must be silent this soon after its key-off

// Percussion (28-31) plays on the keys a song gives them; the rest on A below middle C.
int keyFor(int program) {
  return program >= 28 ? 48 : 57;
}

float peak(const TestHost::Stereo& s) {
  float p = 0.0f;
  for (size_t i = 0; i < s.left.size(); ++i) p = std::max({p, std::fabs(s.left[i]), std::fabs(s.right[i])});
  return p;
}
}  // namespace

TEST(StarterBank, ProgramsZeroToThirtyOneAreDistinctNamedTones) {
  TestHost host(TestHost::builtPlugin());
  ASSERT_TRUE(host.hasEffect());
  host.start();
  std::vector<uint8_t> bank = host.getChunk(false);
  ASSERT_EQ(bank.size(), 128u * kRecordSize);
  std::set<std::string> names;
  std::set<std::vector<uint8_t>> tones;
  for (int p = 0; p < kDesignedTones; ++p) {
    host.setProgram(p);
    std::string name = host.programName();
    EXPECT_NE(name, "init") << "program " << p;
    EXPECT_FALSE(name.empty()) << "program " << p;
    names.insert(name);
    auto record = bank.begin() + p * kRecordSize;
    tones.insert(std::vector<uint8_t>(record, record + 55));
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kDesignedTones));
  EXPECT_EQ(tones.size(), static_cast<size_t>(kDesignedTones));
}

TEST(StarterBank, EveryToneSoundsStaysBelowFullScaleAndReleasesToSilence) {
  for (int p = 0; p < kDesignedTones; ++p) {
    TestHost host(TestHost::builtPlugin());
    ASSERT_TRUE(host.hasEffect());
    host.start(kRate, kBlock);
    host.setProgram(p);
    std::string name = host.programName();
    host.processEvents({{0, kProgramChange, static_cast<uint8_t>(p), 0},
                        {0, kNoteOn, static_cast<uint8_t>(keyFor(p)), 127}});
    TestHost::Stereo held = host.render(kRate, kBlock);
    float heldPeak = peak(held);
    EXPECT_GT(heldPeak, kAudible) << p << " " << name << " is silent";
    EXPECT_LT(heldPeak, kFullScale) << p << " " << name << " clips";

    host.processEvents({{0, kNoteOff, static_cast<uint8_t>(keyFor(p)), 0}});
    int rendered = 0;
    int silentRun = 0;
    float releasePeak = 0.0f;
    while (rendered < kReleaseLimit && silentRun < kSilentWindow) {
      TestHost::Stereo block = host.render(kBlock, kBlock);
      for (size_t i = 0; i < block.left.size(); ++i) {
        float v = std::max(std::fabs(block.left[i]), std::fabs(block.right[i]));
        releasePeak = std::max(releasePeak, v);
        silentRun = v < kSilence ? silentRun + 1 : 0;
      }
      rendered += kBlock;
    }
    EXPECT_GE(silentRun, kSilentWindow)
        << p << " " << name << " still sounds " << static_cast<double>(kReleaseLimit) / kRate
        << " s after its key-off";
    EXPECT_LT(releasePeak, kFullScale) << p << " " << name << " clips in its release";
  }
}

// Hosts list the programs by the names they ask for by index: the bank's names, within 24 characters
// and a NUL, and nothing at all for an index outside the bank.
TEST(StarterBank, HostsReadTheProgramNamesByIndex) {
  TestHost host(TestHost::builtPlugin());
  ASSERT_TRUE(host.hasEffect());
  host.start();
  const char* first[] = {"Tine EP", "Bell EP", "FM Piano", "Clavinet"};
  for (int p = 0; p < 4; ++p) {
    const TestHost::IndexedName n = host.programNameIndexed(p);
    EXPECT_EQ(n.answer, 1) << p;
    EXPECT_EQ(n.name, first[p]) << p;
  }
  for (int p = 0; p < 128; ++p) {
    const TestHost::IndexedName n = host.programNameIndexed(p);
    ASSERT_EQ(n.answer, 1) << p;
    host.setProgram(p);
    EXPECT_EQ(n.name, host.programName()) << "the same name as the program's own, " << p;
  }
  EXPECT_EQ(host.program(), 127) << "asking by index selects nothing";
  for (int32_t outside :
       {-1, 128, 1 << 20, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
    const TestHost::IndexedName n = host.programNameIndexed(outside);
    EXPECT_EQ(n.answer, 0) << outside;
    EXPECT_FALSE(n.written) << outside;
  }
}
