/*
 * Checks the real-chip link against a fake of the vendor library. Each scenario runs inside
 * inChildProcess, so the library's one-time setup and its chip claims start fresh every time. A
 * FakeC86 is configured with a chip count, a module name and whether module control exists;
 * openOpm or attach is then called. The fake's recorded call strings and reference counts show
 * what the link did: its opening order, which module names pass, how chips are handed out and
 * returned, which register writes reach the chip, and where each control operation goes.
 */
#include "output/Gmcc86.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/output/FakeC86Client.h"
#include "tests/support/ChildProcess.h"

namespace {

using Calls = std::vector<std::string>;

TEST(Gmcc86, OpenResetsThenClocksAnOpmModule) {
  inChildProcess([] {
    FakeC86 fake;
    ASSERT_TRUE(fake.loaded());
    fake.configure(1, "GMC-OPM");
    std::unique_ptr<GmcInterface> link = Gmcc86::openOpm();
    ASSERT_NE(link, nullptr);
    EXPECT_NE(link->isBound(), 0);
    // The order is fixed. The library is created and initialised, the count is read, and chip 0 is
    // fetched and reset. Its module control is then queried and its name read, and only after that
    // is the chip reset again and clocked at 3,580,000 Hz.
    EXPECT_EQ(fake.calls(), (Calls{"CreateInstance base", "base.initialize", "base.chipCount",
                                   "base.getChip 0 chip", "chip0.reset", "chip0.query control",
                                   "control0.moduleInfo", "chip0.reset", "control0.setClock 3580000"}));
    EXPECT_EQ(fake.references(0), 2);  // the chip and its module control
    fake.clearCalls();
    link.reset();
    // Destroying the link releases the module control before the chip, the reverse of the order
    // they were acquired in.
    EXPECT_EQ(fake.calls(), (Calls{"control0.release", "chip0.release"}));
    EXPECT_EQ(fake.references(0), 0);
  });
}

TEST(Gmcc86, ModuleNameDecides) {
  struct Case {
    const char* name;
    bool accepted;
  };
  // These cases fit a case-sensitive prefix test on GMC-OPM. Longer names such as GMC-OPMX pass. A
  // lowercase name, a space for the hyphen, a different first letter, a shorter name or an empty
  // name fail.
  const Case cases[] = {
      {"GMC-OPM", true},  {"GMC-OPM rev.2", true}, {"GMC-OPMX", true}, {"GMC-OPN", false}, {"gmc-opm", false},
      {"GMC OPM", false}, {"XMC-OPM", false},      {"GMC-OP", false},  {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh process per case keeps one rejected name's claim on chip 0 from deciding the next
    // case.
    inChildProcess([&] {
      FakeC86 fake;
      fake.configure(1, c.name);
      std::unique_ptr<GmcInterface> link = Gmcc86::openOpm();
      EXPECT_EQ(link != nullptr, c.accepted);
      if (!c.accepted) {
        // calls(prefix) keeps only the recorded calls starting with that text, so a rejected
        // module is never clocked.
        EXPECT_TRUE(fake.calls("control0.setClock").empty());
        EXPECT_EQ(fake.references(0), 0);  // a rejected link lets its interfaces go
        // ... but its chip stays claimed: the library's only chip is not offered again.
        Gmcc86 again;
        EXPECT_EQ(again.attach(), GmcInterface::kNotAvailable);
      }
    });
  }
}

TEST(Gmcc86, OneChipServesOneLink) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(1, "GMC-OPM");
    std::unique_ptr<GmcInterface> first = Gmcc86::openOpm();
    ASSERT_NE(first, nullptr);
    fake.clearCalls();
    // While the first link holds the only chip a second open fails, and it fails without creating
    // or initialising the library again.
    EXPECT_EQ(Gmcc86::openOpm(), nullptr);
    EXPECT_TRUE(fake.calls("base.").empty()) << "the library is initialised and counted once";
    EXPECT_TRUE(fake.calls("CreateInstance").empty());

    // The library's count was read once: reporting more chips now changes nothing.
    fake.configure(2, "GMC-OPM");
    // The count stays at 1 although the fake now reports 2, which shows it was read only on the
    // first open.
    EXPECT_EQ(Gmcc86::openOpm(), nullptr);

    // Closing the first link frees its chip for the next open.
    first.reset();
    std::unique_ptr<GmcInterface> next = Gmcc86::openOpm();
    ASSERT_NE(next, nullptr);
    // The freed chip is fetched again as chip 0.
    EXPECT_EQ(fake.calls("base.getChip").back(), "base.getChip 0 chip");
  });
}

