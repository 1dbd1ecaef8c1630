/*
 * One library state per process, guarded by a mutex, is loaded on the first attach. Each attach
 * claims the lowest unclaimed chip index, fetches that chip object, resets it and queries its
 * control object. Control operations go to the control object; reset, status and write go to the
 * chip object. Each operation answers kNotAvailable when its object is absent. write filters
 * values through a per-link register cache. The destructor releases both objects, and frees the
 * claim only once openOpm has completed.
 */
#include "output/Gmcc86.h"

#include <cstring>
#include <mutex>

#include "output/ChipRegisters.h"
#include "output/VendorLibrary.h"

namespace {

// The library as the whole process shares it. Only open and close touch it (host threads), so a
// mutex keeps two instances opening at once from claiming the same chip.
struct LibraryState {
  // Held by attach and by the destructor's claim release, never by write.
  std::mutex lock;
  c86::Object* base = nullptr;  // set once the library is loaded and initialised
  // Number of usable chip indices, capped at kMaxChips.
  int32_t chipCount = 0;
  // True for each index some link holds.
  bool claimed[Gmcc86::kMaxChips] = {};
};

LibraryState& library() {
  // A function-local static is created once, with thread-safe initialisation; the base object
  // stored in it is never released here.
  static LibraryState state;
  return state;
}

// Loads and initialises the library on first use; answers whether it is usable. Caller holds the lock.
bool ensureLibrary(LibraryState& state) {
  if (state.base != nullptr) return true;
  void* module = VendorLibrary::load();
  if (module == nullptr) return false;
  c86::CreateInstanceFn create = VendorLibrary::createInstance(module);
  if (create == nullptr) return false;
  void* base = nullptr;
  // On failure base stays null, so the next attach tries loading again.
  if (create(&c86::kBaseId, &base) != c86::kOk || base == nullptr) return false;
  state.base = static_cast<c86::Object*>(base);
  c86::call<int32_t>(state.base, c86::kBaseInitialize);
  state.chipCount = c86::call<int32_t>(state.base, c86::kBaseChipCount);
  // The cap keeps every index used by attach inside the claim table.
  if (state.chipCount > Gmcc86::kMaxChips) state.chipCount = Gmcc86::kMaxChips;
  // A freshly loaded library starts with every index free.
  for (bool& claim : state.claimed) claim = false;
  return true;
}

void release(c86::Object* object) {
  if (object != nullptr) c86::call<uint32_t>(object, c86::kRelease);
}

}  // namespace

// Objects are released before the claim is cleared, so a new attach cannot take the chip while
// this link still holds it.
Gmcc86::~Gmcc86() {
  release(control);
  release(chip);
  // releaseClaim is set only by openOpm after its checks pass, so a link dropped earlier in
  // openOpm keeps its index claimed.
  if (releaseClaim && chipIndex != kNoChip) {
    LibraryState& state = library();
    std::lock_guard<std::mutex> hold(state.lock);
    state.claimed[chipIndex] = false;
  }
}

std::unique_ptr<GmcInterface> Gmcc86::openOpm() {
  auto link = std::make_unique<Gmcc86>();
  link->attach();
  // Zero when attach failed or the chip offers no control object.
  if (link->isBound() == 0) return nullptr;
  InfoRecord info{};
  // The result is ignored; info starts zeroed, so a failed read cannot match the name.
  link->readModuleInfo(&info);
  // A module of another type stays claimed: no later open could use it either.
  if (std::memcmp(info.name, kOpmModuleName, kOpmModuleNameLength) != 0) return nullptr;
  link->resetChip();
  // 3.58 MHz.
  link->setClock(kOpmClock);
  link->releaseClaim = true;
  return link;
}

