// A stand-in for the vendor chip library: exports CreateInstance and serves the library base, chip and
// module-control interfaces by position, as the real library's description gives them. It reports a
// configurable number of chips with a configurable module name and records every call as a line of
// text, so tests can check what the link asked for and in which order.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/C86Interfaces.h"

#if defined(_WIN32)
// The symbols keep C names and default visibility, so the exact strings the client looks up by
// dlsym or GetProcAddress find them.
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);

// In Chip, Base and Control the c86::Object comes first, so a pointer to the object can be cast
// back to the struct holding it. Each Chip embeds its Control, which points back at it.
struct Chip;
struct Control {
  c86::Object object;
  Chip* chip;
};
struct Chip {
  c86::Object object;
  int32_t index;
  int32_t references = 0;
  Control control;
};
struct Base {
  c86::Object object;
};

// One library's whole state; chips and moduleName hold their defaults until fakeC86Configure
// changes them.
struct Fake {
  int32_t chips = 1;
  std::string moduleName = "GMC-OPM";
  bool controlAvailable = true;
  bool initialized = false;
  std::vector<std::unique_ptr<Chip>> chipObjects;
  std::vector<std::string> calls;  // guarded by callsLock: the audio thread writes while a host opens
  std::mutex callsLock;
  Base base;
};

// A function-local static is built on first use, so the state exists before any export is called,
// whatever the load order.
Fake& fake() {
  static Fake state;
  return state;
}

// The format attribute lets the compiler check each note's arguments against its format string.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
  // vsnprintf cuts a longer line at 127 characters and always ends it with a zero.
  char line[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  const std::lock_guard<std::mutex> lock(fake().callsLock);
  fake().calls.emplace_back(line);
}

// The caller reaches functions by position in a table, so each table's order, not the functions'
// names, decides what a position does.
template <typename Fn>
c86::Slot slot(Fn fn) {
  return reinterpret_cast<c86::Slot>(fn);
}

// Gives a readable name to each identifier the library serves, so recorded calls compare as plain
// text.
const char* guidName(const c86::Guid* id) {
  if (id == nullptr) return "null";
  if (c86::sameGuid(*id, c86::kBaseId)) return "base";
  if (c86::sameGuid(*id, c86::kChipId)) return "chip";
  if (c86::sameGuid(*id, c86::kControlId)) return "control";
  return "other";
}

// Library base.
int32_t ZELK_COM_CALL baseQuery(c86::Object*, const c86::Guid* id, void** out) {
  // The base serves no interface through query; the line is still recorded, so tests see which
  // identifier was asked for.
  note("base.query %s", guidName(id));
  *out = nullptr;
  return kNoInterface;
}
// Base references are not counted: add and release both answer 1.
uint32_t ZELK_COM_CALL baseAddReference(c86::Object*) {
  note("base.addReference");
  return 1;
}
uint32_t ZELK_COM_CALL baseRelease(c86::Object*) {
  note("base.release");
  return 1;
}
int32_t ZELK_COM_CALL baseInitialize(c86::Object*) {
  note("base.initialize");
  fake().initialized = true;
  return 0;
}
// Position 4 is recorded by its position, so a test can see whether the link ever calls it.
int32_t ZELK_COM_CALL baseOther(c86::Object*) {
  note("base.position4");
  return 0;
}
int32_t ZELK_COM_CALL baseChipCount(c86::Object*) {
  note("base.chipCount");
  return fake().chips;
}
// Declared early because kBaseTable needs its address, while the definition needs kChipTable and
// kControlTable first.
int32_t ZELK_COM_CALL baseGetChip(c86::Object*, int32_t index, const c86::Guid* id, void** out);

const c86::Slot kBaseTable[] = {slot(baseQuery),      slot(baseAddReference), slot(baseRelease),
                                slot(baseInitialize), slot(baseOther),        slot(baseChipCount),
                                slot(baseGetChip)};

// Chip.
Chip* asChip(c86::Object* self) {
  return reinterpret_cast<Chip*>(self);
}

