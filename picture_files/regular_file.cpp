/*
 * Opens paths through one shared check, OpenRegularFile, which sorts failures into ReadProblem
 * kinds, and reads through the descriptor that passes it. OpenedFile owns that descriptor until
 * RegularFile::open takes it over; the head reader lets it close on return. RegularFile::read
 * needs a successful open first, but its calls need no order among themselves, since each names
 * its own offset.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.'); }

}  // namespace

bool IsSymbolicLink(const QString& path) {
    // lstat looks at the link itself where stat would follow it; a path that cannot be examined
    // counts as no link.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

namespace {

// A file opened for reading only if it is a regular one, closed when this goes.
struct OpenedFile {
    int fd = -1;
    struct stat info {};
    ~OpenedFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens `path` without blocking and checks, on the file opened, that it is a regular file with data.
ReadProblem OpenRegularFile(const QString& path, OpenedFile& file, QString& problem) {
    // O_NONBLOCK keeps a pipe without a writer from stalling the open, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor from programs executed
    // later.
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        // Kept at once, as later calls may overwrite errno.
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
    if (::fstat(file.fd, &file.info) != 0) {
        problem = SystemError(errno);
        return ReadProblem::System;
    }
    if (S_ISDIR(file.info.st_mode)) {
        problem = QStringLiteral("It is a folder, not a file.");
        return ReadProblem::Folder;
    }
    if (!S_ISREG(file.info.st_mode)) {
        problem = QStringLiteral("It is not a regular file (a pipe, socket or device), so it is not read.");
        return ReadProblem::NotRegular;
    }
    if (file.info.st_size == 0) {
        problem = QStringLiteral("The file is empty.");
        return ReadProblem::Empty;
    }
    return ReadProblem::None;
}

}  // namespace

RegularFile::~RegularFile() {
    if (m_fd >= 0) ::close(m_fd);
}

ReadProblem RegularFile::open(const QString& path, qint64 maxBytes, QString& problem) {
    OpenedFile file;
    if (const ReadProblem opened = OpenRegularFile(path, file, problem); opened != ReadProblem::None) return opened;
    if (file.info.st_size > maxBytes) {
        problem = QStringLiteral("The file is too large: %1 MiB; the largest read is %2 MiB.")
                      .arg(file.info.st_size / (1024 * 1024))
                      .arg(maxBytes / (1024 * 1024));
        return ReadProblem::TooLarge;
    }
    // A file held from an earlier open is closed only now, so a refused open leaves it readable.
    if (m_fd >= 0) ::close(m_fd);
    // The -1 left behind stops OpenedFile's destructor from closing the descriptor now owned here.
    m_fd = std::exchange(file.fd, -1);
    m_size = file.info.st_size;
    return ReadProblem::None;
}

ReadProblem RegularFile::read(qint64 offset, char* to, qint64 count, QString& problem) const {
    qint64 done = 0;
    while (done < count) {
        // pread may return less than asked: if 60 of 100 bytes come, the next turn asks for 40 at
        // offset + 60. It leaves the descriptor's shared position alone.
        const ssize_t n = ::pread(m_fd, to + done, size_t(count - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = SystemError(errno);
            return ReadProblem::System;
        }
        if (n == 0) {
            problem = QStringLiteral("The file is damaged or incomplete: it shrank while it was read.");
            return ReadProblem::Damaged;
        }
        done += n;
    }
    return ReadProblem::None;
}

ReadProblem ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes, QString& problem) {
    RegularFile file;
    if (const ReadProblem opened = file.open(path, maxBytes, problem); opened != ReadProblem::None) return opened;
    // Sized from the open, so bytes appended since are left out; after a failed read the array
    // keeps this full size.
    bytes.resize(qsizetype(file.size()));
    return file.read(0, bytes.data(), bytes.size(), problem);
}

QByteArray ReadRegularFileHead(const QString& path, qsizetype count) {
    OpenedFile file;
    QString problem;
    if (OpenRegularFile(path, file, problem) != ReadProblem::None) return {};
    QByteArray head(count, '\0');
    // A single read; whatever it returns sets the length below.
    const ssize_t n = ::read(file.fd, head.data(), size_t(count));
    if (n <= 0) return {};
    head.resize(n);
    return head;
}
