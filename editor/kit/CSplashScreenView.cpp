/*
 * Draws the splash control's bitmap at `offset_` in its rectangle, then lets the owner paint over
 * it; a left press inside asks the owner to close it.
 */
#include "editor/kit/CSplashScreenView.h"

#include "editor/kit/CBitmap.h"
#include "editor/kit/CSplashScreen.h"

CSplashScreenView::CSplashScreenView(const CRect& size, CSplashScreen* owner, CBitmap* picture, CPoint offset)
    : CView(size), owner_(owner), offset_(offset) {
  setBackground(picture);
}

void CSplashScreenView::draw(CDrawContext* context) {
  if (background_) background_->draw(context, size_, offset_);
  owner_->drawOverPicture(context);
  setDirty(false);
}

CMouseEventResult CSplashScreenView::onMouseDown(CPoint& where, const int32_t& buttons) {
  // Other buttons and presses outside fall through unhandled.
  if ((buttons & kLButton) == 0 || !size_.pointInside(where)) return kMouseEventNotHandled;
  owner_->unSplash();
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}
