#pragma once

// Internal to the engine: the part both stamps share once each has reduced its glow to a strength
// (a multiple of the colour) for every pointer offset.

#include <algorithm>
#include <cstdint>

#include "axis_map.h"
#include "changed_rect.h"
#include "pixel_runs.h"
#include "scratch.h"
#include "surface.h"

namespace mdlTavik::detail {

// Grows a rectangle, kept as inclusive bounds, to hold a run of pixels.
struct Bounds {
    std::int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    void add(std::int32_t x0, std::int32_t x1, std::int32_t y) {
        left = std::min(left, x0), right = std::max(right, x1);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    void merge(const Bounds& other) {
        left = std::min(left, other.left), right = std::max(right, other.right);
        top = std::min(top, other.top), bottom = std::max(bottom, other.bottom);
    }
    ChangedRect rect() const {
        if (left > right || top > bottom) return {};
        return ChangedRect{left, top, right - left + 1, bottom - top + 1};
    }
};

// The colour a glow adds per unit of strength.
struct GlowColor {
    std::uint8_t red, green, blue;
    bool isBlack() const { return (red | green | blue) == 0; }
};

// Paints a glow whose strength at every pointer offset (dx, dy) inside [dxLo, dxHi] x [dyLo, dyHi] is
// given row by row by `fillRow(dy, dxFirst, count, out)` (strengths clamped to 255, zero where the glow
// does not reach). Every pixel is read and written at most once, with the sum of the strengths of the
// offsets that round onto it. Offsets whose pixel is off the surface are never asked for.
// `strongest` is the largest strength fillRow gives one offset.
template <class FillRow>
ChangedRect PaintStrengths(Surface& surface, float x, float y, std::int64_t dxLo, std::int64_t dxHi,
                           std::int64_t dyLo, std::int64_t dyHi, GlowColor color, std::int64_t strongest,
                           FillRow&& fillRow) {
    ChangedRect changed;
    if (dxLo > dxHi || dyLo > dyHi || color.isBlack() || strongest <= 0) return changed;
    const AxisMap mapX(x);
    const AxisMap mapY(y);
    if (!mapX.valid() || !mapY.valid()) return changed;
    // up to four offsets may land on one pixel
    const IncrementTable increments(color.red, color.green, color.blue,
                                    strongest * mapX.offsetsPerPixel() * mapY.offsetsPerPixel());
    std::int32_t pxFirst = 0, pxLast = -1, pyFirst = 0, pyLast = -1;
    if (!mapX.pixelRange(dxLo, dxHi, surface.width(), pxFirst, pxLast)) return changed;
    if (!mapY.pixelRange(dyLo, dyHi, surface.height(), pyFirst, pyLast)) return changed;

    // The offsets the visited columns need, clipped to the glow's own range.
    const std::int64_t rowFirst = std::max(dxLo, mapX.firstOffset(pxFirst));
    const std::int64_t rowLast = std::min(dxHi, mapX.firstOffset(pxLast) + mapX.offsetsPerPixel() - 1);
    const std::int64_t rowCount = rowLast - rowFirst + 1;
    // One spare cell on each side stays zero, so a half position at the edge of the range reads zero.
    const std::size_t cells = static_cast<std::size_t>(rowCount + 2);
    Scratch<std::uint8_t> strengths(cells), second(cells);
    std::fill(strengths.data(), strengths.data() + cells, std::uint8_t{0});
    if (mapY.halfway()) std::fill(second.data(), second.data() + cells, std::uint8_t{0});
    std::uint8_t* const row = strengths.data() + 1;
    Scratch<std::uint32_t, 0> rowIncrements(std::size_t(pxLast - pxFirst + 1));

    std::int32_t top = pyLast + 1, bottom = pyFirst - 1, left = pxLast + 1, right = pxFirst - 1;
    const int step = mapX.halfway() ? 2 : 1;
    for (std::int32_t py = pyFirst; py <= pyLast; py += mapY.halfway() ? 2 : 1) {
        const std::int64_t dyA = mapY.firstOffset(py);
        const std::int64_t dyB = dyA + mapY.offsetsPerPixel() - 1;
        bool any = false;
        if (dyA >= dyLo && dyA <= dyHi)
            any |= fillRow(dyA, rowFirst, rowCount, row);
        else
            std::fill(row, row + rowCount, std::uint8_t{0});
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
            // Offsets and pixels run side by side: trim the zero ends, then add in one sweep.
            const std::int64_t skip = mapX.firstOffset(pxFirst) - rowFirst;
            const std::uint8_t* const s = row + skip;
            std::int32_t first = 0, last = pxLast - pxFirst;
            while (first <= last && s[first] == 0) ++first;
            while (last >= first && s[last] == 0) --last;
            if (first > last) continue;
            std::uint32_t* __restrict out = rowIncrements.data();
            for (std::int32_t i = first; i <= last; ++i) out[i] = increments[s[i]];
            AddClampedRun(pixels + pxFirst + first, rowIncrements.data() + first,
                          std::size_t(last - first + 1));
            rowLeft = pxFirst + first;
            rowRight = pxFirst + last;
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
