#include "output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.'); }

#ifdef TAVIK_TEST_HOOKS
// Built into the test builds only: the first move waits, once, until a writer of the FIFO named by
// TAVIK_TEST_HOLD_BEFORE_MOVE has come and gone, so that a test can change the folder between the
// checks before a batch and its moves, at a moment it knows.
void HoldBeforeTheFirstMove() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QByteArray fifo = qgetenv("TAVIK_TEST_HOLD_BEFORE_MOVE");
        if (fifo.isEmpty()) return;
        const int fd = ::open(fifo.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char buffer[64];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
        }
        ::close(fd);
    });
}
#else
void HoldBeforeTheFirstMove() {}
#endif

// A descriptor closed when the last copy of its folder goes.
std::shared_ptr<const int> Held(int fd) {
    return std::shared_ptr<const int>(new int(fd), [](const int* held) {
        ::close(*held);
        delete held;
    });
}

}  // namespace

OutputFolder OutputFolder::open(const QString& path, QString& problem) {
    OutputFolder folder;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // a link is refused as ENOTDIR or ELOOP, whichever the system checks first
        struct stat info {};
        const bool link = ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
        problem = link ? QStringLiteral("%1 is a symbolic link; files are never written through one.").arg(path)
                  : error == ENOTDIR ? QStringLiteral("%1 is not a folder.").arg(path)
                                     : QStringLiteral("the folder %1 cannot be opened: %2").arg(path, SystemError(error));
        return folder;
    }
    folder.m_descriptor = Held(fd);
    folder.m_path = path;
    return folder;
}

OutputFolder OutputFolder::openFor(const QString& filePath, QString& fileName, QString& problem) {
    QFileInfo file(filePath);
    if (file.isSymLink()) {
        const QString target = file.canonicalFilePath();
        if (target.isEmpty()) {
            problem = QStringLiteral("%1 is a symbolic link to nothing.").arg(filePath);
            return {};
        }
        file = QFileInfo(target);
    }
    fileName = file.fileName();
    // the folder as it is named now, links in its path followed; from here on it is held
    OutputFolder folder;
    const QString path = file.absolutePath();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        problem = QStringLiteral("the folder %1 cannot be opened: %2").arg(path, SystemError(errno));
        return folder;
    }
    folder.m_descriptor = Held(fd);
    folder.m_path = path;
    return folder;
}

QString OutputFolder::filePath(const QString& name) const { return QDir(m_path).filePath(name); }

QString OutputFolder::write(const QString& name, const QByteArray& bytes, const KeptFiles& kept) const {
    if (!isOpen()) return QStringLiteral("no folder is open to write %1 into.").arg(name);
    const QByteArray final = QFile::encodeName(name);
    if (final.isEmpty() || final.contains('/') || final == "." || final == "..")
        return QStringLiteral("%1 is not a file name.").arg(name);
    const QString shown = filePath(name);
    const int folder = descriptor();

    // a new file under a name of its own, never one found there
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = ".tavik-save-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return SystemError(errno);
    }
    if (fd < 0) return SystemError(EEXIST);
    auto failed = [&](const QString& why) {
        if (fd >= 0) ::close(fd);
        ::unlinkat(folder, temporary.constData(), 0);
        return why;
    };
    // a file replaced keeps its permissions
    struct stat before {};
    if (::fstatat(folder, final.constData(), &before, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(before.st_mode))
        ::fchmod(fd, before.st_mode & 07777);
    // a short write is not an error by itself: the next one says why (a full disk)
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failed(n < 0 ? SystemError(errno) : QStringLiteral("the file could not be written whole."));
        done += n;
    }
    if (::fsync(fd) != 0) return failed(SystemError(errno));
    const int closing = ::close(fd);
    fd = -1;
    if (closing != 0) return failed(SystemError(errno));

    HoldBeforeTheFirstMove();
    // what stands under the name now, not what stood there when the batch was checked
    struct stat now {};
    if (::fstatat(folder, final.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(now.st_mode))
            return failed(QStringLiteral("%1 is a symbolic link; a picture is never written through one, nor over one.")
                              .arg(shown));
        if (!S_ISREG(now.st_mode))
            return failed(QStringLiteral("%1 is not a regular file (a folder, device, pipe or socket).").arg(shown));
        if (const auto what = kept.constFind(FileIdentity::of(now)); what != kept.constEnd())
            return failed(QStringLiteral("%1 is the same file as %2, which is never written over.").arg(shown, *what));
        if (::renameat(folder, temporary.constData(), folder, final.constData()) != 0)
            return failed(SystemError(errno));
        return {};
    }
    if (errno != ENOENT) return failed(SystemError(errno));
    // a free name is taken only while it is still free
    if (::renameat2(folder, temporary.constData(), folder, final.constData(), RENAME_NOREPLACE) == 0) return {};
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {  // a file system that cannot rename so: a hard link does the same
        if (::linkat(folder, temporary.constData(), folder, final.constData(), 0) == 0) {
            ::unlinkat(folder, temporary.constData(), 0);
            return {};
        }
        error = errno;
    }
    if (error == EEXIST)
        return failed(QStringLiteral("%1 was made by something else while the picture was written; it is left as it is.")
                          .arg(shown));
    return failed(SystemError(error));
}
