#pragma once
#include <string>

#include "editor/kit/CColor.h"
#include "editor/kit/CControl.h"
#include "editor/kit/CFont.h"

// A text in a box: by default white text centred on black with a black frame, in the normal font.
class CTextLabel : public CControl {
 public:
  CTextLabel(const CRect& size, const char* text = nullptr);

  // A changed text marks the label dirty.
  void setText(const char* text);
  const std::string& getText() const { return text_; }
  void setFont(CFont font) { font_ = font; }
  void setFontColor(CColor color) { fontColor_ = color; }
  CColor getFontColor() const { return fontColor_; }
  void setBackColor(CColor color) { backColor_ = color; }
  void setFrameColor(CColor color) { frameColor_ = color; }
  void setHoriAlign(CHoriTxtAlign align) { align_ = align; }

  void draw(CDrawContext* context) override;
  bool isTypeOf(const char* name) const override;

 private:
  std::string text_;
  CFont font_ = CFont::kNormalFont;
  CColor fontColor_ = kWhiteCColor;
  CColor backColor_ = kBlackCColor;
  CColor frameColor_ = kBlackCColor;
  CHoriTxtAlign align_ = CHoriTxtAlign::kCenterText;
};
