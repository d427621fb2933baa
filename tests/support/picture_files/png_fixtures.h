#pragma once

// PNG files the tests make for themselves with libpng: 16 bits a channel, grey or RGB, with or without
// alpha, as other tools write them (Qt's own writer has no 16-bit grey with alpha).

#include <png.h>

#include <QByteArray>
#include <csetjmp>
#include <functional>
#include <vector>

namespace png_fixtures {

// A 16-bit PNG of `channels` samples a pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA); `sample(x, y, s)`
// gives each, 0 to 65535. Empty where libpng could not write it.
inline QByteArray Png16(int width, int height, int channels, const std::function<int(int x, int y, int s)>& sample) {
    static const int kTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                 PNG_COLOR_TYPE_RGB_ALPHA};
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(n));
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 16, kTypes[channels - 1], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(width) * channels * 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < channels; ++s) {
                const int v = sample(x, y, s);
                row[size_t(x * channels + s) * 2] = png_byte(v >> 8);  // big-endian, as PNG stores it
                row[size_t(x * channels + s) * 2 + 1] = png_byte(v & 0xFF);
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The bit depth a PNG's header declares, and its colour type; -1 for a file that is not a PNG.
inline int BitDepth(const QByteArray& png) { return png.startsWith("\x89PNG") && png.size() > 25 ? png[24] : -1; }
inline int ColourType(const QByteArray& png) { return png.startsWith("\x89PNG") && png.size() > 25 ? png[25] : -1; }

}  // namespace png_fixtures
