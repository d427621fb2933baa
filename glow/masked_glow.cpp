#include "masked_glow.h"

#include <algorithm>
#include <cstdint>

#include "glow_painter.h"
#include "mask_distance.h"

namespace mdlTavik {
namespace {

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
    std::uint16_t* const row = rowDistances.data();

    detail::Bounds bounds;
    for (std::int64_t dy = dyLo; dy <= dyHi; ++dy) {
        const std::int64_t above = distance.row(dy, dxLo, count, row);
        if (above >= r) continue;
        // what is left of the radius once the vertical step to the mask is taken
        const int headroom = static_cast<int>(r - above);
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

// The offsets along one axis that land on a surface of `size` pixels.
void VisibleOffsets(const detail::AxisMap& map, std::int32_t size, std::int64_t& lo, std::int64_t& hi) {
    lo = map.firstOffset(0);
    hi = map.firstOffset(size - 1) + map.offsetsPerPixel() - 1;
}

}  // namespace

ChangedRect StampMaskedGlow(Surface& surface, const Surface& maskSurface, std::int32_t maskWidth,
                            std::int32_t maskHeight, float x, float y, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue, std::int16_t radius) {
    if (radius < 0) return {};
    const detail::AxisMap mapX(x), mapY(y);
    if (!mapX.valid() || !mapY.valid()) return {};
    const detail::GlowColor color{red, green, blue};
    if (color.isBlack() || surface.width() <= 0 || surface.height() <= 0) return {};

    // The window of offsets the glow may reach.
    const std::int64_t r = radius;
    const std::int64_t dxLo = -r, dxHi = r + maskWidth;
    const std::int64_t dyLo = -r, dyHi = r + maskHeight;
    if (dxLo > dxHi || dyLo > dyHi) return {};

    // White mask pixels count inside the window; only those within the radius of an offset that lands
    // on the surface can change a pixel, so the distances are worked out over that part of the mask
    // alone, however large the mask.
    std::int64_t seenLeft, seenRight, seenTop, seenBottom;
    VisibleOffsets(mapX, surface.width(), seenLeft, seenRight);
    VisibleOffsets(mapY, surface.height(), seenTop, seenBottom);
    const detail::MaskDistance distance(maskSurface, std::max(seenLeft - r, std::int64_t(0)),
                                        std::max(seenTop - r, std::int64_t(0)), std::min(seenRight + r, dxHi),
                                        std::min(seenBottom + r, dyHi),
                                        static_cast<std::uint16_t>(std::min<std::int64_t>(r + 1, INT16_MAX)));
    if (!distance.hasWhite()) return {};

    if (!mapX.halfway() && !mapY.halfway())
        return PaintAligned(surface, distance, r, -mapX.firstOffset(0), -mapY.firstOffset(0), dxLo, dxHi,
                            dyLo, dyHi, color);

    // At a half-pixel position two offsets may land on one pixel: the general path adds their strengths.
    detail::Scratch<std::uint16_t> rowDistances(static_cast<std::size_t>(seenRight - seenLeft + 3));
    auto fillRow = [&](std::int64_t dy, std::int64_t dxFirst, std::int64_t count, std::uint8_t* out) {
        std::uint16_t* const row = rowDistances.data();
        const std::int64_t above = distance.row(dy, dxFirst, count, row);
        const int headroom = static_cast<int>(std::max<std::int64_t>(r - above, 0));
        for (std::int64_t i = 0; i < count; ++i)
            out[i] = static_cast<std::uint8_t>(std::clamp(headroom - int(row[i]), 0, detail::kMaxStrength));
        return headroom > 0;
    };
    return detail::PaintStrengths(surface, x, y, dxLo, dxHi, dyLo, dyHi, color, radius, fillRow);
}

}  // namespace mdlTavik
