#include "replay_batch.h"

#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <atomic>
#include <numeric>
#include <utility>

#include "decoder_messages.h"
#include "file_identity.h"
#include "layered_picture.h"
#include "output_folder.h"
#include "painting_log_file.h"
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

// The log painted onto `picture` within `seconds` (0: no limit) and written as `fileName` of `folder`, as
// a save from the window writes it: with what the input's file held. A layered kind, and a 16-bit
// picture kept at 16 bits, are painted on a document that keeps the picture apart, and saved with its
// layers; a layered file of Tavik's is opened there as the window opens it, its photo under its glows,
// so the log's glows join the file's over the photo's own values. A picture that makes no canvas is
// refused as the input it is; past that, `about` is set to `target`, which a failure is then about.
QString PaintAndSave(const PaintingLog& log, LoadedPicture picture, double seconds, const OutputFolder& folder,
                     const QString& fileName, const KeptFiles& kept, const QString& target, QString& about,
                     QStringList* lost) {
    const QDeadlineTimer deadline =
        seconds > 0 ? QDeadlineTimer(qint64(seconds * 1000)) : QDeadlineTimer(QDeadlineTimer::Forever);
    const QString tooLong =
        QStringLiteral("The replay took too long: it was stopped after %1 s (see --time-limit).").arg(seconds);
    QString problem;
    const QByteArray format = PictureSaver::formatFor(fileName);
    if (format == "ora" || PictureSaver::bitsWritten(format, picture.file) == 16) {
        // the glows kept apart: as layers, or to be added to a 16-bit picture's own values
        PaintingDocument document;
        document.setKeepsLog(false);
        document.setBoxed(false);
        const bool layered = !picture.layerGlows.isNull();
        if (document.setPicture(layered ? picture.layerPicture : std::move(picture.picture), QString(), picture.file,
                                &problem) == PaintingDocument::Change::Refused)
            return problem;
        if (layered && !layered_picture::Restore(document, picture, &problem)) return problem;
        about = target;
        if (!Apply(log, document, deadline)) return tooLong;
        const PictureSaver::Layers layers = layered_picture::LayersToSave(document, format, &problem);
        return problem.isEmpty()
                   ? PictureSaver::save(document.ownSize(), folder, fileName, picture.file, kept, nullptr, layers, lost)
                   : problem;
    }
    const QImage painted = Replay(log, std::move(picture.picture), &problem, deadline);
    if (!problem.isEmpty()) return problem;
    about = target;
    return painted.isNull() ? tooLong : PictureSaver::save(painted, folder, fileName, picture.file, kept, nullptr, {}, lost);
}

