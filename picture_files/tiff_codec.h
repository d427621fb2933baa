#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <utility>

#include "deep_picture.h"
#include "read_problem.h"
#include "regular_file.h"

// TIFF through libtiff's own interface: decoding row by row straight into the canvas format, and
// encoding from the canvas's rows with the compression and predictor asked for, straight alpha marked as
// such (unassociated ExtraSamples) and the colour profile written in. libtiff's warnings and errors
// never reach standard error: a decoding's go into its refusal, where one is refused.

// How a TIFF was (or is to be) compressed, in libtiff's numbers.
struct TiffSettings {
    int compression = 0;  // COMPRESSION_*; 0 for none known (a picture from another kind)
    int predictor = 1;    // PREDICTOR_NONE, _HORIZONTAL or _FLOATINGPOINT
    bool operator==(const TiffSettings&) const = default;
    // What is written for these settings: the file's own compression and predictor where libtiff writes
    // them without loss, else LZW with horizontal differencing.
    TiffSettings written() const;
    // "LZW, predictor 2", "Deflate", "uncompressed"
    QString describe() const;
};

struct DecodedTiff {
    QImage picture;  // RGBX8888, or RGBA8888 (straight) with transparency; null when refused
    // For 16-bit grey or RGB: the samples as stored, in RGBX64 or RGBA64 (straight); `picture` is this
    // reduced to 8 bits (v / 257 rounded). Null for any other TIFF.
    QImage deep;
    QByteArray iccProfile;
    TiffSettings settings;
    int bitsPerChannel = 8;  // as stored: 16 for a 16-bit TIFF, which the picture holds reduced to 8
    QString problem;
    ReadProblem kind = ReadProblem::None;
};

// Whether the bytes begin as a TIFF (classic or BigTIFF, either byte order).
bool IsTiff(const QByteArray& bytes);

// The bytes a TIFF's directories hold besides its pixels (profile, XMP, IPTC, EXIF and the rest), as
// they are declared, each bounded by the file's own size: what a reader may copy before decoding.
qint64 TiffAncillaryBytes(const QByteArray& bytes);

// Decodes the first picture of a TIFF whole, or refuses it: a picture of more than `maxPixels`, or
// wider than an image row can be, is too large before anything is allocated; data that breaks off or
// that libtiff reports an error in is damaged; decoding past `timeLimitMs` is stopped. The rows are as
// stored: the file's orientation tag is not applied here.
DecodedTiff DecodeTiff(const QByteArray& bytes, qint64 maxPixels, int timeLimitMs);
// The same from a file opened already, read in parts as libtiff asks for them: the file is never held
// whole, only libtiff's strip or tile buffers besides the picture. A file that shrinks while it is
// read is damaged.
DecodedTiff DecodeTiff(const RegularFile& file, qint64 maxPixels, int timeLimitMs);

// Where a TIFF file's first picture keeps its pixel data: each strip's or tile's bytes as (offset,
// length), within the file, in order, those that overlap or adjoin as one. Empty when libtiff cannot
// open the file.
QList<std::pair<qint64, qint64>> TiffPixelData(const RegularFile& file);

// Encodes an RGBX8888 picture as 8-bit RGB, or an RGBA8888 one as RGBA with unassociated alpha (RGBX64
// and RGBA64 the same at 16 bits), with
// `settings.written()`, `iccProfile` written in where not empty, and `dotsPerInch` as its resolution
// (72 dpi where empty). Empty, with `problem` set, when it cannot.
QByteArray EncodeTiff(const QImage& picture, const TiffSettings& settings, const QByteArray& iccProfile,
                      QSizeF dotsPerInch, QString* problem);
// The same from a 16-bit picture made a row at a time, as those rows in one RGBX64 or RGBA64 picture
// would be written; empty, with `problem` the rows' refusal, where a row is refused.
QByteArray EncodeTiff(const deep_picture::Rows& rows, const TiffSettings& settings, const QByteArray& iccProfile,
                      QSizeF dotsPerInch, QString* problem);
