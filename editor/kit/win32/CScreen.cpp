#include "editor/kit/CScreen.h"

#include <windows.h>

namespace {
constexpr double kBaseDpi = 96.0;
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
}  // namespace

double screenScaleFactor(void* window) {
  // Per-window DPI (Windows 10 and later), looked up at run time so older systems still load us.
  HMODULE user = GetModuleHandleW(L"user32.dll");
  auto dpiForWindow = user ? reinterpret_cast<GetDpiForWindowFn>(
                                 reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")))
                           : nullptr;
  UINT dpi = 0;
  if (dpiForWindow != nullptr && window != nullptr) dpi = dpiForWindow(static_cast<HWND>(window));
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    if (screen != nullptr) {
      dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
      ReleaseDC(nullptr, screen);
    }
  }
  return dpi > 0 ? dpi / kBaseDpi : 1.0;
}
