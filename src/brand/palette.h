// The product's colours and sizes.
#pragma once

#include <QColor>

namespace brenvale::brand {

// Values are 0xAARRGGBB, so the leading FF makes each colour here opaque. ColorBrandCanvas is red
// F7, green F6 and blue F2.
inline constexpr QRgb ColorBrandCanvas = 0xFFF7F6F2;
inline constexpr QRgb ColorBrandAccent = 0xFF9B4C25;
inline constexpr QRgb ColorBrandAccentSoft = 0xFFEBE6DE;
inline constexpr QRgb ColorSurface = 0xFFFFFFFF;
inline constexpr QRgb ColorInk = 0xFF292522;
inline constexpr QRgb ColorMuted = 0xFF756D65;
inline constexpr QRgb ColorMutedLight = 0xFFBDB3AA;
inline constexpr QRgb ColorLine = 0xFFDDD6CE;
inline constexpr QRgb ColorAccent = 0xFFD77C61;
inline constexpr QRgb ColorAccentSoft = 0xFFF4DED6;
inline constexpr QRgb ColorPositive = 0xFF557661;
// Equal to ColorSurface but separate: a change to one does not reach the other.
inline constexpr QRgb ColorWhite = 0xFFFFFFFF;

// Plain integers without a unit; the code that uses them supplies it.
inline constexpr int FontSizeBody = 14;
inline constexpr int FontSizeLabel = 12;
inline constexpr int FontSizeTitle = 21;
inline constexpr int controlRadius = 5;
inline constexpr int dialogRadius = 8;
inline constexpr int SpaceXsmall = 4;

}  // namespace brenvale::brand