// The control identifier gives the embedded Control only while controlAvailable is set; the chip
// identifier gives the chip itself. Each success adds a reference, and any other identifier, base
// included, gets null.
int32_t ZELK_COM_CALL chipQuery(c86::Object* self, const c86::Guid* id, void** out) {
  Chip* chip = asChip(self);
  note("chip%d.query %s", chip->index, guidName(id));
  if (id != nullptr && c86::sameGuid(*id, c86::kControlId) && fake().controlAvailable) {
    ++chip->references;
    *out = &chip->control;
    return 0;
  }
  if (id != nullptr && c86::sameGuid(*id, c86::kChipId)) {
    ++chip->references;
    *out = chip;
    return 0;
  }
  *out = nullptr;
  return kNoInterface;
}
uint32_t ZELK_COM_CALL chipAddReference(c86::Object* self) {
  note("chip%d.addReference", asChip(self)->index);
  // Add and release return the count after the change.
  return static_cast<uint32_t>(++asChip(self)->references);
}
uint32_t ZELK_COM_CALL chipRelease(c86::Object* self) {
  note("chip%d.release", asChip(self)->index);
  return static_cast<uint32_t>(--asChip(self)->references);
}
int32_t ZELK_COM_CALL chipReset(c86::Object* self) {
  note("chip%d.reset", asChip(self)->index);
  return 0;
}
int32_t ZELK_COM_CALL chipWrite(c86::Object* self, uint32_t address, uint8_t value) {
  note("chip%d.write %02X %02X", asChip(self)->index, address, value);
  return 0;
}
int32_t ZELK_COM_CALL chipOther(c86::Object* self) {
  note("chip%d.position5", asChip(self)->index);
  return 0;
}
int32_t ZELK_COM_CALL chipReadStatus(c86::Object* self, uint32_t selector, uint8_t* status) {
  // The answer carries the selector in its low bits: selector 1 gives 0x41, so a test sees which
  // selector arrived.
  note("chip%d.readStatus %u", asChip(self)->index, selector);
  *status = static_cast<uint8_t>(0x40 | selector);
  return 0;
}

const c86::Slot kChipTable[] = {slot(chipQuery), slot(chipAddReference), slot(chipRelease),   slot(chipReset),
                                slot(chipWrite), slot(chipOther),        slot(chipReadStatus)};

// Module control; it shares its chip's reference count, as one object offering two interfaces would.
Chip* ownerOf(c86::Object* self) {
  return reinterpret_cast<Control*>(self)->chip;
}

// Querying through the control is answered by its chip, so the recorded line reads as a chip query
// and both interfaces stay reachable from either.
int32_t ZELK_COM_CALL controlQuery(c86::Object* self, const c86::Guid* id, void** out) {
  return chipQuery(&ownerOf(self)->object, id, out);
}
// Control references land on the chip's count, so fakeC86References reports both interfaces
// together.
uint32_t ZELK_COM_CALL controlAddReference(c86::Object* self) {
  note("control%d.addReference", ownerOf(self)->index);
  return static_cast<uint32_t>(++ownerOf(self)->references);
}
uint32_t ZELK_COM_CALL controlRelease(c86::Object* self) {
  note("control%d.release", ownerOf(self)->index);
  return static_cast<uint32_t>(--ownerOf(self)->references);
}
int32_t ZELK_COM_CALL controlFirmware(c86::Object* self, uint32_t* major, uint32_t* minor, uint32_t* revision,
                                      uint32_t* build) {
  note("control%d.firmwareVersion", ownerOf(self)->index);
  *major = 1;
  *minor = 2;
  *revision = 3;
  *build = 4;
  return 0;
}
void fillInfo(c86::InfoRecord* info, const char* name, const char* detail) {
  // The record is zeroed first and at most the field's size is copied; a name exactly as long as
  // the field ends with no zero.
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->name, name, std::min(std::strlen(name), sizeof info->name));
  std::memcpy(info->detail, detail, std::min(std::strlen(detail), sizeof info->detail));
}
int32_t ZELK_COM_CALL controlBoardInfo(c86::Object* self, c86::InfoRecord* info) {
  note("control%d.boardInfo", ownerOf(self)->index);
  fillInfo(info, "FAKE-BOARD", "board detail");
  return 0;
}
int32_t ZELK_COM_CALL controlModuleInfo(c86::Object* self, c86::InfoRecord* info) {
  note("control%d.moduleInfo", ownerOf(self)->index);
  // The module name comes from fakeC86Configure, so a test decides which module the link finds.
  fillInfo(info, fake().moduleName.c_str(), "module detail");
  return 0;
}
int32_t ZELK_COM_CALL controlSetModuleByte(c86::Object* self, uint8_t value) {
  note("control%d.setModuleByte %u", ownerOf(self)->index, value);
  return 0;
}
int32_t ZELK_COM_CALL controlGetModuleByte(c86::Object* self, uint8_t* value) {
  note("control%d.getModuleByte", ownerOf(self)->index);
  *value = 0x5A;
  return 0;
}
int32_t ZELK_COM_CALL controlSetClock(c86::Object* self, uint32_t hertz) {
  note("control%d.setClock %u", ownerOf(self)->index, hertz);
  return 0;
}
int32_t ZELK_COM_CALL controlGetClock(c86::Object* self, uint32_t* hertz) {
  // The clock is written even though an error is returned.
  note("control%d.getClock", ownerOf(self)->index);
  *hertz = 3579545;
  return kInvalidArgument;  // the link answers 0 whatever the library says
}

