#include "editor/kit/CResources.h"

#include <windows.h>

#include <map>
#include <mutex>

#include "editor/kit/win32/KitModule.h"

// On Windows the images are PNG resources of the library itself (type "PNG", bound by the product's
// resource script to their IDs, scaledResourceId for the other scales), found in the module that holds
// this code.
namespace {
constexpr wchar_t kResourceType[] = L"PNG";
}  // namespace

const CResource* findResource(int32_t id, int32_t percent) {
  // Entries stay valid for the life of the library; instances may be created on several threads.
  static std::mutex lock;
  static std::map<int32_t, CResource> found;
  const int32_t name = scaledResourceId(id, percent);
  if (id < 0 || percent < 0 || name > 0xFFFF) return nullptr;  // resource IDs are 16-bit
  std::lock_guard<std::mutex> hold(lock);
  if (auto it = found.find(name); it != found.end()) return &it->second;
  HMODULE module = kitModule();
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(name), kResourceType);
  if (info == nullptr) return nullptr;
  HGLOBAL data = LoadResource(module, info);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (bytes == nullptr) return nullptr;
  CResource r{id, percent, static_cast<const uint8_t*>(bytes), SizeofResource(module, info)};
  return &found.emplace(name, r).first->second;
}
