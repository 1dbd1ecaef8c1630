#pragma once
#include <X11/Xlib.h>

#include <vector>

#include "editor/kit/CWindowBackend.h"

// The frame's window on X11: a child of the host's window on a display connection of its own. Input
// is read only when the host calls idle, so all of it arrives on the user-interface thread; painting
// sends only the changed areas.
class CX11Window : public CWindowBackend {
 public:
  // Opens the connection and creates the window; valid() tells whether both worked.
  CX11Window(Window parent, const CRect& size);
  ~CX11Window() override;
  CX11Window(const CX11Window&) = delete;
  CX11Window& operator=(const CX11Window&) = delete;

  bool valid() const { return window_ != 0; }

  void dispatchEvents(CFrame& frame) override;
  void present(const CCanvas& canvas, const CRect& area) override;
  void resize(int32_t width, int32_t height) override;
  bool pointerPosition(CPoint& where) const override;
  void* nativeHandle() const override;
  // Window managers keep dialogs above top-level windows only, not above a child like this one.
  void* dialogOwner() const override;
  // The display connection's socket.
  int eventSource() const override;

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  GC gc_ = nullptr;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  CRect size_;
  std::vector<uint32_t> scratch_;
};
