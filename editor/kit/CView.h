#pragma once
#include <cstdint>

#include "editor/kit/CKeyCode.h"
#include "editor/kit/CRect.h"

class CBitmap;
class CDrawContext;
class CFrame;

// Answers of the mouse handlers: whether the press was taken and whether the view wants the moves and
// the release that follow it.
enum CMouseEventResult {
  kMouseEventNotImplemented = 0,
  kMouseEventHandled,
  kMouseEventNotHandled,
  kMouseDownEventHandledButDontNeedMovedOrUpEvents
};

// Mouse buttons and modifier keys as the kit reports them.
enum CButtonState : int32_t {
  kLButton = 2,
  kMButton = 4,
  kRButton = 8,
  kShift = 16,
  kControl = 32,
  kAlt = 64
};

// A rectangle of the window that draws itself and may take mouse input. Coordinates are window pixels.
class CView {
 public:
  explicit CView(const CRect& size);
  virtual ~CView();
  CView(const CView&) = delete;
  CView& operator=(const CView&) = delete;

  virtual void draw(CDrawContext* context);
  virtual CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons);
  virtual CMouseEventResult onMouseUp(CPoint& where, const int32_t& buttons);
  virtual CMouseEventResult onMouseMoved(CPoint& where, const int32_t& buttons);
  // Answers whether the wheel turn was used.
  virtual bool onWheel(const CPoint& where, float distance, const int32_t& buttons);
  // Answers whether the key was used.
  virtual bool onKeyDown(CKeyCode& key);
  virtual bool hitTest(const CPoint& where, const int32_t& buttons);

  // Called when the view joins and leaves a frame.
  virtual bool attached(CFrame* frame);
  virtual bool removed(CFrame* frame);
  bool isAttached() const { return frame_ != nullptr; }
  CFrame* getFrame() const { return frame_; }

  // Class-name test: true for this class's name and its bases'.
  virtual bool isTypeOf(const char* name) const;

  virtual bool isDirty() const { return dirty_; }
  virtual void setDirty(bool dirty = true) { dirty_ = dirty; }
  void invalid() { setDirty(true); }
  // Repaints the view's rectangle at once (from the frame background up) and shows it.
  void redraw();

  const CRect& getViewSize() const { return size_; }
  void setViewSize(const CRect& size) { size_ = size; }
  bool isVisible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }
  bool getMouseEnabled() const { return mouseEnabled_; }
  void setMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
  bool getTransparency() const { return transparent_; }
  void setTransparency(bool transparent) { transparent_ = transparent; }
  bool wantsFocus() const { return wantsFocus_; }
  void setWantsFocus(bool wants) { wantsFocus_ = wants; }
  // The view's background image; a reference is kept.
  void setBackground(CBitmap* bitmap);
  CBitmap* getBackground() const { return background_; }

 protected:
  CRect size_;
  CBitmap* background_ = nullptr;
  CFrame* frame_ = nullptr;
  bool dirty_ = false;
  bool visible_ = true;
  bool mouseEnabled_ = true;
  bool transparent_ = false;
  bool wantsFocus_ = false;
};