TEST(Gmcc86, TwoChipsServeTwoLinks) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(2, "GMC-OPM");
    std::unique_ptr<GmcInterface> first = Gmcc86::openOpm();
    std::unique_ptr<GmcInterface> second = Gmcc86::openOpm();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Chips are claimed in index order, and a third open finds none left.
    EXPECT_EQ(fake.calls("base.getChip"), (Calls{"base.getChip 0 chip", "base.getChip 1 chip"}));
    EXPECT_EQ(Gmcc86::openOpm(), nullptr);
    fake.clearCalls();
    first->write(0x28, 0x4A, 0);
    second->write(0x28, 0x4A, 0);
    // Each link writes only to its own chip, and the fake records register and value in hex.
    EXPECT_EQ(fake.calls(), (Calls{"chip0.write 28 4A", "chip1.write 28 4A"}));
  });
}

TEST(Gmcc86, NoChipsOrNoModuleControl) {
  struct Case {
    const char* what;
    int32_t chips;
    bool control;
    int32_t attachAnswer;
  };
  // A negative count is refused like zero. Without module control, attach still answers kOk but
  // the link stays unbound and module info is unavailable.
  const Case cases[] = {
      {"the library reports no chip", 0, true, GmcInterface::kNotAvailable},
      {"the library reports a negative count", -3, true, GmcInterface::kNotAvailable},
      {"the chip offers no module control", 1, false, GmcInterface::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    inChildProcess([&] {
      FakeC86 fake;
      fake.configure(c.chips, "GMC-OPM", c.control);
      Gmcc86 link;
      EXPECT_EQ(link.attach(), c.attachAnswer);
      EXPECT_EQ(link.isBound(), 0);
      GmcInterface::InfoRecord info{};
      EXPECT_EQ(link.readModuleInfo(&info), GmcInterface::kNotAvailable);
      EXPECT_EQ(Gmcc86::openOpm(), nullptr);
    });
  }
}

TEST(Gmcc86, RegisterFilterAndCache) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(1, "GMC-OPM");
    std::unique_ptr<GmcInterface> link = Gmcc86::openOpm();
    ASSERT_NE(link, nullptr);

    // Every address once, with a value no register has held yet.
    fake.clearCalls();
    // Every one of the 256 addresses is written once with 0x5A, so only the register filter
    // decides what reaches the chip.
    for (int r = 0; r <= 0xFF; ++r) link->write(static_cast<uint8_t>(r), 0x5A, 0);
    Calls sent = fake.calls("chip0.write");
    Calls expected;
    // Below 0x20 only these ten addresses pass the filter. From 0x20 up, every address passes.
    for (int r : {0x01, 0x08, 0x0F, 0x10, 0x11, 0x12, 0x14, 0x18, 0x19, 0x1B}) {
      char line[32];
      std::snprintf(line, sizeof line, "chip0.write %02X 5A", r);
      expected.push_back(line);
    }
    for (int r = 0x20; r <= 0xFF; ++r) {
      char line[32];
      std::snprintf(line, sizeof line, "chip0.write %02X 5A", r);
      expected.push_back(line);
    }
    EXPECT_EQ(sent, expected) << "0x00 and 0x02..0x07, 0x09..0x0E, 0x13, 0x15..0x17, 0x1A, 0x1C..0x1F never";

    struct Step {
      const char* what;
      uint8_t reg, value;
      bool reset;  // resetChip before the write
      bool sent;
    };
    // A repeated value at 0x30 is cached away until resetChip forgets it. Writes to 0x08, 0x01 and
    // 0x14 are sent every time. Address 0x03 is filtered out even right after a reset.
    const Step steps[] = {
        {"0x30 first", 0x30, 0x11, false, true},
        {"0x30 again with the same value", 0x30, 0x11, false, false},
        {"0x30 with a new value", 0x30, 0x12, false, true},
        {"0x30 after a reset", 0x30, 0x12, true, true},
        {"0x08 every time", 0x08, 0x78, false, true},
        {"0x08 every time, again", 0x08, 0x78, false, true},
        {"0x01 every time", 0x01, 0x5A, false, true},
        {"0x14 every time", 0x14, 0x5A, false, true},
        {"0x03 never", 0x03, 0x40, true, false},
    };
    for (const Step& s : steps) {
      if (s.reset) link->resetChip();
      fake.clearCalls();
      link->write(s.reg, s.value, 3);
      EXPECT_EQ(fake.calls("chip0.write").size(), s.sent ? 1u : 0u) << s.what;
    }
  });
}

