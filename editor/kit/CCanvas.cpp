/*
 * Rasterises in software into a byte vector of RGBA pixels. fill overwrites, blend mixes one pixel
 * by coverage times alpha, line stamps squares through blend, and blit copies opaque pixels and
 * blends the rest, all cut to the clip and the canvas bounds.
 */
#include "editor/kit/CCanvas.h"

#include <cstdlib>

CCanvas::CCanvas(int32_t width, int32_t height)
    : width_(width), height_(height), data_(static_cast<size_t>(width) * height * 4, 0) {}

CColor CCanvas::pixel(int32_t x, int32_t y) const {
  // Reads outside the canvas give transparent black.
  if (!bounds().pointInside(CPoint{x, y})) return CColor{0, 0, 0, 0};
  const uint8_t* p = row(y) + x * 4;
  return CColor{p[0], p[1], p[2], p[3]};
}

void CCanvas::fill(const CRect& area, CColor color, const CRect& clip) {
  CRect r = area.intersection(clip).intersection(bounds());
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* p = row(y) + r.left * 4;
    for (int32_t x = r.left; x < r.right; ++x, p += 4) {
      p[0] = color.red;
      p[1] = color.green;
      p[2] = color.blue;
      p[3] = color.alpha;
    }
  }
}

void CCanvas::blend(int32_t x, int32_t y, CColor color, uint32_t coverage, const CRect& clip) {
  CPoint at{x, y};
  if (!clip.pointInside(at) || !bounds().pointInside(at)) return;
  // Example: coverage 128 with alpha 255 gives a = 128, about half the source mixed in.
  uint32_t a = coverage * color.alpha / 255;
  if (a == 0) return;
  uint8_t* p = row(y) + x * 4;
  auto mix = [a](uint8_t dst, uint8_t src) {
    // Adding 127 rounds the division by 255 to the nearest value instead of down.
    return static_cast<uint8_t>((src * a + dst * (255 - a) + 127) / 255);
  };
  p[0] = mix(p[0], color.red);
  p[1] = mix(p[1], color.green);
  p[2] = mix(p[2], color.blue);
  // The destination alpha builds up: e.g. 128 over 128 gives 128 + 63 = 191.
  p[3] = static_cast<uint8_t>(a + p[3] * (255 - a) / 255);
}

void CCanvas::line(CPoint from, CPoint to, CColor color, const CRect& clip, int32_t width) {
  // Bresenham: every step moves one pixel along the major axis.
  int32_t dx = std::abs(to.x - from.x), sx = from.x < to.x ? 1 : -1;
  int32_t dy = -std::abs(to.y - from.y), sy = from.y < to.y ? 1 : -1;
  int32_t err = dx + dy;
  int32_t x = from.x, y = from.y;
  for (;;) {
    for (int32_t py = 0; py < width; ++py) {
      for (int32_t px = 0; px < width; ++px) blend(x + px, y + py, color, 255, clip);
    }
    if (x == to.x && y == to.y) break;
    int32_t e2 = 2 * err;
    // Both branches can run in one step, which makes a diagonal move.
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void CCanvas::blit(const CCanvas& source, CPoint sourceOrigin, const CRect& dest, const CRect& clip,
                   bool seeThrough, CColor transparent) {
  CRect r = dest.intersection(clip).intersection(bounds());
  for (int32_t y = r.top; y < r.bottom; ++y) {
    int32_t sy = sourceOrigin.y + (y - dest.top);
    // Rows and columns outside the source leave the destination untouched.
    if (sy < 0 || sy >= source.height()) continue;
    for (int32_t x = r.left; x < r.right; ++x) {
      int32_t sx = sourceOrigin.x + (x - dest.left);
      if (sx < 0 || sx >= source.width()) continue;
      const uint8_t* s = source.row(sy) + sx * 4;
      CColor c{s[0], s[1], s[2], s[3]};
      if (seeThrough && c.sameRgb(transparent)) continue;
      // Opaque pixels are copied without blending; r has already been cut to the clip.
      if (c.alpha == 255) {
        uint8_t* d = row(y) + x * 4;
        d[0] = c.red;
        d[1] = c.green;
        d[2] = c.blue;
        d[3] = 255;
      } else {
        blend(x, y, c, 255, clip);
      }
    }
  }
}
