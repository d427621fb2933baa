#pragma once

// PNG files the tests make for themselves with libpng: 16 bits a channel, grey or RGB, with or without
// alpha, as other tools write them (Qt's own writer has no 16-bit grey with alpha).

#include <png.h>

#include <QByteArray>
#include <QList>
#include <csetjmp>
#include <cstring>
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

// A text chunk as libpng reads it from a file: its compression as libpng says it (-1 tEXt, 0 zTXt, 1 iTXt,
// 2 compressed iTXt), keyword, text, iTXt's language and translated keyword, and whether it came after
// the image data.
struct Text {
    int compression = -1;
    QByteArray keyword, text, language, translated;
    bool afterImageData = false;
    bool operator==(const Text&) const = default;
};

// Every text chunk of a PNG, in the file's order, read by libpng as a reader apart from the program's:
// the image decoded and the chunks after it read too. Empty for a file libpng refuses.
inline QList<Text> TextsOf(const QByteArray& png) {
    struct Reading {
        const QByteArray* bytes;
        qsizetype at = 0;
    } reading{&png};
    QList<Text> texts;
    png_structp p =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, [](png_structp, png_const_charp) {});
    png_infop info = p ? png_create_info_struct(p) : nullptr;
    png_infop end = p ? png_create_info_struct(p) : nullptr;
    if (!end || setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, &end);
        return {};
    }
    png_set_read_fn(p, &reading, [](png_structp q, png_bytep data, png_size_t n) {
        auto* r = static_cast<Reading*>(png_get_io_ptr(q));
        if (qsizetype(n) > r->bytes->size() - r->at) png_error(q, "cut short");
        std::memcpy(data, r->bytes->constData() + r->at, n);
        r->at += qsizetype(n);
    });
    auto take = [&](png_infop from, bool after) {
        png_textp t = nullptr;
        const int count = png_get_text(p, from, &t, nullptr);
        for (int i = 0; i < count; ++i) {
            const bool international = t[i].compression > 0;
            texts.append(
                {t[i].compression, QByteArray(t[i].key),
                 QByteArray(t[i].text, qsizetype(international ? t[i].itxt_length : t[i].text_length)),
                 international ? QByteArray(t[i].lang) : QByteArray(),
                 international ? QByteArray(t[i].lang_key) : QByteArray(), after});
        }
    };
    png_set_chunk_cache_max(p, 0);  // every text, however many and large
    png_set_chunk_malloc_max(p, 0);
    png_read_info(p, info);
    take(info, false);
    std::vector<png_byte> row(png_get_rowbytes(p, info));
    const int passes = png_set_interlace_handling(p);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < png_get_image_height(p, info); ++y) png_read_row(p, row.data(), nullptr);
    png_read_end(p, end);
    take(end, true);
    png_destroy_read_struct(&p, &info, &end);
    return texts;
}

// The bit depth a PNG's header declares, and its colour type; -1 for a file that is not a PNG.
inline int BitDepth(const QByteArray& png) { return png.startsWith("\x89PNG") && png.size() > 25 ? png[24] : -1; }
inline int ColourType(const QByteArray& png) { return png.startsWith("\x89PNG") && png.size() > 25 ? png[25] : -1; }

}  // namespace png_fixtures
