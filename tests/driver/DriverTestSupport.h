/*
 * Shared gtest fixture for the driver tests. Each test gets a fresh FmEngine with its tables
 * rebuilt and reset, and an FmDriver that sends every register write to that engine.
 * RecordingMonitor captures each write as a Write of register, value and stamp, so tests can
 * compare whole sequences or filter them with valuesOf and lastValueOf. RecordingChip collects
 * what the driver sends to a chip link, with millisecond offsets, and counts endBlock calls. The
 * recorder stays attached but logs only between startRecording and stopRecording.
 */
#pragma once
// Shared fixture for the driver tests: a driver on a real engine, with a monitor that records the
// register stream the driver produces.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "driver/FmDriver.h"
#include "engine/FmEngine.h"
#include "output/GmcInterface.h"
#include "output/RegisterRecorder.h"
#include "output/RegisterSink.h"

// One captured register write. Equality compares all three fields, so an expected sequence also
// fails on a wrong stamp.
struct Write {
  int32_t reg;
  int32_t value;
  int32_t stamp;
  bool operator==(const Write& o) const { return reg == o.reg && value == o.value && stamp == o.stamp; }
};

// gtest prints failing Write values through this: register and value in hex, stamp in decimal.
// std::dec puts the stream back to decimal for whatever is printed next.
inline std::ostream& operator<<(std::ostream& os, const Write& w) {
  return os << "{0x" << std::hex << w.reg << ", 0x" << w.value << std::dec << " @" << w.stamp << "}";
}

class RecordingMonitor : public RegisterSink {
 public:
  // Widens the 8-bit register and value into the int32_t fields and appends them in call order.
  void onWrite(uint8_t reg, uint8_t value, int32_t stamp) override { writes.push_back({reg, value, stamp}); }
  std::vector<Write> writes;
};

// A real-chip link that records what it is sent.
class RecordingChip : public GmcInterface {
 public:
  // The millisecond offset is cast to int32_t so chip writes can be compared with the same Write
  // type.
  void write(uint8_t reg, uint8_t value, uint32_t milliseconds) override {
    writes.push_back({reg, value, static_cast<int32_t>(milliseconds)});
  }
  void endBlock() override { ++blocks; }
  std::vector<Write> writes;
  int32_t blocks = 0;
};

class DriverTest : public ::testing::Test {
 protected:
  // The engine is declared before the driver, so it is built first and engine.get() is valid when
  // the driver is constructed. The tables are rebuilt before reset, and the monitor and recorder
  // are attached before any test code runs.
  DriverTest() : engine(std::make_unique<FmEngine>()), driver(std::make_unique<FmDriver>(engine.get())) {
    engine->rebuildTables();
    engine->reset();
    driver->setMonitor(&monitor);
    driver->setRecorder(&recorder);
  }

  // ASSERT_TRUE inside a void helper returns only from the helper on failure; the calling test
  // keeps running.
  void startRecording() { ASSERT_TRUE(recorder.start(engine->outputRate)); }
  // Tests also call this when no recording was started, for example in the level cases whose
  // recording flag is false.
  void stopRecording() { recorder.finish(0, FmDriver::clockHertz(0)); }

  // Returned by reference so tests can compare it whole; clearWrites marks where the window of
  // interest begins.
  std::vector<Write>& writes() { return monitor.writes; }
  void clearWrites() { monitor.writes.clear(); }

  // Values written to reg, in order.
  std::vector<int32_t> valuesOf(int32_t reg) const {
    // Scans the monitor's log in write order, keeping only the values written to the one register.
    std::vector<int32_t> out;
    for (const Write& w : monitor.writes) {
      if (w.reg == reg) out.push_back(w.value);
    }
    return out;
  }
  // The last value written to reg, or -1.
  int32_t lastValueOf(int32_t reg) const {
    // -1 cannot be a written value because values arrive as uint8_t, so it means "never written".
    std::vector<int32_t> v = valuesOf(reg);
    return v.empty() ? -1 : v.back();
  }
  // Reads the driver's channel state rather than the write log, so the result does not depend on
  // clearWrites.
  std::vector<int32_t> heldChannels() const {
    std::vector<int32_t> out;
    for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
      if (driver->opmChannel(ch).holdsKey()) out.push_back(ch);
    }
    return out;
  }
  // Copies a ChannelList into a vector so EXPECT_EQ can compare it and print it.
  static std::vector<int32_t> list(const ChannelList& l) { return std::vector<int32_t>(l.begin(), l.end()); }

  std::unique_ptr<FmEngine> engine;
  std::unique_ptr<FmDriver> driver;
  RecordingMonitor monitor;
  RegisterRecorder recorder;
};
