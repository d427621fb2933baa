#pragma once

#include <cstdint>

namespace mdlTavik {

// A colour as the pixel calls read and write it: 0x00BBGGRR, red in the low byte.
using Color = std::uint32_t;

// What a read outside a surface returns. It is not a colour: it differs from white, and a mask pixel
// outside the mask picture must never count as white.
inline constexpr Color kInvalidColor = 0xFFFFFFFFu;
inline constexpr Color kPureWhite = 0x00FFFFFFu;
inline constexpr Color kColorBits = 0x00FFFFFFu;

constexpr Color PackColor(std::int32_t red, std::int32_t green, std::int32_t blue) {
    return static_cast<Color>(red + green * 256 + blue * 65536);
}

}  // namespace mdlTavik
