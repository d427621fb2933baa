#include "prepared_glow.h"

#include <algorithm>

#include "axis_map.h"
#include "glow_painter.h"
#include "masked_glow.h"
#include "pixel_runs.h"
#include "radial_glow.h"
#include "row_bands.h"

namespace mdlTavik {

std::shared_ptr<const PreparedGlow::Table> PreparedGlow::MakeTable(Image increments) {
    auto table = std::make_shared<Table>();
    const Surface s = increments.surface();
    table->first.assign(std::size_t(s.height()), 0);
    table->last.assign(std::size_t(s.height()), -1);
    for (std::int32_t y = 0; y < s.height(); ++y) {
        const std::uint32_t* row = s.row(y);
        std::int32_t first = 0, last = s.width() - 1;
        while (first <= last && (row[first] & kColorBits) == 0) ++first;
        while (last >= first && (row[last] & kColorBits) == 0) --last;
        table->first[std::size_t(y)] = first, table->last[std::size_t(y)] = last;
    }
    table->increments = std::move(increments);
    return table;
}

PreparedGlow PreparedGlow::Radial(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                  std::int32_t radius, std::int32_t steps, std::int64_t maxTablePixels) {
    PreparedGlow glow;
    glow.m_red = red, glow.m_green = green, glow.m_blue = blue, glow.m_radius = radius, glow.m_steps = steps;
    if (radius < 0 || steps < 2 || (red | green | blue) == 0) return glow;
    // No pixel beyond the radius gains anything: the lower half of the disc on a black picture, the
    // centre on its top row, holds each offset's increment; the upper half mirrors it.
    const std::int64_t half = std::int64_t(radius) + 1, width = 2 * std::int64_t(radius) + 1;
    if (half * width > maxTablePixels) return glow;
    Image lower(static_cast<std::int32_t>(width), static_cast<std::int32_t>(half), 0);
    Surface s = lower.surface();
    StampRadialGlow(s, float(radius), 0.0f, red, green, blue, radius, steps);
    glow.m_table = MakeTable(std::move(lower));
    return glow;
}

PreparedGlow PreparedGlow::Masked(const PreparedMask& mask, std::uint8_t red, std::uint8_t green,
                                  std::uint8_t blue, std::int16_t radius) {
    PreparedGlow glow;
    glow.m_masked = true;
    glow.m_mask = mask;
    glow.m_red = red, glow.m_green = green, glow.m_blue = blue, glow.m_radius = radius;
    if (radius < 0 || !mask.hasWhite() || (red | green | blue) == 0) return glow;
    // the whole window of offsets, the pointer at (radius, radius)
    const std::int64_t w = std::int64_t(mask.width()) + 2 * std::int64_t(radius) + 1;
    const std::int64_t h = std::int64_t(mask.height()) + 2 * std::int64_t(radius) + 1;
    if (w * h > kMaxTablePixels) return glow;
    Image window(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), 0);
    Surface s = window.surface();
    StampMaskedGlow(s, mask, float(radius), float(radius), red, green, blue, radius);
    glow.m_table = MakeTable(std::move(window));
    return glow;
}

ChangedRect PreparedGlow::stampCalls(Surface& surface, float x, float y) const {
    if (m_masked)
        return StampMaskedGlow(surface, m_mask, x, y, m_red, m_green, m_blue, std::int16_t(m_radius));
    return StampRadialGlow(surface, x, y, m_red, m_green, m_blue, m_radius, m_steps);
}

ChangedRect PreparedGlow::stamp(Surface& surface, float x, float y) const {
    const detail::AxisMap mapX(x), mapY(y);
    if (!m_table || !mapX.valid() || !mapY.valid() || mapX.halfway() || mapY.halfway())
        return stampCalls(surface, x, y);
    const std::int64_t cx = -mapX.firstOffset(0), cy = -mapY.firstOffset(0);
    return m_masked ? addMasked(surface, cx, cy) : addRadial(surface, cx, cy);
}

namespace {

// Adds the table's rows to surface rows pyLo .. pyHi, surface row py taking table row rowOf(py), the
// table's column 0 on surface column `left`; each row only over its run of increments.
template <class RowOf>
ChangedRect AddTableRows(Surface& surface, const Image& increments, const std::vector<std::int32_t>& firsts,
                         const std::vector<std::int32_t>& lasts, std::int64_t left, std::int64_t pyLo,
                         std::int64_t pyHi, RowOf rowOf) {
    const std::int64_t width = surface.width();
    pyLo = std::max<std::int64_t>(pyLo, 0), pyHi = std::min<std::int64_t>(pyHi, surface.height() - 1);
    if (pyLo > pyHi || left + increments.width() <= 0 || left >= width) return {};
    const Surface table = increments.surface();
    auto band = [&](std::int64_t first, std::int64_t last) {
        detail::Bounds bounds;
        for (std::int64_t py = first; py <= last; ++py) {
            const std::int64_t j = rowOf(py);
            const std::int64_t a = std::max<std::int64_t>(firsts[std::size_t(j)], -left);
            const std::int64_t b = std::min<std::int64_t>(lasts[std::size_t(j)], width - 1 - left);
            if (a > b) continue;
            detail::AddClampedRun(surface.row(std::int32_t(py)) + (left + a), table.row(std::int32_t(j)) + a,
                                  std::size_t(b - a + 1));
            bounds.add(std::int32_t(left + a), std::int32_t(left + b), std::int32_t(py));
        }
        return bounds;
    };
    const std::int64_t pixels = (pyHi - pyLo + 1) * std::min<std::int64_t>(width, increments.width());
    return detail::ForEachBand(pyLo, pyHi, pixels, band).rect();
}

}  // namespace

// Each visible row takes the table's row |dy|, the centre at its column radius.
ChangedRect PreparedGlow::addRadial(Surface& surface, std::int64_t cx, std::int64_t cy) const {
    const Table& t = *m_table;
    const std::int64_t rows = t.increments.height();
    return AddTableRows(surface, t.increments, t.first, t.last, cx - m_radius, cy - (rows - 1),
                        cy + (rows - 1), [cy](std::int64_t py) { return py > cy ? py - cy : cy - py; });
}

// The window's rows, the pointer at its (radius, radius), added straight where they land.
ChangedRect PreparedGlow::addMasked(Surface& surface, std::int64_t cx, std::int64_t cy) const {
    const Table& t = *m_table;
    const std::int64_t top = cy - m_radius;
    return AddTableRows(surface, t.increments, t.first, t.last, cx - m_radius, top,
                        top + t.increments.height() - 1, [top](std::int64_t py) { return py - top; });
}

}  // namespace mdlTavik
