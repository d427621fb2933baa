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

// Whether `path` itself is a symbolic link (whether or not it leads anywhere).
bool IsSymbolicLink(const QString& path);