QString Cleaned(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// What a replay reads and so must never write over: the inputs, the log and every mask the log names,
// each by its cleaned path and by its file, in that order (the first of those that share one).
struct ReadFiles {
    QHash<QString, QString> byPath;  // cleaned path -> what it is, in words
    KeptFiles byFile;
    void add(const QString& path, const QString& what) {
        if (const QString cleaned = Cleaned(path); !byPath.contains(cleaned)) byPath.insert(cleaned, what);
        if (const auto identity = FileIdentity::of(path); identity && !byFile.contains(*identity))
            byFile.insert(*identity, what);
    }
};

ReadFiles FilesRead(const Batch& batch, const PaintingLog& log) {
    ReadFiles read;
    for (const QString& input : batch.inputs) read.add(input, QStringLiteral("the input %1").arg(input));
    read.add(batch.log, QStringLiteral("the painting log %1").arg(batch.log));
    for (auto it = log.masks().cbegin(); it != log.masks().cend(); ++it) {
        const QString mask = PaintingLogFile::maskFile(batch.log, it.key());
        read.add(mask, QStringLiteral("the painting log's mask %1").arg(mask));
    }
    return read;
}

// Why writing `targets` (one for each input) would lose a file or write where it was not asked, or an
// empty string when it would not. Nothing is written before this is asked.
QString Refusal(const Batch& batch, const QStringList& targets, const ReadFiles& read) {
    const bool many = !batch.outDir.isEmpty();
    QHash<QString, qsizetype> written;  // cleaned output path -> the input that goes there
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QString target = Cleaned(targets[i]);
        if (const auto first = written.constFind(target); first != written.constEnd())
            return QStringLiteral("%1 and %2 would both be written to %3; nothing was written.")
                .arg(batch.inputs[*first], batch.inputs[i], targets[i]);
        written.insert(target, i);
        const auto identity = FileIdentity::of(targets[i]);
        QString over = read.byPath.value(target);
        if (over.isEmpty() && identity) over = read.byFile.value(*identity);
        if (!over.isEmpty())
            return QStringLiteral("%1 would be written over %2; nothing was written.").arg(targets[i], over);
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

// The folder outputs go into, opened once: the out-dir (made if missing, a link there followed now, and
// from then on held), or the single output's own folder. `names` gets each target's name in it.
OutputFolder OpenOutputs(const Batch& batch, const QStringList& targets, QStringList& names, QString& problem) {
    if (batch.outDir.isEmpty()) {
        QString name;
        OutputFolder folder = OutputFolder::openFor(batch.output, name, problem);
        names = QStringList(targets.size(), name);
        return folder;
    }
    if (!QDir().mkpath(batch.outDir)) {
        problem = QStringLiteral("the folder %1 could not be made").arg(batch.outDir);
        return {};
    }
    for (const QString& target : targets) names << QFileInfo(target).fileName();
    return OutputFolder::open(QFileInfo(batch.outDir).canonicalFilePath(), problem);
}

}  // namespace

int Run(const Batch& batch, std::FILE* report) {
    const QByteArray program = batch.program.toLocal8Bit();
    PaintingLog log;
    if (const QString problem = PaintingLogFile::load(log, batch.log); !problem.isEmpty()) {
        std::fprintf(report, "%s: %s: %s\n", program.constData(), qPrintable(batch.log), qPrintable(problem));
        return 1;
    }
    QStringList targets;
    for (const QString& input : batch.inputs)
        targets << (batch.outDir.isEmpty() ? batch.output : QDir(batch.outDir).filePath(OutputName(input)));
    // checked by name now, and again by file at the moment each output is moved into place
    const ReadFiles read = FilesRead(batch, log);
    if (const QString refused = Refusal(batch, targets, read); !refused.isEmpty()) {
        std::fprintf(report, "%s: %s\n", program.constData(), qPrintable(refused));
        return 2;
    }
    QStringList names;
    QString unopened;
    const OutputFolder folder = OpenOutputs(batch, targets, names, unopened);
    if (!folder.isOpen()) {
        std::fprintf(report, "%s: %s\n", program.constData(), qPrintable(unopened));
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
    const qsizetype all = batch.inputs.size() + batch.unusable.size();
    // one file done: what its decoders noted of `input`, and why it failed
    auto tell = [&](const QString& about, const QString& problem, const QString& input, const QStringList& notes) {
        const int n = ++done;
        QMutexLocker lock(&printing);
        for (const QString& note : notes)
            std::fprintf(report, "%s%s: %s: %s\n", batch.progress ? "\r\033[K" : "", program.constData(),
                         qPrintable(input), qPrintable(note));
        if (!problem.isEmpty()) {
            ++failed;
            std::fprintf(report, "%s%s: %s%s\n", batch.progress ? "\r\033[K" : "", program.constData(),
                         about.isEmpty() ? "" : qPrintable(about + QStringLiteral(": ")), qPrintable(problem));
        }
        if (batch.progress) {
            const double seconds = std::max(0.001, clock.elapsed() / 1000.0);
            std::fprintf(report, "\r\033[Kfile %d of %lld, %.1f files/s", n, (long long)all, n / seconds);
            if (n == all) std::fputc('\n', report);
        }
    };
    for (const QString& why : batch.unusable) tell(QString(), why, QString(), {});
    QList<qsizetype> order(batch.inputs.size());
    std::iota(order.begin(), order.end(), 0);
    auto one = [&](qsizetype index) {
        const QString& input = batch.inputs[index];
        DecoderMessages said;  // what Qt says while this file is done: the saves' colour spaces
        LoadedPicture picture = ReadPicture(input);
        QString problem = picture.problem;
        QString about = input;  // a file that is not read is named, and an output not written
        QStringList notes = picture.notes;
        // each picture has the time limit to itself, counted from when its painting starts; what the
        // output could not keep of its input is said, as the window's save report says it
        if (picture.ok()) {
            QStringList lost;
            problem = PaintAndSave(log, std::move(picture), batch.timeLimit, folder, names[index], read.byFile,
                                   targets[index], about, &lost);
            if (problem.isEmpty()) notes << lost;
        } else if (problem.isEmpty())
            problem = DamagedPictureMessage();  // nothing read is never a success
        notes += said.take();
        tell(about, problem, input, notes);
    };
    // A lone file is done on this thread: a pool would start a thread per core to share out one file
    // (14 of them here, each with a heap of its own to set up and take down), which cost a small JPEG's
    // process more than the file's own work.
    if (order.size() <= 1) {
        for (const qsizetype index : order) one(index);
    } else {
        QThreadPool pool;
        pool.setMaxThreadCount(int(
            std::min<qsizetype>(batch.workers > 0 ? batch.workers : pool.maxThreadCount(), order.size())));
        QtConcurrent::blockingMap(&pool, order, one);
    }
    mdlTavik::SetThreadCount(threadsBefore);
    if (!batch.outDir.isEmpty()) {
        if (failed == 0)
            std::fprintf(report, "%lld of %lld written\n", (long long)all, (long long)all);
        else
            std::fprintf(report, "%lld of %lld written, %d failed\n", (long long)(all - failed.load()), (long long)all,
                         failed.load());
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace painting_replay
