#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstring>

// Copies `area` of `to` from `from`, whose pixel at `fromAt` lands on the area's top-left, row by row.
// Both hold 32-bit pixels and cover what is copied.
inline void CopyPixels(QImage& to, const QRect& area, const QImage& from, QPoint fromAt) {
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(to.scanLine(area.top() + y) + 4 * area.left(),
                    from.constScanLine(fromAt.y() + y) + 4 * fromAt.x(), size_t(area.width()) * 4);
}
