/*
 * An RGBA colour value with two comparisons: sameRgb ignores alpha, which the see-through checks
 * rely on, while == compares all four channels.
 */
#pragma once
#include <cstdint>

// An RGBA colour, 8 bits per channel; alpha 255 is opaque.
struct CColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 255;

  constexpr bool sameRgb(const CColor& o) const { return red == o.red && green == o.green && blue == o.blue; }
  constexpr bool operator==(const CColor&) const = default;
};

inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kGreenCColor{0, 255, 0, 255};
inline constexpr CColor kBlueCColor{0, 0, 255, 255};
