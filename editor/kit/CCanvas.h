#pragma once
#include <cstdint>
#include <vector>

#include "editor/kit/CColor.h"
#include "editor/kit/CRect.h"

// A software RGBA picture: what every view draws into and what window backends show. Pixels are
// stored row by row, four bytes each in the order red, green, blue, alpha.
class CCanvas {
 public:
  CCanvas(int32_t width, int32_t height);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  CRect bounds() const { return CRect{0, 0, width_, height_}; }
  CColor pixel(int32_t x, int32_t y) const;
  const uint8_t* row(int32_t y) const { return data_.data() + static_cast<size_t>(y) * width_ * 4; }
  uint8_t* row(int32_t y) { return data_.data() + static_cast<size_t>(y) * width_ * 4; }

  // All operations draw only inside `clip` (which is cut to the canvas).
  void fill(const CRect& area, CColor color, const CRect& clip);
  // Mixes `color` into one pixel with a coverage of 0..255 on top of its own alpha.
  void blend(int32_t x, int32_t y, CColor color, uint32_t coverage, const CRect& clip);
  // A line including both end points, `width` pixels wide: each of its points is the top left
  // corner of a width × width square.
  void line(CPoint from, CPoint to, CColor color, const CRect& clip, int32_t width = 1);
  // Copies the pixels of `source` at `sourceOrigin` onto `dest`. With `seeThrough`, source pixels whose
  // colour equals `transparent` are skipped; other pixels are mixed by their alpha.
  void blit(const CCanvas& source, CPoint sourceOrigin, const CRect& dest, const CRect& clip,
            bool seeThrough = false, CColor transparent = CColor{});

 private:
  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> data_;
};
