#include "editor/kit/CBitmap.h"

#include "editor/kit/CDrawContext.h"
#include "editor/kit/CImageDecoder.h"
#include "editor/kit/CResources.h"

CBitmap::CBitmap(int32_t resourceId) {
  if (const CResource* r = findResource(resourceId)) pixels_ = decodePng(r->bytes, r->size);
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, CPoint offset) {
  if (pixels_ && context) context->canvas().blit(*pixels_, offset, dest, context->getClipRect());
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& dest, CPoint offset) {
  if (pixels_ && context)
    context->canvas().blit(*pixels_, offset, dest, context->getClipRect(), true, transparent_);
}
