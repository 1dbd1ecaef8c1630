/*
 * Creates a child of the host's X11 window on a private display connection and drives it. The
 * constructor takes the parent's TrueColor visual and depth. dispatchEvents drains pending events
 * into CFrame calls, and present packs canvas pixels into the visual's channel masks and uploads
 * them with XPutImage. Requests that may hit a window the host already destroyed run inside
 * ScopedErrorTrap.
 */
#include "editor/kit/x11/CX11Window.h"

#include <X11/Xutil.h>

#include <bit>
#include <cstdint>

#include "editor/kit/CFrame.h"

namespace {
// X11 pointer buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel turned up and down.
constexpr unsigned kX11Left = 1, kX11Middle = 2, kX11Right = 3, kX11WheelUp = 4, kX11WheelDown = 5;

// Errors caused by our own requests (the host destroyed its window first) must not end the host, whose
// error handler is the process's; ours is installed only around those requests.
int ignoreErrors(Display*, XErrorEvent*) {
  return 0;
}

class ScopedErrorTrap {
 public:
  explicit ScopedErrorTrap(Display* d) : display_(d), old_(XSetErrorHandler(ignoreErrors)) {}
  ~ScopedErrorTrap() {
    // The sync makes the server report errors from this scope's requests while ignoreErrors is
    // still installed, so they never reach the restored handler.
    XSync(display_, False);
    XSetErrorHandler(old_);
  }
  ScopedErrorTrap(const ScopedErrorTrap&) = delete;
  ScopedErrorTrap& operator=(const ScopedErrorTrap&) = delete;

 private:
  Display* display_;
  XErrorHandler old_;
};

// X11's state holds the buttons and modifiers as they were just before the event, so the callers
// add or remove the event's own button.
int32_t kitButtons(unsigned state) {
  int32_t b = 0;
  if (state & Button1Mask) b |= kLButton;
  if (state & Button2Mask) b |= kMButton;
  if (state & Button3Mask) b |= kRButton;
  if (state & ShiftMask) b |= kShift;
  if (state & ControlMask) b |= kControl;
  if (state & Mod1Mask) b |= kAlt;
  return b;
}

// Wheel and extra buttons give 0, which the callers treat as nothing to report.
int32_t kitButton(unsigned button) {
  switch (button) {
    case kX11Left:
      return kLButton;
    case kX11Middle:
      return kMButton;
    case kX11Right:
      return kRButton;
    default:
      return 0;
  }
}

// Places an 8-bit channel value under a visual's colour mask.
uint32_t toMask(uint8_t v, unsigned long mask) {
  if (mask == 0) return 0;
  // The shift is the mask's lowest set bit and the width is its bit count. For example, a mask of
  // 0xF800 gives shift 11 and 5 bits, so v = 200 becomes 200 >> 3 = 25, then 25 << 11.
  int shift = std::countr_zero(static_cast<uint64_t>(mask));
  int bits = std::popcount(static_cast<uint64_t>(mask));
  uint32_t scaled =
      bits >= 8 ? static_cast<uint32_t>(v) << (bits - 8) : static_cast<uint32_t>(v) >> (8 - bits);
  return scaled << shift;
}
}  // namespace

std::unique_ptr<CWindowBackend> createPlatformWindow(void* parent, const CRect& size) {
  // The parent arrives as an X window ID carried in a pointer-sized integer.
  auto w = std::make_unique<CX11Window>(static_cast<Window>(reinterpret_cast<uintptr_t>(parent)), size);
  if (!w->valid()) return nullptr;
  return w;
}

CX11Window::CX11Window(Window parent, const CRect& size) : size_(size) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return;
  XWindowAttributes pa;
  {
    ScopedErrorTrap trap(display_);
    // A failed query clears the visual so the check below rejects it, and the trap keeps a
    // BadWindow error away from the host.
    if (XGetWindowAttributes(display_, parent, &pa) == 0) pa.visual = nullptr;
  }
  // Only TrueColor is accepted because present builds pixel values straight from the visual's
  // channel masks.
  if (pa.visual == nullptr || pa.visual->c_class != TrueColor) return;
  visual_ = pa.visual;
  depth_ = pa.depth;
  XSetWindowAttributes attributes{};
  attributes.event_mask =
      ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask | StructureNotifyMask;
  attributes.background_pixel = 0;
  {
    ScopedErrorTrap trap(display_);
    // CopyFromParent for depth and visual matches the visual_ and depth_ that present relies on.
    window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(size.width()),
                            static_cast<unsigned>(size.height()), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWEventMask | CWBackPixel, &attributes);
  }
  if (window_ == 0) return;
  XStoreName(display_, window_, "ZELK FM");
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  XMapWindow(display_, window_);
  // Events are read only on idle, so the creation requests are sent now.
  XFlush(display_);
}

CX11Window::~CX11Window() {
  if (display_ == nullptr) return;
  {
    ScopedErrorTrap trap(display_);
    if (gc_) XFreeGC(display_, gc_);
    // The host may already have destroyed the parent and with it this window, so the trap absorbs
    // the resulting errors.
    if (window_) XDestroyWindow(display_, window_);
  }
  XCloseDisplay(display_);
}

void* CX11Window::nativeHandle() const {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(window_));
}

