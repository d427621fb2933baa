#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "read_problem.h"

// HEIF and AVIF pictures, what phones save, read with libheif where its decoders are installed. The
// picture comes upright: the file's own rotation and mirroring are applied by the decoder.
struct DecodedHeif {
    QImage picture;  // RGBX8888, or RGBA8888 (straight) with transparency; null when refused
    QByteArray iccProfile;
    int bitsPerChannel = 8;
    QByteArray format;  // "heif" or "avif"
    QString problem;
    ReadProblem kind = ReadProblem::None;
};

// Whether the bytes begin as a HEIF or AVIF file.
bool IsHeif(const QByteArray& bytes);
DecodedHeif DecodeHeif(const QByteArray& bytes, qint64 maxPixels);
