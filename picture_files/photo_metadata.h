#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

#include "jpeg_codec.h"
#include "picture_resolution.h"

// A photo's EXIF, XMP and IPTC data, read with exiv2 from the file a picture came from and written into
// what is saved from it, so the camera, the capture date, the captions and the rest go along.
//
// What the edit made false is fixed on the way out: the orientation says normal (the picture is stored
// upright), the pixel size is the saved picture's, the resolution is the picture's, and the embedded
// thumbnail, which shows the picture before the glows, is dropped. An XMP packet exiv2 cannot parse (a
// property given twice, say) is carried as it was, byte for byte, but for its orientation and pixel
// sizes. Safe to use from any thread: every call into exiv2 is serialised.
class PhotoMetadata {
public:
    // The metadata of a file's bytes; empty where there is none, or the kind holds none exiv2 reads.
    // `extendedXmp` is a JPEG's extended XMP, put together from its segments, merged into its XMP.
    static PhotoMetadata read(const QByteArray& file, const QByteArray& extendedXmp = {});

    bool isEmpty() const { return !m_data; }
    // The EXIF (or XMP) orientation, 1 to 8; 1 where none is given.
    int orientation() const;
    // EXIF's X/YResolution in its ResolutionUnit (a TIFF's own); unknown where not given.
    PictureResolution resolution() const;
    // The colour profile exiv2 found in the file, where the decoder gave none.
    QByteArray iccProfile() const;
    // A tag's value as text, such as "Exif.Image.Make", "Xmp.dc.title" or "Iptc.Application2.Caption";
    // empty when the tag is not there (or the XMP is one exiv2 cannot parse).
    QString value(const QString& key) const;
    // The XMP packet as the file held it, where exiv2 cannot parse it; empty otherwise.
    QByteArray unparsedXmp() const;

    // The picture the metadata is written for.
    struct Target {
        QByteArray format;  // "jpeg", "png", "tiff" or "webp"
        QSize size;
        PictureResolution resolution;
        bool srgb = true;  // its values are sRGB, which EXIF's ColorSpace says where it says nothing
    };
    // What is written (fixed as said above), each piece as the kinds that hold it take it, for writers
    // that place the pieces themselves:
    // EXIF as a TIFF structure, whole however large (PNG's eXIf, WebP's EXIF chunk); empty for none.
    // For WebP, which keeps its resolution nowhere else, made for the resolution alone where needed.
    QByteArray exif(const Target& target) const;
    // The XMP packet; empty for none.
    QByteArray xmpPacket(const Target& target) const;
    // For kinds whose encoder takes metadata itself (HEIF, AVIF): the EXIF block ("Exif\0\0" and its
    // TIFF-headed data, as far as exiv2 fits it to a JPEG segment); empty for none.
    QByteArray exifBlock(const Target& target) const;
    bool hasIptc() const;
    // The same metadata with each of `values` (an XMP key such as "Xmp.dc.title" and its text, a
    // language alternative's default or an array's one item, as the property's type says) added where
    // its XMP has no such property. Those not added (the XMP has the property, or is one exiv2 cannot
    // parse) are given back in `refused`.
    PhotoMetadata withXmp(const QList<std::pair<QString, QString>>& values, QStringList* refused) const;
    // The segments of a JPEG: EXIF as far as its segment holds it, XMP split into standard and
    // extended XMP where one segment cannot hold it, IPTC. What cannot be kept is named in `notes`.
    JpegSegments jpegSegments(const Target& target, QStringList* notes) const;

    // `encoded`, a PNG, TIFF or WebP as an encoder wrote it, with this metadata written in and
    // `iccProfile`, where not empty. A PNG's EXIF is left to `exif()` and its eXIf chunk. Never fails
    // for the metadata: what cannot be written is left out and named in `notes`.
    QByteArray writeInto(const QByteArray& encoded, const Target& target, const QByteArray& iccProfile,
                         QStringList* notes) const;

    struct Data;  // exiv2's containers, kept to the .cpp

private:
    std::shared_ptr<const Data> m_data;
};
