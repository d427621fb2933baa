/*
 * Replay() walks the log in order over one canvas and keeps an EditHistory beside it, so that undo
 * and redo entries bring back pixels instead of painting again. Run() reads the log once and maps
 * it over the input files on a thread pool. Each file has its own canvas, history and caches; the
 * workers share the log, which they only read, two atomic counters and a lock for printing.
 */
#include "painting_replay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <atomic>
#include <cstdio>
#include <map>
#include <tuple>

#include "edit_history.h"
#include "image_surface.h"
#include "picture_box.h"
#include "picture_loader.h"
#include "picture_saver.h"
#include "prepared_glow.h"
#include "prepared_mask.h"
#include "stamp_reach.h"
#include "thread_count.h"

namespace painting_replay {
namespace {

// Puts back what an undo or redo step returns: a whole canvas if there is one, then the tiles over
// it. Source mode replaces the pixels, alpha included, where the default mode would blend them
// with what is there.
void Apply(const EditHistory::Restore& restore, QImage& canvas) {
    if (!restore.canvas.isNull()) canvas = restore.canvas;
    for (const EditHistory::Tile& tile : restore.tiles) {
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(tile.at, tile.pixels);
    }
}

}  // namespace

QImage CanvasFor(const QImage& picture, QSize boxArea) {
    // Each dimension takes the larger of the two: a picture of 300 by 900 in a box area of 640 by
    // 480 gives a canvas of 640 by 900.
    return PictureBox::canvasFor(picture, boxArea.expandedTo(picture.size()), Qt::black);
}

QImage Replay(const PaintingLog& log, const QImage& picture, QSize boxArea) {
    const QImage base = CanvasFor(picture, boxArea);
    // The base stays unpainted, since each Refresh entry starts again from a copy of it.
    QImage canvas = base.copy();
    EditHistory history;
    // Masks and glows are prepared once and reused by later stamps. Map entries stay where they
    // are as others are added, so a pointer to a mask remains valid, and the masks, declared
    // first, outlive the glows built from them.
    std::map<QString, mdlTavik::PreparedMask> masks;
    std::map<std::tuple<bool, int, int, int, int, int, QString>, mdlTavik::PreparedGlow> glows;
    for (const PaintingLog::Entry& e : log.entries()) {
        using Op = PaintingLog::Entry::Op;
        switch (e.op) {
            case Op::Begin:
                history.begin({});
                break;
            case Op::End:
                history.end(canvas, {});
                break;
            case Op::Refresh:
                // The history gets the painted canvas before it is replaced, so that a later Undo
                // can return to it.
                history.aboutToReplace(canvas);
                canvas = base.copy();
                break;
            case Op::Undo:
                // With nothing to undo the history returns no step, and the entry leaves the
                // canvas as it is.
                if (const auto restore = history.undo()) Apply(*restore, canvas);
                break;
            case Op::Redo:
                if (const auto restore = history.redo()) Apply(*restore, canvas);
                break;
            case Op::Stamp: {
                mdlTavik::PreparedMask* mask = nullptr;
                if (e.masked) {
                    auto it = masks.find(e.mask);
                    if (it == masks.end()) {
                        QImage pixels = log.masks().value(e.mask).convertToFormat(QImage::Format_RGBX8888);
                        it = masks.emplace(e.mask, mdlTavik::PreparedMask(SurfaceOf(pixels))).first;
                    }
                    mask = &it->second;
                }
                // The key holds every value the glow is built from; a setting added to the glow
                // must be added here too, or stamps that differ in it would share one glow.
                const auto key = std::make_tuple(e.masked, int(e.red), int(e.green), int(e.blue), e.radius,
                                                 e.steps, e.mask);
                auto glow = glows.find(key);
                if (glow == glows.end()) {
                    glow = glows
                               .emplace(key, e.masked
                                                 ? mdlTavik::PreparedGlow::Masked(
                                                       *mask, e.red, e.green, e.blue, std::int16_t(e.radius))
                                                 : mdlTavik::PreparedGlow::Radial(e.red, e.green, e.blue,
                                                                                  e.radius, e.steps))
                               .first;
                }
                const float x = float(e.x), y = float(e.y);
                // Has to run before the stamp, while the area the stamp can reach still holds its
                // old pixels.
                history.aboutToPaint(canvas, StampReach(x, y, e.radius, mask ? mask->width() : 0,
                                                        mask ? mask->height() : 0, e.masked));
                // Taken anew for each stamp, because a Refresh or an Undo in between may have
                // given the canvas other pixel memory.
                mdlTavik::Surface s = SurfaceOf(canvas);
                glow->second.stamp(s, x, y);
                break;
            }
        }
    }
    history.end(canvas, {});
    return canvas;
}

// A log that cannot be read or a folder that cannot be made ends the run with 1 before any picture
// is opened. After that a failing file is counted and the others go on.
int Run(const QString& logPath, const QStringList& inputs, const QString& output, const QString& outDir,
        QSize boxArea, bool progress, int workers, std::FILE* report) {
    PaintingLog log;
    if (const QString problem = log.load(logPath); !problem.isEmpty()) {
        std::fprintf(report, "tavik: %s\n", qPrintable(problem));
        return 1;
    }
    if (!outDir.isEmpty() && !QDir().mkpath(outDir)) {
        std::fprintf(report, "tavik: the folder %s could not be made\n", qPrintable(outDir));
        return 1;
    }
    // One file per core, each stamp on one thread; a single file may use every core in its big stamps.
    if (inputs.size() > 1) mdlTavik::SetThreadCount(1);
    std::atomic<int> done{0}, failed{0};
    QMutex printing;
    QElapsedTimer clock;
    clock.start();
    auto one = [&](const QString& input) {
        // Just the file name is kept, so "sub/cat.png" with the folder "out" is written to
        // "out/cat.png".
        const QString target = outDir.isEmpty() ? output : QDir(outDir).filePath(QFileInfo(input).fileName());
        const LoadedPicture picture = ReadPicture(input);
        QString problem = picture.problem;
        // If reading failed, nothing is painted or written and the reader's problem is the one
        // reported.
        if (picture.ok()) problem = PictureSaver::save(Replay(log, picture.picture, boxArea), target);
        const int n = ++done;
        QMutexLocker lock(&printing);
        if (!problem.isEmpty()) {
            ++failed;
            std::fprintf(stderr, "%stavik: %s: %s\n", progress ? "\r\033[K" : "", qPrintable(input),
                         qPrintable(problem));
        }
        if (progress) {
            // The floor of one millisecond keeps the rate finite when the first file finishes at
            // once.
            const double seconds = std::max(0.001, clock.elapsed() / 1000.0);
            std::fprintf(stderr, "\r\033[Kfile %d of %lld, %.1f files/s", n, (long long)inputs.size(),
                         n / seconds);
            if (n == inputs.size()) std::fputc('\n', stderr);
        }
    };
    QThreadPool pool;
    if (workers > 0) pool.setMaxThreadCount(workers);
    // Returns when every file is done, so the references the lambda holds stay valid and the
    // failure count is final when it is read below.
    QtConcurrent::blockingMap(&pool, inputs, one);
    mdlTavik::SetThreadCount(0);
    return failed == 0 ? 0 : 1;
}

}  // namespace painting_replay
