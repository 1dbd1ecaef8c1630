#pragma once
#include <memory>

#include "editor/kit/CCanvas.h"
#include "editor/kit/CReferenceCounter.h"

class CDrawContext;

// An image decoded from an embedded PNG resource, shared by reference count (created with one
// reference). The resource is decoded when its pixels or size are first asked for, so an instrument
// whose editor never opens (a song render, a host scanning plug-ins) decodes no image. Its size and the
// offsets into it are in units (its pixels at 100 %). Drawing copies a rectangle of it from a source offset,
// either opaquely or with its transparent colour see-through, using the pixels drawn for the context's scale:
// the resource made for that scale, or for other scales the next larger one resampled.
class CBitmap : public CReferenceCounter {
 public:
  explicit CBitmap(int32_t resourceId);

  bool isLoaded() const { return pixels() != nullptr; }
  int32_t getWidth() const { return pixels() ? pixels()->width() : 0; }
  int32_t getHeight() const { return pixels() ? pixels()->height() : 0; }
  // The pixels at 100 %.
  const CCanvas* pixels() const;
  // The pixels for `factor` (kept until another factor is asked for); null when the image is missing.
  const CCanvas* pixelsAt(double factor);

  void setTransparentColor(CColor color) { transparent_ = color; }
  CColor getTransparentColor() const { return transparent_; }

  void draw(CDrawContext* context, const CRect& dest, CPoint offset = {});
  void drawTransparent(CDrawContext* context, const CRect& dest, CPoint offset = {});

 private:
  void drawAt(CDrawContext* context, const CRect& dest, CPoint offset, bool seeThrough);

  int32_t resourceId_;
  mutable bool decoded_ = false;
  mutable std::unique_ptr<CCanvas> pixels_;
  std::unique_ptr<CCanvas> scaled_;
  double scaledFactor_ = 0.0;
  CColor transparent_{255, 255, 255, 0};
};
