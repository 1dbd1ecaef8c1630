// The real-chip link as the plug-in opens, feeds and closes it, with the stand-in vendor library.
// Each scenario runs in its own process: the library and its chip claims live once per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "driver/FmDriver.h"
#include "engine/OpmRegisters.h"
#include "formats/vst2/ZELK.h"
#include "output/ChipRegisters.h"
#include "tests/host/TestHost.h"
#include "tests/output/FakeC86Client.h"
#include "tests/output/PluginDriving.h"
#include "tests/support/ChildProcess.h"

namespace {

using Calls = std::vector<std::string>;
constexpr uint8_t kNoteOn = 0x90, kNoteOff = 0x80;

struct ChipWrite {
  unsigned reg, value;
};

// The register writes chip `index` received, in order.
std::vector<ChipWrite> chipWrites(const FakeC86& fake, int index = 0) {
  std::vector<ChipWrite> out;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "chip%d.write", index);
  for (const std::string& call : fake.calls(prefix)) {
    ChipWrite w{};
    if (std::sscanf(call.c_str() + std::string(prefix).size(), " %X %X", &w.reg, &w.value) == 2)
      out.push_back(w);
  }
  return out;
}

std::vector<int> valuesOf(const std::vector<ChipWrite>& writes, unsigned reg) {
  std::vector<int> out;
  for (const ChipWrite& w : writes)
    if (w.reg == reg) out.push_back(static_cast<int>(w.value));
  return out;
}

TEST(RealChip, AnOpmModuleIsResetClockedAndPlayed) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(1, "GMC-OPM rev.A");
    TestHost host(TestHost::builtPlugin(), TestHost::withoutDefaultBank());  // the default tone
    host.start();
    EXPECT_EQ(fake.calls(), (Calls{"CreateInstance base", "base.initialize", "base.chipCount",
                                   "base.getChip 0 chip", "chip0.reset", "chip0.query control",
                                   "control0.moduleInfo", "chip0.reset", "control0.setClock 3580000"}));
    fake.clearCalls();
    host.processEvents({{10, kNoteOn, 69, 100}, {400, kNoteOff, 69, 0}});
    host.render(512);
    std::vector<ChipWrite> writes = chipWrites(fake);
    ASSERT_FALSE(writes.empty());
    for (const ChipWrite& w : writes)
      EXPECT_TRUE(chipreg::isChipRegister(static_cast<uint8_t>(w.reg))) << "register " << w.reg;
    EXPECT_EQ(valuesOf(writes, opm::kKeyCode), (std::vector<int>{0x5A}));
    EXPECT_EQ(valuesOf(writes, opm::kKeyOn), (std::vector<int>{0x40, 0x00}));  // default tone: C2 only
    EXPECT_EQ(playNote(host, 60), 0.0f) << "the engine is muted while the chip plays";
    EXPECT_EQ(valuesOf(chipWrites(fake), opm::kKeyOn).size(), 4u);
    host.close();
    EXPECT_EQ(fake.references(0), 0);
  });
}

TEST(RealChip, AnotherModuleTypeLeavesTheEmulationAlone) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(1, "GMC-OPN");
    TestHost host(TestHost::builtPlugin());
    host.start();
    EXPECT_TRUE(fake.calls("control0.setClock").empty());
    EXPECT_EQ(fake.references(0), 0);
    fake.clearCalls();
    EXPECT_GT(playNote(host, 60), 0.01f) << "the emulation sounds";
    EXPECT_TRUE(fake.calls().empty());

    // The chip stays claimed: a second instance does not probe it again.
    TestHost second(TestHost::builtPlugin());
    second.start();
    EXPECT_TRUE(fake.calls().empty());
  });
}

TEST(RealChip, TwoInstancesOneChip) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(1, "GMC-OPM");
    TestHost first(TestHost::builtPlugin(), TestHost::withoutDefaultBank());  // the default tone
    TestHost second(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
    first.start();
    second.start();
    EXPECT_EQ(fake.calls("control0.setClock").size(), 1u);
    fake.clearCalls();
    EXPECT_GT(playNote(second, 60), 0.01f);
    EXPECT_TRUE(chipWrites(fake).empty()) << "the second instance runs on the emulation alone";
    EXPECT_EQ(playNote(first, 64), 0.0f);
    EXPECT_EQ(valuesOf(chipWrites(fake), opm::kKeyOn), (std::vector<int>{0x40, 0x00}));
  });
}

TEST(RealChip, NoiseTonesPlayOnChannel7) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(1, "GMC-OPM");
    ZELK z(silentHost);
    z.instrument().driver().bank()[0].NE = opm::kNoiseEnable;
    z.instrument().driver().bank()[1].NE = 0;
    z.open();
    ASSERT_TRUE(z.instrument().chipLinkOpen());
    fake.clearCalls();
    perform(z, {{0, kNoteOn, 60, 100}, {100, kNoteOn, 64, 100}, {200, kNoteOn | 2, 67, 100}}, 512);
    std::vector<ChipWrite> writes = chipWrites(fake);
    EXPECT_EQ(valuesOf(writes, opm::kKeyOn), (std::vector<int>{0x47, 0x47, 0x47}));
    EXPECT_EQ(valuesOf(writes, opm::kNoise), (std::vector<int>{opm::kNoiseEnable}));  // repeats stay cached

    // A tone without noise allocates as usual.
    fake.clearCalls();
    perform(z, {{0, 0xC3, 1, 0}, {10, kNoteOn | 3, 60, 100}}, 512);
    EXPECT_EQ(valuesOf(chipWrites(fake), opm::kKeyOn), (std::vector<int>{0x40}));
  });
}

