#include "mask_distance.h"

#include <algorithm>

namespace mdlTavik::detail {

MaskDistance::MaskDistance(const Surface& mask, std::int32_t width, std::int32_t height, std::uint16_t cap)
    : m_width(std::clamp(width, 0, mask.width())), m_height(std::clamp(height, 0, mask.height())) {
    if (m_width == 0 || m_height == 0) return;
    m_distance.resize(std::size_t(m_width) * std::size_t(m_height));
    const int far = cap;

    for (std::int32_t y = 0; y < m_height; ++y) {
        const std::uint32_t* in = mask.row(y);
        std::uint16_t* out = m_distance.data() + std::size_t(y) * std::size_t(m_width);
        for (std::int32_t x = 0; x < m_width; ++x) {
            const bool white = (in[x] & kColorBits) == kPureWhite;
            out[x] = white ? 0 : cap;
            m_hasWhite |= white;
        }
    }
    if (!m_hasWhite) return;

    // The city-block distance separates: first the distance along each column, then, along each row,
    // the nearest column's distance plus the horizontal step to it. Each is exact with two sweeps.
    const std::size_t w = std::size_t(m_width);
    for (std::int32_t y = 1; y < m_height; ++y) {
        std::uint16_t* cur = m_distance.data() + y * w;
        const std::uint16_t* above = cur - w;
        for (std::size_t x = 0; x < w; ++x) cur[x] = std::uint16_t(std::min<int>(cur[x], above[x] + 1));
    }
    for (std::int32_t y = m_height - 2; y >= 0; --y) {
        std::uint16_t* cur = m_distance.data() + y * w;
        const std::uint16_t* below = cur + w;
        for (std::size_t x = 0; x < w; ++x) cur[x] = std::uint16_t(std::min<int>(cur[x], below[x] + 1));
    }
    for (std::int32_t y = 0; y < m_height; ++y) {
        std::uint16_t* cur = m_distance.data() + y * w;
        int run = far;
        for (std::size_t x = 0; x < w; ++x) {
            run = std::min<int>(run + 1, cur[x]);
            cur[x] = std::uint16_t(run);
        }
        run = far;
        for (std::size_t x = w; x-- > 0;) {
            run = std::min<int>(run + 1, cur[x]);
            cur[x] = std::uint16_t(run);
        }
    }
}

}  // namespace mdlTavik::detail
