#pragma once
#include <cstdint>

// The vendor chip library's COM-style interfaces, as this program uses them. Every interface object
// begins with a pointer to its table of operations; the first three are the usual query interface,
// add reference and release, and the rest are addressed by their position in the table, counted from 0
// with those three included. Operations answer 0 for success.
//
// Signatures (self is the interface object itself):
//   CreateInstance(const Guid* id, void** out)                 exported by the library
//   any      0 queryInterface(self, const Guid* id, void** out)
//            1 addReference(self) -> count   2 release(self) -> count
//   base     3 initialize(self)    5 chipCount(self) -> count
//            6 getChip(self, int32 index, const Guid* id, void** out)
//   chip     3 reset(self)         4 write(self, uint32 address, uint8 value)
//            6 readStatus(self, uint32 selector, uint8* out)
//   control  3 readFirmwareVersion(self, uint32* major, uint32* minor, uint32* revision, uint32* build)
//            4 readBoardInfo(self, InfoRecord* out)   5 readModuleInfo(self, InfoRecord* out)
//            6 setModuleByte(self, uint8)   7 getModuleByte(self, uint8* out)
//            8 setClock(self, uint32 hertz) 9 getClock(self, uint32* out)
#if defined(_WIN32)
#define ZELK_COM_CALL __stdcall
#else
#define ZELK_COM_CALL
#endif

namespace c86 {

struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};

constexpr bool sameGuid(const Guid& a, const Guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

// {5C457918-E66D-4AC1-8CB5-B91C4704DF79}
constexpr Guid kBaseId = {0x5C457918, 0xE66D, 0x4AC1, {0x8C, 0xB5, 0xB9, 0x1C, 0x47, 0x04, 0xDF, 0x79}};
// {BEFA830A-0DF3-46E4-A79E-FABB78E80357}
constexpr Guid kChipId = {0xBEFA830A, 0x0DF3, 0x46E4, {0xA7, 0x9E, 0xFA, 0xBB, 0x78, 0xE8, 0x03, 0x57}};
// {47141A01-15F5-4BF5-9554-CA7AACD54BB8}
constexpr Guid kControlId = {0x47141A01, 0x15F5, 0x4BF5, {0x95, 0x54, 0xCA, 0x7A, 0xAC, 0xD5, 0x4B, 0xB8}};

constexpr const char* kCreateInstance = "CreateInstance";
constexpr int32_t kOk = 0;

// Positions in the operation tables.
constexpr int32_t kQueryInterface = 0;
constexpr int32_t kAddReference = 1;
constexpr int32_t kRelease = 2;
constexpr int32_t kBaseInitialize = 3;
constexpr int32_t kBaseChipCount = 5;
constexpr int32_t kBaseGetChip = 6;
constexpr int32_t kChipReset = 3;
constexpr int32_t kChipWrite = 4;
constexpr int32_t kChipReadStatus = 6;
constexpr int32_t kControlFirmwareVersion = 3;
constexpr int32_t kControlBoardInfo = 4;
constexpr int32_t kControlModuleInfo = 5;
constexpr int32_t kControlSetModuleByte = 6;
constexpr int32_t kControlGetModuleByte = 7;
constexpr int32_t kControlSetClock = 8;
constexpr int32_t kControlGetClock = 9;

// Board and module information: two 16-byte text fields, the name first.
struct InfoRecord {
  char name[16];
  char detail[16];
};
static_assert(sizeof(InfoRecord) == 32);

using Slot = void (*)();
struct Object {
  const Slot* table;
};

using CreateInstanceFn = int32_t(ZELK_COM_CALL*)(const Guid* id, void** out);

// Calls the operation at `position` of `object`, whose true type is R(self, Args...).
template <typename R, typename... Args>
R call(Object* object, int32_t position, Args... args) {
  using Fn = R(ZELK_COM_CALL*)(Object*, Args...);
  return reinterpret_cast<Fn>(object->table[position])(object, args...);
}

}  // namespace c86
