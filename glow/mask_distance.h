#pragma once

#include <cstdint>
#include <memory>

#include "surface.h"

namespace mdlTavik::detail {

// City-block distance from every pixel of a mask area to its nearest pure-white pixel, capped at `cap`
// (at most 32767; a cap means "at least cap", or no white pixel at all). Because every white pixel lies
// inside the area, the distance of a point outside it is the distance to the nearest point of the area plus
// the distance stored there; `distance()` extends the field that way to any offset.
class MaskDistance {
public:
    MaskDistance(const Surface& mask, std::int32_t width, std::int32_t height, std::uint16_t cap);

    bool hasWhite() const { return m_hasWhite; }
    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }
    const std::uint16_t* row(std::int32_t y) const {
        return m_distance.get() + std::size_t(y) * std::size_t(m_width);
    }

private:
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    bool m_hasWhite = false;
    std::unique_ptr<std::uint16_t[]> m_distance;
};

}  // namespace mdlTavik::detail
