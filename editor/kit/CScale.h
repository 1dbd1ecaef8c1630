#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "editor/kit/CRect.h"

// How the kit maps layout units (the coordinates views, hit tests and the mouse use) to the pixels of
// a canvas drawn at a scale factor. Unit u of the panel starts at pixel round(u × factor); a canvas whose
// top left corner lies at unit `origin` (a view's own buffer) counts from that corner's pixel, so it
// meets the panel's pixels exactly. Rectangles that touch in units touch in pixels at any factor, and
// factor 1 maps every unit onto the same pixel.
struct CScale {
  // The factors the kit's images are drawn for (percent); other factors are resampled from them.
  static constexpr int32_t kSteps[] = {100, 125, 150, 175, 200, 250, 300};
  static constexpr double kMinimum = 1.0;
  static constexpr double kMaximum = 3.0;

  double factor = 1.0;
  CPoint origin;

  constexpr CScale() = default;
  constexpr explicit CScale(double f, CPoint o = {}) : factor(f), origin(o) {}

  // A factor the kit draws at: non-numbers and values out of range are brought inside.
  static double clamp(double f) { return std::isfinite(f) ? std::clamp(f, kMinimum, kMaximum) : kMinimum; }

  int32_t x(int32_t u) const { return edge(u + origin.x) - edge(origin.x); }
  int32_t y(int32_t u) const { return edge(u + origin.y) - edge(origin.y); }
  CPoint toPixels(CPoint p) const { return CPoint{x(p.x), y(p.y)}; }
  CRect toPixels(const CRect& r) const { return CRect{x(r.left), y(r.top), x(r.right), y(r.bottom)}; }
  // The unit whose pixels hold pixel p.
  CPoint toUnits(CPoint p) const { return CPoint{unitOf(p.x, origin.x), unitOf(p.y, origin.y)}; }
  // The pixel width of a line one unit wide.
  int32_t lineWidth() const { return std::max(1, static_cast<int32_t>(std::lround(factor))); }
  // A font size of `units` in pixels.
  int32_t fontSize(int32_t units) const {
    return std::max(1, static_cast<int32_t>(std::lround(units * factor)));
  }
  bool operator==(const CScale&) const = default;

 private:
  int32_t edge(int32_t u) const { return static_cast<int32_t>(std::floor(u * factor + 0.5)); }
  int32_t unitOf(int32_t pixel, int32_t o) const {
    const int32_t absolute = pixel + edge(o);
    auto u = static_cast<int32_t>(std::floor(absolute / factor));
    while (edge(u + 1) <= absolute) ++u;
    while (edge(u) > absolute) --u;
    return u - o;
  }
};
