#pragma once

#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdint>

// The canvas pixels a stamp at (x, y) may change, with a pixel to spare for rounding: a round glow's
// centre lies at the pointer, a mask's top-left corner does.
inline QRect StampReach(float x, float y, std::int64_t radius, int maskWidth, int maskHeight, bool masked) {
    auto clampInt = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
    const double r = double(radius) + 2.0;
    const double left = std::floor(x) - r, top = std::floor(y) - r;
    const double right = std::ceil(x) + r + (masked ? maskWidth : 0);
    const double bottom = std::ceil(y) + r + (masked ? maskHeight : 0);
    if (!std::isfinite(left + top + right + bottom)) return {};
    return QRect(QPoint(clampInt(left), clampInt(top)), QPoint(clampInt(right), clampInt(bottom)));
}
