#pragma once

// The host side of an embedded editor under Windows (the tests run it under wine and a virtual X
// server): the window a host gives a plug-in, its message loop with the host's idle calls, the one
// child the plug-in opens in it, and Unix programs (xdotool, a screenshot) started from the Windows side.

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

namespace win32host {

// Starts a Unix command line (through /bin/sh). wine hands back no handle to wait on, so callers await
// the command's effect.
inline bool startUnix(const std::string& command) {
  std::wstring line = L"Z:\\bin\\sh -c \"" + std::wstring(command.begin(), command.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  if (process.hProcess) CloseHandle(process.hProcess);
  if (process.hThread) CloseHandle(process.hThread);
  return true;
}

// A visible top-level window of `width` x `height` pixels at the screen's origin, as a host's editor
// frame; null when it cannot be made.
inline HWND createHostWindow(int width, int height) {
  WNDCLASSW c{};
  c.lpfnWndProc = DefWindowProcW;
  c.hInstance = GetModuleHandleW(nullptr);
  c.lpszClassName = L"ZelkTestHostWindow";
  // A second registration fails while the class stays usable.
  RegisterClassW(&c);
  return CreateWindowExW(0, c.lpszClassName, L"Host", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                         nullptr, c.hInstance, nullptr);
}

// The only child window of `parent`, or null when it has none or several.
inline HWND onlyChild(HWND parent) {
  HWND child = GetWindow(parent, GW_CHILD);
  return child != nullptr && GetWindow(child, GW_HWNDNEXT) == nullptr ? child : nullptr;
}

// The client area's size of `window`; 0 x 0 for no window.
inline SIZE clientSize(HWND window) {
  RECT client{};
  if (window == nullptr || !GetClientRect(window, &client)) return SIZE{0, 0};
  return SIZE{client.right - client.left, client.bottom - client.top};
}

// The host's message loop with `idle` (its idle call or timer) every 10 ms for `span`.
template <typename Idle>
void idleFor(std::chrono::milliseconds span, Idle idle) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The same until `done` answers true; false when it does not within 20 seconds.
template <typename Idle, typename Done>
bool idleUntil(Idle idle, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    idleFor(std::chrono::milliseconds(20), idle);
  }
  return true;
}

}  // namespace win32host
