#pragma once

#include <cstdint>
#include <memory>

#include "surface.h"

namespace mdlTavik::detail {

// City-block distance from every pixel of a rectangle of a mask to its nearest pure-white pixel in that
// rectangle, clipped at kFar (32767, the largest radius: it means "at least kFar", or no white at all).
// Because every counted white pixel lies inside the rectangle, the distance of a point outside it is the
// distance to the nearest point of the rectangle plus the distance stored there.
//
// Beside the field it keeps, for each of its rows, how far left and right of that row the white pixels
// reach once the vertical step to them is paid; from these a stamp knows where each row's glow begins
// and ends without scanning the whole row.
class MaskDistance {
public:
    static constexpr std::int32_t kFar = INT16_MAX;

    // The rectangle is [left, right] x [top, bottom] of mask pixels, clipped to the mask picture.
    MaskDistance(const Surface& mask, std::int64_t left, std::int64_t top, std::int64_t right,
                 std::int64_t bottom);

    bool hasWhite() const { return m_hasWhite; }
    std::int64_t left() const { return m_left; }
    std::int64_t right() const { return m_left + m_width - 1; }

    // The field row nearest to mask row dy, and the vertical step to it.
    std::int32_t nearestRow(std::int64_t dy, std::int64_t& step) const;
    // The distances along field row `index`.
    const std::uint16_t* row(std::int32_t index) const {
        return m_distance.get() + std::size_t(index) * std::size_t(m_width);
    }

    // The first and last column whose distance along field row `index` is below `headroom`, that is,
    // with a strength of at least one where headroom = radius - step. Columns beyond the rectangle count
    // too. False when there is none.
    bool reach(std::int32_t index, int headroom, std::int64_t& first, std::int64_t& last) const;

    // Writes, for the offsets dxFirst .. dxFirst + count - 1 of row dy, the distance measured within the
    // nearest row of the rectangle (clipped at kFar), and returns the vertical step from row dy to it;
    // the distance is the sum of the two.
    std::int64_t row(std::int64_t dy, std::int64_t dxFirst, std::int64_t count, std::uint16_t* out) const;

    // Bytes held, for callers that keep fields around.
    std::int64_t bytes() const { return std::int64_t(m_width) * m_height * 2 + std::int64_t(m_height) * 16; }

private:
    void FindReach();

    std::int64_t m_left = 0, m_top = 0;
    std::int32_t m_width = 0, m_height = 0;
    bool m_hasWhite = false;
    std::unique_ptr<std::uint16_t[]> m_distance;
    // Per field row: min over white pixels of (column + vertical step), max of (column - step), and
    // the smallest distance along the row.
    std::unique_ptr<std::int64_t[]> m_leftReach, m_rightReach;
    std::unique_ptr<std::uint16_t[]> m_rowNearest;
};

}  // namespace mdlTavik::detail
