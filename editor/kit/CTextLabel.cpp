#include "editor/kit/CTextLabel.h"

#include <cstring>

#include "editor/kit/CDrawContext.h"

CTextLabel::CTextLabel(const CRect& size, const char* text) : CControl(size, nullptr, -1) {
  setText(text);
  setMouseEnabled(false);
}

void CTextLabel::setText(const char* text) {
  std::string next = text ? text : "";
  if (next == text_) return;
  text_ = next;
  invalid();
}

void CTextLabel::draw(CDrawContext* context) {
  context->setFillColor(backColor_);
  context->fillRect(size_);
  context->setFrameColor(frameColor_);
  context->frameRect(size_);
  context->setFont(font_);
  context->setFontColor(fontColor_);
  context->drawString(text_.c_str(), size_, align_);
  setDirty(false);
}

bool CTextLabel::isTypeOf(const char* name) const {
  return std::strcmp(name, "CTextLabel") == 0 || std::strcmp(name, "CParamDisplay") == 0 ||
         CControl::isTypeOf(name);
}
