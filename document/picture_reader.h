#pragma once

#include <QImage>
#include <QString>

// What reading a picture file gave: the picture, or a null picture and why, in words for the user.
struct LoadedPicture {
    QImage picture;
    QString problem;
    bool ok() const { return !picture.isNull(); }
};

// Reads a picture file (BMP, JPEG, PNG, GIF, ICO, CUR, PBM, PGM, PPM, XBM, XPM) whole, or refuses it:
// - only a regular file is opened (after following links), without ever blocking on a pipe or device;
// - a picture is whole or refused: one that its decoder could read only in part (a file cut short,
//   corrupt data) is refused, whatever the logging settings, and no pixel of the result is left
//   uninitialised;
// - the work one file may cause is bounded: a picture larger than kMaxPixels, a file larger than
//   kMaxFileBytes, compressed data far larger than its pixels need, or decoding that takes longer than
//   `timeLimitMs` is refused.
// Safe to call on any thread.
LoadedPicture ReadPicture(const QString& path, int timeLimitMs = 20000);
// The same for a file's bytes already in memory.
LoadedPicture DecodePicture(const QByteArray& bytes, int timeLimitMs = 20000);

// Whether a file may be offered as a picture (for a drag over a picture box): a regular file whose name
// or first bytes say it is a kind of picture the program reads. Never blocks.
bool LooksLikePicture(const QString& path);

inline constexpr qint64 kMaxPixels = qint64(128) * 1024 * 1024;
inline constexpr qint64 kMaxFileBytes = qint64(1024) * 1024 * 1024;
