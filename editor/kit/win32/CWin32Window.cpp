/*
 * Provides the frame's child window on Windows. Windows share one registered class, counted so the
 * last one unregisters it. Each window stores its object pointer at creation so windowProc can
 * route messages to handle. handle turns mouse, wheel and early paint messages into queued events
 * and keeps the mouse captured while a button is held. dispatchEvents later converts positions to
 * the frame's units and calls the frame. present records the canvas and copies it to the screen;
 * later WM_PAINT messages copy from that same canvas.
 */
#include "editor/kit/win32/CWin32Window.h"

#include <windowsx.h>

#include <utility>

#include "editor/kit/CFrame.h"
#include "editor/kit/win32/KitModule.h"

namespace {
constexpr wchar_t kClassName[] = L"ZELKFrameWindow";

// The class lives while a window of ours does: a library that the host unloads must not leave a class
// behind whose window procedure is gone. User-interface thread only, like the windows.
int classUsers = 0;

bool acquireClass(WNDPROC procedure) {
  // Only the first user registers; the others only count. A class that already exists counts as
  // registered.
  if (classUsers++ > 0) return true;
  WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = procedure;
  c.hInstance = kitModule();
  c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  c.lpszClassName = kClassName;
  if (RegisterClassExW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
  // The count is undone so that a later window tries to register again.
  --classUsers;
  return false;
}

void releaseClass() {
  if (--classUsers == 0) UnregisterClassW(kClassName, kitModule());
}

// Kit buttons and modifiers from a mouse message's key flags; Alt is not among them.
int32_t kitButtons(WPARAM keys) {
  int32_t b = 0;
  if (keys & MK_LBUTTON) b |= kLButton;
  if (keys & MK_MBUTTON) b |= kMButton;
  if (keys & MK_RBUTTON) b |= kRButton;
  if (keys & MK_SHIFT) b |= kShift;
  if (keys & MK_CONTROL) b |= kControl;
  // Alt is read from the thread's keyboard state when the message is handled.
  if (GetKeyState(VK_MENU) < 0) b |= kAlt;
  return b;
}

constexpr int32_t kAnyButton = kLButton | kMButton | kRButton;
}  // namespace

std::unique_ptr<CWindowBackend> createPlatformWindow(void* parent, const CRect& size) {
  auto w = std::make_unique<CWin32Window>(static_cast<HWND>(parent), size);
  // A failed class registration or window creation yields no backend at all.
  if (!w->valid()) return nullptr;
  return w;
}

CWin32Window::CWin32Window(HWND parent, const CRect& size) {
  if (!acquireClass(&CWin32Window::windowProc)) return;
  // this travels as the creation parameter that WM_NCCREATE stores in the window's user data.
  window_ = CreateWindowExW(0, kClassName, L"ZELK FM", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                            size.width(), size.height(), parent, nullptr, kitModule(), this);
  if (window_ == nullptr) releaseClass();
}

CWin32Window::~CWin32Window() {
  shown_ = nullptr;
  if (window_ == nullptr) return;
  if (GetCapture() == window_) ReleaseCapture();
  // Cleared before DestroyWindow, so messages sent while the window is destroyed go to
  // DefWindowProcW and not to this object.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
  releaseClass();
}

LRESULT CALLBACK CWin32Window::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<CWin32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // window_ is only set once CreateWindowExW returns, so every message sent during creation,
  // WM_NCCREATE included, gets the default handling.
  if (self == nullptr || self->window_ != window) return DefWindowProcW(window, message, wParam, lParam);
  return self->handle(message, wParam, lParam);
}

