/*
 * Draws the current tone from its bytes in the model: first the four envelope polylines, clipped
 * to the grid, then the algorithm diagram on top. Tone byte 0 is CON, and each operator's envelope
 * fields start at kFirstOperator + kPerOperator * r. The mouse handlers change only zoomColumn_
 * and ask for a redraw.
 */
#include "editor/CDisp.h"

#include "editor/EditorIds.h"
#include "editor/EditorModel.h"
#include "editor/kit/CBitmap.h"
#include "editor/kit/CDrawContext.h"

namespace {
constexpr int32_t kAlgorithmCell = 96;
constexpr int32_t kAlgorithms = 8;
// The offsets of an operator's envelope fields in its block of tone bytes.
enum EnvelopeField { kTL, kAR, kD1R, kD1L, kD2R, kRR };

// Curve colours of M1, C1, M2, C2 (presentation order).
constexpr CColor kOperatorColours[4] = {
    {128, 0, 128, 255}, {0, 0, 255, 255}, {128, 0, 0, 255}, {255, 0, 0, 255}};

// Envelope schematic units: the grid is 127 time units wide, key-off at 95.25; levels 0 (top, loudest)
// to 127 (bottom, silent).
constexpr float kFullTime = 127.0f;
constexpr float kKeyOffTime = 95.25f;
constexpr float kSilent = 127.0f;
// With a column magnified, one grid width shows this many time units.
constexpr int32_t kZoomedScale = 7;
constexpr int32_t kGridSize = 96;
}  // namespace

CDisp::CDisp(const CRect& size, EditorModel* model)
    : CView(size), algorithms_(new CBitmap(EditorIds::kAlgorithmImage)), model_(model) {}

CDisp::~CDisp() {
  algorithms_->forget();
}

void CDisp::draw(CDrawContext* context) {
  drawEnvelopes(context);
  int32_t con = model_->toneByte(0);
  if (con < kAlgorithms) {
    // A CON outside 0..7 (only a tone file can store one) leaves the background showing.
    algorithms_->draw(context, kAlgorithmRect, CPoint{kAlgorithmCell * con, 0});
  }
  setDirty(false);
}

