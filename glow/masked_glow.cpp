#include "masked_glow.h"

#include <algorithm>
#include <cstdint>

#include "glow_painter.h"
#include "mask_distance.h"

namespace mdlTavik {
namespace {

// Strength r - d, clamped to 0 .. 255, for a distance d that fits an int.
inline int Strength(int headroom, int d) { return std::clamp(headroom - d, 0, detail::kMaxStrength); }

// The glow with its mask corner on pixel (cx, cy), where every offset lands on a pixel of its own:
// each row's increments come straight from the distances, and the row is added in one sweep.
ChangedRect PaintAligned(Surface& surface, const detail::MaskDistance& distance, std::int64_t r,
                         std::int64_t cx, std::int64_t cy, std::int64_t dxLo, std::int64_t dxHi,
                         std::int64_t dyLo, std::int64_t dyHi, detail::GlowColor color) {
    // offsets whose pixel is on the surface
    dxLo = std::max(dxLo, -cx), dxHi = std::min<std::int64_t>(dxHi, surface.width() - 1 - cx);
    dyLo = std::max(dyLo, -cy), dyHi = std::min<std::int64_t>(dyHi, surface.height() - 1 - cy);
    if (dxLo > dxHi || dyLo > dyHi) return {};
    const detail::IncrementTable increments(color.red, color.green, color.blue, r);
    const std::int64_t count = dxHi - dxLo + 1;
    detail::Scratch<std::uint16_t> rowDistances(static_cast<std::size_t>(count));
    std::uint16_t* __restrict const row = rowDistances.data();
    const std::int64_t lastColumn = distance.width() - 1, lastRow = distance.height() - 1;
    // Distances past the radius only need to stay past it.
    auto clip = [](std::int64_t d) {
        return static_cast<std::uint16_t>(std::min<std::int64_t>(d, INT16_MAX));
    };

    detail::Bounds bounds;
    for (std::int64_t dy = dyLo; dy <= dyHi; ++dy) {
        const std::int64_t clampedY = std::clamp<std::int64_t>(dy, 0, lastRow);
        const std::int64_t above = std::abs(dy - clampedY);
        if (above >= r) continue;
        const int headroom = static_cast<int>(r - above);
        const std::uint16_t* field = distance.row(static_cast<std::int32_t>(clampedY));
        // The row's horizontal distances: beside the mask they grow by one per column from its edge.
        std::int64_t dx = dxLo;
        for (; dx <= dxHi && dx < 0; ++dx) row[dx - dxLo] = clip(field[0] - dx);
        const std::int64_t middleEnd = std::min(dxHi, lastColumn);
        if (dx <= middleEnd) {
            std::copy(field + dx, field + middleEnd + 1, row + (dx - dxLo));
            dx = middleEnd + 1;
        }
        for (; dx <= dxHi; ++dx) row[dx - dxLo] = clip(field[lastColumn] + (dx - lastColumn));
        // only pixels nearer than the headroom gain anything
        std::int64_t first = 0, last = count - 1;
        while (first <= last && row[first] >= headroom) ++first;
        while (last >= first && row[last] >= headroom) --last;
        if (first > last) continue;
        const std::int64_t px = cx + dxLo + first, py = cy + dy;
        detail::AddGlowRun(surface.row(std::int32_t(py)) + px, row + first, std::size_t(last - first + 1),
                           headroom, color.red, color.green, color.blue, increments);
        bounds.add(std::int32_t(px), std::int32_t(cx + dxLo + last), std::int32_t(py));
    }
    return bounds.rect();
}

}  // namespace

ChangedRect StampMaskedGlow(Surface& surface, const Surface& maskSurface, std::int32_t maskWidth,
                            std::int32_t maskHeight, float x, float y, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue, std::int16_t radius) {
    if (radius < 0) return {};
    if (!detail::AxisMap(x).valid() || !detail::AxisMap(y).valid()) return {};
    const detail::GlowColor color{red, green, blue};
    if (color.isBlack()) return {};

    // The window of offsets the glow may reach.
    const std::int64_t r = radius;
    const std::int64_t dxLo = -r, dxHi = r + maskWidth;
    const std::int64_t dyLo = -r, dyHi = r + maskHeight;
    if (dxLo > dxHi || dyLo > dyHi) return {};

    // White pixels count only inside both the window and the mask picture.
    auto clampToInt = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
    };
    const detail::MaskDistance distance(maskSurface, clampToInt(dxHi + 1), clampToInt(dyHi + 1),
                                        static_cast<std::uint16_t>(std::min<std::int64_t>(r + 1, INT16_MAX)));
    if (!distance.hasWhite()) return {};
    const std::int64_t lastColumn = distance.width() - 1;
    const std::int64_t lastRow = distance.height() - 1;

    const detail::AxisMap mapX(x), mapY(y);
    if (!mapX.halfway() && !mapY.halfway())
        return PaintAligned(surface, distance, r, -mapX.firstOffset(0), -mapY.firstOffset(0), dxLo, dxHi,
                            dyLo, dyHi, color);

    // At a half-pixel position two offsets may land on one pixel: the general path adds their strengths.
    auto strength = [](int headroom, int d) { return static_cast<std::uint8_t>(Strength(headroom, d)); };
    auto fillRow = [&](std::int64_t dy, std::int64_t dxFirst, std::int64_t count,
                       std::uint8_t* __restrict out) {
        const std::int64_t clampedY = std::clamp<std::int64_t>(dy, 0, lastRow);
        const std::int64_t above = std::abs(dy - clampedY);
        if (above >= r) {
            std::fill(out, out + count, std::uint8_t{0});
            return false;
        }
        // What is left of the radius once the vertical step to the mask is taken.
        const int headroom = static_cast<int>(r - above);
        const std::uint16_t* __restrict field = distance.row(static_cast<std::int32_t>(clampedY));
        const std::int64_t dxLast = dxFirst + count - 1;
        std::int64_t dx = dxFirst;
        // left of the mask the distance grows by one per column from the mask's first column; the
        // window is at most radius wide there, so the sum fits an int
        for (; dx <= dxLast && dx < 0; ++dx) out[dx - dxFirst] = strength(headroom, field[0] - int(dx));
        const std::int64_t middleEnd = std::min(dxLast, lastColumn);
        if (dx <= middleEnd) {
            std::uint8_t* __restrict o = out + (dx - dxFirst);
            const std::uint16_t* __restrict f = field + dx;
            const std::int64_t n = middleEnd - dx + 1;
            for (std::int64_t i = 0; i < n; ++i) o[i] = strength(headroom, f[i]);
            dx = middleEnd + 1;
        }
        for (; dx <= dxLast; ++dx)
            out[dx - dxFirst] = strength(
                headroom, int(std::min<std::int64_t>(field[lastColumn] + (dx - lastColumn), INT16_MAX)));
        return true;
    };
    return detail::PaintStrengths(surface, x, y, dxLo, dxHi, dyLo, dyHi, color, radius, fillRow);
}

}  // namespace mdlTavik
