#include "replay_batch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <atomic>

#include "painting_replay.h"
#include "picture_reader.h"
#include "picture_saver.h"
#include "thread_count.h"

namespace painting_replay {

QString OutputName(const QString& input) {
    const QString name = QFileInfo(input).fileName();
    // a kind the program does not write goes out as PNG, the name telling so
    return PictureSaver::formatFor(name).isEmpty() || QFileInfo(name).suffix().isEmpty()
               ? name + QStringLiteral(".png")
               : name;
}

int Run(const Batch& batch, std::FILE* report) {
    PaintingLog log;
    if (const QString problem = log.load(batch.log); !problem.isEmpty()) {
        std::fprintf(report, "tavik: %s\n", qPrintable(problem));
        return 1;
    }
    if (!batch.outDir.isEmpty() && !QDir().mkpath(batch.outDir)) {
        std::fprintf(report, "tavik: the folder %s could not be made\n", qPrintable(batch.outDir));
        return 1;
    }
    // One file per core, each stamp on one thread; a single file may use every core in its big stamps.
    const int threadsBefore = mdlTavik::ThreadCount();
    if (batch.inputs.size() > 1) mdlTavik::SetThreadCount(1);
    std::atomic<int> done{0}, failed{0};
    QMutex printing;
    QElapsedTimer clock;
    clock.start();
    auto one = [&](const QString& input) {
        const QString target = batch.outDir.isEmpty() ? batch.output : QDir(batch.outDir).filePath(OutputName(input));
        const LoadedPicture picture = ReadPicture(input);
        QString problem = picture.problem;
        // written as a save from the window writes it: with what the input's file held
        if (picture.ok()) problem = PictureSaver::save(Replay(log, picture.picture), target, picture.file);
        const int n = ++done;
        QMutexLocker lock(&printing);
        if (!problem.isEmpty()) {
            ++failed;
            std::fprintf(report, "%stavik: %s: %s\n", batch.progress ? "\r\033[K" : "", qPrintable(input),
                         qPrintable(problem));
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
    QtConcurrent::blockingMap(&pool, batch.inputs, one);
    mdlTavik::SetThreadCount(threadsBefore);
    return failed == 0 ? 0 : 1;
}

}  // namespace painting_replay
