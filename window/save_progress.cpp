/*
 * Runs PictureSaver::save on a pool thread while a local event loop keeps the caller waiting, so
 * the call still returns the finished result.
 */
#include "save_progress.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>

#include "picture_saver.h"

QString SaveOffThread(QWidget* parent, const QImage& picture, const QString& name) {
    // Captured by value: the worker holds its own handles, and a later change to the caller's
    // image detaches instead of altering what is being written.
    QFuture<QString> future =
        QtConcurrent::run([picture, name] { return PictureSaver::save(picture, name); });
    if (future.isFinished()) return future.result();
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    QProgressDialog progress(QStringLiteral("Saving the picture..."), QString(), 0, 0, parent);
    progress.setWindowTitle(QStringLiteral("Tavik"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);  // only for a save that takes a while
    progress.setValue(0);
    QEventLoop loop;
    QFutureWatcher<QString> watcher;
    QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    // A finish just after this test still ends the loop, since the watcher's signal arrives
    // through it.
    if (!future.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    progress.reset();
    QGuiApplication::restoreOverrideCursor();
    return future.result();
}