int CX11Window::eventSource() const {
  // The connection's file descriptor, which the caller can watch for pending input.
  return ConnectionNumber(display_);
}

void* CX11Window::dialogOwner() const {
  ScopedErrorTrap trap(display_);
  // Climbs the parents up to the window just below root, which is the host's top-level window. If
  // a query fails, the walk stops at the last window reached.
  Window current = window_;
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, current, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == 0 || parent == root) break;
    current = parent;
  }
  return reinterpret_cast<void*>(static_cast<uintptr_t>(current));
}

bool CX11Window::pointerPosition(CPoint& where) const {
  Window root, child;
  int rx, ry, wx, wy;
  unsigned mask;
  // This fails when the pointer is on another screen; wx and wy are relative to window_.
  if (!XQueryPointer(display_, window_, &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
  where = CPoint{wx, wy};
  return true;
}

void CX11Window::dispatchEvents(CFrame& frame) {
  while (XPending(display_) > 0) {
    XEvent e;
    XNextEvent(display_, &e);
    if (e.xany.window != window_) continue;
    switch (e.type) {
      case ButtonPress: {
        CPoint where = frame.toUnits(CPoint{e.xbutton.x, e.xbutton.y});
        // Each wheel click gives +1 for button 4 and -1 for button 5.
        if (e.xbutton.button == kX11WheelUp || e.xbutton.button == kX11WheelDown) {
          frame.onWheel(where, e.xbutton.button == kX11WheelUp ? 1.0f : -1.0f, kitButtons(e.xbutton.state));
        } else if (int32_t b = kitButton(e.xbutton.button)) {
          // On a press the state lacks the pressed button, so its bit is added.
          frame.onMouseDown(where, kitButtons(e.xbutton.state) | b);
        }
        break;
      }
      case ButtonRelease: {
        CPoint where = frame.toUnits(CPoint{e.xbutton.x, e.xbutton.y});
        // On a release the state still holds the released button, so it is removed. For example, a
        // left release with Shift held yields kShift only.
        if (int32_t b = kitButton(e.xbutton.button)) frame.onMouseUp(where, kitButtons(e.xbutton.state) & ~b);
        break;
      }
      case MotionNotify: {
        // Of moves that follow each other directly only the latest position matters.
        XEvent next;
        // Only consecutive motion events for window_ are swallowed, so other events keep their
        // order; e ends up holding the latest position.
        while (XPending(display_) > 0 && XPeekEvent(display_, &next) && next.type == MotionNotify &&
               next.xany.window == window_) {
          XNextEvent(display_, &e);
        }
        CPoint where = frame.toUnits(CPoint{e.xmotion.x, e.xmotion.y});
        frame.onMouseMoved(where, kitButtons(e.xmotion.state));
        break;
      }
      case Expose:
        frame.invalidRect(CRect::ofSize(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height));
        break;
      default:
        break;
    }
  }
}

void CX11Window::resize(int32_t width, int32_t height) {
  if (window_ == 0) return;
  // The top-left corner is kept and only the extent changes.
  size_ = CRect{size_.left, size_.top, size_.left + width, size_.top + height};
  ScopedErrorTrap trap(display_);
  XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void CX11Window::present(const CCanvas& canvas, const CRect& area) {
  CRect r = area.intersection(canvas.bounds());
  if (r.isEmpty() || window_ == 0) return;
  // The buffer is reused across calls and reallocates only when a larger area is presented.
  scratch_.resize(static_cast<size_t>(r.width()) * r.height());
  // A 32-bit visual keeps alpha in the bits no colour uses: the panel is opaque.
  const auto colourBits = static_cast<uint32_t>(visual_->red_mask | visual_->green_mask | visual_->blue_mask);
  // For masks 0xFF0000, 0xFF00 and 0xFF this gives 0xFF000000. At depth 24 it gives 0.
  const uint32_t opaque = depth_ == 32 ? ~colourBits : 0u;
  for (int32_t y = 0; y < r.height(); ++y) {
    // The canvas has 4 bytes per pixel: bytes 0, 1 and 2 feed red, green and blue, and byte 3 is
    // ignored.
    const uint8_t* p = canvas.row(r.top + y) + r.left * 4;
    uint32_t* out = scratch_.data() + static_cast<size_t>(y) * r.width();
    for (int32_t x = 0; x < r.width(); ++x, p += 4) {
      out[x] = toMask(p[0], visual_->red_mask) | toMask(p[1], visual_->green_mask) |
               toMask(p[2], visual_->blue_mask) | opaque;
    }
  }
  // The image wraps scratch_ directly, with 32-bit pixels and rows of width × 4 bytes, so nothing
  // is copied.
  XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                               reinterpret_cast<char*>(scratch_.data()), static_cast<unsigned>(r.width()),
                               static_cast<unsigned>(r.height()), 32, r.width() * 4);
  if (image == nullptr) return;
  XPutImage(display_, window_, gc_, image, 0, 0, r.left, r.top, static_cast<unsigned>(r.width()),
            static_cast<unsigned>(r.height()));
  // Without this, XDestroyImage would free memory the vector owns.
  image->data = nullptr;  // the pixels belong to scratch_
  XDestroyImage(image);
  // Nothing else flushes this connection between idle calls.
  XFlush(display_);
}
