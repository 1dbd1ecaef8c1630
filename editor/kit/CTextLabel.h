#pragma once
#include <string>
#include <vector>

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
  // Keeps the text inside the box: it wraps at spaces onto as many lines as the box holds, what still
  // does not fit is cut short with "...", and nothing is drawn outside the box. Without it the text
  // is one line centred on the box, as wide as it is.
  void setWrap(bool wrap) { wrap_ = wrap; }
  // The lines as drawn.
  std::vector<std::string> lines() const;

  void draw(CDrawContext* context) override;
  bool isTypeOf(const char* name) const override;

 private:
  std::string text_;
  CFont font_ = CFont::kNormalFont;
  CColor fontColor_ = kWhiteCColor;
  CColor backColor_ = kBlackCColor;
  CColor frameColor_ = kBlackCColor;
  CHoriTxtAlign align_ = CHoriTxtAlign::kCenterText;
  bool wrap_ = false;
};
