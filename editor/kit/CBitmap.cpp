/*
 * Decodes an image's 100 % pixels on first use and keeps one extra canvas for the last factor
 * asked for. pixelsAt uses a resource drawn for that exact percent when its size fits, otherwise
 * it resamples a drawn step or the base image to the size CScale gives. Drawing goes through
 * pixelsAt with the context's factor and then blits in pixel coordinates.
 */
#include "editor/kit/CBitmap.h"

#include <cmath>
#include <iterator>

#include "editor/kit/CDrawContext.h"
#include "editor/kit/CImageDecoder.h"
#include "editor/kit/CResources.h"
#include "editor/kit/CScale.h"

namespace {
std::unique_ptr<CCanvas> load(int32_t id, int32_t percent) {
  // No resource for this id and percent gives null.
  const CResource* r = findResource(id, percent);
  return r ? decodePng(r->bytes, r->size) : nullptr;
}

// `source` brought to width × height by averaging the source pixels under each target pixel (the
// source is normally the larger). Pixels of the see-through colour take no part in the average;
// a target pixel covered only partly by them keeps the others' colour with the share they cover as its
// alpha, one covered wholly by them stays that colour.
std::unique_ptr<CCanvas> resample(const CCanvas& source, int32_t width, int32_t height, CColor seeThrough) {
  auto out = std::make_unique<CCanvas>(width, height);
  // Example: a 1400-wide source into 700 gives sx = 2, so target x = 3 covers source columns 6 and
  // 7, each with weight 1.
  const double sx = static_cast<double>(source.width()) / width;
  const double sy = static_cast<double>(source.height()) / height;
  for (int32_t y = 0; y < height; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (int32_t x = 0; x < width; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double r = 0, g = 0, b = 0, a = 0, total = 0;
      for (auto py = static_cast<int32_t>(y0); py < source.height() && py < y1; ++py) {
        // The row weight is the overlap of [py, py+1) with [y0, y1): with sy = 1.5 and y = 1, row
        // 1 weighs 0.5 and row 2 weighs 1.
        const double wy = std::min<double>(py + 1, y1) - std::max<double>(py, y0);
        for (auto px = static_cast<int32_t>(x0); px < source.width() && px < x1; ++px) {
          const double w = wy * (std::min<double>(px + 1, x1) - std::max<double>(px, x0));
          const CColor c = source.pixel(px, py);
          // total also counts see-through pixels, so their share lowers the result's alpha.
          total += w;
          if (c.sameRgb(seeThrough)) continue;
          const double wa = w * c.alpha;
          r += wa * c.red;
          g += wa * c.green;
          b += wa * c.blue;
          a += wa;
        }
      }
      uint8_t* p = out->row(y) + static_cast<size_t>(x) * 4;
      // Nothing but see-through pixels underneath: the pixel takes the see-through colour, opaque,
      // so a see-through blit skips it.
      if (a <= 0.0) {
        p[0] = seeThrough.red;
        p[1] = seeThrough.green;
        p[2] = seeThrough.blue;
        p[3] = 255;
        continue;
      }
      // The colour is the alpha-weighted mean, so faint pixels tint less; the alpha is the
      // non-see-through weight over the whole covered area.
      p[0] = static_cast<uint8_t>(std::lround(r / a));
      p[1] = static_cast<uint8_t>(std::lround(g / a));
      p[2] = static_cast<uint8_t>(std::lround(b / a));
      p[3] = static_cast<uint8_t>(std::lround(a / total));
    }
  }
  return out;
}
}  // namespace

CBitmap::CBitmap(int32_t resourceId) : resourceId_(resourceId) {}

const CCanvas* CBitmap::pixels() const {
  if (!decoded_) {
    // A failed load also sets decoded_, so it is not retried.
    pixels_ = load(resourceId_, 100);
    decoded_ = true;
  }
  return pixels_.get();
}

const CCanvas* CBitmap::pixelsAt(double factor) {
  if (pixels() == nullptr) return nullptr;
  const int32_t percent = static_cast<int32_t>(std::lround(factor * 100));
  // Rounding to a percent means a factor such as 1.004 reuses the base pixels.
  if (percent == 100) return pixels_.get();
  // The cache key is the exact factor, so 1.25 and 1.2501 are separate entries that replace each
  // other.
  if (scaled_ && scaledFactor_ == factor) return scaled_.get();
  scaled_.reset();
  scaledFactor_ = factor;
  // Drawn for this scale, else resampled from the next larger scale drawn (or the largest).
  std::unique_ptr<CCanvas> drawn;
  int32_t drawnPercent = 0;
  for (int32_t step : CScale::kSteps) {
    // Steps below the wanted percent are skipped, except the last one in the list, which is always
    // tried.
    if (step < percent && step != CScale::kSteps[std::size(CScale::kSteps) - 1]) continue;
    if ((drawn = load(resourceId_, step)) != nullptr) {
      drawnPercent = step;
      break;
    }
  }
  const CScale scale{factor};
  const int32_t width = scale.x(pixels_->width()), height = scale.y(pixels_->height());
  // A drawn resource is used as it is only for this exact percent and the computed size;
  // otherwise, as with a 200 % resource wanted at 150 %, it is resampled.
  if (drawn && drawnPercent == percent && drawn->width() == width && drawn->height() == height) {
    scaled_ = std::move(drawn);
  } else {
    scaled_ = resample(drawn ? *drawn : *pixels_, width, height, transparent_);
  }
  return scaled_.get();
}

void CBitmap::drawAt(CDrawContext* context, const CRect& dest, CPoint offset, bool seeThrough) {
  if (context == nullptr) return;
  const CScale& scale = context->scale();
  const CCanvas* p = pixelsAt(scale.factor);
  if (p == nullptr) return;
  // The offset and dest are in units and are turned into pixels before the blit.
  context->canvas().blit(*p, CScale{scale.factor}.toPixels(offset), scale.toPixels(dest),
                         context->getPixelClip(), seeThrough, transparent_);
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, CPoint offset) {
  drawAt(context, dest, offset, false);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& dest, CPoint offset) {
  drawAt(context, dest, offset, true);
}
