#include "editor/kit/CTextRenderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <string>

namespace {
// The font file fontconfig chooses for "Arial" (Liberation Sans where Arial itself is absent: same
// metrics), loaded once per process and kept until exit.
class FontFace {
 public:
  static FontFace& instance() {
    static FontFace face;
    return face;
  }
  ~FontFace() {
    if (face) FT_Done_Face(face);
    if (library_) FT_Done_FreeType(library_);
  }
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  std::mutex lock;
  FT_Face face = nullptr;

 private:
  FontFace() {
    if (FT_Init_FreeType(&library_) != 0) return;
    std::string path = matchArial();
    if (path.empty() || FT_New_Face(library_, path.c_str(), 0, &face) != 0) face = nullptr;
  }
  static std::string matchArial() {
    std::string path;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial"));
    // No FcDefaultSubstitute: it caches language and program names in fontconfig's globals, which
    // a host that unloads the plug-in (and with it fontconfig) would lose; the family is all we ask.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      path = reinterpret_cast<const char*>(file);
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return path;
  }
  FT_Library library_ = nullptr;
};

// Runs `glyph(bitmap, penX)` for every character at `pixelSize`; answers the advance in pixels.
// Pens advance by the unhinted widths (as antialiased text on other systems does), so a run of digits
// is as wide as the font's design says; each glyph starts at the nearest whole pixel.
template <typename Fn>
int32_t forEachGlyph(FT_Face face, const char* text, int32_t pixelSize, bool antialias, Fn glyph) {
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
  FT_Fixed pen = 0;  // 16.16 pixels
  constexpr FT_Fixed kHalf = 0x8000;
  FT_Int32 flags = FT_LOAD_RENDER | (antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    if (FT_Load_Char(face, *c, flags) != 0) continue;
    glyph(face->glyph, static_cast<int32_t>((pen + kHalf) >> 16));
    pen += face->glyph->linearHoriAdvance;
  }
  return static_cast<int32_t>((pen + kHalf) >> 16);
}
}  // namespace

namespace CTextRenderer {
int32_t textWidth(const char* text, int32_t pixelSize) {
  FontFace& f = FontFace::instance();
  std::lock_guard<std::mutex> hold(f.lock);
  if (f.face == nullptr) return 0;
  return forEachGlyph(f.face, text, pixelSize, true, [](FT_GlyphSlot, int32_t) {});
}

void drawText(CCanvas& canvas, const CRect& clip, const char* text, int32_t pixelSize, CColor color,
              const CRect& box, CHoriTxtAlign align, bool antialias) {
  FontFace& f = FontFace::instance();
  std::lock_guard<std::mutex> hold(f.lock);
  if (f.face == nullptr) return;
  int32_t width = forEachGlyph(f.face, text, pixelSize, antialias, [](FT_GlyphSlot, int32_t) {});
  int32_t x0 = box.left;
  if (align == CHoriTxtAlign::kCenterText) x0 = box.left + (box.width() - width) / 2;
  if (align == CHoriTxtAlign::kRightText) x0 = box.right - width;
  // Baseline so that the font's ascent and descent sit centred in the box.
  const FT_Size_Metrics& m = f.face->size->metrics;
  int32_t ascent = static_cast<int32_t>(m.ascender >> 6), descent = static_cast<int32_t>(-m.descender >> 6);
  int32_t baseline = box.top + (box.height() - (ascent + descent)) / 2 + ascent;
  forEachGlyph(f.face, text, pixelSize, antialias, [&](FT_GlyphSlot g, int32_t pen) {
    const FT_Bitmap& b = g->bitmap;
    int32_t left = x0 + pen + g->bitmap_left, top = baseline - g->bitmap_top;
    for (uint32_t y = 0; y < b.rows; ++y) {
      const unsigned char* src = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
      for (uint32_t x = 0; x < b.width; ++x) {
        uint32_t coverage = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[x >> 3] >> (7 - (x & 7))) & 1u) * 255u
                                                               : static_cast<uint32_t>(src[x]);
        if (coverage != 0) {
          canvas.blend(left + static_cast<int32_t>(x), top + static_cast<int32_t>(y), color, coverage, clip);
        }
      }
    }
  });
}
}  // namespace CTextRenderer
