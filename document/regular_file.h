#pragma once

#include <QByteArray>
#include <QString>

// What kept a file from being read, or a picture from being one: the same few reasons wherever a file
// is read, so each message can say which.
enum class ReadProblem {
    None,
    NotFound,
    NotUtf8Name,  // not found, and its name was not valid UTF-8 (so it cannot have been named exactly)
    Folder,
    NotRegular,   // a pipe, socket or device: never opened for reading, so it cannot block
    Empty,
    TooLarge,
    NotAPicture,
    Damaged,
    TooSlow,
    System,       // the system's own error: permission denied, a loop of links, ...
};

// Reads a whole regular file without ever blocking: opened non-blocking, its type checked on the file
// opened (a link is followed to what it names). At most `maxBytes`; a larger file is refused, the
// message saying its size and the limit. On failure `problem` says why, in words for the user.
ReadProblem ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes, QString& problem);
