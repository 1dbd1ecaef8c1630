#include "editor/kit/CTextRenderer.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {
// Glyphs may reach a little beyond their advance; the scratch bitmap leaves room for that (at least
// two pixels, more for large sizes).
constexpr int32_t kOverhang = 2;
constexpr int32_t kOverhangPerEm = 6;

std::wstring widen(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

// Advances are measured on "Arial" at an em of 2,048 pixels, Arial's own design grid, where hinting
// changes nothing: pens then advance by the design widths scaled to the kit's size, as text laid out
// without hinting does on the other platforms, so a run of digits is as wide as the font says.
constexpr int32_t kDesignEm = 2048;

HFONT makeArial(int32_t emPixels, bool antialias) {
  // A negative height asks for the em size in pixels, the size the kit's fonts are given in.
  return CreateFontW(-emPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                     CLIP_DEFAULT_PRECIS, antialias ? ANTIALIASED_QUALITY : NONANTIALIASED_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"Arial");
}

// The GDI fonts by em size and smoothing, the measuring font among them; each made once per process
// (the kit's two sizes at the few scales a session uses). Fonts may be used from any thread; the lock
// covers their creation.
HFONT gdiFont(int32_t emPixels, bool antialias) {
  static std::mutex lock;
  static std::map<std::pair<int32_t, bool>, HFONT> fonts;
  std::lock_guard<std::mutex> hold(lock);
  HFONT& font = fonts[{emPixels, antialias}];
  if (font == nullptr) font = makeArial(emPixels, antialias);
  return font;
}

// A memory device context with one of the fonts selected.
class TextContext {
 public:
  TextContext(int32_t emPixels, bool antialias) : dc_(CreateCompatibleDC(nullptr)) {
    if (dc_ != nullptr) oldFont_ = SelectObject(dc_, gdiFont(emPixels, antialias));
  }
  ~TextContext() {
    if (dc_ == nullptr) return;
    SelectObject(dc_, oldFont_);
    DeleteDC(dc_);
  }
  TextContext(const TextContext&) = delete;
  TextContext& operator=(const TextContext&) = delete;

  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ oldFont_ = nullptr;
};
// Where each character's pen starts at `pixelSize`, in whole pixels (the nearest to its exact place),
// followed by where the text ends.
std::vector<int32_t> penPositions(const std::wstring& text, int32_t pixelSize) {
  TextContext measure(kDesignEm, true);
  std::vector<int32_t> pens;
  int64_t pen = 0;  // pixels × kDesignEm
  for (wchar_t c : text) {
    pens.push_back(static_cast<int32_t>((pen + kDesignEm / 2) / kDesignEm));
    INT advance = 0;
    if (measure.dc() != nullptr && GetCharWidth32W(measure.dc(), c, c, &advance)) {
      pen += static_cast<int64_t>(advance) * pixelSize;
    }
  }
  pens.push_back(static_cast<int32_t>((pen + kDesignEm / 2) / kDesignEm));
  return pens;
}
}  // namespace

namespace CTextRenderer {
int32_t textWidth(const char* text, int32_t pixelSize) {
  return penPositions(widen(text), pixelSize).back();
}

void drawText(CCanvas& canvas, const CRect& clip, const char* text, int32_t pixelSize, CColor color,
              const CRect& box, CHoriTxtAlign align, bool antialias) {
  std::wstring wide = widen(text);
  TextContext context(pixelSize, antialias);
  if (wide.empty() || context.dc() == nullptr) return;
  HDC dc = context.dc();
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const std::vector<int32_t> pens = penPositions(wide, pixelSize);
  const int32_t width = pens.back();
  std::vector<INT> advances(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) advances[i] = pens[i + 1] - pens[i];
  int32_t x0 = box.left;
  if (align == CHoriTxtAlign::kCenterText) x0 = box.left + (box.width() - width) / 2;
  if (align == CHoriTxtAlign::kRightText) x0 = box.right - width;
  // Baseline so that the font's ascent and descent sit centred in the box.
  const int32_t ascent = metrics.tmAscent, descent = metrics.tmDescent;
  const int32_t top = box.top + (box.height() - (ascent + descent)) / 2;

  // White text on black in a scratch bitmap: any colour channel is the glyphs' coverage.
  const int32_t overhang = std::max(kOverhang, pixelSize / kOverhangPerEm);
  const int32_t w = width + 2 * overhang, h = ascent + descent;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return;
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  std::memset(bits, 0, static_cast<size_t>(w) * h * 4);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
  ExtTextOutW(dc, overhang, 0, 0, nullptr, wide.c_str(), static_cast<UINT>(wide.size()), advances.data());
  GdiFlush();

  const auto* pixels = static_cast<const uint8_t*>(bits);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * w * 4;
    for (int32_t x = 0; x < w; ++x) {
      // Blue, green, red: grey smoothing makes them equal; take the strongest should they differ.
      const uint8_t* p = row + x * 4;
      uint32_t coverage = std::max({p[0], p[1], p[2]});
      if (coverage != 0) canvas.blend(x0 - overhang + x, top + y, color, coverage, clip);
    }
  }
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
}
}  // namespace CTextRenderer
