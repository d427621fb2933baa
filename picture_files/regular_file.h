#pragma once

#include <QByteArray>
#include <QString>

#include "read_problem.h"


// Reads a whole regular file without ever blocking: opened non-blocking, its type checked on the file
// opened (a link is followed to what it names). At most `maxBytes`; a larger file is refused, the
// message saying its size and the limit. On failure `problem` says why, in words for the user.
ReadProblem ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes, QString& problem);

// The first `count` bytes of a regular file (fewer when it is shorter), opened as above; empty when it
// is not a regular file with data or cannot be read.
QByteArray ReadRegularFileHead(const QString& path, qsizetype count);

// A regular file opened as ReadRegularFile opens one and kept open, to be read in parts: what is handed to
// a decoder that reads a large file by itself (libtiff), so the file is never held whole in memory.
class RegularFile {
public:
    RegularFile() = default;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();
    // Opens `path` as ReadRegularFile does, refusing a file of more than `maxBytes`.
    ReadProblem open(const QString& path, qint64 maxBytes, QString& problem);
    // Its size when it was opened.
    qint64 size() const { return m_size; }
    // Exactly `count` bytes at `offset` into `to`, or why not: a file that has shrunk since it was opened
    // is damaged. Safe to call from several threads at once.
    ReadProblem read(qint64 offset, char* to, qint64 count, QString& problem) const;

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

// Whether `path` itself is a symbolic link (whether or not it leads anywhere).
bool IsSymbolicLink(const QString& path);