LRESULT CWin32Window::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  const CPoint where{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // Moves and the release reach the window even when the pointer leaves it during a drag.
      if (pressed_ == 0) SetCapture(window_);
      pointer_ = where;
      // The flags after a press include the pressed button; only mouse buttons are kept, not
      // modifiers.
      pressed_ = kitButtons(wParam) & kAnyButton;
      events_.push_back({Event::kDown, where, kitButtons(wParam), 0.0f, {}});
      return 0;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
      pointer_ = where;
      pressed_ = kitButtons(wParam) & kAnyButton;
      events_.push_back({Event::kUp, where, kitButtons(wParam), 0.0f, {}});
      // The capture stays while another button is held: with left and right down, releasing left
      // leaves pressed_ as kRButton.
      if (pressed_ == 0 && GetCapture() == window_) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the mouse in mid-drag: the drag ends where the pointer was last seen.
      if (pressed_ != 0 && reinterpret_cast<HWND>(lParam) != window_) {
        pressed_ = 0;
        events_.push_back({Event::kUp, pointer_, 0, 0.0f, {}});
      }
      return 0;
    case WM_MOUSEMOVE: {
      // Of moves that follow each other directly only the latest position matters.
      pointer_ = where;
      Event e{Event::kMove, where, kitButtons(wParam), 0.0f, {}};
      // A down followed by two moves leaves the down and one move holding the second position.
      if (!events_.empty() && events_.back().kind == Event::kMove) {
        events_.back() = e;
      } else {
        events_.push_back(e);
      }
      return 0;
    }
    case WM_MOUSEWHEEL: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};  // screen coordinates
      ScreenToClient(window_, &p);
      // A delta of 240 gives 2 notches, -120 gives -1.
      float notches = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
      events_.push_back(
          {Event::kWheel, CPoint{p.x, p.y}, kitButtons(GET_KEYSTATE_WPARAM(wParam)), notches, {}});
      return 0;
    }
    case WM_ERASEBKGND:
      // Nonzero reports the background as erased, so nothing is drawn before the canvas is copied.
      return 1;  // every pixel is painted from the canvas
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window_, &ps);
      CRect area{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom};
      if (shown_ != nullptr) {
        blit(dc, area);
      } else {
        // Before any present there is no canvas, so the frame is told to redraw the area; the
        // paint region is validated by EndPaint regardless.
        events_.push_back({Event::kExposed, CPoint{}, 0, 0.0f, area});
      }
      EndPaint(window_, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

void CWin32Window::dispatchEvents(CFrame& frame) {
  std::vector<Event> events;
  // Events that the frame's handlers cause are queued into the emptied events_ and wait for the
  // next call.
  events.swap(events_);
  for (Event& e : events) {
    // Exposed areas are passed on in window pixels without conversion.
    if (e.kind != Event::kExposed) e.where = frame.toUnits(e.where);
    switch (e.kind) {
      case Event::kDown:
        frame.onMouseDown(e.where, e.buttons);
        break;
      case Event::kUp:
        frame.onMouseUp(e.where, e.buttons);
        break;
      case Event::kMove:
        frame.onMouseMoved(e.where, e.buttons);
        break;
      case Event::kWheel:
        frame.onWheel(e.where, e.distance, e.buttons);
        break;
      case Event::kExposed:
        frame.invalidRect(e.area);
        break;
    }
  }
  // Keep the queue's storage for the next round.
  events.clear();
  // The old storage comes back only if no new event arrived meanwhile; otherwise the newly queued
  // events are kept.
  if (events_.empty()) events_.swap(events);
}

void CWin32Window::resize(int32_t width, int32_t height) {
  if (window_ != nullptr)
    SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWin32Window::present(const CCanvas& canvas, const CRect& area) {
  shown_ = &canvas;
  if (window_ == nullptr) return;
  HDC dc = GetDC(window_);
  if (dc == nullptr) return;
  blit(dc, area);
  ReleaseDC(window_, dc);
}

void CWin32Window::blit(HDC dc, const CRect& area) {
  // Only the part of the requested area that lies on the canvas is copied; nothing happens when
  // they do not overlap.
  CRect r = area.intersection(shown_->bounds());
  if (r.isEmpty()) return;
  // Device-independent bitmaps of 32 bits hold blue, green, red and an unused byte.
  scratch_.resize(static_cast<size_t>(r.width()) * r.height() * 4);
  for (int32_t y = 0; y < r.height(); ++y) {
    const uint8_t* p = shown_->row(r.top + y) + r.left * 4;
    uint8_t* out = scratch_.data() + static_cast<size_t>(y) * r.width() * 4;
    for (int32_t x = 0; x < r.width(); ++x, p += 4, out += 4) {
      // The canvas keeps red in its first byte, so red and blue change places.
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out[3] = 0;
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = r.width();
  info.bmiHeader.biHeight = -r.height();  // rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // The rectangle is drawn at the same place in the client area as on the canvas, taking every row
  // of scratch_ from its start.
  SetDIBitsToDevice(dc, r.left, r.top, static_cast<DWORD>(r.width()), static_cast<DWORD>(r.height()), 0, 0, 0,
                    static_cast<UINT>(r.height()), scratch_.data(), &info, DIB_RGB_COLORS);
}

bool CWin32Window::pointerPosition(CPoint& where) const {
  POINT p;
  // The cursor position in client pixels; false without a window or when a call fails.
  if (window_ == nullptr || !GetCursorPos(&p) || !ScreenToClient(window_, &p)) return false;
  where = CPoint{p.x, p.y};
  return true;
}
