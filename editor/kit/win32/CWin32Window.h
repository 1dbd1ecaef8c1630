#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "editor/kit/CWindowBackend.h"

// The frame's window on Windows: a child of the host's window. Input arrives through the host's
// message loop on the user-interface thread and is queued until the host's idle hands it to the frame,
// as on the other platforms. The window takes mouse and wheel input but never the keyboard focus, so
// keys stay with the host, which passes them on. A repaint request is served at once from the canvas
// last shown.
class CWin32Window : public CWindowBackend {
 public:
  CWin32Window(HWND parent, const CRect& size);
  ~CWin32Window() override;
  CWin32Window(const CWin32Window&) = delete;
  CWin32Window& operator=(const CWin32Window&) = delete;

  bool valid() const { return window_ != nullptr; }

  void dispatchEvents(CFrame& frame) override;
  void present(const CCanvas& canvas, const CRect& area) override;
  void resize(int32_t width, int32_t height) override;
  bool pointerPosition(CPoint& where) const override;
  void* nativeHandle() const override { return window_; }

 private:
  struct Event {
    enum Kind { kDown, kUp, kMove, kWheel, kExposed } kind;
    CPoint where;
    int32_t buttons;  // kit buttons and modifiers after the event (kDown: with the pressed button)
    float distance;   // wheel notches, positive away from the user
    CRect area;       // kExposed
  };

  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void blit(HDC dc, const CRect& area);

  HWND window_ = nullptr;
  const CCanvas* shown_ = nullptr;  // the canvas of the last present; the frame keeps it alive
  std::vector<Event> events_;
  std::vector<uint8_t> scratch_;
  int32_t pressed_ = 0;  // buttons held since a press inside the window
  CPoint pointer_;       // where the last mouse message was
};
