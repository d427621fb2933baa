#pragma once

// Pictures the document's and the window's tests make for themselves.

#include <QImage>

namespace test_images {

// A picture with detail everywhere, so a misplaced glow or a wrong average shows.
inline QImage Detailed(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) row[x] = qRgb((x * 7 + y) & 127, (y * 3) & 127, (x ^ y) & 63);
    }
    return image;
}

inline QImage Rgbx(const QImage& image) { return image.convertToFormat(QImage::Format_RGBX8888); }

// A 60 x 20 mask: pure-white bars with grey edges, on black.
inline QImage Lettering() {
    QImage mask(60, 20, QImage::Format_RGB32);
    mask.fill(Qt::black);
    for (int y = 4; y < 16; ++y)
        for (int x = 0; x < 60; ++x) {
            const int bar = x % 12;
            if (bar >= 2 && bar <= 7) mask.setPixel(x, y, bar == 2 || bar == 7 ? qRgb(200, 200, 200) : qRgb(255, 255, 255));
        }
    return mask;
}

inline // A mask with a few white pixels and a grey one, odd-sized.
QImage SmallMask(int seed) {
    QImage mask(7 + seed % 5, 5 + seed % 3, QImage::Format_RGB32);
    mask.fill(Qt::black);
    mask.setPixel(1, 1, qRgb(255, 255, 255));
    mask.setPixel(mask.width() - 2, mask.height() - 1, qRgb(255, 255, 255));
    mask.setPixel(3, 2, seed % 2 ? qRgb(255, 255, 255) : qRgb(254, 255, 255));
    return mask;
}

}  // namespace test_images
