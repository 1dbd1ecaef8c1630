/*
 * Loads the vendor library first from the plug-in's folder, then from the system folder alone.
 */
#include <windows.h>

#include <string>

#include "output/VendorLibrary.h"

namespace {
constexpr wchar_t kLibraryName[] = L"c86ctl.dll";

// The folder of the module that holds this code (the plug-in), with its trailing separator.
std::wstring ownFolder() {
  HMODULE self = nullptr;
  // Passing this function's address finds the module that holds it; the unchanged reference count
  // means the handle needs no release.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ownFolder), &self))
    return {};
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A length equal to the buffer size means the path was cut off, so the buffer doubles and the
    // call repeats.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return {};
  path.resize(separator + 1);
  return path;
}
}  // namespace

void* VendorLibrary::load() {
  std::wstring folder = ownFolder();
  if (!folder.empty()) {
    std::wstring beside = folder + kLibraryName;
    if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
      // The attribute check skips the load when no file is there; DLL_LOAD_DIR lets the library's
      // dependencies load from its folder.
      HMODULE library = LoadLibraryExW(beside.c_str(), nullptr,
                                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
      if (library != nullptr) return library;
    }
  }
  return LoadLibraryExW(kLibraryName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

c86::CreateInstanceFn VendorLibrary::createInstance(void* library) {
  return reinterpret_cast<c86::CreateInstanceFn>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), c86::kCreateInstance)));
}
