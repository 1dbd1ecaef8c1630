#pragma once

// The two fonts the editor uses: Arial 12 (normal) and Arial 11 (small); sizes in pixels.
enum class CFont { kNormalFont, kNormalFontSmall };

inline constexpr int kNormalFontSize = 12;
inline constexpr int kSmallFontSize = 11;

inline constexpr int fontPixelSize(CFont font) {
  return font == CFont::kNormalFontSmall ? kSmallFontSize : kNormalFontSize;
}

// Horizontal placement of a text in its rectangle.
enum class CHoriTxtAlign { kLeftText, kCenterText, kRightText };
