#pragma once
#include <memory>

#include "editor/kit/CCanvas.h"

class CFrame;

// What a frame needs from the window system: a window to show its canvas in and the input aimed at
// it. One implementation per platform (x11/, win32/) plus offscreen/ for no window at all. Every call
// comes from the host's user-interface thread.
class CWindowBackend {
 public:
  virtual ~CWindowBackend() = default;
  // Hands the input that arrived since the last call to `frame`'s handlers, and tells it which areas
  // the system wants shown again (invalidRect). Called from the host's idle.
  virtual void dispatchEvents(CFrame& frame) = 0;
  // Shows `area` of `canvas` in the window.
  virtual void present(const CCanvas& canvas, const CRect& area) = 0;
  // Gives the window a new size in pixels (the frame's scale changed).
  virtual void resize(int32_t width, int32_t height) = 0;
  // The pointer's position in window pixels; false when the backend cannot tell.
  virtual bool pointerPosition(CPoint& where) const = 0;
  // The platform's handle of the window (X11 Window, HWND); null when there is none.
  virtual void* nativeHandle() const = 0;
  // The handle of the window a dialog should belong to: by default this one; a backend whose window
  // sits inside the host's answers the top-level window holding it.
  virtual void* dialogOwner() const { return nativeHandle(); }
  // The file descriptor the window's input arrives on, for hosts that wait on descriptors; -1 when
  // the window system has none.
  virtual int eventSource() const { return -1; }
};

// A child window of the host's window `parent`, `size` pixels large; null when it cannot be made.
std::unique_ptr<CWindowBackend> createPlatformWindow(void* parent, const CRect& size);
