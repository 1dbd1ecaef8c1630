#pragma once
#include <cstdint>

class CControl;
class CDrawContext;

// Told by controls when their value changes.
class CControlListener {
 public:
  virtual ~CControlListener() = default;
  virtual void valueChanged(CControl* control) = 0;
  // Modified clicks are not intercepted: they reach the control.
  virtual bool controlModifierClicked(CControl* /*control*/, int32_t /*buttons*/) { return false; }
};
