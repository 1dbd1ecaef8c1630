/*
 * Builds a popup list whose height follows its item count, draws it with a mark square on the
 * marked item, and turns one press into a close followed by the choice report. Items stack from
 * one unit inside the border, each kItemHeight tall.
 */
#include "editor/kit/COptionMenu.h"

#include <algorithm>
#include <utility>

#include "editor/kit/CDrawContext.h"
#include "editor/kit/CFrame.h"

namespace {
constexpr CColor kMenuBack{24, 26, 30, 255};
constexpr CColor kMenuEdge{240, 150, 40, 255};
constexpr CColor kMenuText{230, 232, 236, 255};
constexpr int32_t kTextIndent = 22;
constexpr int32_t kMarkSize = 6;
constexpr int32_t kMarkLeft = 8;
}  // namespace

COptionMenu::COptionMenu(std::vector<std::string> items, int32_t marked, Chosen chosen)
    : CView(CRect::ofSize(0, 0, kWidth, kItemHeight * static_cast<int32_t>(items.size()) + 2)),
      items_(std::move(items)),
      marked_(marked),
      chosen_(std::move(chosen)) {}

void COptionMenu::placeAt(CPoint where, const CRect& area) {
  const int32_t w = size_.width(), h = size_.height();
  // Clamps each axis into area: at x 400 in an area ending at 420, the 110-wide menu starts at
  // 310; area.left wins when the menu is wider than the area.
  const int32_t left = std::max(area.left, std::min(where.x, area.right - w));
  const int32_t top = std::max(area.top, std::min(where.y, area.bottom - h));
  size_ = CRect::ofSize(left, top, w, h);
}

CRect COptionMenu::itemRect(int32_t index) const {
  return CRect::ofSize(size_.left + 1, size_.top + 1 + kItemHeight * index, size_.width() - 2, kItemHeight);
}

int32_t COptionMenu::itemAt(const CPoint& where) const {
  for (int32_t i = 0; i < getNbItems(); ++i) {
    if (itemRect(i).pointInside(where)) return i;
  }
  return -1;
}

void COptionMenu::draw(CDrawContext* context) {
  context->setFillColor(kMenuBack);
  context->fillRect(size_);
  context->setFrameColor(kMenuEdge);
  context->frameRect(size_);
  context->setFont(CFont::kNormalFont);
  context->setFontColor(kMenuText);
  for (int32_t i = 0; i < getNbItems(); ++i) {
    const CRect r = itemRect(i);
    if (i == marked_) {
      context->setFillColor(kMenuEdge);
      // Centres the 6-unit mark vertically: in an 18-high item it starts 6 units down.
      const int32_t top = r.top + (r.height() - kMarkSize) / 2;
      context->fillRect(CRect::ofSize(r.left + kMarkLeft, top, kMarkSize, kMarkSize));
    }
    const CRect text{r.left + kTextIndent, r.top, r.right, r.bottom};
    context->drawString(items_[static_cast<size_t>(i)].c_str(), text, CHoriTxtAlign::kLeftText);
  }
  setDirty(false);
}

CMouseEventResult COptionMenu::onMouseDown(CPoint& where, const int32_t& buttons) {
  // A press that is not left, or that misses every item, gives -1: the menu still closes but
  // reports nothing.
  const int32_t item = (buttons & kLButton) != 0 ? itemAt(where) : -1;
  // The report may rebuild what opened the menu: it comes after the menu has gone.
  Chosen chosen = chosen_;
  if (frame_) frame_->closePopup();
  if (item >= 0 && chosen) chosen(item);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}
