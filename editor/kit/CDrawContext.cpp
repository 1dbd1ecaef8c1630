/*
 * Carries out the context's drawing in canvas pixels: each call converts its unit coordinates
 * through the current scale and clips to the pixel clip that setClipRect keeps.
 */
#include "editor/kit/CDrawContext.h"

#include "editor/kit/CTextRenderer.h"

void CDrawContext::lineTo(CPoint p) {
  canvas_->line(scale_.toPixels(pen_), scale_.toPixels(p), frameColor_, pixelClip_, scale_.lineWidth());
  pen_ = p;
}

void CDrawContext::fillRect(const CRect& r) {
  canvas_->fill(scale_.toPixels(r), fillColor_, pixelClip_);
}

void CDrawContext::frameRect(const CRect& r) {
  if (r.isEmpty()) return;
  // Right and bottom lie outside a rectangle, so the corners stop one unit short: a 10×4 rectangle
  // at 0,0 is outlined through (9,0), (9,3) and (0,3).
  CPoint tl{r.left, r.top}, tr{r.right - 1, r.top}, br{r.right - 1, r.bottom - 1}, bl{r.left, r.bottom - 1};
  const int32_t width = scale_.lineWidth();
  canvas_->line(scale_.toPixels(tl), scale_.toPixels(tr), frameColor_, pixelClip_, width);
  canvas_->line(scale_.toPixels(tr), scale_.toPixels(br), frameColor_, pixelClip_, width);
  canvas_->line(scale_.toPixels(br), scale_.toPixels(bl), frameColor_, pixelClip_, width);
  canvas_->line(scale_.toPixels(bl), scale_.toPixels(tl), frameColor_, pixelClip_, width);
}

void CDrawContext::drawString(const char* text, const CRect& box, CHoriTxtAlign align, bool antialias) {
  CTextRenderer::drawText(*canvas_, pixelClip_, text, scale_.fontSize(fontPixelSize(font_)), fontColor_,
                          scale_.toPixels(box), align, antialias);
}
