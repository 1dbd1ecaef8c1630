#pragma once
#include <cstdint>

#include "editor/kit/CCanvas.h"
#include "editor/kit/CRect.h"

// Pixels of `c` inside `area` whose 2 x 2 block (from even coordinates) is not one colour: detail that a
// picture enlarged by doubling its pixels cannot have.
inline int32_t finerThanDoubled(const CCanvas& c, const CRect& area) {
  int32_t n = 0;
  for (int32_t y = area.top & ~1; y + 1 < area.bottom; y += 2) {
    for (int32_t x = area.left & ~1; x + 1 < area.right; x += 2) {
      const CColor p = c.pixel(x, y);
      n += p != c.pixel(x + 1, y) || p != c.pixel(x, y + 1) || p != c.pixel(x + 1, y + 1);
    }
  }
  return n;
}
