/*
 * Implements a vertical slider that draws into its own offscreen buffer: background, handle, tick
 * marks, and the value as three decimal or two hex digits. A plain drag sets the value from the
 * pointer height, and a shift-drag steps one unit once per press. Alt-click and the Alt key take
 * the focus and mark the slider for learning. The wheel steps by wheelInc_, and typed digits edit
 * the value as a number. Every change passes through bounceValue and reaches the listener only
 * when the control is dirty, bracketed by begin or end edit calls.
 */
#include "editor/CDispSlider.h"

#include <cstdio>
#include <cstring>

#include "editor/kit/CBitmap.h"
#include "editor/kit/CControlListener.h"
#include "editor/kit/CFrame.h"

namespace {
constexpr int32_t kTickLength = 6;
constexpr int32_t kMinTickStep = 4;
// Half the width of the value box, centred over the slider, and its height.
constexpr int32_t kBoxHalfWidth = 10;
constexpr int32_t kBoxHeight = 20;

int32_t hexDigit(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

CDispSlider::CDispSlider(const CRect& size, CControlListener* listener, int32_t tag, int32_t maximum,
                         CBitmap* body, CBitmap* handle)
    : CControl(size, listener, tag, body) {
  // The handle is set first, because maxPos_ depends on its height.
  setHandle(handle);
  width_ = size.width();
  height_ = size.height();
  minPos_ = kMinPos;
  maxPos_ = height_ - handleHeight_;
  min_ = 0.0f;
  max_ = static_cast<float>(maximum);
  value_ = 0.0f;
  default_ = 0.0f;
  updatePixelsPerUnit();
  wheelInc_ = 1.0f;
  mouseEnabled_ = true;
  setWantsFocus(true);
}

CDispSlider::~CDispSlider() {
  if (handle_) handle_->forget();
}

// Gives pixels per value unit: 127 pixels of travel over a range of 127 gives 1. A zero range
// counts as 1 so the division stays defined.
void CDispSlider::updatePixelsPerUnit() {
  int32_t range = static_cast<int32_t>(max_ - min_);
  if (range == 0) range = 1;
  pixelsPerUnit_ = static_cast<float>(maxPos_ - minPos_) / static_cast<float>(range);
}

void CDispSlider::setHandle(CBitmap* handle) {
  // Remembering the new bitmap before forgetting the old one keeps a repeated call with the same
  // bitmap from releasing it. A null handle counts as 1 by 1 pixel.
  if (handle) handle->remember();
  if (handle_) handle_->forget();
  handle_ = handle;
  handleWidth_ = handle_ ? handle_->getWidth() : 1;
  handleHeight_ = handle_ ? handle_->getHeight() : 1;
}

bool CDispSlider::attached(CFrame* frame) {
  // The buffer exists only while attached; draw does nothing without it.
  offscreen_ = std::make_unique<COffscreenContext>(width_, height_);
  return CControl::attached(frame);
}

bool CDispSlider::removed(CFrame* frame) {
  offscreen_.reset();
  return CControl::removed(frame);
}

int32_t CDispSlider::handleTop() const {
  // Value min_ sits at maxPos_, the bottom, and larger values move up; the result is clamped into
  // the travel.
  int32_t top = static_cast<int32_t>(static_cast<float>(maxPos_) - value_ * pixelsPerUnit_);
  if (top > maxPos_) top = maxPos_;
  if (top < minPos_) top = minPos_;
  return top;
}

void CDispSlider::valueText(char* text, size_t size) const {
  std::snprintf(text, size, hexMode_ ? "%02X" : "%03d", static_cast<int32_t>(value_));
}

void CDispSlider::draw(CDrawContext* context) {
  if (!offscreen_ || context == nullptr) return;
  COffscreenContext::prepare(offscreen_, *context, size_);
  COffscreenContext& o = *offscreen_;
  CRect local{0, 0, width_, height_};
  if (background_) {
    if (transparent_) {
      background_->drawTransparent(&o, local);
    } else {
      background_->draw(&o, local);
    }
  }
  if (handle_) {
    int32_t left = width_ / 2 - handleWidth_ / 2;
    CRect at = CRect::ofSize(left, handleTop(), handleWidth_, handleHeight_);
    if (drawTransparentHandle_) {
      handle_->drawTransparent(&o, at);
    } else {
      handle_->draw(&o, at);
    }
  }
  int32_t step = kMinTickStep;
  // One tick per value unit, but at least kMinTickStep pixels apart: 127 pixels over 15 units
  // gives 8, and over 127 units gives 1, raised to 4.
  if (max_ != min_) step = static_cast<int32_t>(static_cast<float>(maxPos_ - minPos_) / (max_ - min_));
  if (step < kMinTickStep) step = kMinTickStep;
  o.setFrameColor(kWhiteCColor);
  // Ticks run from the handle centre at the bottom position up to the handle centre at the top
  // position.
  for (int32_t y = handleHeight_ / 2 + maxPos_; y >= handleHeight_ / 2 - 1 + minPos_; y -= step) {
    o.moveTo(CPoint{0, y});
    o.lineTo(CPoint{kTickLength, y});
  }
  char text[16];
  valueText(text, sizeof text);
  o.setFont(CFont::kNormalFont);
  o.setFontColor(learnHighlight_ ? kRedCColor : kWhiteCColor);
  o.drawString(text, CRect{width_ / 2 - kBoxHalfWidth, 0, width_ / 2 + kBoxHalfWidth, kBoxHeight},
               CHoriTxtAlign::kCenterText, true);
  o.copyFrom(context, size_);
  setDirty(false);
}

CMouseEventResult CDispSlider::onMouseDown(CPoint& where, const int32_t& buttons) {
  // These reset on every press, even when the mouse is disabled, so a shift step is allowed once
  // per press.
  pressValue_ = value_;
  stepDone_ = false;
  if (!mouseEnabled_) return kMouseEventNotImplemented;
  // Only the exact Alt plus left combination enters learn mode; it starts no edit and asks for no
  // further events.
  if (buttons == (kLButton | kAlt)) {
    learnHighlight_ = true;
    if (frame_) frame_->setFocusView(this);
    invalid();
    redraw();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }
  learnHighlight_ = false;
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  // Pairs with endEdit in onMouseUp.
  beginEdit();
  return onMouseMoved(where, buttons);
}

CMouseEventResult CDispSlider::onMouseUp(CPoint&, const int32_t&) {
  endEdit();
  return kMouseEventHandled;
}

CMouseEventResult CDispSlider::onMouseMoved(CPoint& where, const int32_t& buttons) {
  if ((buttons & kLButton) == 0 || (buttons & kAlt) != 0) return kMouseEventHandled;
  pressValue_ = value_;
  int32_t offset = where.y - size_.top;
  if ((buttons & kShift) == 0) {
    // The inverse of handleTop: the pointer's distance above maxPos_, divided by pixels per unit.
    value_ = static_cast<float>(maxPos_ - offset) / pixelsPerUnit_ + min_;
  } else if (!stepDone_) {
    // Shift steps one unit toward the pointer, up when it is above the handle's current top.
    int32_t handleAt = static_cast<int32_t>(static_cast<float>(maxPos_) - pressValue_ * pixelsPerUnit_);
    value_ = offset < handleAt ? pressValue_ + 1.0f : pressValue_ - 1.0f;
    stepDone_ = true;
  }
  // Truncates to a whole value before bounceValue.
  value_ = static_cast<float>(static_cast<int32_t>(value_));
  bounceValue();
  if (value_ != pressValue_) invalid();
  if (isDirty()) {
    if (listener_) listener_->valueChanged(this);
    redraw();
  }
  return kMouseEventHandled;
}

bool CDispSlider::onWheel(const CPoint&, float distance, const int32_t&) {
  if (!mouseEnabled_) return false;
  if (distance > 0.0f) value_ += wheelInc_;
  if (distance < 0.0f) value_ -= wheelInc_;
  invalid();
  bounceValue();
  // Each notch is a gesture of its own; it does not take the focus.
  if (isDirty() && listener_) {
    beginGesture();
    listener_->valueChanged(this);
    endEdit();
  }
  if (frame_) frame_->invalid();
  return true;
}

bool CDispSlider::onKeyDown(CKeyCode& key) {
  if (key.virt == CKeyCode::kAlt) {
    if (frame_) frame_->setFocusView(this);
    learnHighlight_ = true;
  } else {
    if (key.character == '+' || key.virt == CKeyCode::kAdd) value_ += 1.0f;
    if (key.character == '-' || key.virt == CKeyCode::kSubtract) value_ -= 1.0f;
    bounceValue();
    // Digits are appended to the current value. A decimal result above the maximum keeps its last
    // two digits, then its last digit, then only the typed digit. With maximum 31, value 12 and
    // key 5, 125 becomes 25; with value 9 and key 7, 97 becomes 7.
    const int32_t maximum = static_cast<int32_t>(max_);
    const bool erase = key.virt == CKeyCode::kDelete || key.virt == CKeyCode::kBackspace;
    int32_t n = static_cast<int32_t>(value_);
    if (!hexMode_) {
      int32_t digit = key.character >= '0' && key.character <= '9' ? key.character - '0' : -1;
      if (digit >= 0) n = n * 10 + digit;
      if (erase) n /= 10;
      if (n > maximum) n %= 100;
      if (n > maximum) n %= 10;
      if (n > maximum && digit >= 0) n = digit;
    } else {
      int32_t digit = hexDigit(key.character);
      if (digit >= 0) n = n * 16 + digit;
      if (erase) n /= 16;
      // In hex, a result above the maximum keeps only its last digit: 0x7F and key 3 give 3.
      if (n > maximum) n %= 16;
    }
    value_ = static_cast<float>(n);
    bounceValue();
    if (isDirty()) {
      beginEdit();
      if (listener_) listener_->valueChanged(this);
      endEdit();
    }
    // Any non-Alt key drops the focus and ends learn mode, so each focus serves one keystroke.
    if (frame_) frame_->setFocusView(nullptr);
    learnHighlight_ = false;
  }
  if (frame_) frame_->invalid();
  return true;
}

bool CDispSlider::isTypeOf(const char* name) const {
  return std::strcmp(name, "CDispSlider") == 0 || CControl::isTypeOf(name);
}
