#pragma once
#include <cstdint>

#include "editor/kit/CCanvas.h"
#include "editor/kit/CFont.h"

// Rasterises text onto a canvas. One implementation per platform (FreeType with fontconfig's match for
// "Arial" on Linux); user-interface thread only.
namespace CTextRenderer {
// Width in pixels of `text` set in `font`.
int32_t textWidth(const char* text, CFont font);
// Draws `text` vertically centred in `box`, placed by `align` (a text wider than the box overflows
// it evenly); `antialias` false draws hard edges.
void drawText(CCanvas& canvas, const CRect& clip, const char* text, CFont font, CColor color,
              const CRect& box, CHoriTxtAlign align, bool antialias);
}  // namespace CTextRenderer
