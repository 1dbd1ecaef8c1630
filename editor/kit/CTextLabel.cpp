#include "editor/kit/CTextLabel.h"

#include <algorithm>
#include <cstring>

#include "editor/kit/CDrawContext.h"
#include "editor/kit/CTextRenderer.h"

namespace {
// Room kept free inside the frame on the left and right.
constexpr int32_t kMargin = 3;
constexpr const char* kEllipsis = "...";

// Each line takes the font's pixel size and a little leading.
int32_t lineHeight(CFont font) {
  return fontPixelSize(font) + 2;
}

bool fits(const std::string& text, CFont font, int32_t width) {
  return CTextRenderer::textWidth(text.c_str(), font) <= width;
}

// The longest start of `text` that fits `width`, broken after a space where there is one.
size_t fittingLength(const std::string& text, CFont font, int32_t width) {
  size_t n = 0;
  while (n < text.size() && fits(text.substr(0, n + 1), font, width)) ++n;
  if (n == text.size() || n == 0) return n;
  const size_t space = text.rfind(' ', n);
  return space != std::string::npos && space > 0 ? space + 1 : n;
}

// `text` cut short so that it and the ellipsis fit `width`.
std::string shortened(std::string text, CFont font, int32_t width) {
  while (!text.empty() && !fits(text + kEllipsis, font, width)) text.pop_back();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + kEllipsis;
}
}  // namespace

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

std::vector<std::string> CTextLabel::lines() const {
  if (!wrap_) return {text_};
  const int32_t width = size_.width() - 2 * kMargin;
  const int32_t rows = std::max(1, size_.height() / lineHeight(font_));
  std::vector<std::string> out;
  std::string rest = text_;
  while (!rest.empty() && static_cast<int32_t>(out.size()) < rows) {
    size_t n = fittingLength(rest, font_, width);
    if (n == 0) n = 1;  // a box narrower than one character still shows the text's start, clipped
    const bool last = static_cast<int32_t>(out.size()) + 1 == rows;
    if (last && n < rest.size()) {
      out.push_back(shortened(rest, font_, width));
      break;
    }
    std::string line = rest.substr(0, n);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.push_back(line);
    rest.erase(0, n);
  }
  return out;
}

void CTextLabel::draw(CDrawContext* context) {
  context->setFillColor(backColor_);
  context->fillRect(size_);
  context->setFrameColor(frameColor_);
  context->frameRect(size_);
  context->setFont(font_);
  context->setFontColor(fontColor_);
  if (!wrap_) {
    context->drawString(text_.c_str(), size_, align_);
    setDirty(false);
    return;
  }
  const std::vector<std::string> shown = lines();
  const int32_t step = lineHeight(font_);
  const int32_t total = static_cast<int32_t>(shown.size()) * step;
  // The lines stand centred in the box; nothing is drawn outside it.
  const CRect saved = context->getClipRect();
  context->setClipRect(saved.intersection(size_));
  int32_t top = size_.top + (size_.height() - total) / 2;
  for (const std::string& line : shown) {
    const CRect row{size_.left + kMargin, top, size_.right - kMargin, top + step};
    context->drawString(line.c_str(), row, align_);
    top += step;
  }
  context->setClipRect(saved);
  setDirty(false);
}

bool CTextLabel::isTypeOf(const char* name) const {
  return std::strcmp(name, "CTextLabel") == 0 || std::strcmp(name, "CParamDisplay") == 0 ||
         CControl::isTypeOf(name);
}
