#pragma once
#include <cstdint>

#include "output/C86Interfaces.h"

// A link to a real YM2151 on an external sound-chip module. The driver sends its register stream
// through `write`; the plug-in calls `endBlock` after every rendered block.
//
// The base's control operations speak the module's command frames (a count of the bytes that follow,
// the frame marker, the command, its arguments) through sendFrame and exchangeFrame, which the base
// cannot deliver; an implementation replaces either the transport or the operations.
//
// Threads: write and endBlock run on the audio thread; the rest on the host's thread (open and close)
// or, for setClock, on the audio thread with the controller that changes the clock.
class GmcInterface {
 public:
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kNotAvailable = -1000;
  static constexpr int32_t kMissingOutput = -2;

  // Command frame bytes.
  static constexpr uint8_t kFrameMarker = 0xFD;
  static constexpr uint8_t kCommandReset = 0x82;
  static constexpr uint8_t kCommandSetClock = 0x83;
  static constexpr uint8_t kCommandSetModuleByte = 0x84;
  static constexpr uint8_t kCommandGetClock = 0x85;
  static constexpr uint8_t kCommandGetModuleByte = 0x86;
  static constexpr uint8_t kCommandReadInfo = 0x91;
  static constexpr uint8_t kCommandFirmwareVersion = 0x92;
  static constexpr uint8_t kCommandReadStatus = 0x93;
  static constexpr uint8_t kInfoBoard = 0xFF;
  static constexpr uint8_t kInfoModule = 0x00;
  static constexpr int32_t kMaxFrame = 8;

  using InfoRecord = c86::InfoRecord;

  GmcInterface() = default;
  GmcInterface(const GmcInterface&) = delete;
  GmcInterface& operator=(const GmcInterface&) = delete;
  virtual ~GmcInterface();

  virtual int32_t attach();
  virtual int32_t isBound();  // non-zero when a chip is bound
  virtual int32_t setModuleByte(uint8_t value);
  virtual int32_t getModuleByte(uint8_t* value);
  virtual int32_t setClock(int32_t hertz);
  virtual int32_t getClock(int32_t* hertz);
  virtual int32_t readBoardInfo(InfoRecord* info);
  virtual int32_t readModuleInfo(InfoRecord* info);
  virtual int32_t readFirmwareVersion(uint32_t* major, uint32_t* minor, uint32_t* revision, uint32_t* build);
  virtual int32_t resetChip();
  virtual int32_t readStatus(int32_t selector, uint8_t* status);
  // One register write; `milliseconds` is the write's offset within the block.
  virtual void write(uint8_t reg, uint8_t value, uint32_t milliseconds) = 0;
  virtual void endBlock();
  // frame[0] counts the bytes that follow it.
  virtual int32_t sendFrame(const uint8_t* frame);
  virtual int32_t exchangeFrame(const uint8_t* frame, uint8_t* reply, int32_t replyLength);

  // The offset of frame `eventTime` within its block in whole milliseconds, as the driver passes it
  // to `write` (unsigned arithmetic; 0 when the rate is unknown).
  static uint32_t blockMilliseconds(int32_t eventTime, int32_t outputRate);

 protected:
  bool bound = false;
  uint8_t moduleByte = 0;
  int32_t clock = 0;
};
