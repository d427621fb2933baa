#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

#include "jpeg_codec.h"
#include "kept_file.h"
#include "photo_metadata.h"
#include "picture_resolution.h"
#include "png_codec.h"
#include "tiff_codec.h"
#include "webp_codec.h"

// What a picture's file held besides its pixels, carried to what is saved from it: the colour profile
// its values are in, its EXIF, XMP and IPTC, its print resolution and comments, how its JPEG was encoded,
// and the depth it was stored at.
struct PictureFile {
    QByteArray format;      // the kind it was read as: "jpeg", "png", "tiff", "webp", "heif", "avif", "bmp"...
    QByteArray iccProfile;  // empty for none: sRGB
    PhotoMetadata metadata;
    JpegSettings jpeg;       // for a JPEG: as estimated from the file
    TiffSettings tiff;       // for a TIFF: its compression and predictor
    WebpSettings webp;       // for a WebP: lossless, or its quality as estimated from the file
    int bitsPerChannel = 8;  // as stored; the picture itself holds 8
    // A 16-bit PNG's or TIFF's own values, upright, the picture's size: RGBX64, or RGBA64 with straight
    // alpha (grey as three equal channels); the picture is these reduced to 8 bits (v / 257 rounded).
    // Null where the file held 8 bits or another kind. Shares its pixels, as a QImage does: a document's
    // history keeps it with the background that holds it, and counts its 8 bytes a pixel.
    QImage deep;
    int orientation = 1;     // the EXIF orientation it was stored in; the picture is upright
    bool fromCmyk = false;   // converted to sRGB once, when read
    // JFIF's or pHYs's, else EXIF's (TIFF's own tags); unknown where the file gave none
    PictureResolution resolution;
    QList<QByteArray> comments;  // a JPEG's COM segments, a PNG's Comment text: the bytes as stored
    // A PNG's text chunks, its comments among them, in the file's order (but those exiv2 reads as its
    // metadata); what the reader left out of them, in the words of a save's report.
    QList<PngText> pngTexts;
    QStringList pngTextsLeftOut;

    // What it holds in memory that is worth counting: its 16-bit pixels and its text (KeptFile::bytes()).
    qsizetype heldBytes() const {
        qsizetype bytes = deep.sizeInBytes();
        for (const PngText& text : pngTexts) bytes += text.bytes();
        return bytes;
    }
    // What a document keeps of its picture's file (PaintingDocument::pictureFile()); nothing but sRGB and
    // 8 bits where it keeps none.
    static const PictureFile& of(const KeptFile& kept) {
        static const PictureFile none;
        const PictureFile* file = kept.as<PictureFile>();
        return file ? *file : none;
    }
};
