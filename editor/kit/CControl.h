#pragma once
#include "editor/kit/CView.h"

class CControlListener;

// A view holding a value between a minimum and a maximum, identified by a tag and reporting changes
// to its listener. Dirty when marked so or when its value differs from the value it last drew.
class CControl : public CView {
 public:
  CControl(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background = nullptr);

  virtual void setValue(float value) { value_ = value; }
  float getValue() const { return value_; }
  void setMin(float v) { min_ = v; }
  float getMin() const { return min_; }
  void setMax(float v) { max_ = v; }
  float getMax() const { return max_; }
  void setDefaultValue(float v) { default_ = v; }
  float getDefaultValue() const { return default_; }
  void setWheelInc(float v) { wheelInc_ = v; }
  float getWheelInc() const { return wheelInc_; }
  // Clamps the value to min..max.
  void bounceValue();

  int32_t getTag() const { return tag_; }
  CControlListener* getListener() const { return listener_; }
  void setListener(CControlListener* listener) { listener_ = listener; }

  bool isDirty() const override;
  void setDirty(bool dirty = true) override;

  // Takes the frame's focus and tells the editor a gesture on this control begins; endEdit tells it
  // the gesture ended.
  virtual void beginEdit();
  virtual void endEdit();
  // The same gesture bracket without taking the focus (a wheel notch).
  void beginGesture();

  bool isTypeOf(const char* name) const override;

 protected:
  CControlListener* listener_;
  int32_t tag_;
  float value_ = 0.0f;
  float min_ = 0.0f;
  float max_ = 1.0f;
  float default_ = 0.5f;
  float wheelInc_ = 0.1f;
  float lastDrawn_ = -1.0f;
};
