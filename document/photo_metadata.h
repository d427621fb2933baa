#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <memory>

// A photo's EXIF, XMP and IPTC data, read with exiv2 from the file a picture came from and written into
// what is saved from it, so the camera, the capture date, the captions and the rest go along.
//
// What the edit made false is fixed on the way out: the orientation says normal (the picture is stored
// upright), the pixel size is the saved picture's, and the embedded thumbnail, which shows the picture
// before the glows, is dropped. Safe to use from any thread: every call into exiv2 is serialised.
class PhotoMetadata {
public:
    // The metadata of a file's bytes; empty where there is none, or the kind holds none exiv2 reads.
    static PhotoMetadata read(const QByteArray& file);

    bool isEmpty() const { return !m_data; }
    // The EXIF (or XMP) orientation, 1 to 8; 1 where none is given.
    int orientation() const;
    // The colour profile exiv2 found in the file, where the decoder gave none.
    QByteArray iccProfile() const;
    // A tag's value as text, such as "Exif.Image.Make", "Xmp.dc.title" or "Iptc.Application2.Caption";
    // empty when the tag is not there.
    QString value(const QString& key) const;

    // `encoded`, a file as an encoder wrote it, with this metadata written in (orientation normal, the
    // pixel size `size`, no thumbnail) and `iccProfile`, where not empty. Empty, with `problem` set,
    // when exiv2 cannot write into that kind of file.
    QByteArray writeInto(const QByteArray& encoded, QSize size, const QByteArray& iccProfile,
                         QString* problem) const;

    // For kinds whose encoder takes metadata itself (HEIF, AVIF): the EXIF block ("Exif\0\0" and its
    // TIFF-headed data) and the XMP packet, fixed as writeInto() fixes them; empty for none.
    QByteArray exifBlock(QSize size) const;
    QByteArray xmpPacket(QSize size) const;
    bool hasIptc() const;

private:
    struct Data;
    std::shared_ptr<const Data> m_data;
};
