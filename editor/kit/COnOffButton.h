#pragma once
#include "editor/kit/CControl.h"

// A two-state button: its image holds the off state (value 0) in the top half and the on state in the
// bottom half. A left press toggles the value between 0 and 1.
class COnOffButton : public CControl {
 public:
  COnOffButton(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* image);

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  bool isTypeOf(const char* name) const override;
};
