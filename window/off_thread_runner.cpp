/*
 * Hands work to a worker thread and holds the caller in a nested event loop until it ends, so a
 * call reads like an ordinary blocking one. read() and save() wrap run() with lambdas that write
 * into their own locals by reference, which works because run() does not return before the work is
 * over. m_busy turns away a second call made by a handler running in the nested loop; it is a
 * plain bool, so calls belong on the window's thread.
 */
#include "off_thread_runner.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

#include "picture_saver.h"

namespace {

const QString kBusy = QStringLiteral("Another picture is being read or saved; try again when it is done.");

}  // namespace

bool OffThreadRunner::run(QWidget* parent, const std::function<void()>& work, const QString& progress) {
    if (m_busy) return false;
    m_busy = true;
    QFuture<void> future = QtConcurrent::run(work);
    if (!future.isFinished()) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        std::unique_ptr<QProgressDialog> dialog;
        if (!progress.isEmpty()) {
            // The null button text leaves out a cancel button, and the range 0 to 0 shows activity
            // without a percentage.
            dialog = std::make_unique<QProgressDialog>(progress, QString(), 0, 0, parent);
            dialog->setWindowTitle(QStringLiteral("Tavik"));
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setMinimumDuration(400);  // only for work that takes a while
            dialog->setValue(0);
        }
        QEventLoop loop;
        QFutureWatcher<void> watcher;
        // Connected before the future is set, so that the finished signal cannot be missed.
        QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (dialog) dialog->reset();
        QGuiApplication::restoreOverrideCursor();
    }
    future.waitForFinished();
    m_busy = false;
    return true;
}

LoadedPicture OffThreadRunner::read(QWidget* parent, const QString& path, int timeLimitMs) {
    LoadedPicture loaded;
    if (!run(parent, [&] { loaded = ReadPicture(path, timeLimitMs); })) loaded.problem = kBusy;
    return loaded;
}

QString OffThreadRunner::save(QWidget* parent, const QImage& picture, const QString& name,
                              const PictureFile& source, QString* report, const PictureSaver::Layers& layers) {
    QString problem;
    if (!run(parent, [&] { problem = PictureSaver::save(picture, name, source, report, layers); },
             QStringLiteral("Saving the picture...")))
        return kBusy;
    return problem;
}
