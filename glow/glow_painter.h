#pragma once

// Internal to the engine: the part both stamps share once each has reduced its glow to a strength
// (a multiple of the colour) for every pointer offset.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "changed_rect.h"
#include "surface.h"

namespace mdlTavik::detail {

// Strengths are kept clamped at 255: with a colour channel of at least 1, strength 255 already drives
// it to white, so min(255, strength) gives the same pixel as the full value.
inline constexpr int kMaxStrength = 255;

// Packed, clamped increments for strengths 0 to 255 of one colour.
class IncrementTable {
public:
    IncrementTable(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        for (int s = 0; s <= kMaxStrength; ++s) {
            m_increment[s] = PackColor(std::min(255, s * red), std::min(255, s * green), std::min(255, s * blue));
        }
    }
    std::uint32_t operator[](int strength) const { return m_increment[strength]; }
    bool isZero() const { return m_increment[kMaxStrength] == 0; }

private:
    std::array<std::uint32_t, kMaxStrength + 1> m_increment{};
};

// Per-byte saturating add of the three colour bytes; the result is opaque.
inline std::uint32_t AddClamped(std::uint32_t pixel, std::uint32_t increment) {
    const std::uint32_t a = pixel & kColorBits;
    const std::uint32_t b = increment;
    const std::uint32_t low = (a & 0x7F7F7Fu) + (b & 0x7F7F7Fu);
    const std::uint32_t sum = low ^ ((a ^ b) & 0x808080u);
    const std::uint32_t carry = ((a & b) | ((a | b) & ~sum)) & 0x808080u;
    return sum | ((carry >> 7) * 0xFFu) | kOpaqueBits;
}

inline std::uint8_t AddStrength(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::min(kMaxStrength, a + b));
}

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
        m_shift = m_halfway ? static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(std::nearbyint(p));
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

// Paints a glow whose strength at every pointer offset (dx, dy) inside [dxLo, dxHi] x [dyLo, dyHi] is
// given row by row by `fillRow(dy, dxFirst, count, out)` (strengths clamped to 255, zero where the glow
// does not reach). Every pixel is read and written at most once, with the sum of the strengths of the
// offsets that round onto it. Offsets whose pixel is off the surface are never asked for.
template <class FillRow>
ChangedRect PaintStrengths(Surface& surface, float x, float y, std::int64_t dxLo, std::int64_t dxHi,
                           std::int64_t dyLo, std::int64_t dyHi, const IncrementTable& increments,
                           FillRow&& fillRow) {
    ChangedRect changed;
    if (dxLo > dxHi || dyLo > dyHi || increments.isZero()) return changed;
    const AxisMap mapX(x);
    const AxisMap mapY(y);
    if (!mapX.valid() || !mapY.valid()) return changed;
    std::int32_t pxFirst = 0, pxLast = -1, pyFirst = 0, pyLast = -1;
    if (!mapX.pixelRange(dxLo, dxHi, surface.width(), pxFirst, pxLast)) return changed;
    if (!mapY.pixelRange(dyLo, dyHi, surface.height(), pyFirst, pyLast)) return changed;

    // The offsets the visited columns need, clipped to the glow's own range.
    const std::int64_t rowFirst = std::max(dxLo, mapX.firstOffset(pxFirst));
    const std::int64_t rowLast = std::min(dxHi, mapX.firstOffset(pxLast) + mapX.offsetsPerPixel() - 1);
    const std::int64_t rowCount = rowLast - rowFirst + 1;
    // One spare cell on each side stays zero, so a half position at the edge of the range reads zero.
    std::vector<std::uint8_t> strengths(static_cast<std::size_t>(rowCount + 2));
    std::vector<std::uint8_t> second(mapY.halfway() ? strengths.size() : 0);
    std::uint8_t* const row = strengths.data() + 1;

    std::int32_t top = pyLast + 1, bottom = pyFirst - 1, left = pxLast + 1, right = pxFirst - 1;
    const int step = mapX.halfway() ? 2 : 1;
    for (std::int32_t py = pyFirst; py <= pyLast; py += mapY.halfway() ? 2 : 1) {
        const std::int64_t dyA = mapY.firstOffset(py);
        const std::int64_t dyB = dyA + mapY.offsetsPerPixel() - 1;
        bool any = false;
        if (dyA >= dyLo && dyA <= dyHi) any |= fillRow(dyA, rowFirst, rowCount, row);
        else std::fill(row, row + rowCount, std::uint8_t{0});
        if (dyB != dyA && dyB >= dyLo && dyB <= dyHi) {
            std::uint8_t* const other = second.data() + 1;
            if (fillRow(dyB, rowFirst, rowCount, other)) {
                any = true;
                for (std::int64_t i = 0; i < rowCount; ++i) row[i] = AddStrength(row[i], other[i]);
            }
        }
        if (!any) continue;

        std::uint32_t* const pixels = surface.row(py);
        std::int32_t rowLeft = pxLast + 1, rowRight = pxFirst - 1;
        if (!mapX.halfway()) {
            const std::uint8_t* const base = row + (mapX.firstOffset(pxFirst) - rowFirst) - pxFirst;
            for (std::int32_t px = pxFirst; px <= pxLast; ++px) {
                const std::uint8_t s = base[px];
                if (s == 0) continue;
                pixels[px] = AddClamped(pixels[px], increments[s]);
                rowLeft = std::min(rowLeft, px);
                rowRight = px;
            }
        } else {
            for (std::int32_t px = pxFirst; px <= pxLast; px += step) {
                const std::int64_t i = mapX.firstOffset(px) - rowFirst;
                const std::uint8_t s = AddStrength(row[i], row[i + 1]);
                if (s == 0) continue;
                pixels[px] = AddClamped(pixels[px], increments[s]);
                rowLeft = std::min(rowLeft, px);
                rowRight = px;
            }
        }
        if (rowLeft > rowRight) continue;
        left = std::min(left, rowLeft);
        right = std::max(right, rowRight);
        top = std::min(top, py);
        bottom = py;
    }
    if (top <= bottom) changed = ChangedRect{left, top, right - left + 1, bottom - top + 1};
    return changed;
}

}  // namespace mdlTavik::detail
