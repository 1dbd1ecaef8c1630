/*
 * Shows a picture as the frame's modal view and hides it again, switching its value between 0 and
 * 1 on each left click inside its rectangle. The picture is a CSplashScreenView owned through
 * `modalView_`; applyValue installs it in the frame or takes it out, and the view calls back
 * unSplash when it is clicked. The destructor and `removed` clear the frame's modal view only
 * while it is still this view, so a modal view set by anyone else stays.
 */
#include "editor/kit/CSplashScreen.h"

#include <cstring>

#include "editor/kit/CControlListener.h"
#include "editor/kit/CFrame.h"

CSplashScreen::CSplashScreen(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* picture,
                             const CRect& pictureRect, CPoint offset)
    : CControl(size, listener, tag),
      pictureRect_(pictureRect),
      modalView_(std::make_unique<CSplashScreenView>(pictureRect, this, picture, offset)) {}

CSplashScreen::~CSplashScreen() {
  // The owned view is destroyed right after this body runs, so the frame must not keep pointing at
  // it.
  if (frame_ && frame_->getModalView() == modalView_.get()) frame_->setModalView(nullptr);
}

void CSplashScreen::draw(CDrawContext*) {
  // The control paints nothing itself; the picture appears only through the modal view.
  setDirty(false);
}

void CSplashScreen::drawOverPicture(CDrawContext*) {}

bool CSplashScreen::hitTest(const CPoint& where, const int32_t& buttons) {
  // Right or middle presses, or presses outside the rectangle, miss even inside the box.
  return (buttons & kLButton) != 0 && CView::hitTest(where, buttons);
}

CMouseEventResult CSplashScreen::onMouseDown(CPoint& where, const int32_t& buttons) {
  if (!hitTest(where, buttons)) return kMouseEventNotHandled;
  // 0 becomes 1 and shows the picture; any nonzero value becomes 0 and hides it.
  value_ = value_ == 0.0f ? 1.0f : 0.0f;
  applyValue();
  if (listener_) listener_->valueChanged(this);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CSplashScreen::applyValue() {
  if (frame_ == nullptr) return;
  if (value_ != 0.0f) {
    frame_->setModalView(modalView_.get());
  } else if (frame_->getModalView() == modalView_.get()) {
    frame_->setModalView(nullptr);
  }
  // The whole frame is marked dirty, since the picture may cover more than this control's
  // rectangle.
  frame_->invalid();
}

void CSplashScreen::unSplash() {
  value_ = 0.0f;
  applyValue();
}

bool CSplashScreen::removed(CFrame* frame) {
  // This runs before the base call, while `frame_` still points at the frame being left.
  if (frame_ && frame_->getModalView() == modalView_.get()) frame_->setModalView(nullptr);
  return CControl::removed(frame);
}

bool CSplashScreen::isTypeOf(const char* name) const {
  return std::strcmp(name, "CSplashScreen") == 0 || CControl::isTypeOf(name);
}
