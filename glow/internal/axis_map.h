#pragma once

#include <cmath>
#include <cstdint>

#include "round_half_even.h"

namespace mdlTavik::detail {

// How the offsets along one axis land on pixels. The pixel of offset d is round-half-even(p + d) for
// the pointer coordinate p. Unless p lies exactly halfway between two pixels, that is d + shift, one
// offset per pixel. At a half position two neighbouring offsets round onto every even pixel and none
// onto the odd ones: offsets first(q) and first(q) + 1 land on even pixel q.
class AxisMap {
public:
    // Coordinates this far out cannot reach any surface with any offset the stamps use.
    static constexpr double kReach = 17179869184.0;  // 2^34

    explicit AxisMap(float coordinate) {
        const double p = coordinate;
        m_valid = std::isfinite(p) && std::fabs(p) < kReach;
        if (!m_valid) return;
        const double whole = std::floor(p);
        m_halfway = (p - whole) == 0.5;
        m_shift = m_halfway ? static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(RoundHalfEven(p));
    }

    bool valid() const { return m_valid; }
    bool halfway() const { return m_halfway; }

    // Offset range [lo, hi] onto pixel range, clipped to [0, size). Returns false when empty.
    bool pixelRange(std::int64_t lo, std::int64_t hi, std::int32_t size, std::int32_t& first,
                    std::int32_t& last) const {
        std::int64_t a = lo + m_shift;
        std::int64_t b = hi + m_shift + (m_halfway ? 1 : 0);
        a = std::max<std::int64_t>(a, 0);
        b = std::min<std::int64_t>(b, static_cast<std::int64_t>(size) - 1);
        if (m_halfway) {
            a += a & 1;  // only even pixels are reached
            b -= b & 1;
        }
        if (a > b) return false;
        first = static_cast<std::int32_t>(a);
        last = static_cast<std::int32_t>(b);
        return true;
    }

    // The first offset landing on `pixel` (with the next one too at a half position).
    std::int64_t firstOffset(std::int32_t pixel) const { return pixel - m_shift - (m_halfway ? 1 : 0); }
    int offsetsPerPixel() const { return m_halfway ? 2 : 1; }

private:
    bool m_valid = false;
    bool m_halfway = false;
    std::int64_t m_shift = 0;
};

}  // namespace mdlTavik::detail
