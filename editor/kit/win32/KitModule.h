#pragma once
// The module holding the kit's code (the plug-in library): it owns the window class and the images.
#include <windows.h>

inline HMODULE kitModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&kitModule), &module);
  return module;
}
