#include "masked_glow.h"

#include <algorithm>
#include <cstdint>

#include "glow_painter.h"
#include "mask_distance.h"
#include "row_bands.h"

namespace mdlTavik {
namespace {

// The glow with its mask corner on pixel (cx, cy), where every offset lands on a pixel of its own. Each
// row's glow runs from the first to the last pixel near enough to the mask, found from the field; inside
// the mask's columns the strengths come from the field row, beside them from a distance growing by one
// per pixel.
ChangedRect PaintAligned(Surface& surface, const detail::MaskDistance& distance, std::int64_t r,
                         std::int64_t cx, std::int64_t cy, std::int64_t dxLo, std::int64_t dxHi,
                         std::int64_t dyLo, std::int64_t dyHi, detail::GlowColor color) {
    // offsets whose pixel is on the surface
    dxLo = std::max(dxLo, -cx), dxHi = std::min<std::int64_t>(dxHi, surface.width() - 1 - cx);
    dyLo = std::max(dyLo, -cy), dyHi = std::min<std::int64_t>(dyHi, surface.height() - 1 - cy);
    if (dxLo > dxHi || dyLo > dyHi) return {};
    const detail::IncrementTable increments(color.red, color.green, color.blue, r);
    const std::int64_t left = distance.left(), right = distance.right();

    auto band = [&](std::int64_t dyFirst, std::int64_t dyLast) {
        detail::Bounds bounds;
        for (std::int64_t dy = dyFirst; dy <= dyLast; ++dy) {
            std::int64_t step;
            const std::int32_t index = distance.nearestRow(dy, step);
            if (step >= r) continue;
            // what is left of the radius once the vertical step to the mask is taken
            const int headroom = static_cast<int>(r - step);
            std::int64_t first, last;
            if (!distance.reach(index, headroom, first, last)) continue;
            const std::uint16_t* const field = distance.row(index);
            first = std::max(first, dxLo), last = std::min(last, dxHi);
            if (first > last) continue;
            const detail::GlowRunAdder adder(color.red, color.green, color.blue, headroom, increments);
            std::uint32_t* const pixels = surface.row(std::int32_t(cy + dy));
            auto at = [&](std::int64_t dx) { return pixels + (cx + dx); };
            if (std::int64_t a = first, e = std::min(last, left - 1); a <= e)
                adder.addRamp(at(a), int(field[0] + (left - a)), -1, std::size_t(e - a + 1));
            if (std::int64_t a = std::max(first, left), e = std::min(last, right); a <= e)
                adder.addRun(at(a), field + (a - left), std::size_t(e - a + 1));
            if (std::int64_t a = std::max(first, right + 1), e = last; a <= e)
                adder.addRamp(at(a), int(field[right - left] + (a - right)), 1, std::size_t(e - a + 1));
            bounds.add(std::int32_t(cx + first), std::int32_t(cx + last), std::int32_t(cy + dy));
        }
        return bounds;
    };
    return detail::ForEachBand(dyLo, dyHi, (dxHi - dxLo + 1) * (dyHi - dyLo + 1), band).rect();
}

// The offsets along one axis that land on a surface of `size` pixels.
void VisibleOffsets(const detail::AxisMap& map, std::int32_t size, std::int64_t& lo, std::int64_t& hi) {
    lo = map.firstOffset(0);
    hi = map.firstOffset(size - 1) + map.offsetsPerPixel() - 1;
}

// Paints the glow of `distance` over the window of offsets [dxLo, dxHi] x [dyLo, dyHi].
ChangedRect Paint(Surface& surface, const detail::MaskDistance& distance, const detail::AxisMap& mapX,
                  const detail::AxisMap& mapY, float x, float y, std::int64_t dxLo, std::int64_t dxHi,
                  std::int64_t dyLo, std::int64_t dyHi, detail::GlowColor color, std::int16_t radius) {
    const std::int64_t r = radius;
    if (!mapX.halfway() && !mapY.halfway())
        return PaintAligned(surface, distance, r, -mapX.firstOffset(0), -mapY.firstOffset(0), dxLo, dxHi,
                            dyLo, dyHi, color);

    // At a half-pixel position two offsets may land on one pixel: the general path adds their strengths.
    std::int64_t seenLeft, seenRight, seenTop, seenBottom;
    VisibleOffsets(mapX, surface.width(), seenLeft, seenRight);
    VisibleOffsets(mapY, surface.height(), seenTop, seenBottom);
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
                                        std::min(seenBottom + r, dyHi));
    if (!distance.hasWhite()) return {};
    return Paint(surface, distance, mapX, mapY, x, y, dxLo, dxHi, dyLo, dyHi, color, radius);
}

ChangedRect StampMaskedGlow(Surface& surface, const PreparedMask& mask, float x, float y, std::uint8_t red,
                            std::uint8_t green, std::uint8_t blue, std::int16_t radius) {
    if (radius < 0 || !mask.hasWhite()) return {};
    const detail::AxisMap mapX(x), mapY(y);
    if (!mapX.valid() || !mapY.valid()) return {};
    const detail::GlowColor color{red, green, blue};
    if (color.isBlack() || surface.width() <= 0 || surface.height() <= 0) return {};
    // Every white pixel of the picture lies inside the window, which reaches radius beyond it all round.
    const std::int64_t r = radius;
    return Paint(surface, *mask.field(), mapX, mapY, x, y, -r, r + mask.width(), -r, r + mask.height(), color,
                 radius);
}

}  // namespace mdlTavik
