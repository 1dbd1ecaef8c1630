/*
 * Checks the command layer of the GmcInterface base: the frames each operation builds, how replies
 * are decoded and kept, the refusal of null outputs, what the base answers when its transport is
 * not overridden, and the time-to-milliseconds conversion. FrameLink overrides the frame transport
 * to record every frame with the reply length asked for and to answer with a scripted result and
 * scripted reply bytes. BaseOnly overrides only write, so every operation runs into the base's own
 * transport defaults.
 */
#include "output/GmcInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The base's own operations over a transport that records each frame and answers from a script.
class FrameLink : public GmcInterface {
 public:
  void write(uint8_t, uint8_t, uint32_t) override {}
  // A frame's first byte counts the bytes after it, so 1 + frame[0] bytes are copied: {3, 0xFD,
  // 0x84, 0x3C} records all four. A send asks for no reply, which is logged as length 0.
  int32_t sendFrame(const uint8_t* frame) override {
    frames.emplace_back(frame, frame + 1 + frame[0]);
    replyLengths.push_back(0);
    return answer;
  }
  int32_t exchangeFrame(const uint8_t* frame, uint8_t* reply, int32_t replyLength) override {
    frames.emplace_back(frame, frame + 1 + frame[0]);
    replyLengths.push_back(replyLength);
    // Reply bytes are copied only on success, so a failing answer such as -7 leaves the caller's
    // reply buffer as it was.
    if (answer == kOk)
      for (int32_t i = 0; i < replyLength; ++i)
        reply[i] = static_cast<uint8_t>(replyBytes[static_cast<size_t>(i)]);
    return answer;
  }
  // The value the base keeps from the last successful get or set; the tests read it here.
  uint8_t keptModuleByte() const { return moduleByte; }
  int32_t keptClock() const { return clock; }

  int32_t answer = kOk;
  // 32 zero bytes cover the longest reply asked for (the 32-byte info records), so indexing
  // replyBytes stays in range for every case.
  Bytes replyBytes = Bytes(32);
  std::vector<Bytes> frames;
  std::vector<int32_t> replyLengths;
};

// The base alone, with the transport that cannot deliver.
class BaseOnly : public GmcInterface {
 public:
  void write(uint8_t, uint8_t, uint32_t) override {}
};

TEST(GmcInterface, CommandFrames) {
  struct Case {
    const char* what;
    std::function<int32_t(FrameLink&)> call;
    Bytes frame;
    int32_t replyLength;
  };
  uint8_t byte = 0;
  int32_t clockOut = 0;
  GmcInterface::InfoRecord info{};
  uint32_t a = 0, b = 0, c = 0, d = 0;
  // The clock goes out as four little-endian bytes: 3579545 is 0x00369E99, sent as 0x99 0x9E 0x36
  // 0x00. Board and module info use the same command and differ only in the selector byte, 0xFF or
  // 0x00.
  const Case cases[] = {
      {"setModuleByte", [](FrameLink& l) { return l.setModuleByte(0x3C); }, {3, 0xFD, 0x84, 0x3C}, 0},
      {"getModuleByte", [&](FrameLink& l) { return l.getModuleByte(&byte); }, {2, 0xFD, 0x86}, 1},
      {"setClock",
       [](FrameLink& l) { return l.setClock(3579545); },
       {6, 0xFD, 0x83, 0x99, 0x9E, 0x36, 0x00},
       0},
      {"getClock", [&](FrameLink& l) { return l.getClock(&clockOut); }, {2, 0xFD, 0x85}, 4},
      {"readBoardInfo", [&](FrameLink& l) { return l.readBoardInfo(&info); }, {3, 0xFD, 0x91, 0xFF}, 32},
      {"readModuleInfo", [&](FrameLink& l) { return l.readModuleInfo(&info); }, {3, 0xFD, 0x91, 0x00}, 32},
      {"readFirmwareVersion",
       [&](FrameLink& l) { return l.readFirmwareVersion(&a, &b, &c, &d); },
       {2, 0xFD, 0x92},
       16},
      {"resetChip", [](FrameLink& l) { return l.resetChip(); }, {2, 0xFD, 0x82}, 0},
      {"readStatus keeps bit 0 of the selector",
       [&](FrameLink& l) { return l.readStatus(3, &byte); },
       {3, 0xFD, 0x93, 0x01},
       4},
      {"readStatus 2", [&](FrameLink& l) { return l.readStatus(2, &byte); }, {3, 0xFD, 0x93, 0x00}, 4},
  };
  for (const Case& k : cases) {
    FrameLink link;
    // An unusual answer shows the base returns the transport's result unchanged rather than
    // mapping it to its own codes.
    link.answer = -7;
    EXPECT_EQ(k.call(link), -7) << k.what << ": the transport's answer is passed on";
    ASSERT_EQ(link.frames.size(), 1u) << k.what;
    EXPECT_EQ(link.frames[0], k.frame) << k.what;
    EXPECT_EQ(link.replyLengths[0], k.replyLength) << k.what;
  }
}

