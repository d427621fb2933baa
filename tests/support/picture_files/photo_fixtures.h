#pragma once

// Photos the tests make for themselves: metadata written in with exiv2, colour profiles made with
// LittleCMS, CMYK JPEGs written with libjpeg, and the conversions LittleCMS itself gives, to check the
// program's colour against.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

namespace photo_fixtures {

// What a test photo carries besides its pixels.
struct Tags {
    int orientation = 0;  // 0 for none
    bool thumbnail = true;
    QByteArray icc;  // written in by exiv2 where not empty
};

// The camera, date, title and caption every tagged photo has.
inline const QString kMake = QStringLiteral("Tavik Test Camera");
inline const QString kTaken = QStringLiteral("2026:12:22 10:30:00");
inline const QString kTitle = QStringLiteral("Geyser at dawn");
inline const QString kCaption = QStringLiteral("A photo the tests made");

// `file` (a JPEG, PNG, TIFF or WebP) with EXIF, XMP and IPTC written in.
QByteArray WithTags(const QByteArray& file, const Tags& tags);
// A tag's value as exiv2 reads it from a file ("Exif.Image.Make"); empty when not there.
QString TagOf(const QByteArray& file, const QString& key);
bool HasThumbnail(const QByteArray& file);
QByteArray IccOf(const QByteArray& file);

// `file` with each key ("Exif.Image.XResolution", "Xmp.dc.title") set to its value as text, by exiv2.
QByteArray WithValues(const QByteArray& file, const QList<QPair<QString, QString>>& values);
// The XMP packet exiv2 finds in a file, as stored (the standard part of a JPEG's); empty for none.
QByteArray XmpPacketOf(const QByteArray& file);

// A JPEG written by libjpeg with the JFIF density given (unit 0 for an aspect, 1 per inch, 2 per
// centimetre) and each (marker, data) segment after it, as other tools write them.
QByteArray JpegWith(const QImage& rgb, int densityUnit, int xDensity, int yDensity,
                    const QList<QPair<int, QByteArray>>& segments);

// A wide-gamut RGB profile (ProPhoto's primaries, gamma 1.8), and sRGB's as LittleCMS makes it.
QByteArray WideGamutProfile();
// `image`'s RGB values in `from` converted to sRGB by LittleCMS, perceptual, as a colour-managed viewer
// shows them.
QImage ToSrgb(const QImage& rgbx, const QByteArray& from);

// A CMYK JPEG of `ink` (4 bytes a pixel, 255 full ink), stored inverted as Adobe's files are, with
// `profile` embedded where not empty.
QByteArray CmykJpeg(const QByteArray& ink, int width, int height, const QByteArray& profile);
// The ink a CMYK JPEG holds, as libjpeg decodes it (4 bytes a pixel, 255 full ink).
QByteArray DecodedCmyk(const QByteArray& jpeg);
// The ink converted to sRGB by LittleCMS through `profile`.
QImage CmykToSrgb(const QByteArray& ink, int width, int height, const QByteArray& profile);

}  // namespace photo_fixtures
