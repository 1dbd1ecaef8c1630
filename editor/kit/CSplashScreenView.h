#pragma once
#include "editor/kit/CView.h"

class CSplashScreen;

// The picture a splash screen shows as the frame's modal view; a left click on it closes it.
class CSplashScreenView : public CView {
 public:
  CSplashScreenView(const CRect& size, CSplashScreen* owner, CBitmap* picture, CPoint offset);

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;

 private:
  CSplashScreen* owner_;
  CPoint offset_;
};
