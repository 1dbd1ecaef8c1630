#include "editor/kit/CResources.h"

#include <windows.h>

#include <map>
#include <mutex>

// On Windows the images are PNG resources of the library itself (type "PNG", bound to their IDs by the
// product's resource script), found in the module that holds this code.
namespace {
constexpr wchar_t kResourceType[] = L"PNG";

HMODULE thisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&thisModule), &module);
  return module;
}
}  // namespace

const CResource* findResource(int32_t id) {
  // Entries stay valid for the life of the library; instances may be created on several threads.
  static std::mutex lock;
  static std::map<int32_t, CResource> found;
  if (id < 0 || id > 0xFFFF) return nullptr;  // resource IDs are 16-bit
  std::lock_guard<std::mutex> hold(lock);
  if (auto it = found.find(id); it != found.end()) return &it->second;
  HMODULE module = thisModule();
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), kResourceType);
  if (info == nullptr) return nullptr;
  HGLOBAL data = LoadResource(module, info);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (bytes == nullptr) return nullptr;
  CResource r{id, static_cast<const uint8_t*>(bytes), SizeofResource(module, info)};
  return &found.emplace(id, r).first->second;
}
