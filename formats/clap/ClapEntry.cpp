// The library's one exported symbol, clap_entry, and the factory with our one plug-in.
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>

#include "core/DefaultBank.h"
#include "formats/clap/ClapAbi.h"
#include "formats/clap/ZelkClap.h"

namespace {
// init and deinit pair up and may nest; the library works from the first init to the last deinit.
std::mutex entryLock;
int entryCount = 0;
std::filesystem::path bankFile;  // the default bank beside the library, written under entryLock

bool entryInit(const char* pluginPath) {
  std::lock_guard<std::mutex> hold(entryLock);
  if (entryCount++ > 0) return true;
  bankFile.clear();
  if (pluginPath != nullptr && pluginPath[0] != 0) {
    // CLAP paths are UTF-8 on every system.
    const std::string path(pluginPath);
    const std::filesystem::path library(std::u8string(path.begin(), path.end()));
    if (library.has_parent_path()) bankFile = library.parent_path() / DefaultBank::kFileName;
  }
  return true;
}

void entryDeinit() {
  std::lock_guard<std::mutex> hold(entryLock);
  if (entryCount > 0) --entryCount;
}

const clap_plugin_factory factory = {
    [](const clap_plugin_factory*) -> uint32_t { return 1; },
    [](const clap_plugin_factory*, uint32_t index) -> const clap_plugin_descriptor* {
      return index == 0 ? &ZelkClap::kDescriptor : nullptr;
    },
    [](const clap_plugin_factory*, const clap_host* host, const char* id) -> const clap_plugin* {
      if (host == nullptr || id == nullptr || !clap_version_is_compatible(host->clap_version)) return nullptr;
      if (std::strcmp(id, ZelkClap::kDescriptor.id) != 0) return nullptr;
      std::filesystem::path bank;
      {
        std::lock_guard<std::mutex> hold(entryLock);
        bank = bankFile;
      }
      auto* instance = new (std::nothrow) ZelkClap(host, bank);
      return instance != nullptr ? instance->plugin() : nullptr;
    },
};

const void* entryFactory(const char* id) {
  return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
}
}  // namespace

#if defined(_WIN32)
#define ZELK_CLAP_EXPORT __declspec(dllexport)
#else
#define ZELK_CLAP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ZELK_CLAP_EXPORT const clap_plugin_entry clap_entry = {CLAP_VERSION, entryInit, entryDeinit,
                                                                  entryFactory};
