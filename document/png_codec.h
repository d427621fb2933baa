#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "read_problem.h"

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

QByteArray EncodePng(const QImage& picture, const QByteArray& iccProfile, const PngSettings& settings,
                     QString* problem);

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
