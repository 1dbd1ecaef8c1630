#pragma once
#include <memory>

#include "editor/kit/CCanvas.h"
#include "editor/kit/CReferenceCounter.h"

class CDrawContext;

// An image decoded from an embedded PNG resource, shared by reference count (created with one
// reference). Drawing copies a rectangle of it from a source offset, either opaquely or with its
// transparent colour see-through.
class CBitmap : public CReferenceCounter {
 public:
  explicit CBitmap(int32_t resourceId);

  bool isLoaded() const { return pixels_ != nullptr; }
  int32_t getWidth() const { return pixels_ ? pixels_->width() : 0; }
  int32_t getHeight() const { return pixels_ ? pixels_->height() : 0; }
  const CCanvas* pixels() const { return pixels_.get(); }

  void setTransparentColor(CColor color) { transparent_ = color; }
  CColor getTransparentColor() const { return transparent_; }

  void draw(CDrawContext* context, const CRect& dest, CPoint offset = {});
  void drawTransparent(CDrawContext* context, const CRect& dest, CPoint offset = {});

 private:
  std::unique_ptr<CCanvas> pixels_;
  CColor transparent_{255, 255, 255, 0};
};
