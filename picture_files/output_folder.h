#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "file_identity.h"

// A folder that files are written into, held open from the moment it is opened: a folder renamed away or
// a link put in its place afterwards changes nothing, every file still goes into this very folder, and
// nothing is ever written through a link found in it.
class OutputFolder {
public:
    OutputFolder() = default;

    // Opens the folder `path` itself: a symbolic link as its last name is refused, not followed. An
    // unopened folder when it cannot be, with `problem` saying why.
    static OutputFolder open(const QString& path, QString& problem);
    // The folder a file at `filePath` is written into, and in `fileName` its name there. Where
    // `filePath` is a symbolic link to a file, that file is the one written (the link is followed once,
    // now); a link to nothing is refused.
    static OutputFolder openFor(const QString& filePath, QString& fileName, QString& problem);

    bool isOpen() const { return m_descriptor != nullptr; }
    // The folder's name as it was opened, for messages.
    const QString& path() const { return m_path; }
    // `name` in the folder, as the user reads it.
    QString filePath(const QString& name) const;

    // Writes `bytes` as the file `name` (a name, no folder) of this folder: into a new file beside it,
    // flushed to the disk and only then moved into place, so a failure (a full disk, say) leaves what
    // stood there as it was. A file replaced keeps its permissions. At the moment of the move the name
    // is looked at again: the write is refused when it is then a symbolic link, anything but a regular
    // file, or one of `kept`; a name that was free and was taken meanwhile is left to its new file.
    // Returns an empty string on success, else why not (the system's own reason where it has one).
    QString write(const QString& name, const QByteArray& bytes, const KeptFiles& kept = {}) const;

private:
    int descriptor() const { return *m_descriptor; }

    std::shared_ptr<const int> m_descriptor;  // closed with the last copy
    QString m_path;
};
