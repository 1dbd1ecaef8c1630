#pragma once
#include "editor/kit/CWindowBackend.h"

// No window: the frame paints into its canvas only. Used for tests and snapshots, where input is
// handed to the frame's handlers directly.
class COffscreenWindow : public CWindowBackend {
 public:
  void dispatchEvents(CFrame&) override {}
  void present(const CCanvas&, const CRect& area) override { shown_ = shown_.unite(area); }
  void resize(int32_t, int32_t) override {}
  bool pointerPosition(CPoint&) const override { return false; }
  void* nativeHandle() const override { return nullptr; }

  // The union of every area presented since the last call.
  CRect takeShownArea() {
    CRect r = shown_;
    shown_ = CRect{};
    return r;
  }

 private:
  CRect shown_;
};
