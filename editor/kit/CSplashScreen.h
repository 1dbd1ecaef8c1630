#pragma once
#include <memory>

#include "editor/kit/CControl.h"
#include "editor/kit/CSplashScreenView.h"

// A click area that shows a picture as the frame's modal view while its value is 1. Only the left
// button hits it; a left click on the picture closes it again.
class CSplashScreen : public CControl {
 public:
  CSplashScreen(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* picture,
                const CRect& pictureRect, CPoint offset);
  ~CSplashScreen() override;

  void draw(CDrawContext* context) override;
  bool hitTest(const CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  bool removed(CFrame* frame) override;
  bool isTypeOf(const char* name) const override;

  // Closes the picture: value 0, no modal view, the frame repaints.
  virtual void unSplash();
  // Draws on top of the picture each time the picture is painted; nothing by default.
  virtual void drawOverPicture(CDrawContext* context);
  const CRect& getPictureRect() const { return pictureRect_; }

 protected:
  // Shows or hides the picture after the value changed.
  void applyValue();

  CRect pictureRect_;
  std::unique_ptr<CSplashScreenView> modalView_;
};
