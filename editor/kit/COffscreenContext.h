#pragma once
#include <memory>

#include "editor/kit/CDrawContext.h"

// Holds the offscreen canvas so that it exists before the drawing context that uses it.
struct COffscreenStorage {
  CCanvas offscreenCanvas;
};

// A drawing context with a canvas of its own, used as a double buffer and copied onto another
// context when complete. Its units are local (0, 0 is its top left corner).
class COffscreenContext : private COffscreenStorage, public CDrawContext {
 public:
  COffscreenContext(int32_t width, int32_t height) : COffscreenContext(width, height, CScale{}) {}
  // A buffer for the area `width` × `height` units large whose top left corner lies at `scale.origin` of
  // a context drawn at `scale.factor`: its pixels match that area's pixels there.
  COffscreenContext(int32_t width, int32_t height, const CScale& scale)
      : COffscreenStorage{CCanvas(scale.x(width), scale.y(height))},
        CDrawContext(offscreenCanvas, scale, width, height) {}

  // Keeps `buffer` a buffer for `area` of `target`: made anew when there is none or when the target's
  // scale has changed since it was made.
  static void prepare(std::unique_ptr<COffscreenContext>& buffer, const CDrawContext& target,
                      const CRect& area) {
    const CScale wanted{target.scale().factor,
                        CPoint{target.scale().origin.x + area.left, target.scale().origin.y + area.top}};
    if (buffer && buffer->scale() == wanted && buffer->bounds().width() == area.width() &&
        buffer->bounds().height() == area.height())
      return;
    buffer = std::make_unique<COffscreenContext>(area.width(), area.height(), wanted);
  }

  // Copies this buffer, from `sourceOffset` (units), onto `dest` of `target`.
  void copyFrom(CDrawContext* target, const CRect& dest, CPoint sourceOffset = {}) {
    target->canvas().blit(offscreenCanvas, scale().toPixels(sourceOffset), target->scale().toPixels(dest),
                          target->getPixelClip());
  }
};
