/*
 * Reads a regular file into memory whole, or gives the reason it would not. ReadRegularFile opens
 * the path once and takes type, size and bytes from that one descriptor, so they belong to the
 * same file even if the path is changed meanwhile. IsSymbolicLink asks about the path's last part
 * without following it.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace {

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.'); }

}  // namespace

bool IsSymbolicLink(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

ReadProblem ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes, QString& problem) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK lets the open of a pipe without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the process's controlling one; the type is checked afterwards.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Kept at once, before a later call can change errno.
        const int error = errno;
        if (error != ENOENT) {
            problem = SystemError(error);
            return ReadProblem::System;
        }
        // a name whose bytes were not UTF-8 reached here with a stand-in character in their place
        if (path.contains(QChar::ReplacementCharacter)) {
            problem = QStringLiteral("The file's name is not valid UTF-8, which this program cannot name it by; "
                                     "rename the file.");
            return ReadProblem::NotUtf8Name;
        }
        problem = QStringLiteral("The file was not found.");
        return ReadProblem::NotFound;
    }
    struct FileCloser {
        int fd;
        ~FileCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        problem = SystemError(errno);
        return ReadProblem::System;
    }
    // Opening a folder read-only succeeds, so it is caught here and not by the open.
    if (S_ISDIR(info.st_mode)) {
        problem = QStringLiteral("It is a folder, not a file.");
        return ReadProblem::Folder;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = QStringLiteral("It is not a regular file (a pipe, socket or device), so it is not read.");
        return ReadProblem::NotRegular;
    }
    if (info.st_size == 0) {
        problem = QStringLiteral("The file is empty.");
        return ReadProblem::Empty;
    }
    if (info.st_size > maxBytes) {
        problem = QStringLiteral("The file is too large: %1 MiB; the largest read is %2 MiB.")
                      .arg(info.st_size / (1024 * 1024))
                      .arg(maxBytes / (1024 * 1024));
        return ReadProblem::TooLarge;
    }
    // The size from fstat fixes how much is read; bytes added to the file later are left out.
    bytes.resize(qsizetype(info.st_size));
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        // A signal stopped the read before it got anything, so it is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = SystemError(errno);
            return ReadProblem::System;
        }
        if (n == 0) break;  // the file shrank while it was read
        done += n;
    }
    if (done != bytes.size()) {
        problem = QStringLiteral("The file is damaged or incomplete: it shrank while it was read.");
        return ReadProblem::Damaged;
    }
    return ReadProblem::None;
}
