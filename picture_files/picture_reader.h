#pragma once

#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>

#include "picture_file.h"
#include "regular_file.h"

// What reading a picture file gave: the picture and what its file held besides, or a null picture and
// why, in words for the user. The picture is upright (its EXIF orientation applied), its values as the
// file holds them (in the file's colour profile, except CMYK, converted to sRGB), 8 bits a channel, in
// RGBX8888, or RGBA8888 with straight alpha where the file has transparency. A 16-bit PNG's or TIFF's
// own values are kept besides, in file.deep.
struct LoadedPicture {
    QImage picture;
    PictureFile file;
    // For an OpenRaster file of Tavik's (its picture is the merged image): the photo and the glows' sum
    // as its two layers hold them, the picture's size, and its program data by name ("painting-log.json").
    // Null and empty for any other file.
    QImage layerPicture;
    QImage layerGlows;
    QMap<QString, QByteArray> programData;
    QString problem;
    ReadProblem kind = ReadProblem::None;
    // What the user may want to know besides: a part of the file left out, what a decoder said of it.
    QStringList notes;
    bool ok() const { return !picture.isNull(); }
};

// Reads a picture file (JPEG, PNG, TIFF, WebP, BMP, GIF, ICO, CUR, PBM, PGM, PPM, XBM, XPM, OpenRaster as
// its merged image, and HEIF and AVIF where libheif's decoders are installed) whole, or refuses it:
// - only a regular file is opened (after following links), without ever blocking on a pipe or device;
// - a picture is whole or refused: one that its decoder could read only in part (a file cut short,
//   corrupt data) is refused, whatever the logging settings, and no pixel of the result is left
//   uninitialised;
// - the work one file may cause is bounded: a picture larger than kMaxPixels, a file larger than
//   kMaxFileBytes, compressed data far larger than its pixels need, or decoding that takes longer than
//   `timeLimitMs` is refused; so is a Zip whose entries declare or inflate to more than kMaxFileBytes, or
//   one entry to far more than it holds (a Zip bomb).
// Safe to call on any thread.
LoadedPicture ReadPicture(const QString& path, int timeLimitMs = 20000);
// The same for a file's bytes already in memory.
LoadedPicture DecodePicture(const QByteArray& bytes, int timeLimitMs = 20000);

// Whether a file may be offered as a picture (for a drag over a picture box): a regular file whose name
// or first bytes say it is a kind of picture the program reads. Never blocks.
bool LooksLikePicture(const QString& path);

inline constexpr qint64 kMaxFileBytes = qint64(1024) * 1024 * 1024;
// Text, metadata and profile chunks of a picture file, together.
inline constexpr qint64 kMaxAncillaryBytes = qint64(64) * 1024 * 1024;
