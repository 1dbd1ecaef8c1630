/*
 * Wraps the platform's dynamic loader. The constructor opens a library and keeps its handle,
 * symbol looks up exports through it, and the destructor releases it. When the open failed, the
 * handle stays null, so symbol returns null and the destructor does nothing. The static helpers
 * find files: folderOf cuts a path at its last slash or backslash, and builtFile on Windows
 * prefers a copy beside the running program.
 */
#include "tests/host/PluginLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {
#if defined(_WIN32)
// Paths are UTF-8 text in the tests; Windows takes them as UTF-16.
std::wstring widen(const std::string& text) {
  // With no output buffer the call returns the size needed, terminator included, because -1 marks
  // the input as null-terminated; zero yields an empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
  // Drops the counted terminator: "ab" gives n = 3 and a string of length 2.
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

std::string narrow(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), n, nullptr, nullptr);
  text.resize(static_cast<size_t>(n - 1));
  return text;
}
#endif
}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) {
#if defined(_WIN32)
  handle_ = reinterpret_cast<void*>(LoadLibraryW(widen(path).c_str()));
#else
  // RTLD_NOW resolves every symbol at load time, so a missing import fails here.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

PluginLibrary::~PluginLibrary() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

void* PluginLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

std::string PluginLibrary::folderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  // "a/b/c.so" gives "a/b"; a bare "c.so" gives ".".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string PluginLibrary::builtFile(const char* unixPath, const char* fileName) {
#if defined(_WIN32)
  // A copy beside the program comes first (the real-chip tests keep one beside the vendor-library
  // stand-in); else the build's own, whose Unix path wine translates into one of its drives.
  std::wstring self(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(n);
  std::string beside = folderOf(narrow(self)) + "\\" + fileName;
  if (GetFileAttributesW(widen(beside).c_str()) != INVALID_FILE_ATTRIBUTES) return beside;
  using DosFileName = WCHAR*(CDECL*)(const char*);
  FARPROC entry = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
  if (entry == nullptr) return beside;
  WCHAR* name = reinterpret_cast<DosFileName>(reinterpret_cast<void*>(entry))(unixPath);
  if (name == nullptr) return beside;
  std::string path = narrow(name);
  HeapFree(GetProcessHeap(), 0, name);
  return path;
#else
  (void)fileName;
  return unixPath;
#endif
}
