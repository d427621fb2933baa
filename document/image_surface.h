#pragma once

#include <QImage>

#include "surface.h"

// The engine's drawing surface over a QImage of 32-bit pixels (RGBX8888 on this little-endian machine:
// the engine's 0xFFBBGGRR words), painted in place. Detaches the image first, like bits().
inline mdlTavik::Surface SurfaceOf(QImage& image) {
    return mdlTavik::Surface(reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                             image.bytesPerLine() / 4);
}

// The same for reading only: the image is not detached, so its cache key stays as it is. The engine's
// reads (a mask, say) never write through it.
inline mdlTavik::Surface ReadOnlySurfaceOf(const QImage& image) {
    return mdlTavik::Surface(
        const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(image.constBits())), image.width(),
        image.height(), image.bytesPerLine() / 4);
}
