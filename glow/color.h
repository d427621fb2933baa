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

// Working storage of the brightening step: while one pixel is brightened they hold its channels, then
// the brightened channels that are written back. They carry no meaning from one pixel to the next.
extern std::int32_t ChannelRed;
extern std::int32_t ChannelGreen;
extern std::int32_t ChannelBlue;

// Loads the three channel registers from bits 0-7, 8-15 and 16-23 of `color`, each 0 to 255.
// The invalid colour splits into 255, 255, 255.
void SplitColor(const Color& color);

}  // namespace mdlTavik