const c86::Slot kControlTable[] = {
    slot(controlQuery),     slot(controlAddReference), slot(controlRelease),       slot(controlFirmware),
    slot(controlBoardInfo), slot(controlModuleInfo),   slot(controlSetModuleByte), slot(controlGetModuleByte),
    slot(controlSetClock),  slot(controlGetClock)};

int32_t ZELK_COM_CALL baseGetChip(c86::Object*, int32_t index, const c86::Guid* id, void** out) {
  // An index outside 0 to chips - 1, a null identifier or any identifier but the chip's gets null
  // and kInvalidArgument.
  note("base.getChip %d %s", index, guidName(id));
  Fake& f = fake();
  if (index < 0 || index >= f.chips || id == nullptr || !c86::sameGuid(*id, c86::kChipId)) {
    *out = nullptr;
    return kInvalidArgument;
  }
  // Chips are made on first request up to the index asked for: asking for 2 first makes 0, 1 and
  // 2. Each keeps its position as index, and unique_ptr keeps its address fixed as the vector
  // grows, which the control's back pointer and the pointers already handed out depend on.
  while (static_cast<int32_t>(f.chipObjects.size()) <= index) {
    auto chip = std::make_unique<Chip>();
    chip->object.table = kChipTable;
    chip->index = static_cast<int32_t>(f.chipObjects.size());
    chip->control.object.table = kControlTable;
    chip->control.chip = chip.get();
    f.chipObjects.push_back(std::move(chip));
  }
  Chip* chip = f.chipObjects[static_cast<size_t>(index)].get();
  ++chip->references;
  *out = chip;
  return 0;
}

}  // namespace

FAKE_EXPORT int32_t ZELK_COM_CALL CreateInstance(const c86::Guid* id, void** out) {
  note("CreateInstance %s", guidName(id));
  // A null out gets kInvalidArgument with nothing written; any identifier but the base's gets null
  // and kNoInterface.
  if (out == nullptr) return kInvalidArgument;
  if (id == nullptr || !c86::sameGuid(*id, c86::kBaseId)) {
    *out = nullptr;
    return kNoInterface;
  }
  // Every call hands out the same base object.
  fake().base.object.table = kBaseTable;
  *out = &fake().base;
  return 0;
}

// Test controls. Configure before the link first loads the library: the chip count is read once.
FAKE_EXPORT void fakeC86Configure(int32_t chips, const char* moduleName, int32_t controlAvailable) {
  // The name is copied into a std::string, so the caller's buffer need not outlive the call.
  Fake& f = fake();
  f.chips = chips;
  f.moduleName = moduleName;
  f.controlAvailable = controlAvailable != 0;
}
FAKE_EXPORT int32_t fakeC86CallCount() {
  const std::lock_guard<std::mutex> lock(fake().callsLock);
  return static_cast<int32_t>(fake().calls.size());
}
FAKE_EXPORT const char* fakeC86Call(int32_t index) {
  const std::lock_guard<std::mutex> lock(fake().callsLock);
  return fake().calls[static_cast<size_t>(index)].c_str();
}
FAKE_EXPORT void fakeC86ClearCalls() {
  const std::lock_guard<std::mutex> lock(fake().callsLock);
  fake().calls.clear();
}
// References the link holds on chip `index` (chip and control interfaces together).
FAKE_EXPORT int32_t fakeC86References(int32_t index) {
  Fake& f = fake();
  // A chip never requested reports 0 references.
  if (index < 0 || index >= static_cast<int32_t>(f.chipObjects.size())) return 0;
  return f.chipObjects[static_cast<size_t>(index)]->references;
}
