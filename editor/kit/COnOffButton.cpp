/*
 * Shows a two-state button from one image and flips its value on a left press.
 */
#include "editor/kit/COnOffButton.h"

#include <cstring>

#include "editor/kit/CBitmap.h"
#include "editor/kit/CControlListener.h"

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* image)
    : CControl(size, listener, tag, image) {
  setWantsFocus(true);
}

void COnOffButton::draw(CDrawContext* context) {
  if (background_) {
    // The on state starts halfway down the image: with an image 40 high, value 1 draws from offset
    // 20.
    CPoint offset{0, value_ == 0.0f ? 0 : background_->getHeight() / 2};
    if (transparent_) {
      background_->drawTransparent(context, size_, offset);
    } else {
      background_->draw(context, size_, offset);
    }
  }
  setDirty(false);
}

CMouseEventResult COnOffButton::onMouseDown(CPoint&, const int32_t& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  value_ = value_ == 0.0f ? 1.0f : 0.0f;
  invalid();
  redraw();
  // The listener hears the change between beginEdit and endEdit, so it counts as one user edit.
  beginEdit();
  if (listener_) listener_->valueChanged(this);
  endEdit();
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool COnOffButton::isTypeOf(const char* name) const {
  return std::strcmp(name, "COnOffButton") == 0 || CControl::isTypeOf(name);
}
