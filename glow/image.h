#pragma once

#include <cstdint>
#include <vector>

#include "surface.h"

namespace mdlTavik {

// An image that owns its pixels, for painting off screen: every pixel starts as `fill`.
class Image {
public:
    Image() = default;
    Image(std::int32_t width, std::int32_t height, Color fill = 0)
        : m_width(width > 0 ? width : 0),
          m_height(height > 0 ? height : 0),
          m_pixels(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height),
                   (fill & kColorBits) | kOpaqueBits) {}

    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }

    Surface surface() { return Surface(m_pixels.data(), m_width, m_height, m_width); }
    // Reading needs no write access; the surface is handed out for GetPixel only.
    Surface surface() const {
        return Surface(const_cast<std::uint32_t*>(m_pixels.data()), m_width, m_height, m_width);
    }

    bool operator==(const Image& other) const = default;

private:
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::vector<std::uint32_t> m_pixels;
};

}  // namespace mdlTavik
