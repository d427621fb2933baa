/*
 * Paints two kinds of glow by adding colour to the pixels already on a surface. Both painters walk
 * offsets around a position, work out an addition that shrinks outward, and pass it to one
 * brightening step, which works through the shared channel registers and can log its writes.
 * Boolean grids keep an offset from being brightened twice in one call. As the registers are
 * globals, two glows must not be painted at the same time on different threads.
 */
#include "reference_glow.h"

#include <cmath>

#include "channel_registers.h"
#include "color.h"

using namespace mdlTavik;

namespace reference {
namespace {

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
std::int32_t RoundToInt32(double value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

// The brightening step: read, split into the channel registers, add with the clamp at 255, write back.
void Brighten(Surface& surface, std::int32_t px, std::int32_t py, std::int64_t addRed, std::int64_t addGreen,
              std::int64_t addBlue, bool useSetPixelV, std::vector<Write>* log) {
    const Color c = GetPixel(surface, px, py);
    SplitColor(c);
    // The sum is formed and clamped in 64 bits, so narrowing cannot wrap: 200 + 1000 is stored as
    // 255.
    ChannelRed = static_cast<std::int32_t>(std::min<std::int64_t>(ChannelRed + addRed, 255));
    ChannelGreen = static_cast<std::int32_t>(std::min<std::int64_t>(ChannelGreen + addGreen, 255));
    ChannelBlue = static_cast<std::int32_t>(std::min<std::int64_t>(ChannelBlue + addBlue, 255));
    const Color packed = PackColor(ChannelRed, ChannelGreen, ChannelBlue);
    if (useSetPixelV)
        SetPixelV(surface, px, py, packed);
    else
        SetPixel(surface, px, py, packed);
    // A position off the surface still reaches the setter but leaves no log entry.
    if (log && surface.contains(px, py)) log->push_back({px, py, packed});
}

// A Boolean grid indexed from `lo` to `hi` on both axes (inclusive), all false.
class Grid {
public:
    Grid(std::int64_t xLo, std::int64_t xHi, std::int64_t yLo, std::int64_t yHi)
        : m_xLo(xLo),
          m_yLo(yLo),
          m_width(xHi - xLo + 1),
          m_cells(std::size_t(m_width * (yHi - yLo + 1)), false) {}
    std::vector<bool>::reference operator()(std::int64_t x, std::int64_t y) {
        // Row by row from the low corner: with both axes -2 to 2, (0, 0) is cell 2 * 5 + 2 = 12.
        // Indices are not checked.
        return m_cells[std::size_t((y - m_yLo) * m_width + (x - m_xLo))];
    }

private:
    std::int64_t m_xLo, m_yLo, m_width;
    std::vector<bool> m_cells;
};

}  // namespace

// Discs grow from the centre, so an offset takes the addition of the smallest disc holding it.
// With radius 10 and 5 steps, offsets within 2 gain four times the colour, and the outermost disc
// gains zero but is still written and logged. Zero or negative steps paint nothing.
void RadialGlow(Surface& surface, float x, float y, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                std::int32_t radius, std::int32_t steps, std::vector<Write>* log) {
    if (radius < 0) return;  // the grid cannot be formed
    Grid done(-radius, radius, -radius, radius);
    for (std::int64_t i = 1; i <= steps; ++i) {
        const double ratio = double(radius) / double(steps);
        const std::int64_t r = static_cast<std::int64_t>(std::nearbyint(double(i) * ratio));
        for (std::int64_t dx = -r; dx <= r; ++dx) {
            for (std::int64_t dy = -r; dy <= r; ++dy) {
                if (done(dx, dy)) continue;
                if (dx * dx + dy * dy > r * r) continue;
                // The grid marks offsets, not pixels: with x at 0.5, offsets 1 and 2 both round to
                // pixel 2, which is then brightened for each.
                const std::int32_t px = RoundToInt32(double(x) + double(dx));
                const std::int32_t py = RoundToInt32(double(y) + double(dy));
                const std::int64_t m = steps - i;
                Brighten(surface, px, py, m * red, m * green, m * blue, true, log);
                done(dx, dy) = true;
            }
        }
    }
}

void MaskedGlow(Surface& surface, const Surface& maskSurface, std::int32_t maskWidth, std::int32_t maskHeight,
                float x, float y, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                std::int16_t radius, std::vector<Write>* log) {
    const std::int64_t r = radius;
    const std::int64_t xLo = -r, xHi = r + maskWidth, yLo = -r, yHi = r + maskHeight;
    if (xLo > xHi || yLo > yHi) return;  // an empty scan window
    // The extra cell on each side lets the neighbour test read past the window's edge; those
    // border cells stay false.
    Grid lit(xLo - 1, xHi + 1, yLo - 1, yHi + 1);
    Grid front(xLo - 1, xHi + 1, yLo - 1, yHi + 1);
    auto pixelX = [&](std::int64_t dx) { return RoundToInt32(double(x) + double(dx)); };
    auto pixelY = [&](std::int64_t dy) { return RoundToInt32(double(y) + double(dy)); };

    // seed pass
    for (std::int64_t dx = xLo; dx <= xHi; ++dx) {
        for (std::int64_t dy = yLo; dy <= yHi; ++dy) {
            const bool inInt32 = dx <= INT32_MAX && dy <= INT32_MAX;
            const Color m =
                inInt32 ? GetPixel(maskSurface, std::int32_t(dx), std::int32_t(dy)) : kInvalidColor;
            if (m != kPureWhite) continue;
            Brighten(surface, pixelX(dx), pixelY(dy), red * r, green * r, blue * r, false, log);
            lit(dx, dy) = true;
        }
    }
    // growth rounds
    for (std::int64_t i = 1; i <= r; ++i) {
        // Growth reads this snapshot, so a cell lit during the round cannot spread until the next
        // one. With radius 3, a cell two side steps from the nearest white one lights in round 2
        // and gains the colour once. Old marks need no clearing because lit cells stay lit.
        for (std::int64_t dx = xLo; dx <= xHi; ++dx)
            for (std::int64_t dy = yLo; dy <= yHi; ++dy)
                if (lit(dx, dy)) front(dx, dy) = true;
        for (std::int64_t dx = xLo; dx <= xHi; ++dx) {
            for (std::int64_t dy = yLo; dy <= yHi; ++dy) {
                if (lit(dx, dy)) continue;
                if (!(front(dx - 1, dy) || front(dx + 1, dy) || front(dx, dy - 1) || front(dx, dy + 1)))
                    continue;
                Brighten(surface, pixelX(dx), pixelY(dy), (r - i) * red, (r - i) * green, (r - i) * blue,
                         false, log);
                lit(dx, dy) = true;
            }
        }
    }
}

}  // namespace reference
