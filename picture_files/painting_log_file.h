#pragma once

#include <QString>

#include "painting_log.h"

// A painting log on disk: its JSON file, and the masks its stamps used as PNG files in a folder beside
// it, each named by its content hash.
class PaintingLogFile {
public:
    // The folder the masks of a log at `path` are kept in.
    static QString maskFolder(const QString& path) { return path + QStringLiteral(".masks"); }
    // The file in it that holds the mask of that hash.
    static QString maskFile(const QString& path, const QString& hash) {
        return maskFolder(path) + QLatin1Char('/') + hash + QStringLiteral(".png");
    }
    // Writes the log and its masks; an empty string on success, else why not.
    static QString save(const PaintingLog& log, const QString& path);
    // Reads a log and its masks, whole or not at all: an empty string on success, else why it was
    // refused (not a regular file, too large, damaged, of a version it does not read, too many entries or
    // undos and redos, a mask not found, not a regular file, too large, not a picture, or changed). The log and its masks are read as
    // pictures are: regular files only, never blocking, bounded; masks only from the log's masks folder.
    static QString load(PaintingLog& log, const QString& path);
};
