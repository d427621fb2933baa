#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include "picture_resolution.h"
#include "read_problem.h"

// JPEG through libjpeg-turbo's own interface: decoding straight into the canvas format, CMYK through
// its profile, the colour profile and the encoder's settings read back; encoding from the canvas's rows
// with the quality, chroma subsampling and progression asked for, and the profile, print resolution,
// metadata and comments written in.

// How a JPEG was (or is to be) encoded.
struct JpegSettings {
    enum class Chroma { Full444, Half422, Quarter420, Half440, Quarter411, Grey };
    int quality = 90;  // 1 to 100; for a file read, estimated from its quantisation tables
    Chroma chroma = Chroma::Quarter420;
    bool progressive = false;
    // Huffman tables made for the picture rather than the standard ones: a file 5 to 15 % smaller, for
    // about 85 % more encoding time. Only for a baseline file: a progressive one's always are.
    bool optimizedHuffman = false;
    bool operator==(const JpegSettings&) const = default;
    // "quality 90, 4:2:0", and ", progressive" or ", optimised Huffman tables" where it is
    QString describe() const;
};

// What a JPEG carries besides its pixels and colour profile, each in segments of its own.
struct JpegSegments {
    // the most each segment can hold: a segment is at most 65535 bytes with its length and signature
    static constexpr qsizetype kMaxExif = 65527;  // after "Exif\0\0"
    static constexpr qsizetype kMaxXmp = 65504;   // after the XMP signature
    PictureResolution resolution;  // JFIF's density; unknown gives an aspect of 1:1
    QByteArray exif;               // EXIF as a TIFF structure, up to kMaxExif bytes; empty for none
    QByteArray xmp;                // an XMP packet, up to kMaxXmp bytes
    // XMP that one segment cannot hold: `xmp` names it by `extendedXmpGuid` (32 hex digits, the MD5 of
    // these bytes) and it follows in as many segments as it needs, each saying its offset
    QByteArray extendedXmp;
    QByteArray extendedXmpGuid;
    QByteArray photoshop;          // IPTC in Photoshop's resource blocks
    QList<QByteArray> comments;    // COM segments, each up to 65533 bytes
};

struct DecodedJpeg {
    QImage picture;  // RGBX8888; null when refused
    QByteArray iccProfile;
    JpegSettings settings;
    PictureResolution resolution;  // JFIF's, where it gives a unit
    QList<QByteArray> comments;    // the COM segments, as stored
    QByteArray extendedXmp;        // the extended XMP's pieces put together; empty for none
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
                      const JpegSegments& segments, QString* problem);
inline QByteArray EncodeJpeg(const QImage& picture, const JpegSettings& settings, const QByteArray& iccProfile,
                             QString* problem) {
    return EncodeJpeg(picture, settings, iccProfile, JpegSegments{}, problem);
}

// The quality whose scaled standard tables lie nearest a JPEG's own luminance and chrominance tables
// (natural order, as libjpeg keeps them); `chroma` may be null for a grey picture.
int EstimateJpegQuality(const quint16* luma, const quint16* chroma);
