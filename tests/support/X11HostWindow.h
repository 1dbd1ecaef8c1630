#pragma once

// The host side of an embedded editor under X11: the window a host gives a plug-in, and the one child
// the plug-in opens in it.

#include <X11/Xlib.h>

namespace x11host {

// A mapped top-level window of `width` x `height` pixels, as a host's editor frame.
inline Window createHostWindow(Display* display, unsigned width, unsigned height) {
  const Window parent =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
  XMapWindow(display, parent);
  XSync(display, False);
  return parent;
}

// The only child window of `parent`, or 0 when it has none or several.
inline Window onlyChild(Display* display, Window parent) {
  Window root, up, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, parent, &root, &up, &children, &count);
  const Window w = count == 1 ? children[0] : 0;
  if (children != nullptr) XFree(children);
  return w;
}

}  // namespace x11host
