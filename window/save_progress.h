#pragma once

#include <QImage>
#include <QString>

class QWidget;

// Saves `picture` as PictureSaver does, on a worker thread. Meanwhile the window keeps drawing and
// handling its timers (the user's input waits), with a busy cursor and, for a save that takes a
// while, a progress dialog. Returns what PictureSaver::save returns.
QString SaveOffThread(QWidget* parent, const QImage& picture, const QString& name);
