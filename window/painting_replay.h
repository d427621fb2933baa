#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "painting_log.h"

// Paints a painting log onto a picture exactly as the window painted it: the same stamps at the same
// picture positions (clipped as any stamp is, on a picture of another size), the same reloads, undos
// and redos.
namespace painting_replay {

// The canvas the window paints on for `picture`: the picture at its own size, at least `boxArea`,
// black beyond it.
QImage CanvasFor(const QImage& picture, QSize boxArea);

// The log painted onto `picture`.
QImage Replay(const PaintingLog& log, const QImage& picture, QSize boxArea);

// `tavik --replay LOG INPUT OUTPUT` and `tavik --replay LOG --out-dir DIR FILE...`: reads the log once,
// paints it onto each picture and writes the result (into DIR under the file's name). Files are done
// side by side on every core; a file that fails is reported on stderr and the rest go on. With
// `progress`, a line on stderr says how far it got. Returns the exit status: 0 when all succeeded.
// `workers` limits how many files are done at once (0: one per core); `report` is where failures and
// progress go.
int Run(const QString& logPath, const QStringList& inputs, const QString& output, const QString& outDir,
        QSize boxArea, bool progress, int workers = 0, std::FILE* report = stderr);

}  // namespace painting_replay