void CDisp::drawEnvelopes(CDrawContext* context) {
  const CRect previous = context->getClipRect();
  // Both grid edges are drawn on: the silent bottom line lies on y 118.
  const CRect grid{kGridRect.left, kGridRect.top, kGridRect.right + 1, kGridRect.bottom + 1};
  context->setClipRect(previous.intersection(grid));
  // Unzoomed, the 96-pixel grid spans all 127 units. Zoomed into column i, it spans 7 units,
  // shifted by 96 pixels per earlier column: column 3 shows times 14 to 21.
  const int32_t scale = zoomColumn_ == 0 ? 127 : kZoomedScale;
  const int32_t shift = zoomColumn_ == 0 ? 0 : kGridSize * (zoomColumn_ - 1);
  auto xOf = [&](float t) {
    return kGridRect.left - shift +
           static_cast<int32_t>(static_cast<float>(kGridSize) * t / static_cast<float>(scale));
  };
  // Level 0 maps to the top row and 127 to top + 96, the bottom row.
  auto yOf = [&](float level) {
    return kGridRect.top +
           static_cast<int32_t>(static_cast<float>(static_cast<double>(kGridSize * level) / 127.0));
  };
  for (int32_t r = 0; r < 4; ++r) {
    auto field = [&](EnvelopeField f) {
      return static_cast<int32_t>(
          model_->toneByte(EditorModel::kFirstOperator + EditorModel::kPerOperator * r + f));
    };
    const int32_t tl = field(kTL), ar = field(kAR), d1r = field(kD1R), d1l = field(kD1L), d2r = field(kD2R),
                  rr = field(kRR);
    context->setFrameColor(kOperatorColours[r]);
    // With no attack or full attenuation the operator is silent, drawn as a flat line along the
    // bottom.
    if (ar == 0 || tl == 127) {
      context->moveTo(CPoint{kGridRect.left, kGridRect.bottom});
      context->lineTo(CPoint{kGridRect.right, kGridRect.bottom});
      continue;
    }
    // D1L 15 is treated as 31, so the first decay target 4 * d becomes 124 rather than 60.
    const int32_t d = d1l == 15 ? 31 : d1l;
    // Attack length falls as AR rises: TL 0 with AR 31 reaches its peak after 127 / 155, about
    // 0.82 units.
    const float tA = static_cast<float>(static_cast<double>(127 - tl) / (5.0 * ar));
    float l1 = static_cast<float>(tl), t1 = tA;
    // Decay 1 runs only when the peak lies above the level 4 * d, falling one level per unit per
    // D1R step. With D1R 0 the level holds until key-off. When TL is already at or below that
    // level, the phase takes no time.
    if (tl < 4 * d) {
      if (d1r == 0) {
        t1 = kKeyOffTime;
      } else {
        l1 = static_cast<float>(4 * d);
        t1 = static_cast<float>(4 * d - tl) / static_cast<float>(d1r) + tA;
      }
    }
    float l2 = l1;
    // Decay 2 falls D2R levels per unit from the end of decay 1 up to key-off.
    if (d1r != 0) l2 = (kKeyOffTime - t1) * static_cast<float>(d2r) + l1;
    float t3 = kFullTime, l3 = l2;
    // Release falls 2 * RR levels per unit from key-off. If it would end past the right edge, the
    // line is cut at time 127, which is 31.75 units after key-off. RR 0 keeps the level flat to
    // the end.
    if (rr != 0) {
      t3 = static_cast<float>(static_cast<double>(kSilent - l2) / (2.0 * rr) +
                              static_cast<double>(kKeyOffTime));
      l3 = kSilent;
      if (t3 > kFullTime) {
        l3 = static_cast<float>(2.0 * rr * 31.75 + static_cast<double>(l2));
        t3 = kFullTime;
      }
    }
    if (l1 > kSilent) l1 = kSilent;
    if (l2 > kSilent) l2 = kSilent;
    if (l3 > kSilent) l3 = kSilent;
    // The key-off point moves right when decay 1 ends later, and t3 is held at or after it, so the
    // points stay in time order.
    const float t2 = t1 > kKeyOffTime ? t1 : kKeyOffTime;
    if (t3 < t2) t3 = t2;
    context->moveTo(CPoint{kGridRect.left - shift, kGridRect.bottom});
    context->lineTo(CPoint{xOf(tA), yOf(static_cast<float>(tl))});
    context->lineTo(CPoint{xOf(t1), yOf(l1)});
    context->lineTo(CPoint{xOf(t2), yOf(l2)});
    context->lineTo(CPoint{xOf(t3), yOf(l3)});
  }
  // Restores the caller's clip so other views draw unclipped.
  context->setClipRect(previous);
}

CMouseEventResult CDisp::onMouseDown(CPoint& where, const int32_t& buttons) {
  return onMouseMoved(where, buttons);
}

CMouseEventResult CDisp::onMouseMoved(CPoint& where, const int32_t& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventHandled;
  // Column i spans 6 pixels from left + 6(i - 1), so the 16 columns cover x 375 to 470. The
  // outermost row at the top and bottom is excluded. A drag outside these bounds keeps the current
  // column.
  if (where.y >= kGridRect.top + 1 && where.y < kGridRect.bottom - 1) {
    for (int32_t i = 1; i <= kGridColumns; ++i) {
      int32_t left = kGridRect.left + kColumnWidth * (i - 1);
      if (where.x >= left && where.x < left + kColumnWidth) zoomColumn_ = i;
    }
  }
  invalid();
  return kMouseEventHandled;
}

CMouseEventResult CDisp::onMouseUp(CPoint&, const int32_t&) {
  // Releasing any button returns to the whole-envelope view.
  zoomColumn_ = 0;
  invalid();
  return kMouseEventHandled;
}
