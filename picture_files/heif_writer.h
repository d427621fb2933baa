#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// HEIC and AVIF written with libheif's encoders (x265 for HEVC, aom for AV1, as Debian's libheif1
// brings them), so a phone's photo can come back as what it was.
struct HeifSettings {
    bool avif = false;
    // libheif's 0 to 100. A HEIF file does not say what quality it was made at, so every photo is
    // written at this one, high enough that a re-save shows no loss to the eye.
    int quality = 80;
    bool operator==(const HeifSettings&) const = default;
};

// Whether this system's libheif has an encoder for the kind.
bool CanEncodeHeif(bool avif);

// Encodes an RGBX8888 picture, or an RGBA8888 one with straight alpha, with `iccProfile`, `exif` (a
// TIFF-headed EXIF block, "Exif\0\0" before it or not) and `xmp` (a packet) where not empty. Empty, with
// `problem` set, when it cannot.
QByteArray EncodeHeif(const QImage& picture, const HeifSettings& settings, const QByteArray& iccProfile,
                      const QByteArray& exif, const QByteArray& xmp, QString* problem);
