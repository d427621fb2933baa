#pragma once

// TIFF files the tests make for themselves with libtiff: any depth, layout, compression, predictor and
// kind of alpha, with a colour profile of any size, and the tags of a saved file read back.

#include <tiffio.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <vector>

namespace tiff_fixtures {

struct TiffFixture {
    int width = 64, height = 48;
    int samples = 3;  // colour samples, then any extra one
    int bits = 8;     // 8 or 16
    int photometric = PHOTOMETRIC_RGB;
    int compression = COMPRESSION_NONE;
    int predictor = PREDICTOR_NONE;
    int extraSample = -1;  // EXTRASAMPLE_* of the last sample, or -1 for none
    int planar = PLANARCONFIG_CONTIG;
    int tile = 0;  // tiles of this side, or 0 for strips
    QByteArray icc;
    QByteArray xmp;  // an XMP packet, written as its tag (after the pixels, as libtiff writes its tags)
    // sample s of pixel (x, y), in 0..255 or 0..65535 by `bits`
    std::function<int(int x, int y, int s)> sample = [](int x, int y, int s) { return (x * 3 + y * 5 + s * 70) % 256; };
};

// Writes the fixture at `path`; false where libtiff could not.
inline bool WriteTiff(const QString& path, const TiffFixture& f) {
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(f.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(f.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(f.bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(f.samples));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(f.photometric));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(f.planar));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(f.compression));
    if (f.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, uint16_t(f.predictor));
    if (f.extraSample >= 0) {
        const uint16_t kind = uint16_t(f.extraSample);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    if (!f.icc.isEmpty()) TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(f.icc.size()), f.icc.constData());
    if (!f.xmp.isEmpty()) TIFFSetField(tiff, TIFFTAG_XMLPACKET, uint32_t(f.xmp.size()), f.xmp.constData());
    const int planes = f.planar == PLANARCONFIG_SEPARATE ? f.samples : 1;
    const int perPixel = planes > 1 ? 1 : f.samples;
    const int bytes = f.bits / 8;
    auto put = [&](std::vector<uchar>& to, qsizetype at, int value) {
        if (bytes == 2) {
            const uint16_t v = uint16_t(value);
            std::memcpy(to.data() + at * 2, &v, 2);
        } else {
            to[size_t(at)] = uchar(value);
        }
    };
    bool ok = true;
    if (f.tile > 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(f.tile));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(f.tile));
        std::vector<uchar> tile(size_t(f.tile) * f.tile * perPixel * bytes);
        for (int plane = 0; plane < planes; ++plane)
            for (int ty = 0; ty < f.height; ty += f.tile)
                for (int tx = 0; tx < f.width; tx += f.tile) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = 0; y < f.tile && ty + y < f.height; ++y)
                        for (int x = 0; x < f.tile && tx + x < f.width; ++x)
                            for (int s = 0; s < perPixel; ++s)
                                put(tile, (qsizetype(y) * f.tile + x) * perPixel + s,
                                    f.sample(tx + x, ty + y, planes > 1 ? plane : s));
                    ok = ok && TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(plane)) >= 0;
                }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
        std::vector<uchar> row(size_t(f.width) * perPixel * bytes);
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < f.height; ++y) {
                for (int x = 0; x < f.width; ++x)
                    for (int s = 0; s < perPixel; ++s)
                        put(row, qsizetype(x) * perPixel + s, f.sample(x, y, planes > 1 ? plane : s));
                ok = ok && TIFFWriteScanline(tiff, row.data(), uint32_t(y), uint16_t(plane)) >= 0;
            }
    }
    TIFFClose(tiff);
    return ok;
}

// What a saved TIFF says of itself.
struct TiffTags {
    bool opened = false;
    int compression = 0, predictor = PREDICTOR_NONE, samples = 0, bits = 0;
    int extraSample = -1;
    QByteArray icc;
    QByteArray xmp;  // an XMP packet, written as its tag (after the pixels, as libtiff writes its tags)
};

inline TiffTags ReadTags(const QString& path) {
    TiffTags tags;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff) return tags;
    tags.opened = true;
    uint16_t compression = 0, predictor = PREDICTOR_NONE, samples = 0, bits = 0, extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_PACKBITS)
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &predictor);
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0) tags.extraSample = extra[0];
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccSize, &icc)) tags.icc = QByteArray(static_cast<const char*>(icc), iccSize);
    tags.compression = compression, tags.predictor = predictor, tags.samples = samples, tags.bits = bits;
    TIFFClose(tiff);
    return tags;
}

}  // namespace tiff_fixtures
