#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "read_problem.h"

// WebP through libwebp's own interface: decoding straight into the canvas format (the first frame of an
// animation), the colour profile and how the picture was encoded read back; encoding from the canvas's
// rows lossy at a quality, or lossless keeping the colour under transparent pixels as it is, with the
// colour profile, EXIF and XMP written in through libwebp's mux.

// How a WebP was (or is to be) encoded.
struct WebpSettings {
    bool lossless = false;
    int quality = 90;  // lossy: 0 to 100; for a file read, estimated from its quantiser (see EstimateWebpQuality)
    bool operator==(const WebpSettings&) const = default;
    // "lossless", "quality 80"
    QString describe() const;
};

struct DecodedWebp {
    QImage picture;  // RGBX8888, or RGBA8888 (straight) with transparency; null when refused
    QByteArray iccProfile;
    WebpSettings settings;
    QString problem;
    ReadProblem kind = ReadProblem::None;
};

// Whether the bytes begin as a WebP file (a RIFF container of kind WEBP).
bool IsWebp(const QByteArray& bytes);

// Decodes a whole WebP, or refuses it: a picture of more than `maxPixels` is too large before anything
// is allocated, and a file cut short or whose data libwebp cannot decode is damaged.
DecodedWebp DecodeWebp(const QByteArray& bytes, qint64 maxPixels);

// The quality libwebp's encoder was most likely given for a lossy WebP (its VP8 bitstream's quantiser
// indices, each segment's, turned back through the encoder's mapping from quality to quantiser); -1 for
// a lossless or unreadable one.
int EstimateWebpQuality(const QByteArray& bytes);

// Encodes an RGBX8888 or RGBA8888 (straight alpha) picture with `settings`; `iccProfile`, `exif` (TIFF-
// headed data, with or without the "Exif\0\0" of a JPEG segment) and `xmp` go into their chunks where not
// empty. Empty, with `problem` set, when it cannot.
QByteArray EncodeWebp(const QImage& picture, const WebpSettings& settings, const QByteArray& iccProfile,
                      const QByteArray& exif, const QByteArray& xmp, QString* problem);
