#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One kind of picture file the program reads, and maybe writes: every list of kinds (the open and save
// dialogs' filters, the names a save is written under, what a dragged file may be) reads from all().
struct PictureKind {
    QByteArray format;     // as a picture's file is said to be of it (PictureFile::format): "jpeg"
    QString name;          // in words for the user: "JPEG"
    QStringList suffixes;  // the names it is known by, as the dialogs list them: "jpg", "jpeg"
    QString savedAs;       // the suffix a save of a picture of it keeps; empty where it is not written

    bool saved() const { return !savedAs.isEmpty(); }

    // Every kind, in the order the dialogs list them.
    static const QList<PictureKind>& all();
    // The kind known by a name's suffix (of any case), or null.
    static const PictureKind* forSuffix(const QString& suffix);
    // The kind written as `format`, or null for one the program does not write.
    static const PictureKind* savedFormat(const QByteArray& format);
    // A dialog's filter of the kinds it offers ("Pictures (*.png *.jpg ...)"): all, or those saved.
    static QString filter(bool savedOnly);
};
