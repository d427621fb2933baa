/*
 * Keeps a painting log as a JSON file with its masks as PNG files, and reads them back. Saving
 * writes the masks first and the log last; loading goes the other way, the log's parser asking for
 * each mask by its hash. Both report through a string that is empty on success.
 */
#include "painting_log_file.h"

#include <QDir>

#include "output_folder.h"
#include "picture_reader.h"
#include "picture_saver.h"
#include "regular_file.h"

namespace {

// The kinds with a plain meaning get fixed words; the rest pass on the reader's own reason.
QString MaskRefusal(const QString& path, const LoadedPicture& mask) {
    switch (mask.kind) {
        case ReadProblem::NotFound:
        case ReadProblem::NotUtf8Name:
            return QStringLiteral("The painting log's mask %1 is not found.").arg(path);
        case ReadProblem::Folder:
        case ReadProblem::NotRegular:
            return QStringLiteral("The painting log's mask %1 is not a regular file.").arg(path);
        case ReadProblem::TooLarge:
            return QStringLiteral("The painting log's mask %1 is too large: %2").arg(path, mask.problem);
        case ReadProblem::NotAPicture:
            return QStringLiteral("The painting log's mask %1 is not a picture.").arg(path);
        default:
            return QStringLiteral("The painting log's mask %1 cannot be read: %2").arg(path, mask.problem);
    }
}

}  // namespace

QString PaintingLogFile::save(const PaintingLog& log, const QString& path) {
    const QByteArray json = log.toJson();
    // the masks go into their folder itself, opened once, never through a link found there or put there
    // while they are written; the log likewise through its own folder
    const QString folder = maskFolder(path);
    QString problem;
    if (!log.masks().isEmpty()) {
        // mkpath also succeeds where the folder is already there, so a second save to the same
        // path gets past this.
        if (!QDir().mkpath(folder)) return QStringLiteral("The mask folder %1 could not be made.").arg(folder);
        const OutputFolder masks = OutputFolder::open(folder, problem);
        if (!masks.isOpen()) return QStringLiteral("The masks could not be saved: %1").arg(problem);
        // A mask that fails ends the save before the log is touched, so a log already there stays
        // as it was; masks written before it remain.
        for (auto it = log.masks().cbegin(); it != log.masks().cend(); ++it)
            if (problem = PictureSaver::save(it.value(), masks, it.key() + QStringLiteral(".png")); !problem.isEmpty())
                return problem;
    }
    QString name;
    const OutputFolder logFolder = OutputFolder::openFor(path, name, problem);
    // openFor has filled the problem if the folder did not open, so the one test below covers both
    // failures.
    if (logFolder.isOpen()) problem = logFolder.write(name, json);
    if (!problem.isEmpty()) return QStringLiteral("The painting log could not be saved: %1").arg(problem);
    return {};
}

QString PaintingLogFile::load(PaintingLog& log, const QString& path) {
    // read as a picture is: a regular file, never blocking, bounded
    QByteArray bytes;
    QString why;
    if (path.isEmpty()) return QStringLiteral("No painting log was named.");
    if (ReadRegularFile(path, PaintingLog::kMaxBytes, bytes, why) != ReadProblem::None)
        return QStringLiteral("The painting log %1 could not be read: %2").arg(path, why);
    return log.fromJson(std::move(bytes), [&path](const QString& hash, QImage& picture) {
        const QString maskPath = maskFile(path, hash);
        const LoadedPicture mask = ReadPicture(maskPath);
        if (!mask.ok()) return MaskRefusal(maskPath, mask);
        // The hash is taken from the picture as decoded and compared with the one the log names.
        if (PaintingLog::maskHash(mask.picture) != hash)
            return QStringLiteral("The painting log's mask %1 has changed since the log was saved.").arg(maskPath);
        // Handed over only once both checks have passed.
        picture = mask.picture;
        return QString();
    });
}