int32_t Gmcc86::attach() {
  LibraryState& state = library();
  std::lock_guard<std::mutex> hold(state.lock);
  if (!ensureLibrary(state)) return kNotAvailable;
  int32_t index = 0;
  while (index < state.chipCount && state.claimed[index]) ++index;
  if (index >= state.chipCount) return kNotAvailable;

  state.claimed[index] = true;
  chipIndex = index;
  void* found = nullptr;
  if (c86::call<int32_t>(state.base, c86::kBaseGetChip, index, &c86::kChipId, &found) != c86::kOk ||
      found == nullptr)
    return kNotAvailable;
  chip = static_cast<c86::Object*>(found);
  // A reset on attach; the register cache was already filled with kUnknown by the constructor.
  c86::call<int32_t>(chip, c86::kChipReset);

  void* queried = nullptr;
  if (c86::call<int32_t>(chip, c86::kQueryInterface, &c86::kControlId, &queried) == c86::kOk &&
      queried != nullptr) {
    control = static_cast<c86::Object*>(queried);
    // bound needs the control object; a chip without one still answers kOk here but isBound gives
    // 0.
    bound = true;
  }
  return kOk;
}

int32_t Gmcc86::isBound() {
  return bound ? 1 : 0;
}

int32_t Gmcc86::setModuleByte(uint8_t value) {
  if (control == nullptr) return kNotAvailable;
  // The library call's result is ignored: kOk means only that a control object exists.
  c86::call<int32_t>(control, c86::kControlSetModuleByte, value);
  return kOk;
}

int32_t Gmcc86::getModuleByte(uint8_t* value) {
  if (control == nullptr) return kNotAvailable;
  if (value == nullptr) return kMissingOutput;
  c86::call<int32_t>(control, c86::kControlGetModuleByte, value);
  return kOk;
}

int32_t Gmcc86::setClock(int32_t hertz) {
  if (control == nullptr) return kNotAvailable;
  c86::call<int32_t>(control, c86::kControlSetClock, static_cast<uint32_t>(hertz));
  return kOk;
}

int32_t Gmcc86::getClock(int32_t* hertz) {
  if (control == nullptr) return kNotAvailable;
  if (hertz == nullptr) return kMissingOutput;
  uint32_t answer = 0;
  c86::call<int32_t>(control, c86::kControlGetClock, &answer);
  *hertz = static_cast<int32_t>(answer);
  return kOk;
}

int32_t Gmcc86::readBoardInfo(InfoRecord* info) {
  if (control == nullptr) return kNotAvailable;
  if (info == nullptr) return kMissingOutput;
  // The library fills a zeroed local, which is then copied out.
  InfoRecord answer{};
  c86::call<int32_t>(control, c86::kControlBoardInfo, &answer);
  *info = answer;
  return kOk;
}

int32_t Gmcc86::readModuleInfo(InfoRecord* info) {
  if (control == nullptr) return kNotAvailable;
  if (info == nullptr) return kMissingOutput;
  InfoRecord answer{};
  c86::call<int32_t>(control, c86::kControlModuleInfo, &answer);
  *info = answer;
  return kOk;
}

int32_t Gmcc86::readFirmwareVersion(uint32_t* major, uint32_t* minor, uint32_t* revision, uint32_t* build) {
  if (control == nullptr) return kNotAvailable;
  if (major == nullptr || minor == nullptr || revision == nullptr || build == nullptr) return kMissingOutput;
  c86::call<int32_t>(control, c86::kControlFirmwareVersion, major, minor, revision, build);
  return kOk;
}

int32_t Gmcc86::resetChip() {
  // The cache is cleared even without a chip, so after a reset every value is sent again.
  registerCache.fill(kUnknown);
  if (chip == nullptr) return kNotAvailable;
  c86::call<int32_t>(chip, c86::kChipReset);
  return kOk;
}

int32_t Gmcc86::readStatus(int32_t selector, uint8_t* status) {
  if (chip == nullptr) return kNotAvailable;
  if (status == nullptr) return kMissingOutput;
  c86::call<int32_t>(chip, c86::kChipReadStatus, static_cast<uint32_t>(selector), status);
  return kOk;
}

void Gmcc86::write(uint8_t reg, uint8_t value, uint32_t /*milliseconds*/) {
  // The time is not needed: writes go to the chip at once.
  if (chip == nullptr || !chipreg::isChipRegister(reg)) return;
  // A repeat is dropped: writing 5 twice to one address sends it once, unless actsOnRepeat holds
  // for that address.
  if (registerCache[reg] == value && !chipreg::actsOnRepeat(reg)) return;
  registerCache[reg] = value;
  // The cache is updated before the write is sent.
  c86::call<int32_t>(chip, c86::kChipWrite, static_cast<uint32_t>(reg), value);
}

// Writes already reached the chip in write.
void Gmcc86::endBlock() {}
