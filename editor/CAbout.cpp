/*
 * Implements the logo click area: it paints nothing itself. A left click inside asks the model for
 * a panic, then lets the splash screen open the picture. The version text is drawn over the
 * picture only while value_ is non-zero.
 */
#include "editor/CAbout.h"

#include <cstring>

#include "editor/EditorModel.h"
#include "editor/kit/CDrawContext.h"

CAbout::CAbout(CBitmap* picture, EditorModel* model)
    : CSplashScreen(kClickArea, nullptr, kTag, picture, kPictureRect, CPoint{0, 0}), model_(model) {}

void CAbout::draw(CDrawContext*) {
  setDirty(false);
}

void CAbout::drawOverPicture(CDrawContext* context) {
  if (value_ == 0.0f) return;
  context->setFont(CFont::kNormalFontSmall);
  context->setFontColor(kBlackCColor);
  context->drawString(kVersionText, textRect(), CHoriTxtAlign::kLeftText);
}

CMouseEventResult CAbout::onMouseDown(CPoint& where, const int32_t& buttons) {
  // A click outside the area, or without the left button, is passed on unhandled and triggers no
  // panic.
  if (!hitTest(where, buttons)) return kMouseEventNotHandled;
  // The audio thread runs the panic at the start of its next call, never beside a render.
  model_->requestPanic();
  return CSplashScreen::onMouseDown(where, buttons);
}

bool CAbout::isTypeOf(const char* name) const {
  return std::strcmp(name, "CAbout") == 0 || CSplashScreen::isTypeOf(name);
}
