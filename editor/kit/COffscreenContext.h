#pragma once
#include "editor/kit/CDrawContext.h"

// Holds the offscreen canvas so that it exists before the drawing context that uses it.
struct COffscreenStorage {
  CCanvas offscreenCanvas;
};

// A drawing context with a canvas of its own, used as a double buffer and copied onto another
// context when complete.
class COffscreenContext : private COffscreenStorage, public CDrawContext {
 public:
  COffscreenContext(int32_t width, int32_t height)
      : COffscreenStorage{CCanvas(width, height)}, CDrawContext(offscreenCanvas) {}

  // Copies this buffer, from `sourceOffset`, onto `dest` of `target`.
  void copyFrom(CDrawContext* target, const CRect& dest, CPoint sourceOffset = {}) {
    target->canvas().blit(offscreenCanvas, sourceOffset, dest, target->getClipRect());
  }
};
