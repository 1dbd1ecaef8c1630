#pragma once
#include "editor/kit/CView.h"

class CBitmap;
class EditorModel;

// The picture area of the editor: the current tone's algorithm diagram and a schematic of its four
// operators' envelopes over the grid of the background. Holding the left button over the grid shows
// one column of it magnified. Edits nothing and never takes the focus.
class CDisp : public CView {
 public:
  // Window rectangles of the algorithm picture and of the envelope grid (both ends inclusive).
  static constexpr CRect kAlgorithmRect{225, 25, 321, 121};
  static constexpr CRect kGridRect{375, 22, 471, 118};
  static constexpr int32_t kGridColumns = 16;
  static constexpr int32_t kColumnWidth = 6;

  CDisp(const CRect& size, EditorModel* model);
  ~CDisp() override;

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const int32_t& buttons) override;

  // 0: the whole envelope; 1..16: the magnified view of that grid column.
  int32_t getZoomColumn() const { return zoomColumn_; }

 private:
  void drawEnvelopes(CDrawContext* context);

  CBitmap* algorithms_;
  EditorModel* model_;
  int32_t zoomColumn_ = 0;
};
