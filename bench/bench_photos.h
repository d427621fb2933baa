#pragma once

// Pictures for the benchmarks of the document and the window, as Qt images: the 6000 x 4000 photo, a
// wide-gamut profile and a camera's metadata.

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bench_pictures.h"

namespace bench_photos {

// A wide-gamut profile, as a camera set to Adobe RGB or ProPhoto embeds one.
inline QByteArray WideGamut() {
    static const QByteArray profile = [] {
        QImage probe(1, 1, QImage::Format_RGB32);
        probe.setColorSpace(QColorSpace(QColorSpace::ProPhotoRgb));
        return probe.colorSpace().iccProfile();
    }();
    return profile;
}

// A small JPEG with a camera's EXIF (and its thumbnail) and XMP, written by Qt, for its metadata.
inline QByteArray TaggedJpeg() {
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setText(QStringLiteral("Description"), QStringLiteral("A camera's photo"));
    writer.write(small);
    return bytes;
}

// An engine image as the canvas holds it (RGBX8888).
inline QImage CanvasOf(const mdlTavik::Image& engine) {
    const mdlTavik::Surface s = engine.surface();
    QImage image(engine.width(), engine.height(), QImage::Format_RGBX8888);
    for (int y = 0; y < image.height(); ++y) std::memcpy(image.scanLine(y), s.row(y), size_t(image.width()) * 4);
    return image;
}

// A 6000 x 3750 photo with grain as a PNG save is measured on (SavePng in file_bench.cpp): the photo
// above at that size, its grain the same in the three channels as a camera's luminance noise, or with
// each channel's own grain on top, as a high-ISO photo's colour noise (`colourGrain`).
inline QImage GrainyPhoto(bool colourGrain) {
    constexpr int kWidth = 6000, kHeight = 3750;
    if (!colourGrain) {
        static const QImage photo = CanvasOf(bench_pictures::Photo(kWidth, kHeight));
        return photo;
    }
    static const QImage photo = [] {
        QImage image = CanvasOf(bench_pictures::Photo(kWidth, kHeight));
        std::uint32_t noise = 88675123u;
        for (int y = 0; y < kHeight; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < kWidth * 4; ++x) {
                if (x % 4 == 3) continue;
                noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;  // xorshift
                row[x] = uchar(std::clamp(int(row[x]) + int(noise % 9) - 4, 0, 255));
            }
        }
        return image;
    }();
    return photo;
}

inline QImage PhotoImage() {
    static const QImage photo = CanvasOf(bench_pictures::Photo(6000, 4000));
    return photo;
}

}  // namespace bench_photos
