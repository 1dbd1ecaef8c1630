#pragma once
#include <string>

#include "editor/kit/CCanvas.h"
#include "editor/kit/CFont.h"

// Drawing state over a canvas: clip rectangle, line colour, font and font colour; coordinates are the
// canvas's own (window pixels for the frame's context, local pixels for an offscreen one).
class CDrawContext {
 public:
  explicit CDrawContext(CCanvas& canvas) : canvas_(&canvas), clip_(canvas.bounds()) {}
  virtual ~CDrawContext() = default;
  CDrawContext(const CDrawContext&) = delete;
  CDrawContext& operator=(const CDrawContext&) = delete;

  CCanvas& canvas() { return *canvas_; }

  void setClipRect(const CRect& clip) { clip_ = clip.intersection(canvas_->bounds()); }
  const CRect& getClipRect() const { return clip_; }
  void resetClipRect() { clip_ = canvas_->bounds(); }

  void setFrameColor(CColor color) { frameColor_ = color; }
  CColor getFrameColor() const { return frameColor_; }
  void setFillColor(CColor color) { fillColor_ = color; }
  void setFont(CFont font) { font_ = font; }
  CFont getFont() const { return font_; }
  void setFontColor(CColor color) { fontColor_ = color; }
  CColor getFontColor() const { return fontColor_; }

  // One-pixel lines in the frame colour.
  void moveTo(CPoint p) { pen_ = p; }
  void lineTo(CPoint p);
  // Filled rectangle in the fill colour; outlined in the frame colour.
  void fillRect(const CRect& r);
  void frameRect(const CRect& r);
  // Text in the font and font colour, vertically centred in `box`.
  void drawString(const char* text, const CRect& box, CHoriTxtAlign align = CHoriTxtAlign::kCenterText,
                  bool antialias = true);

 private:
  CCanvas* canvas_;
  CRect clip_;
  CColor frameColor_ = kBlackCColor;
  CColor fillColor_ = kWhiteCColor;
  CColor fontColor_ = kWhiteCColor;
  CFont font_ = CFont::kNormalFont;
  CPoint pen_;
};
