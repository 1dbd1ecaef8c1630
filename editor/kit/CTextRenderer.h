#pragma once
#include <cstdint>

#include "editor/kit/CCanvas.h"
#include "editor/kit/CFont.h"

// Rasterises text onto a canvas. One implementation per platform (FreeType with fontconfig's match for
// "Arial" on Linux, GDI on Windows); user-interface thread only. Sizes are the em in pixels.
namespace CTextRenderer {
// Width in pixels of `text` set at `pixelSize`.
int32_t textWidth(const char* text, int32_t pixelSize);
// Draws `text` at `pixelSize` vertically centred in `box`, placed by `align` (a text wider than the box
// overflows it evenly); `antialias` false draws hard edges.
void drawText(CCanvas& canvas, const CRect& clip, const char* text, int32_t pixelSize, CColor color,
              const CRect& box, CHoriTxtAlign align, bool antialias);

// The same at one of the kit's fonts' own sizes.
inline int32_t textWidth(const char* text, CFont font) {
  return textWidth(text, fontPixelSize(font));
}
inline void drawText(CCanvas& canvas, const CRect& clip, const char* text, CFont font, CColor color,
                     const CRect& box, CHoriTxtAlign align, bool antialias) {
  drawText(canvas, clip, text, fontPixelSize(font), color, box, align, antialias);
}
}  // namespace CTextRenderer