TEST(RealChip, ClockDataEntrySetsTheChipsClock) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(1, "GMC-OPM");
    TestHost host(TestHost::builtPlugin());
    host.start();
    struct Case {
      uint8_t value;
      const char* call;
    };
    // Data entry with no parameter selected sets the chip clock (NRPN 0).
    for (const Case& c : {Case{100, "control0.setClock 4000000"}, Case{70, "control0.setClock 3579545"},
                          Case{10, "control0.setClock 3580000"}}) {
      fake.clearCalls();
      host.processEvents({{0, 0xB0, 6, c.value}});
      EXPECT_EQ(fake.calls("control0.setClock"), (Calls{c.call})) << int{c.value};
    }
  });
}

TEST(RealChip, Controller122MutesAndUnmutesTheEmulation) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(1, "GMC-OPM");
    TestHost host(TestHost::builtPlugin());
    host.start();
    EXPECT_EQ(playNote(host, 60), 0.0f);
    host.processEvents({{0, 0xB0, 122, 127}});
    EXPECT_GT(playNote(host, 62), 0.01f) << "both the chip and the emulation sound";
    EXPECT_EQ(valuesOf(chipWrites(fake), opm::kKeyOn).size(), 4u);
    host.processEvents({{0, 0xB0, 122, 0}});
    EXPECT_EQ(playNote(host, 64), 0.0f);

    // Without a chip the controller changes nothing.
    TestHost second(TestHost::builtPlugin());
    second.start();
    second.processEvents({{0, 0xB0, 122, 0}});
    EXPECT_GT(playNote(second, 60), 0.01f);
  });
}

TEST(RealChip, CloseReleasesTheLink) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(1, "GMC-OPM");
    {
      ZELK z(silentHost);
      z.open();
      ASSERT_TRUE(z.instrument().chipLinkOpen());
      z.open();  // a second open keeps the one link
      EXPECT_EQ(fake.calls("base.getChip").size(), 1u);
      EXPECT_EQ(fake.references(0), 2);
      fake.clearCalls();
      z.close();
      EXPECT_FALSE(z.instrument().chipLinkOpen());
      EXPECT_EQ(fake.references(0), 0);
      EXPECT_EQ(fake.calls(), (Calls{"control0.release", "chip0.release"}));
      std::vector<float> out = perform(z, {{0, kNoteOn, 60, 100}}, 2048);
      EXPECT_TRUE(chipWrites(fake).empty());
      EXPECT_GT(peak(out), 0.01f) << "with the chip gone the emulation sounds again";
      z.close();  // closing again changes nothing

      // The chip is free again for the next open.
      z.open();
      EXPECT_TRUE(z.instrument().chipLinkOpen());
    }
    // A host that destroys the instance without closing it still gets the chip back.
    EXPECT_EQ(fake.references(0), 0);
    ZELK next(silentHost);
    next.open();
    EXPECT_TRUE(next.instrument().chipLinkOpen());
  });
}

// A close that comes while a block's call holds the link keeps the chip until the call ends; an open
// after that first gives it back and then claims it anew, so the instance plays on the chip again.
TEST(RealChip, AnOpenAfterACloseDuringABlockClaimsTheChipAgain) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(1, "GMC-OPM");
    ZELK z(silentHost);
    z.open();
    // The block's call begins with its events and holds the link until the block is rendered.
    std::vector<unsigned char> storage(offsetof(VstEvents, events) + 2 * sizeof(VstEvent*));
    auto* none = reinterpret_cast<VstEvents*>(storage.data());
    z.processEvents(none);
    z.close();
    EXPECT_EQ(fake.references(0), 2) << "the call in progress still holds the chip";
    std::vector<float> left(64), right(64);
    float* outputs[2] = {left.data(), right.data()};
    z.processReplacing(nullptr, outputs, 64);
    z.open();
    ASSERT_TRUE(z.instrument().chipLinkOpen());
    EXPECT_EQ(fake.references(0), 2);
    fake.clearCalls();
    EXPECT_EQ(peak(perform(z, {{0, kNoteOn, 60, 100}}, 1024)), 0.0f);
    EXPECT_FALSE(chipWrites(fake).empty());
  });
}

// A host that opens and closes the instance while another thread renders: the audio thread takes a
// link up only at the start of a call and a closed link is freed only once no call holds it, so it
// never writes through a freed or half-set link (the ASan build fails on either).
TEST(RealChip, OpenAndCloseWhileBlocksRenderLeaveTheAudioThreadNoFreedLink) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(1, "GMC-OPM");
    ZELK z(silentHost);
    std::atomic<bool> done{false};
    std::thread audio([&] {
      for (int32_t b = 0; b < 400; ++b) {
        const auto key = static_cast<uint8_t>(48 + b % 24);
        perform(
            z, {{0, kNoteOn, key, 100}, {40, kNoteOff, key, 0}, {60, 0xE0, 0, static_cast<uint8_t>(b % 128)}},
            128, 64);
      }
      done.store(true);
    });
    int32_t cycles = 0;
    while (!done.load()) {
      z.open();
      std::this_thread::yield();
      z.close();
      ++cycles;
    }
    audio.join();
    EXPECT_GT(cycles, 0);
    z.close();
    EXPECT_EQ(fake.references(0), 0) << "with no block in progress a close gives the chip back";
    // The chip is still there for the next open, and the audio thread plays on it alone.
    z.open();
    fake.clearCalls();
    EXPECT_EQ(peak(perform(z, {{0, kNoteOn, 60, 100}}, 1024)), 0.0f);
    EXPECT_FALSE(chipWrites(fake).empty());
  });
}

}  // namespace
