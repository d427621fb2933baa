#pragma once

#include <sys/stat.h>

#include <QFile>
#include <QHash>
#include <QString>
#include <optional>

// A file's device and inode: the same file under any of its names, hard links included.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;

    static FileIdentity of(const struct stat& info) { return {quint64(info.st_dev), quint64(info.st_ino)}; }
    // The file `path` names, a link followed; nothing when it names none.
    static std::optional<FileIdentity> of(const QString& path) {
        struct stat info {};
        if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
        return of(info);
    }
};

inline size_t qHash(const FileIdentity& identity, size_t seed = 0) {
    return qHashMulti(seed, identity.device, identity.inode);
}

// Files a write must never replace, each with what it is in words for the user ("the input a.jpg").
using KeptFiles = QHash<FileIdentity, QString>;
