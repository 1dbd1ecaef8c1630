#pragma once
#include <functional>
#include <string>
#include <vector>

#include "editor/kit/CView.h"

// A list of choices shown over the frame as its modal view (CFrame::popup): a left press on an item
// closes the menu and reports the item, a press anywhere else only closes it. One item may carry a
// mark (the current choice).
class COptionMenu : public CView {
 public:
  using Chosen = std::function<void(int32_t index)>;
  static constexpr int32_t kItemHeight = 18;
  static constexpr int32_t kWidth = 110;

  COptionMenu(std::vector<std::string> items, int32_t marked, Chosen chosen);

  // Places the menu's top left corner at `where`, moved as far as needed to lie inside `area`.
  void placeAt(CPoint where, const CRect& area);
  int32_t getNbItems() const { return static_cast<int32_t>(items_.size()); }
  // The item under `where`, or -1.
  int32_t itemAt(const CPoint& where) const;
  // The rectangle of item `index`.
  CRect itemRect(int32_t index) const;

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;

 private:
  std::vector<std::string> items_;
  int32_t marked_;
  Chosen chosen_;
};
