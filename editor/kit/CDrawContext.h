#pragma once
#include <string>

#include "editor/kit/CCanvas.h"
#include "editor/kit/CFont.h"
#include "editor/kit/CScale.h"

// Drawing state over a canvas: clip rectangle, line colour, font and font colour. Coordinates are
// layout units (window units for the frame's context, local units for an offscreen one), drawn at the
// context's scale: lines one unit wide, text at the scaled size, images made for the scale.
class CDrawContext {
 public:
  // A context whose units are the canvas's pixels.
  explicit CDrawContext(CCanvas& canvas) : CDrawContext(canvas, CScale{}, canvas.width(), canvas.height()) {}
  // A context over `canvas` drawn at `scale`, `width` × `height` units large.
  CDrawContext(CCanvas& canvas, const CScale& scale, int32_t width, int32_t height)
      : canvas_(&canvas), scale_(scale), bounds_{0, 0, width, height} {
    resetClipRect();
  }
  virtual ~CDrawContext() = default;
  CDrawContext(const CDrawContext&) = delete;
  CDrawContext& operator=(const CDrawContext&) = delete;

  CCanvas& canvas() { return *canvas_; }
  const CScale& scale() const { return scale_; }
  // The context's area in units.
  const CRect& bounds() const { return bounds_; }
  // The canvas was made anew for `scale` with the same units.
  void rescale(const CScale& scale) {
    scale_ = scale;
    resetClipRect();
  }

  void setClipRect(const CRect& clip) {
    clip_ = clip.intersection(bounds_);
    pixelClip_ = scale_.toPixels(clip_).intersection(canvas_->bounds());
  }
  const CRect& getClipRect() const { return clip_; }
  // The clip rectangle in the canvas's pixels.
  const CRect& getPixelClip() const { return pixelClip_; }
  void resetClipRect() { setClipRect(bounds_); }

  void setFrameColor(CColor color) { frameColor_ = color; }
  CColor getFrameColor() const { return frameColor_; }
  void setFillColor(CColor color) { fillColor_ = color; }
  void setFont(CFont font) { font_ = font; }
  CFont getFont() const { return font_; }
  void setFontColor(CColor color) { fontColor_ = color; }
  CColor getFontColor() const { return fontColor_; }

  // Lines one unit wide in the frame colour.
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
  CScale scale_;
  CRect bounds_;
  CRect clip_;
  CRect pixelClip_;
  CColor frameColor_ = kBlackCColor;
  CColor fillColor_ = kWhiteCColor;
  CColor fontColor_ = kWhiteCColor;
  CFont font_ = CFont::kNormalFont;
  CPoint pen_;
};
