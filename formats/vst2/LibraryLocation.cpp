#include "formats/vst2/LibraryLocation.h"

#include <cstring>

namespace {
// Any object of the library; its address tells the system which loaded file holds us.
const char kAnchor = 0;
// A directory text longer than this without its NUL is not taken as one.
constexpr size_t kMaxDirectoryText = 4096;
}  // namespace

#if defined(_WIN32)
#include <windows.h>

#include <string>

std::filesystem::path LibraryLocation::directory() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&kAnchor), &module)) {
    return {};
  }
  // The name is cut when the buffer is short; grow it up to the longest path Windows knows.
  constexpr size_t kLongestPath = 32768;
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    if (n < name.size()) {
      name.resize(n);
      break;
    }
    if (name.size() >= kLongestPath) return {};
    name.resize(name.size() * 2);
  }
  return std::filesystem::path(name).parent_path();
}

namespace {
// `text` decoded from `codePage`; false when it holds a sequence invalid there.
bool decode(UINT codePage, std::string_view text, std::wstring& wide) {
  const int size = static_cast<int>(text.size());
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide.assign(static_cast<size_t>(n), L'\0');
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n) == n;
}
}  // namespace

std::filesystem::path LibraryLocation::fromHostText(std::string_view text) {
  // The C++ library would read narrow text in the C locale's code page, which is neither.
  std::wstring wide;
  if (text.empty() || !(decode(CP_UTF8, text, wide) || decode(CP_ACP, text, wide))) return {};
  return std::filesystem::path(wide);
}

#else
#include <dlfcn.h>

std::filesystem::path LibraryLocation::directory() {
  Dl_info info{};
  if (dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code error;
  // The main program (the object linked into an executable) has an empty name here.
  std::filesystem::path file = info.dli_fname[0] != 0
                                   ? std::filesystem::path(info.dli_fname)
                                   : std::filesystem::read_symlink("/proc/self/exe", error);
  // A name without a folder says nothing about where the file lies.
  if (error || !file.has_parent_path()) return {};
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  return error ? std::filesystem::path() : absolute.parent_path();
}

std::filesystem::path LibraryLocation::fromHostText(std::string_view text) {
  return std::filesystem::path(text);
}
#endif

std::filesystem::path LibraryLocation::fileBeside(const char* hostDirectory, const char* fileName) {
  std::filesystem::path directory;
  if (hostDirectory != nullptr) {
    size_t length = strnlen(hostDirectory, kMaxDirectoryText + 1);
    if (length > 0 && length <= kMaxDirectoryText) {
      directory = fromHostText(std::string_view(hostDirectory, length));
    }
  }
  if (directory.empty()) directory = LibraryLocation::directory();
  if (directory.empty()) return {};
  return directory / fileName;
}
