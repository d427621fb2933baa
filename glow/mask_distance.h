#pragma once

#include <cstdint>
#include <memory>

#include "surface.h"

namespace mdlTavik::detail {

// City-block distance from every pixel of a rectangle of a mask to its nearest pure-white pixel in that
// rectangle, capped at `cap` (at most 32767; a cap means "at least cap", or no white pixel at all).
// Because every counted white pixel lies inside the rectangle, the distance of a point outside it is
// the distance to the nearest point of the rectangle plus the distance stored there; row() extends the
// field that way to any offset.
class MaskDistance {
public:
    // The rectangle is [left, right] x [top, bottom] of mask pixels, clipped to the mask picture.
    MaskDistance(const Surface& mask, std::int64_t left, std::int64_t top, std::int64_t right,
                 std::int64_t bottom, std::uint16_t cap);

    bool hasWhite() const { return m_hasWhite; }

    // Writes, for the offsets dxFirst .. dxFirst + count - 1 of row dy, the distance measured within the
    // nearest row of the rectangle (clipped at 32767), and returns the vertical step from row dy to it;
    // the distance is the sum of the two.
    std::int64_t row(std::int64_t dy, std::int64_t dxFirst, std::int64_t count, std::uint16_t* out) const;

private:
    std::int64_t m_left = 0, m_top = 0;
    std::int32_t m_width = 0, m_height = 0;
    bool m_hasWhite = false;
    std::unique_ptr<std::uint16_t[]> m_distance;
};

}  // namespace mdlTavik::detail
