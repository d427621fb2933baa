#include "replay_batch.h"

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <atomic>
#include <numeric>
#include <optional>
#include <utility>

#include "decoder_messages.h"
#include "layered_picture.h"
#include "painting_replay.h"
#include "picture_reader.h"
#include "picture_saver.h"
#include "regular_file.h"
#include "thread_count.h"

namespace painting_replay {

QString OutputName(const QString& input) {
    const QString name = QFileInfo(input).fileName();
    // a kind the program does not write goes out as PNG, the name telling so
    return PictureSaver::formatFor(name).isEmpty() || QFileInfo(name).suffix().isEmpty()
               ? name + QStringLiteral(".png")
               : name;
}

namespace {

// A layered kind: the log painted on a document that keeps the picture apart, saved as its layers.
QString SaveLayered(const PaintingLog& log, LoadedPicture picture, const QString& target) {
    PaintingDocument document;
    document.setKeepsLog(false);
    QString problem;
    if (document.setPicture(std::move(picture.picture), QString(), {}, {}, &problem) ==
        PaintingDocument::Change::Refused)
        return problem;
    Apply(log, document);
    const PictureSaver::Layers layers = layered_picture::LayersOf(document, &problem);
    return problem.isEmpty() ? PictureSaver::save(document.canvas(), target, picture.file, nullptr, layers) : problem;
}

// A file's device and inode: the same file under any name.
using FileIdentity = std::pair<quint64, quint64>;

std::optional<FileIdentity> IdentityOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

QString Cleaned(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Why writing `targets` (one for each input) would lose a picture or write where it was not asked,
// or an empty string when it would not. Nothing is written before this is asked.
QString Refusal(const Batch& batch, const QStringList& targets) {
    const bool many = !batch.outDir.isEmpty();
    QHash<QString, qsizetype> written;  // cleaned output path -> the input that goes there
    // each input by its cleaned path and by its file, the first of those that share one
    QHash<QString, qsizetype> inputPaths;
    QHash<FileIdentity, qsizetype> inputFiles;
    for (qsizetype j = 0; j < batch.inputs.size(); ++j) {
        if (const QString path = Cleaned(batch.inputs[j]); !inputPaths.contains(path)) inputPaths.insert(path, j);
        if (const auto identity = IdentityOf(batch.inputs[j]); identity && !inputFiles.contains(*identity))
            inputFiles.insert(*identity, j);
    }
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QString target = Cleaned(targets[i]);
        if (const auto first = written.constFind(target); first != written.constEnd())
            return QStringLiteral("%1 and %2 would both be written to %3; nothing was written.")
                .arg(batch.inputs[*first], batch.inputs[i], targets[i]);
        written.insert(target, i);
        const auto identity = IdentityOf(targets[i]);
        const qsizetype byPath = inputPaths.value(target, -1);
        const qsizetype byFile = identity ? inputFiles.value(*identity, -1) : -1;
        if (byPath >= 0 || byFile >= 0) {
            const qsizetype j = byPath < 0 ? byFile : byFile < 0 ? byPath : std::min(byPath, byFile);
            return QStringLiteral("%1 would be written over the input %2; nothing was written.")
                .arg(targets[i], batch.inputs[j]);
        }
        if (IsSymbolicLink(targets[i])) {
            if (many)
                return QStringLiteral("%1 is a symbolic link: outputs are never written through one; nothing "
                                      "was written.")
                    .arg(targets[i]);
            if (!identity)
                return QStringLiteral("%1 is a symbolic link to nothing; nothing was written.").arg(targets[i]);
        }
    }
    return {};
}

}  // namespace

int Run(const Batch& batch, std::FILE* report) {
    const QByteArray program = batch.program.toLocal8Bit();
    PaintingLog log;
    if (const QString problem = log.load(batch.log); !problem.isEmpty()) {
        std::fprintf(report, "%s: %s: %s\n", program.constData(), qPrintable(batch.log), qPrintable(problem));
        return 1;
    }
    QStringList targets;
    for (const QString& input : batch.inputs)
        targets << (batch.outDir.isEmpty() ? batch.output : QDir(batch.outDir).filePath(OutputName(input)));
    if (const QString refused = Refusal(batch, targets); !refused.isEmpty()) {
        std::fprintf(report, "%s: %s\n", program.constData(), qPrintable(refused));
        return 2;
    }
    if (!batch.outDir.isEmpty() && !QDir().mkpath(batch.outDir)) {
        std::fprintf(report, "%s: the folder %s could not be made\n", program.constData(),
                     qPrintable(batch.outDir));
        return 1;
    }
    // One file per core, each stamp on one thread, a single file too unless TAVIK_THREADS asks otherwise:
    // one process a file is how GNU parallel or a cluster's array job runs a batch, and there the cores
    // are already busy with the other files. Splitting a lone file's big stamps cost it far more than it
    // saved: idle OpenMP threads spin after each split, so a 2560 x 1600 photo with a radius-300 glow took
    // 0.40 s of processor time (0.19 s wall) on 15 threads against 0.055 s (0.061 s) on one.
    const int threadsBefore = mdlTavik::ThreadCount();
    if (batch.inputs.size() > 1 || !qEnvironmentVariableIsSet("TAVIK_THREADS")) mdlTavik::SetThreadCount(1);
    std::atomic<int> done{0}, failed{0};
    QMutex printing;
    QElapsedTimer clock;
    clock.start();
    QList<qsizetype> order(batch.inputs.size());
    std::iota(order.begin(), order.end(), 0);
    auto one = [&](qsizetype index) {
        const QString& input = batch.inputs[index];
        const QString& target = targets[index];
        DecoderMessages said;  // what Qt says while this file is done: the saves' colour spaces
        LoadedPicture picture = ReadPicture(input);
        QString problem = picture.problem;
        QString about = input;  // a file that is not read is named, and an output not written
        // written as a save from the window writes it: with what the input's file held
        QStringList notes = picture.notes;
        if (picture.ok() && PictureSaver::formatFor(target) == "ora") {
            problem = SaveLayered(log, std::move(picture), target);
            about = target;
        } else if (picture.ok()) {
            // a picture that makes no canvas is refused as the input it is
            const QImage painted = Replay(log, std::move(picture.picture), &problem);
            if (problem.isEmpty()) {
                problem = PictureSaver::save(painted, target, picture.file);
                about = target;
            }
        } else if (problem.isEmpty()) {
            problem = DamagedPictureMessage();  // nothing read is never a success
        }
        const int n = ++done;
        notes += said.take();
        QMutexLocker lock(&printing);
        for (const QString& note : notes)
            std::fprintf(report, "%s%s: %s: %s\n", batch.progress ? "\r\033[K" : "", program.constData(),
                         qPrintable(input), qPrintable(note));
        if (!problem.isEmpty()) {
            ++failed;
            std::fprintf(report, "%s%s: %s: %s\n", batch.progress ? "\r\033[K" : "", program.constData(),
                         qPrintable(about), qPrintable(problem));
        }
        if (batch.progress) {
            const double seconds = std::max(0.001, clock.elapsed() / 1000.0);
            std::fprintf(report, "\r\033[Kfile %d of %lld, %.1f files/s", n, (long long)batch.inputs.size(),
                         n / seconds);
            if (n == batch.inputs.size()) std::fputc('\n', report);
        }
    };
    QThreadPool pool;
    if (batch.workers > 0) pool.setMaxThreadCount(batch.workers);
    QtConcurrent::blockingMap(&pool, order, one);
    mdlTavik::SetThreadCount(threadsBefore);
    if (!batch.outDir.isEmpty()) {
        const int all = int(batch.inputs.size());
        if (failed == 0)
            std::fprintf(report, "%d of %d written\n", all, all);
        else
            std::fprintf(report, "%d of %d written, %d failed\n", all - failed.load(), all, failed.load());
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace painting_replay
