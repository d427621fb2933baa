#include "masked_glow.h"

#include <algorithm>
#include <cstdint>

#include "glow_painter.h"
#include "mask_distance.h"

namespace mdlTavik {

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
    auto clampToInt = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX)); };
    const detail::MaskDistance distance(maskSurface, clampToInt(dxHi + 1), clampToInt(dyHi + 1),
                                        static_cast<std::uint16_t>(std::min<std::int64_t>(r + 1, INT16_MAX)));
    if (!distance.hasWhite()) return {};
    const std::int64_t lastColumn = distance.width() - 1;
    const std::int64_t lastRow = distance.height() - 1;

    // Strength r - d, clamped to 0 .. 255, for a distance d that fits an int.
    auto strength = [](int headroom, int d) {
        return static_cast<std::uint8_t>(std::clamp(headroom - d, 0, detail::kMaxStrength));
    };
    auto fillRow = [&](std::int64_t dy, std::int64_t dxFirst, std::int64_t count, std::uint8_t* __restrict out) {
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
        for (; dx <= dxLast; ++dx) out[dx - dxFirst] = strength(headroom, field[lastColumn] + int(dx - lastColumn));
        return true;
    };
    return detail::PaintStrengths(surface, x, y, dxLo, dxHi, dyLo, dyHi, color, radius, fillRow);
}

}  // namespace mdlTavik
