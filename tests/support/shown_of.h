#pragma once

#include <QImage>
#include <cstring>

#include "painting_document.h"

// What the window shows of a document, in RGBX8888: its canvas and, beside a picture smaller than the
// box, the black margin with what glows there, at the size of shownRect().
inline QImage ShownOf(const PaintingDocument& document) {
    const QImage canvas = document.canvas().convertToFormat(QImage::Format_RGBX8888);
    const QRect shown = document.shownRect();
    if (shown == canvas.rect()) return canvas;
    QImage image(shown.size(), QImage::Format_RGBX8888);
    for (int y = 0; y < shown.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const int own = y < canvas.height() ? canvas.width() : 0;
        std::memcpy(row, canvas.constScanLine(std::min(y, canvas.height() - 1)), size_t(own) * 4);
        if (own < shown.width()) document.marginRow(y, own, shown.width(), row + own);
    }
    return image;
}
