#pragma once
// The tests' handle on the stand-in vendor library (FakeC86.cpp): loads it as the link will, points
// the link's loader at it, configures it and reads back the calls it received.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/VendorLibrary.h"

class FakeC86 {
 public:
  // Loads the stand-in and makes it the library the link will load.
  FakeC86() : library_(dlopen(ZELK_FAKE_C86_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (library_ == nullptr) return;
    configure_ = reinterpret_cast<ConfigureFn>(dlsym(library_, "fakeC86Configure"));
    callCount_ = reinterpret_cast<CountFn>(dlsym(library_, "fakeC86CallCount"));
    call_ = reinterpret_cast<CallFn>(dlsym(library_, "fakeC86Call"));
    clearCalls_ = reinterpret_cast<ClearFn>(dlsym(library_, "fakeC86ClearCalls"));
    references_ = reinterpret_cast<ReferencesFn>(dlsym(library_, "fakeC86References"));
    setenv(VendorLibrary::kPathVariable, ZELK_FAKE_C86_PATH, 1);
  }
  ~FakeC86() { unsetenv(VendorLibrary::kPathVariable); }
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
