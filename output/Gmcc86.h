#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "output/C86Interfaces.h"
#include "output/GmcInterface.h"

// The link through the vendor chip library. The library is loaded and initialised by the first attach
// in the process and stays; each chip it reports is claimed by at most one link at a time.
class Gmcc86 : public GmcInterface {
 public:
  static constexpr int32_t kMaxChips = 16;  // chips beyond the claim table are not used
  static constexpr int32_t kOpmClock = 3580000;
  static constexpr char kOpmModuleName[] = "GMC-OPM";
  static constexpr int32_t kOpmModuleNameLength = 7;

  Gmcc86() { registerCache.fill(kUnknown); }
  ~Gmcc86() override;

  // Real-chip open: a link to a free chip on a "GMC-OPM" module, reset and clocked at 3.58 MHz, or null
  // when there is no library, no free chip or another module type. The caller mutes the emulation
  // when it gets a link. Closing the link (destroying it) frees its chip for the next open.
  static std::unique_ptr<GmcInterface> openOpm();

  int32_t attach() override;
  int32_t isBound() override;
  int32_t setModuleByte(uint8_t value) override;
  int32_t getModuleByte(uint8_t* value) override;
  int32_t setClock(int32_t hertz) override;
  int32_t getClock(int32_t* hertz) override;
  int32_t readBoardInfo(InfoRecord* info) override;
  int32_t readModuleInfo(InfoRecord* info) override;
  int32_t readFirmwareVersion(uint32_t* major, uint32_t* minor, uint32_t* revision, uint32_t* build) override;
  int32_t resetChip() override;
  int32_t readStatus(int32_t selector, uint8_t* status) override;
  void write(uint8_t reg, uint8_t value, uint32_t milliseconds) override;
  void endBlock() override;

 private:
  static constexpr int32_t kUnknown = -1;
  static constexpr int32_t kNoChip = -1;

  c86::Object* chip = nullptr;             // the claimed chip, null when none
  c86::Object* control = nullptr;          // its module control, null when the chip offers none
  std::array<int32_t, 256> registerCache;  // last value sent per address, kUnknown when none
  int32_t chipIndex = kNoChip;
  bool releaseClaim = false;  // the chip returns to the free ones when this link goes
};
