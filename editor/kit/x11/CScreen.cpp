/*
 * Derives a display scale factor as dots per inch over 96: it prefers the Xft.dpi resource loaded
 * into the server and otherwise falls back to the pixel width over the physical width the server
 * reports.
 */
#include "editor/kit/CScreen.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>

namespace {
constexpr double kBaseDpi = 96.0;
constexpr double kMillimetresPerInch = 25.4;

// Xft.dpi from the resources the desktop loaded into the server (xrdb); 0 when absent.
double xftDpi(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (resources == nullptr) return 0.0;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return 0.0;
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0.0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    dpi = std::strtod(value.addr, nullptr);
  }
  XrmDestroyDatabase(database);
  return dpi;
}
}  // namespace

double screenScaleFactor(void*) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1.0;
  double dpi = xftDpi(display);
  // The negated test also sends NaN from strtod to the fallback. For example, 1920 pixels across
  // 508 mm gives 1920 × 25.4 / 508 = 96 dpi, a factor of 1.0.
  if (!(dpi > 0.0)) {
    const int screen = DefaultScreen(display);
    const int millimetres = DisplayWidthMM(display, screen);
    if (millimetres > 0) dpi = DisplayWidth(display, screen) * kMillimetresPerInch / millimetres;
  }
  XCloseDisplay(display);
  return dpi > 0.0 ? dpi / kBaseDpi : 1.0;
}
