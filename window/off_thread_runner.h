#pragma once

#include <QImage>
#include <QString>
#include <functional>

#include "picture_reader.h"
#include "picture_saver.h"

class QWidget;

// Reads and saves pictures off the window's thread, one piece of work at a time. While it runs the
// window keeps drawing and handling its timers, and the user's input waits; a busy cursor shows, and for
// work that takes a while, a progress dialog. While it is busy no other load, save or close may start:
// they ask isBusy() first.
class OffThreadRunner {
public:
    bool isBusy() const { return m_busy; }

    // Runs `work` on a worker thread and returns once it is done. `progress` is the progress dialog's
    // text (none without it). Returns false, running nothing, while other work is under way.
    bool run(QWidget* parent, const std::function<void()>& work, const QString& progress = {});

    // ReadPicture() off the window's thread; refused with a reason while busy.
    LoadedPicture read(QWidget* parent, const QString& path, int timeLimitMs = 20000);
    // PictureSaver::save() off the window's thread, with a progress dialog after 400 ms.
    QString save(QWidget* parent, const QImage& picture, const QString& name, const PictureFile& source = {},
                 QString* report = nullptr, const PictureSaver::Layers& layers = {});

private:
    bool m_busy = false;
};
