#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <utility>

#include "deep_picture.h"
#include "picture_reader.h"
#include "picture_saver.h"

class RegularFile;

// What a kind's decoder is given: the file's bytes (for a kind decoded from the file itself, all but its
// pixel data, with `file` to read those from; else null), and the time it may take.
struct KindSource {
    const QByteArray& bytes;
    const RegularFile* file = nullptr;
    int timeLimitMs = 0;
};

// What it gives: the picture and what the file held, or a null picture and why; the extended XMP that a
// JPEG carries in pieces; whether the picture comes upright already (its container turned it).
struct KindDecoded {
    LoadedPicture loaded;
    QByteArray extendedXmp;
    bool upright = false;
};

// What a kind's encoder is given: the picture (the canvas's format), its 16-bit values with the glows
// added, row by row, where the save keeps 16 bits (else null), the file it came from, what its metadata is written
// for, and, for a layered kind, the layers.
struct KindPicture {
    const QImage& picture;
    const deep_picture::Rows& deep;
    const PictureFile& source;
    const PhotoMetadata::Target& target;
    const PictureSaver::Layers& layers;
};

// What it gives: the file's bytes (empty, `problem` saying why, where it could not), what was written in words
// ("JPEG, quality 90, 4:2:0") and what of the source it left out, and whether the encoder itself wrote
// the colour profile and the metadata (else exiv2 writes them into the bytes afterwards).
struct KindEncoded {
    QByteArray bytes;
    QString what;
    QStringList notes;
    QString problem;
    bool profileWritten = false;
    bool metadataWritten = false;
};

// One kind of picture file the program reads, and maybe writes. Every list of kinds (the open and save
// dialogs' filters, the names a save is written under, what a dragged file may be) and every step of
// reading and saving one (which decoder reads a file, the bounds checked before it runs, which encoder
// writes a name, what the save's report says it kept) read from all(). A column that does not apply to
// a kind is null; each function is a small adaptor over the kind's own codec, in its own file.
struct PictureKind {
    QByteArray format{};   // as a picture's file is said to be of it (PictureFile::format): "jpeg"
    QString name{};        // in words for the user: "JPEG"
    QStringList suffixes{};  // the names it is known by, as the dialogs list them: "jpg", "jpeg"
    QString savedAs{};     // the suffix a save of a picture of it keeps; empty where it is not written

    // Reading. A file is read by the first kind whose `sniff` says its first bytes are of it, a layered
    // kind tried first (its Zip holds files of the others); a file no kind sniffs goes to Qt's readers,
    // which tell its kind by its content (`sniff` and `decode` are null for the kinds they decode).
    bool (*sniff)(const QByteArray& bytes) = nullptr;
    // The width and height its header declares, read before anything is decoded, so a picture too large
    // is refused as that even where its decoder would give up without saying why; invalid for a file
    // that is not of this kind.
    QSize (*declaredSize)(const QByteArray& bytes) = nullptr;
    // What a file of it holds besides its pixels (text, metadata, profiles), as its structure declares,
    // bounded before a decoder copies it; 0 for a file that is not of this kind.
    qint64 (*ancillaryBytes)(const QByteArray& bytes) = nullptr;
    // Whether a file of it is whole (not cut short) and its data no larger than a picture of `size`
    // needs, for a kind whose decoder would not tell.
    bool (*isWhole)(const QByteArray& bytes, QSize size) = nullptr;
    // Where a file keeps its pixel data: for a kind decoded from the file itself, never held whole.
    QList<std::pair<qint64, qint64>> (*pixelData)(const RegularFile& file) = nullptr;
    KindDecoded (*decode)(const KindSource& source) = nullptr;
    // Whether `decode` gives the picture finished (a layered file, whose parts were read as pictures),
    // without the metadata, profile and orientation the reader works out from the file for the others.
    bool layered = false;
    // What the file says in its own chunks besides, read once it is decoded: resolution, comments.
    void (*readBesides)(const QByteArray& bytes, PictureFile& file) = nullptr;

    // Writing (for a kind with `savedAs`).
    KindEncoded (*encode)(const KindPicture& picture) = nullptr;
    // What a save of it keeps of a picture, as its report says: the bits a channel written where the
    // picture's file kept 16 (8 or 16); whether the kind itself holds more than the 8 the program writes
    // it with; whether it holds transparency (else the picture is composed over black), comments and a
    // PNG's text chunks as they were (else a PNG's title, author, description, copyright, software and
    // time go into its XMP, where it holds XMP, and the rest is named as left out); and which of the
    // EXIF, XMP and IPTC it holds.
    struct Keeps {
        enum class Metadata { All, AllButIptc, None };
        int bits = 8;
        bool deeperKind = false;
        bool transparency = true;
        bool comments = false;
        bool pngTexts = false;
        Metadata metadata = Metadata::All;
    };
    Keeps keeps{};

    bool saved() const { return !savedAs.isEmpty(); }

    // Every kind, in the order the dialogs list them.
    static const QList<PictureKind>& all();
    // The kind known by a name's suffix (of any case), or null.
    static const PictureKind* forSuffix(const QString& suffix);
    // The kind written as `format`, or null for one the program does not write.
    static const PictureKind* savedFormat(const QByteArray& format);
    // The kind a picture's file is said to be of (PictureFile::format), or null.
    static const PictureKind* forFormat(const QByteArray& format);
    // The kind whose sniff a file's first bytes pass, or null for one left to Qt's readers.
    static const PictureKind* sniffed(const QByteArray& bytes);
    // A dialog's filter of the kinds it offers ("Pictures (*.png *.jpg ...)"): all, or those saved.
    static QString filter(bool savedOnly);
};
