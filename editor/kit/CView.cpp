/*
 * Base of every view: holds its rectangle, a counted reference to a background bitmap and the
 * frame it belongs to, which attached and removed set and clear. The default handlers take no
 * input, and draw paints only the background.
 */
#include "editor/kit/CView.h"

#include <cstring>

#include "editor/kit/CBitmap.h"
#include "editor/kit/CFrame.h"

CView::CView(const CRect& size) : size_(size) {}

CView::~CView() {
  // Releases the reference setBackground took.
  if (background_) background_->forget();
}

void CView::draw(CDrawContext* context) {
  if (background_) {
    if (transparent_) {
      // The transparency flag chooses which of the bitmap's two drawing calls is used.
      background_->drawTransparent(context, size_);
    } else {
      background_->draw(context, size_);
    }
  }
  setDirty(false);
}

CMouseEventResult CView::onMouseDown(CPoint&, const int32_t&) {
  // "Not implemented" is kept apart from "not handled", which a view answers when it declines a
  // press.
  return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseUp(CPoint&, const int32_t&) {
  return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseMoved(CPoint&, const int32_t&) {
  return kMouseEventNotImplemented;
}
bool CView::onWheel(const CPoint&, float, const int32_t&) {
  return false;
}
bool CView::onKeyDown(CKeyCode&) {
  return false;
}
bool CView::hitTest(const CPoint& where, const int32_t&) {
  // The default test ignores the buttons; subclasses may narrow it.
  return size_.pointInside(where);
}

bool CView::attached(CFrame* frame) {
  frame_ = frame;
  return true;
}

bool CView::removed(CFrame*) {
  frame_ = nullptr;
  return true;
}

bool CView::isTypeOf(const char* name) const {
  return std::strcmp(name, "CView") == 0;
}

void CView::redraw() {
  // Does nothing while the view belongs to no frame.
  if (frame_) frame_->drawRect(size_);
}

void CView::setBackground(CBitmap* bitmap) {
  // Taking the new reference before dropping the old keeps a bitmap alive when it is set again as
  // its own replacement.
  if (bitmap) bitmap->remember();
  if (background_) background_->forget();
  background_ = bitmap;
}
