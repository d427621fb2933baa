#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include "read_problem.h"
#include "picture_resolution.h"

// PNG written with libpng straight from the canvas's rows: RGB for an opaque RGBX8888 picture (the
// fourth byte skipped by libpng itself), RGBA for an RGBA8888 one, its colour profile written in.
// The defaults are chosen by SavePng in bench/file_bench.cpp, on a 6000 x 4000 photo: zlib level 2 with
// every row filtered by Sub writes it in a sixth of the time of level 6 with all filters tried per row
// (Qt's writer), for a file 8 % larger; level 1 is 10 % faster again but 9 % larger, and letting libpng
// choose among filters per row costs time without making this photo smaller.
struct PngSettings {
    int zlibLevel = 2;
    int filters = 0x10;  // PNG_FILTER_SUB
};

// What a PNG carries besides its pixels and profile, in chunks of its own: pHYs, and the comments as
// "Comment" text (Latin-1 in tEXt, anything else in UTF-8 in iTXt).
struct PngChunks {
    PictureResolution resolution;
    QList<QByteArray> comments;
};

QByteArray EncodePng(const QImage& picture, const QByteArray& iccProfile, const PngSettings& settings,
                     const PngChunks& chunks, QString* problem);
inline QByteArray EncodePng(const QImage& picture, const QByteArray& iccProfile, const PngSettings& settings,
                            QString* problem) {
    return EncodePng(picture, iccProfile, settings, PngChunks{}, problem);
}

// The pHYs and "Comment" texts of a PNG, read by libpng up to its pixel data. Nothing for a file that
// is not a PNG.
PngChunks ReadPngChunks(const QByteArray& png);

// `png` with an eXIf chunk of `exif` (EXIF as a TIFF structure) after its header, in place of any it
// had. EXIF is written so because exiv2 writes a PNG's EXIF only as far as a JPEG segment holds it.
QByteArray PngWithExif(const QByteArray& png, const QByteArray& exif);

struct DecodedPng {
    QImage picture;  // RGBX8888 or RGBA8888 (straight), RGBX64 or RGBA64 for 16 bits; null when refused
    int bitsPerChannel = 8;
    QString problem;
    ReadProblem kind = ReadProblem::None;
};

// Decodes a whole PNG with libpng, or refuses it: a bad checksum in a chunk the picture needs, broken or
// missing image data, or bytes cut short make it damaged; more than `maxPixels` is too large; decoding
// past `timeLimitMs` is stopped. Nothing libpng says reaches standard error. The chunks the program
// reads with exiv2 (profile, text, EXIF) and those it has no use for are skipped unread: a damaged one
// does not cost the picture.
DecodedPng DecodePng(const QByteArray& bytes, qint64 maxPixels, int timeLimitMs);
