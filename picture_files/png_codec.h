#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include "deep_picture.h"
#include "png_deflate.h"
#include "read_problem.h"
#include "picture_resolution.h"

// PNG written from the picture's rows: RGB for an opaque RGBX8888 picture, RGBA for an RGBA8888 one, the
// same at 16 bits a channel for RGBX64 and RGBA64, grey for Grayscale8 and Grayscale16 (anything else as
// RGBX8888 or RGBA8888, or their 16-bit kinds), its colour profile written in. The image data is made by
// PngDeflate (png_deflate.h, where the compression is chosen); libpng writes the chunks around it.
using PngSettings = PngDeflateSettings;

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

// The same from a 16-bit picture made a row at a time (RGB or RGBA at 16 bits): the file is the one its
// rows as one RGBX64 or RGBA64 picture make. Empty, with `problem` the rows' refusal, where a row is
// refused.
QByteArray EncodePng(const deep_picture::Rows& rows, const QByteArray& iccProfile, const PngSettings& settings,
                     const PngChunks& chunks, QString* problem);

// The pHYs and comments of a PNG, read by libpng: its text chunks (tEXt, zTXt or iTXt, before or after
// the image data) whose keyword is "Comment" in any case, in the file's order. Nothing for a file that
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
