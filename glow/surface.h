#pragma once

#include <cstddef>
#include <cstdint>

#include "color.h"

namespace mdlTavik {

// A drawing surface: a borrowed grid of 32-bit pixel words, (0, 0) at the top-left, x to the right and
// y downward. The low 24 bits of a word are its colour (0x00BBGGRR); the top byte is not part of the
// colour, is ignored on reads and set to 0xFF on writes, so a buffer laid out as bytes R, G, B, X
// (an opaque RGBX image on a little-endian machine) can be painted in place.
//
// The surface does not own its pixels; whoever hands it out keeps them alive while it is used.
class Surface {
public:
    Surface() = default;
    Surface(std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::ptrdiff_t stride)
        : m_pixels(pixels), m_width(width), m_height(height), m_stride(stride) {}

    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }
    // Words from one row to the next.
    std::ptrdiff_t stride() const { return m_stride; }

    bool contains(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < m_width && y < m_height;
    }

    std::uint32_t* row(std::int32_t y) const { return m_pixels + y * m_stride; }

private:
    std::uint32_t* m_pixels = nullptr;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::ptrdiff_t m_stride = 0;
};

inline constexpr std::uint32_t kOpaqueBits = 0xFF000000u;

// The colour of pixel (x, y), or kInvalidColor where (x, y) lies outside the surface.
inline Color GetPixel(const Surface& surface, std::int32_t x, std::int32_t y) {
    if (!surface.contains(x, y)) return kInvalidColor;
    return surface.row(y)[x] & kColorBits;
}

// Sets pixel (x, y) to `color` and returns the colour set; outside the surface it changes nothing and
// returns kInvalidColor.
inline Color SetPixel(Surface& surface, std::int32_t x, std::int32_t y, Color color) {
    if (!surface.contains(x, y)) return kInvalidColor;
    surface.row(y)[x] = (color & kColorBits) | kOpaqueBits;
    return color & kColorBits;
}

// As SetPixel, but says only whether the pixel was written.
inline bool SetPixelV(Surface& surface, std::int32_t x, std::int32_t y, Color color) {
    return SetPixel(surface, x, y, color) != kInvalidColor;
}

}  // namespace mdlTavik
