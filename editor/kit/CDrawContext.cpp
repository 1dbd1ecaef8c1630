#include "editor/kit/CDrawContext.h"

#include "editor/kit/CTextRenderer.h"

void CDrawContext::lineTo(CPoint p) {
  canvas_->line(pen_, p, frameColor_, clip_);
  pen_ = p;
}

void CDrawContext::fillRect(const CRect& r) {
  canvas_->fill(r, fillColor_, clip_);
}

void CDrawContext::frameRect(const CRect& r) {
  if (r.isEmpty()) return;
  CPoint tl{r.left, r.top}, tr{r.right - 1, r.top}, br{r.right - 1, r.bottom - 1}, bl{r.left, r.bottom - 1};
  canvas_->line(tl, tr, frameColor_, clip_);
  canvas_->line(tr, br, frameColor_, clip_);
  canvas_->line(br, bl, frameColor_, clip_);
  canvas_->line(bl, tl, frameColor_, clip_);
}

void CDrawContext::drawString(const char* text, const CRect& box, CHoriTxtAlign align, bool antialias) {
  CTextRenderer::drawText(*canvas_, clip_, text, font_, fontColor_, box, align, antialias);
}
