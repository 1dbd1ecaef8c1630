/*
 * Gives controls their shared behaviour: clamping the value, tracking dirtiness against the last
 * drawn value, and sending gesture brackets by tag through the frame to its editor.
 */
#include "editor/kit/CControl.h"

#include <cstring>

#include "editor/kit/CFrame.h"
#include "editor/kit/CFrameOwner.h"

CControl::CControl(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background)
    : CView(size), listener_(listener), tag_(tag) {
  setBackground(background);
}

void CControl::bounceValue() {
  if (value_ > max_) value_ = max_;
  if (value_ < min_) value_ = min_;
}

bool CControl::isDirty() const {
  // A changed value counts as dirty even when not marked, until setDirty(false) records it as
  // drawn.
  return dirty_ || value_ != lastDrawn_;
}

void CControl::setDirty(bool dirty) {
  dirty_ = dirty;
  if (!dirty) lastDrawn_ = value_;
}

void CControl::beginEdit() {
  // Without a frame there is no editor to tell, so nothing happens.
  if (frame_ == nullptr) return;
  frame_->setFocusView(this);
  beginGesture();
}

void CControl::beginGesture() {
  if (frame_ == nullptr) return;
  if (CFrameOwner* editor = frame_->getEditor()) editor->beginEdit(tag_);
}

void CControl::endEdit() {
  if (frame_ == nullptr) return;
  if (CFrameOwner* editor = frame_->getEditor()) editor->endEdit(tag_);
}

bool CControl::isTypeOf(const char* name) const {
  return std::strcmp(name, "CControl") == 0 || CView::isTypeOf(name);
}
