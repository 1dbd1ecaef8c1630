/*
 * The base link's control operations build command frames and pass them to sendFrame or
 * exchangeFrame, which here always answer kNotAvailable, so each operation reports that result
 * unless a subclass replaces the transport or the operation. Set operations store the value in the
 * shared protected field before sending it; get operations update that field only when the
 * exchange answers kOk. Multi-byte values travel little-endian. attach answers kOk, but isBound
 * answers 0, so the base never reports a bound chip.
 */
#include "output/GmcInterface.h"

#include <cstring>
#include <initializer_list>

namespace {
constexpr int32_t kClockBytes = 4;
constexpr int32_t kStatusReplyBytes = 4;
constexpr int32_t kFirmwareReplyBytes = 16;
constexpr int32_t kSelectorBit = 1;
constexpr uint32_t kMillisecondsPerSecond = 1000;

// A command frame: the count of the bytes that follow, the marker, the command, its arguments.
struct Frame {
  uint8_t bytes[GmcInterface::kMaxFrame];
  Frame(uint8_t command, std::initializer_list<uint8_t> arguments) {
    // The count excludes byte 0 itself: marker, command and arguments make 2 + n. The
    // four-argument clock frame has bytes[0] = 6 and fills bytes 0 to 6 of the eight.
    bytes[0] = static_cast<uint8_t>(2 + arguments.size());
    bytes[1] = GmcInterface::kFrameMarker;
    bytes[2] = command;
    uint8_t* at = bytes + 3;
    // Arguments follow the command in the order given.
    for (uint8_t a : arguments) *at++ = a;
  }
};

// Inverse of byteOf: the bytes 60 A0 36 00 give 0x0036A060, which is 3580000.
uint32_t littleEndian(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Index 0 is the least significant byte, so byteOf(3580000, 1) is 0xA0.
uint8_t byteOf(uint32_t value, int32_t index) {
  return static_cast<uint8_t>(value >> (8 * index));
}
}  // namespace

GmcInterface::~GmcInterface() = default;

int32_t GmcInterface::attach() {
  return kOk;
}

int32_t GmcInterface::isBound() {
  return 0;
}

int32_t GmcInterface::setModuleByte(uint8_t value) {
  // The field is set before sending, so it holds the requested value even when the send fails.
  moduleByte = value;
  return sendFrame(Frame(kCommandSetModuleByte, {value}).bytes);
}

int32_t GmcInterface::getModuleByte(uint8_t* value) {
  if (value == nullptr) return kMissingOutput;
  uint8_t reply = 0;
  int32_t result = exchangeFrame(Frame(kCommandGetModuleByte, {}).bytes, &reply, 1);
  // The field changes only on success, so a failed read leaves both it and the caller's value as
  // they were.
  if (result == kOk) *value = moduleByte = reply;
  return result;
}

int32_t GmcInterface::setClock(int32_t hertz) {
  clock = hertz;
  // The cast keeps the bit pattern; the four bytes go out lowest first.
  uint32_t c = static_cast<uint32_t>(hertz);
  return sendFrame(Frame(kCommandSetClock, {byteOf(c, 0), byteOf(c, 1), byteOf(c, 2), byteOf(c, 3)}).bytes);
}

int32_t GmcInterface::getClock(int32_t* hertz) {
  if (hertz == nullptr) return kMissingOutput;
  uint8_t reply[kClockBytes] = {};
  int32_t result = exchangeFrame(Frame(kCommandGetClock, {}).bytes, reply, kClockBytes);
  if (result == kOk) *hertz = clock = static_cast<int32_t>(littleEndian(reply));
  return result;
}

int32_t GmcInterface::readBoardInfo(InfoRecord* info) {
  if (info == nullptr) return kMissingOutput;
  // The reply is written straight over the record's bytes, sizeof(InfoRecord) of them.
  return exchangeFrame(Frame(kCommandReadInfo, {kInfoBoard}).bytes, reinterpret_cast<uint8_t*>(info),
                       sizeof(InfoRecord));
}

int32_t GmcInterface::readModuleInfo(InfoRecord* info) {
  if (info == nullptr) return kMissingOutput;
  return exchangeFrame(Frame(kCommandReadInfo, {kInfoModule}).bytes, reinterpret_cast<uint8_t*>(info),
                       sizeof(InfoRecord));
}

int32_t GmcInterface::readFirmwareVersion(uint32_t* major, uint32_t* minor, uint32_t* revision,
                                          uint32_t* build) {
  if (major == nullptr || minor == nullptr || revision == nullptr || build == nullptr) return kMissingOutput;
  // Four 32-bit little-endian words in the order major, minor, revision, build; the outputs change
  // only on kOk.
  uint8_t reply[kFirmwareReplyBytes] = {};
  int32_t result = exchangeFrame(Frame(kCommandFirmwareVersion, {}).bytes, reply, kFirmwareReplyBytes);
  if (result == kOk) {
    *major = littleEndian(reply);
    *minor = littleEndian(reply + 4);
    *revision = littleEndian(reply + 8);
    *build = littleEndian(reply + 12);
  }
  return result;
}

int32_t GmcInterface::resetChip() {
  return sendFrame(Frame(kCommandReset, {}).bytes);
}

int32_t GmcInterface::readStatus(int32_t selector, uint8_t* status) {
  if (status == nullptr) return kMissingOutput;
  uint8_t reply[kStatusReplyBytes] = {};
  // Only the selector's lowest bit is sent: 3 sends 1, 2 sends 0. Only the first of the four reply
  // bytes reaches the caller.
  int32_t result =
      exchangeFrame(Frame(kCommandReadStatus, {static_cast<uint8_t>(selector & kSelectorBit)}).bytes, reply,
                    kStatusReplyBytes);
  if (result == kOk) *status = reply[0];
  return result;
}

// Nothing is buffered here, so a block needs no closing step.
void GmcInterface::endBlock() {}

// The base has no transport.
int32_t GmcInterface::sendFrame(const uint8_t* /*frame*/) {
  return kNotAvailable;
}

int32_t GmcInterface::exchangeFrame(const uint8_t* /*frame*/, uint8_t* /*reply*/, int32_t /*replyLength*/) {
  return kNotAvailable;
}

// Whole milliseconds, truncated: frame 441 at 44100 Hz gives 441000 / 44100 = 10; frame 440 gives
// 9.
uint32_t GmcInterface::blockMilliseconds(int32_t eventTime, int32_t outputRate) {
  if (outputRate == 0) return 0;
  return static_cast<uint32_t>(eventTime) * kMillisecondsPerSecond / static_cast<uint32_t>(outputRate);
}
