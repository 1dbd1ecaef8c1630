// Library entry points. Only these two symbols leave the library.
#include <new>

#include "formats/vst2/ZELK.h"

#if defined(_WIN32)
#define ZELK_EXPORT extern "C" __declspec(dllexport)
#else
#define ZELK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

ZELK_EXPORT AEffect* ZELK_VST_CALL VSTPluginMain(HostCallback host) {
  // A host that does not answer the version request is not a usable host.
  if (host == nullptr || host(nullptr, kHostVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  try {
    ZELK* plugin = new ZELK(host);
    return plugin->getAeffect();
  } catch (...) {
    return nullptr;
  }
}

#if !defined(_WIN32)
// The legacy entry name; a C++ function cannot be called main, so the assembler label gives it.
ZELK_EXPORT AEffect* legacyMain(HostCallback host) __asm__("main");
ZELK_EXPORT AEffect* legacyMain(HostCallback host) { return VSTPluginMain(host); }
#endif
