#pragma once

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QString>

#include "read_problem.h"

// OpenRaster files: a Zip holding a stack of layers, the picture they make and a thumbnail, which layered
// painters open as layers and any other reader as its merged picture.
//
// Tavik writes two layers the size of the canvas: "Glows" on top, composed by addition (svg:plus),
// opaque and black where nothing glows, over "Picture", the photo untouched. The merged image is what
// they make, min(255, picture + glows) in each channel, so a reader that cannot add layers shows the
// painted picture all the same. The first entry is `mimetype`, stored, so the kind can be told from
// the file's first bytes; program data of Tavik's own goes under `tavik/`.
class OpenRaster {
public:
    // The layers Tavik writes: picture and glows in RGBX8888 (the picture RGBA8888 with straight alpha
    // where it has transparency, or RGBX64 or RGBA64 for a 16-bit photo's own values), both of merged's
    // size.
    struct Layers {
        QImage picture;
        QImage glows;
        QImage merged;          // for the thumbnail
        QByteArray mergedPng;   // the merged image as a PNG file, as the saver writes one
        QByteArray iccProfile;  // the profile the values are in, written into both layers; empty: sRGB
        QMap<QString, QByteArray> extras;  // further entries by name, under "tavik/"
    };
    // A file's entries as read, not yet decoded.
    struct Entries {
        QSize size;  // the stack's
        QByteArray mergedPng;
        QByteArray picturePng;  // Tavik's two layers, both empty when the stack is not that pair
        QByteArray glowsPng;
        QMap<QString, QByteArray> extras;
        ReadProblem kind = ReadProblem::None;
        QString problem;  // why the file was refused, in words for the user
        bool ok() const { return kind == ReadProblem::None; }
    };

    static constexpr int kThumbnailSide = 256;
    // An entry that inflates to more than this many times its stored size, once past kBombFloor, is a
    // Zip bomb: no genuine layer or log compresses so far.
    static constexpr qint64 kMaxInflation = 100;
    static constexpr qint64 kBombFloor = qint64(1) * 1024 * 1024;
    // The layout of the stack and the thumbnail is small; more than this is not a stack.
    static constexpr qint64 kMaxStackBytes = qint64(1) * 1024 * 1024;

    // Whether the bytes begin as an OpenRaster file does: a Zip entry named "mimetype" first.
    static bool looksLikeOne(const QByteArray& bytes);
    // The file's bytes; empty on failure, with `problem` saying why.
    static QByteArray encode(const Layers& layers, QString* problem);
    // Reads the entries of a file, whole or refused: a Zip that is damaged, not an OpenRaster file, or
    // declares or inflates to more than `maxBytes` in all (or any entry beyond kMaxInflation) is refused.
    // Only the entries named above are read; the layers of any stack other than Tavik's pair are left.
    static Entries read(const QByteArray& bytes, qint64 maxBytes);
};