TEST(GmcInterface, RepliesAreDecodedAndKept) {
  FrameLink link;
  // The firmware reply is four little-endian 32-bit words; the first reuses the clock bytes, so
  // major reads 3579545 and the last word, 4, 1, 0, 0, reads 0x104.
  link.replyBytes = {0x99, 0x9E, 0x36, 0x00, 2, 0, 0, 0, 3, 0, 0, 0, 4, 1, 0, 0};
  // The assignment shrank the buffer to 16 bytes; growing it back keeps the 32-byte info reads in
  // range.
  link.replyBytes.resize(32);
  int32_t clock = 0;
  EXPECT_EQ(link.getClock(&clock), GmcInterface::kOk);
  EXPECT_EQ(clock, 3579545);
  EXPECT_EQ(link.keptClock(), 3579545);
  uint32_t major = 0, minor = 0, revision = 0, build = 0;
  EXPECT_EQ(link.readFirmwareVersion(&major, &minor, &revision, &build), GmcInterface::kOk);
  EXPECT_EQ(major, 3579545u);
  EXPECT_EQ(minor, 2u);
  EXPECT_EQ(revision, 3u);
  EXPECT_EQ(build, 0x104u);
  uint8_t status = 0;
  // Status and the module byte both come from reply byte 0, here 0x99.
  EXPECT_EQ(link.readStatus(0, &status), GmcInterface::kOk);
  EXPECT_EQ(status, 0x99);
  uint8_t moduleByte = 0;
  EXPECT_EQ(link.getModuleByte(&moduleByte), GmcInterface::kOk);
  EXPECT_EQ(moduleByte, 0x99);
  EXPECT_EQ(link.keptModuleByte(), 0x99);

  std::string name = "GMC-OPM";
  std::memcpy(link.replyBytes.data(), name.data(), name.size());
  GmcInterface::InfoRecord info{};
  EXPECT_EQ(link.readModuleInfo(&info), GmcInterface::kOk);
  EXPECT_EQ(std::string(info.name, 7), name);

  EXPECT_EQ(link.setModuleByte(0x11), GmcInterface::kOk);
  EXPECT_EQ(link.keptModuleByte(), 0x11);
  EXPECT_EQ(link.setClock(4000000), GmcInterface::kOk);
  EXPECT_EQ(link.keptClock(), 4000000);
}

TEST(GmcInterface, MissingOutputAnswersWithoutSending) {
  FrameLink link;
  uint32_t x = 0;
  // A null output is refused before any frame is built, so the transport sees nothing.
  EXPECT_EQ(link.getModuleByte(nullptr), GmcInterface::kMissingOutput);
  EXPECT_EQ(link.getClock(nullptr), GmcInterface::kMissingOutput);
  EXPECT_EQ(link.readBoardInfo(nullptr), GmcInterface::kMissingOutput);
  EXPECT_EQ(link.readModuleInfo(nullptr), GmcInterface::kMissingOutput);
  EXPECT_EQ(link.readFirmwareVersion(&x, &x, nullptr, &x), GmcInterface::kMissingOutput);
  EXPECT_EQ(link.readStatus(0, nullptr), GmcInterface::kMissingOutput);
  EXPECT_TRUE(link.frames.empty());
}

TEST(GmcInterface, BaseDefaultsCannotReachAChip) {
  BaseOnly link;
  uint8_t byte = 0xAB;
  int32_t clock = 17;
  GmcInterface::InfoRecord info{};
  uint32_t x = 0;
  // attach still succeeds, but the link reports itself unbound and every chip operation answers
  // kNotAvailable.
  EXPECT_EQ(link.attach(), GmcInterface::kOk);
  EXPECT_EQ(link.isBound(), 0);
  EXPECT_EQ(link.setModuleByte(1), GmcInterface::kNotAvailable);
  EXPECT_EQ(link.getModuleByte(&byte), GmcInterface::kNotAvailable);
  EXPECT_EQ(link.setClock(3580000), GmcInterface::kNotAvailable);
  EXPECT_EQ(link.getClock(&clock), GmcInterface::kNotAvailable);
  EXPECT_EQ(link.readBoardInfo(&info), GmcInterface::kNotAvailable);
  EXPECT_EQ(link.readModuleInfo(&info), GmcInterface::kNotAvailable);
  EXPECT_EQ(link.readFirmwareVersion(&x, &x, &x, &x), GmcInterface::kNotAvailable);
  EXPECT_EQ(link.resetChip(), GmcInterface::kNotAvailable);
  EXPECT_EQ(link.readStatus(0, &byte), GmcInterface::kNotAvailable);
  EXPECT_EQ(byte, 0xAB);  // failed reads leave the outputs alone
  EXPECT_EQ(clock, 17);
  uint8_t reply[4];
  EXPECT_EQ(link.exchangeFrame(reply, reply, 4), GmcInterface::kNotAvailable);
}

TEST(GmcInterface, BlockMilliseconds) {
  struct Case {
    int32_t eventTime, rate;
    uint32_t expected;
  };
  // The result is eventTime * 1000 / rate, truncated: 45 at 44100 gives 1.02, so 1, and 44099
  // gives 999.98, so 999. A rate of 0 yields 0 rather than a division.
  const Case cases[] = {{0, 44100, 0},    {44, 44100, 0},      {45, 44100, 1},   {100, 44100, 2},
                        {511, 44100, 11}, {44099, 44100, 999}, {480, 48000, 10}, {100, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(GmcInterface::blockMilliseconds(c.eventTime, c.rate), c.expected)
        << c.eventTime << " at " << c.rate;
}

}  // namespace
