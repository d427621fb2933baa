#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "read_problem.h"

// JPEG through libjpeg-turbo's own interface: decoding straight into the canvas format, CMYK through
// its profile, the colour profile and the encoder's settings read back; encoding from the canvas's rows
// with the quality, chroma subsampling and progression asked for, and the profile written in.

// How a JPEG was (or is to be) encoded.
struct JpegSettings {
    enum class Chroma { Full444, Half422, Quarter420, Half440, Quarter411, Grey };
    int quality = 90;  // 1 to 100; for a file read, estimated from its quantisation tables
    Chroma chroma = Chroma::Quarter420;
    bool progressive = false;
    bool operator==(const JpegSettings&) const = default;
    // "quality 90, 4:2:0", and ", progressive" where it is
    QString describe() const;
};

struct DecodedJpeg {
    QImage picture;  // RGBX8888; null when refused
    QByteArray iccProfile;
    JpegSettings settings;
    bool fromCmyk = false;
    QString problem;
    ReadProblem kind = ReadProblem::None;
};

// Decodes a whole JPEG, or refuses it: a file cut short or whose data breaks off is damaged, a picture
// of more than `maxPixels` is too large, and decoding that runs past `timeLimitMs` is stopped.
DecodedJpeg DecodeJpeg(const QByteArray& bytes, qint64 maxPixels, int timeLimitMs);

// Encodes an RGBX8888 picture (an RGBA8888 one is composed over black first). Empty, with `problem`
// set, when it cannot.
QByteArray EncodeJpeg(const QImage& picture, const JpegSettings& settings, const QByteArray& iccProfile,
                      QString* problem);

// The quality whose scaled standard tables lie nearest a JPEG's own luminance and chrominance tables
// (natural order, as libjpeg keeps them); `chroma` may be null for a grey picture.
int EstimateJpegQuality(const quint16* luma, const quint16* chroma);
