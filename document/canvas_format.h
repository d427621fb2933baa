#pragma once

#include <QImage>
#include <QString>

// The canvas's pixels, named here once for the document, the picture files that decode into them and
// the views that show them: 32-bit words that, read on a little-endian machine, are the engine's
// 0xFFBBGGRR. A picture with transparency is painted on RGBA8888 (straight, not premultiplied): the
// engine adds to its colour, and its alpha is put back from the picture wherever a stamp wrote it.
inline constexpr QImage::Format kCanvasFormat = QImage::Format_RGBX8888;
inline constexpr QImage::Format kCanvasFormatWithAlpha = QImage::Format_RGBA8888;
inline constexpr QImage::Format CanvasFormat(bool alpha) { return alpha ? kCanvasFormatWithAlpha : kCanvasFormat; }

// The largest picture read, and canvas made, in pixels.
inline constexpr qint64 kMaxPixels = qint64(128) * 1024 * 1024;

// A picture, or what is made of it, whose pixels could not be allocated.
inline QString NotEnoughMemoryMessage(qint64 width, qint64 height) {
    return QStringLiteral("There is not enough memory for a picture of %1 x %2 pixels.").arg(width).arg(height);
}
