#pragma once

#include <QByteArray>

#include "jpeg_codec.h"
#include "photo_metadata.h"
#include "tiff_codec.h"

// What a picture's file held besides its pixels, carried to what is saved from it: the colour profile
// its values are in, its EXIF, XMP and IPTC, how its JPEG was encoded, and the depth it was stored at.
struct PictureFile {
    QByteArray format;      // the kind it was read as: "jpeg", "png", "tiff", "webp", "heif", "avif", "bmp"...
    QByteArray iccProfile;  // empty for none: sRGB
    PhotoMetadata metadata;
    JpegSettings jpeg;       // for a JPEG: as estimated from the file
    TiffSettings tiff;       // for a TIFF: its compression and predictor
    bool losslessWebp = false;  // a WebP stored without loss is saved so again
    int bitsPerChannel = 8;  // as stored; the picture itself holds 8
    int orientation = 1;     // the EXIF orientation it was stored in; the picture is upright
    bool fromCmyk = false;   // converted to sRGB once, when read
};
