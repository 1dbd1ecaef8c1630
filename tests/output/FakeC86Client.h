#pragma once
// The tests' handle on the stand-in vendor library (FakeC86.cpp): loads it as the link will, points
// the link's loader at it, configures it and reads back the calls it received.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/VendorLibrary.h"

#if defined(_WIN32)
#include <windows.h>

// The Windows loader takes c86ctl.dll from the folder of the module that holds the link, here the test
// program, and the build puts the stand-in there: nothing needs pointing.
namespace fake_c86 {
inline void* load() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path.resize(path.find_last_of(L"\\/") + 1);
  return LoadLibraryW((path + L"c86ctl.dll").c_str());
}
inline void* symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
inline void pointLoader() {}
inline void unpointLoader() {}
}  // namespace fake_c86
#else
#include <dlfcn.h>

namespace fake_c86 {
inline void* load() {
  return dlopen(ZELK_FAKE_C86_PATH, RTLD_NOW | RTLD_LOCAL);
}
inline void* symbol(void* library, const char* name) {
  return dlsym(library, name);
}
inline void pointLoader() {
  setenv(VendorLibrary::kPathVariable, ZELK_FAKE_C86_PATH, 1);
}
inline void unpointLoader() {
  unsetenv(VendorLibrary::kPathVariable);
}
}  // namespace fake_c86
#endif

class FakeC86 {
 public:
  // Loads the stand-in and makes it the library the link will load.
  FakeC86() : library_(fake_c86::load()) {
    if (library_ == nullptr) return;
    configure_ = reinterpret_cast<ConfigureFn>(fake_c86::symbol(library_, "fakeC86Configure"));
    callCount_ = reinterpret_cast<CountFn>(fake_c86::symbol(library_, "fakeC86CallCount"));
    call_ = reinterpret_cast<CallFn>(fake_c86::symbol(library_, "fakeC86Call"));
    clearCalls_ = reinterpret_cast<ClearFn>(fake_c86::symbol(library_, "fakeC86ClearCalls"));
    references_ = reinterpret_cast<ReferencesFn>(fake_c86::symbol(library_, "fakeC86References"));
    fake_c86::pointLoader();
  }
  ~FakeC86() { fake_c86::unpointLoader(); }
  FakeC86(const FakeC86&) = delete;
  FakeC86& operator=(const FakeC86&) = delete;

  bool loaded() const {
    return library_ != nullptr && configure_ && callCount_ && call_ && clearCalls_ && references_;
  }
  // Before the link first loads the library: the chip count is read once per process.
  void configure(int32_t chips, const std::string& moduleName, bool controlAvailable = true) {
    configure_(chips, moduleName.c_str(), controlAvailable ? 1 : 0);
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < callCount_(); ++i) out.emplace_back(call_(i));
    return out;
  }
  // The calls whose text starts with `prefix`.
  std::vector<std::string> calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls())
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }
  void clearCalls() { clearCalls_(); }
  int32_t references(int32_t chip) const { return references_(chip); }

 private:
  using ConfigureFn = void (*)(int32_t, const char*, int32_t);
  using CountFn = int32_t (*)();
  using CallFn = const char* (*)(int32_t);
  using ClearFn = void (*)();
  using ReferencesFn = int32_t (*)(int32_t);

  void* library_;
  ConfigureFn configure_ = nullptr;
  CountFn callCount_ = nullptr;
  CallFn call_ = nullptr;
  ClearFn clearCalls_ = nullptr;
  ReferencesFn references_ = nullptr;
};