TEST(Gmcc86, ControlOperationsByPosition) {
  inChildProcess([] {
    FakeC86 fake;
    fake.configure(1, "GMC-OPM");
    Gmcc86 link;
    ASSERT_EQ(link.attach(), GmcInterface::kOk);
    ASSERT_NE(link.isBound(), 0);
    fake.clearCalls();

    uint8_t byte = 0;
    int32_t clock = 0;
    GmcInterface::InfoRecord info{};
    uint32_t major = 0, minor = 0, revision = 0, build = 0;
    EXPECT_EQ(link.setModuleByte(7), GmcInterface::kOk);
    EXPECT_EQ(link.getModuleByte(&byte), GmcInterface::kOk);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(link.setClock(4000000), GmcInterface::kOk);
    // getClock answers kOk with the fake's 3,579,545 Hz, not the 4,000,000 Hz just set.
    EXPECT_EQ(link.getClock(&clock), GmcInterface::kOk) << "the library's own answer is not passed on";
    EXPECT_EQ(clock, 3579545);
    EXPECT_EQ(link.readBoardInfo(&info), GmcInterface::kOk);
    EXPECT_EQ(std::string(info.name), "FAKE-BOARD");
    EXPECT_EQ(link.readModuleInfo(&info), GmcInterface::kOk);
    EXPECT_EQ(std::string(info.name), "GMC-OPM");
    EXPECT_EQ(std::string(info.detail), "module detail");
    EXPECT_EQ(link.readFirmwareVersion(&major, &minor, &revision, &build), GmcInterface::kOk);
    // The four version parts combine to 1234, as they do with 1, 2, 3 and 4.
    EXPECT_EQ(major * 1000 + minor * 100 + revision * 10 + build, 1234u);
    EXPECT_EQ(link.readStatus(3, &byte), GmcInterface::kOk);
    EXPECT_EQ(byte, 0x43);
    EXPECT_EQ(link.resetChip(), GmcInterface::kOk);
    // Status reads and resets go to the chip. Everything else goes to its module control, in call
    // order.
    EXPECT_EQ(fake.calls(),
              (Calls{"control0.setModuleByte 7", "control0.getModuleByte", "control0.setClock 4000000",
                     "control0.getClock", "control0.boardInfo", "control0.moduleInfo",
                     "control0.firmwareVersion", "chip0.readStatus 3", "chip0.reset"}));

    // A missing output is refused before the library could write through it.
    fake.clearCalls();
    // A null output pointer is refused before the library is touched, so the fake records no
    // calls.
    EXPECT_EQ(link.getModuleByte(nullptr), GmcInterface::kMissingOutput);
    EXPECT_EQ(link.getClock(nullptr), GmcInterface::kMissingOutput);
    EXPECT_EQ(link.readModuleInfo(nullptr), GmcInterface::kMissingOutput);
    EXPECT_EQ(link.readStatus(0, nullptr), GmcInterface::kMissingOutput);
    EXPECT_TRUE(fake.calls().empty());
  });
}

}  // namespace
