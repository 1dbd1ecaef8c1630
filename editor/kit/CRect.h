/*
 * Integer points and half-open rectangles with the geometry the kit's views and clipping use.
 */
#pragma once
#include <algorithm>
#include <cstdint>

// A point in window pixels.
struct CPoint {
  int32_t x = 0;
  int32_t y = 0;

  constexpr bool operator==(const CPoint&) const = default;
};

// A rectangle in window pixels: left and top inside, right and bottom outside.
struct CRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  static constexpr CRect ofSize(int32_t x, int32_t y, int32_t width, int32_t height) {
    return CRect{x, y, x + width, y + height};
  }
  constexpr int32_t width() const { return right - left; }
  constexpr int32_t height() const { return bottom - top; }
  // Inverted rectangles count as empty too, so width or height may be negative while isEmpty
  // holds.
  constexpr bool isEmpty() const { return right <= left || bottom <= top; }
  constexpr bool pointInside(const CPoint& p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  // Clips each side; when nothing overlaps, as with {0,0,10,10} and {10,0,20,10} giving left 10
  // equal to right 10, a default empty rectangle is returned, so callers can test isEmpty.
  constexpr CRect intersection(const CRect& o) const {
    CRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
            std::min(bottom, o.bottom)};
    return r.isEmpty() ? CRect{} : r;
  }
  constexpr bool intersects(const CRect& o) const { return !intersection(o).isEmpty(); }
  // The smallest rectangle holding both; an empty side is ignored.
  constexpr CRect unite(const CRect& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    return CRect{std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                 std::max(bottom, o.bottom)};
  }
  constexpr CRect offset(int32_t dx, int32_t dy) const {
    return CRect{left + dx, top + dy, right + dx, bottom + dy};
  }
  constexpr bool operator==(const CRect&) const = default;
};
