// The window's side of painting a whole photo, without a screen (offscreen): per move of a drag on a
// 6000 x 4000 canvas shown whole in the 411 x 272 box, the stamp plus the redraw of the part of the view
// it changed; the fit followed through a resize of a maximised window's box; a refresh from the kept decoded copy; how many big undo steps the history keeps; and the
// replay of a painting log, on one photo and on a batch of files. Reading and writing files is measured
// in file_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench_photos.h"
#include "bench_pictures.h"
#include "canvas_view.h"
#include "color_management.h"
#include "edit_history.h"
#include "frm_tavik.h"
#include "image_surface.h"
#include "masked_glow.h"
#include "painting_log.h"
#include "painting_log_file.h"
#include "painting_replay.h"
#include "photo_metadata.h"
#include "picture_saver.h"
#include "replay_batch.h"
#include "memory_policy.h"
#include "painting_document.h"
#include "picture_box.h"
#include "prepared_glow.h"
#include "prepared_mask.h"
#include "radial_glow.h"
#include "thread_count.h"

using bench_photos::PhotoImage;
using bench_photos::WideGamut;

namespace {

constexpr QSize kBox(411, 272);

// The two boxes the view is measured in: the classic window's, and a window as large as a 1080p screen.
QSize BoxOf(std::int64_t which) { return which == 0 ? kBox : QSize(1920, 1080); }

// The view of a whole canvas of `canvas` pixels fitted into box `which`.
CanvasView FittedView(std::int64_t which, QSize canvas) {
    CanvasView view;
    view.setBoxSize(BoxOf(which));
    view.setCanvasSize(canvas);
    view.fit();
    return view;
}

// A move of a drag on the photo shown whole, as the window paints it: the glow prepared once, stamped,
// and the part of the view it changed drawn again. range(0): the glow (0 round, radius 100; 1 the
// lettering mask at radius 7; 2 round, radius 300); range(1): 1 for a picture in a wide-gamut profile,
// shown through it (the display transform made once, applied to what is redrawn); range(2): the box;
// range(3): the threads the engine and the transform may use (run under taskset for as many cores).
void DragMoveAtFit(benchmark::State& state) {
    mdlTavik::SetThreadCount(int(state.range(3)));
    QImage canvas = PhotoImage();
    canvas.detach();
    CanvasView view = FittedView(state.range(2), canvas.size());
    const mdlTavik::Image lettering = bench_pictures::Lettering();
    const mdlTavik::PreparedMask mask(lettering.surface());
    const mdlTavik::PreparedGlow glow = state.range(0) == 1 ? mdlTavik::PreparedGlow::Masked(mask, 5, 15, 40, 7)
                                        : state.range(0) == 0 ? mdlTavik::PreparedGlow::Radial(5, 15, 40, 100, 50)
                                                              : mdlTavik::PreparedGlow::Radial(5, 15, 40, 300, 150);
    const auto transform = state.range(1) ? color_management::ColorTransform::between(WideGamut(), QByteArray())
                                          : nullptr;
    // as the picture box draws: where the transform has the tables for it, each row converted as it is
    // drawn, and a part drawn again converting only the pixels drawn otherwise than before (kept since
    // the whole view was drawn, the first time the part's rows are drawn); else the area converted after
    const MatrixShaper* tables = transform ? transform->matrixShaper() : nullptr;
    QImage shown(view.boxSize(), QImage::Format_RGBX8888), drawn(view.boxSize(), QImage::Format_RGBX8888);
    drawn.fill(0);
    auto draw = [&](const QRect& area, bool whole) {
        if (!tables) {
            view.render(canvas, shown, area, Qt::black);
            if (transform) transform->apply(shown, area);
            return;
        }
        const CanvasView::Through through{*tables, whole ? nullptr : &drawn};
        view.render(canvas, QPoint(0, 0), shown, area, Qt::black, {}, &through);
    };
    draw(shown.rect(), true);
    mdlTavik::Surface s = SurfaceOf(canvas);
    mdlTavik::SetParallelPixels(frmTavik::kZoomedOutParallelPixels);  // as the window stamps zoomed out
    std::int64_t n = 0, redrawn = 0;
    for (auto _ : state) {
        const int k = int(n++ % 64);
        const mdlTavik::ChangedRect c = glow.stamp(s, 3000.0f + float(k * 14), 2000.0f + float(k * 7));
        const QRect area = view.boxRectOf(QRect(c.x, c.y, c.width, c.height));
        draw(area, false);
        redrawn += qint64(area.width()) * area.height();
        benchmark::ClobberMemory();
    }
    state.counters["box_pixels"] = double(redrawn) / double(std::max<std::int64_t>(n, 1));
    mdlTavik::SetParallelPixels(0);
    mdlTavik::SetThreadCount(0);
}

// DragMoveAtFit through the document, as the window paints: each move stamped by the document (onto the
// canvas and, where the picture is kept apart, the glow layer, inside the drag's edit) and the part of the
// view it changed drawn again. range(0): the glow (0 round, radius 100; 1 the lettering mask at radius
// 7; 2 round, radius 300; 3 round, radius 3000); the classic box.
void DocumentDragAtFit(benchmark::State& state) {
    PaintingDocument document;
    document.setPicture(PhotoImage(), QStringLiteral("photo.png"));
    document.setMask(bench_photos::CanvasOf(bench_pictures::Lettering()));
    CanvasView view = FittedView(0, document.canvas().size());
    QImage shown(view.boxSize(), QImage::Format_RGBX8888);
    view.render(document.canvas(), shown, shown.rect(), Qt::black);
    const int radius[] = {100, 7, 300, 3000};
    const GlowSettings glow{state.range(0) == 1,       5, 15, 40, radius[state.range(0)],
                            radius[state.range(0)] / 2};
    mdlTavik::SetParallelPixels(frmTavik::kZoomedOutParallelPixels);
    std::int64_t n = 0;
    document.beginEdit();  // one drag
    for (auto _ : state) {
        const int k = int(n++ % 64);
        const mdlTavik::ChangedRect c = document.stamp(glow, 3000.0f + float(k * 14), 2000.0f + float(k * 7));
        const QRect area = view.boxRectOf(QRect(c.x, c.y, c.width, c.height));
        view.render(document.canvas(), shown, area, Qt::black);
        benchmark::ClobberMemory();
    }
    document.endEdit();
    mdlTavik::SetParallelPixels(0);
}

// The whole 6000 x 4000 photo drawn into the box at fit, every box pixel the average of its footprint.
// range(0): the box (0: 411 x 272, 1: 1920 x 1080).
void RedrawAtFit(benchmark::State& state) {
    const QImage canvas = PhotoImage();
    CanvasView view = FittedView(state.range(0), canvas.size());
    QImage shown(view.boxSize(), QImage::Format_RGBX8888);
    for (auto _ : state) {
        view.render(canvas, shown, shown.rect(), Qt::black);
        benchmark::ClobberMemory();
    }
}

// The same full redraw as the picture box does it, through the display transform where the picture has
// a profile, split across threads where the box is large. range(0): the box; range(1): 1 for the
// wide-gamut picture; range(2): the threads the engine may use (run under taskset for as many cores).
void ShownRedrawAtFit(benchmark::State& state) {
    const QImage canvas = PhotoImage();
    PictureBox box;
    box.resize(BoxOf(state.range(0)) + QSize(2 * PictureBox::kBorder, 2 * PictureBox::kBorder));
    box.setSource(&canvas);
    if (state.range(1)) box.setPictureProfile(WideGamut());
    box.view().fit();
    mdlTavik::SetThreadCount(int(state.range(2)));
    for (auto _ : state) {
        box.viewChanged();
        benchmark::ClobberMemory();
    }
    mdlTavik::SetThreadCount(0);
}

// The display transform alone over the whole 1920 x 1080 box at fit, the photo in the wide-gamut
// profile drawn into it once (what the box converts at each full redraw). range(0): the threads the
// transform may use (run under taskset for as many cores).
void DisplayTransformAtFit(benchmark::State& state) {
    const QImage canvas = PhotoImage();
    CanvasView view = FittedView(1, canvas.size());
    QImage drawn(view.boxSize(), QImage::Format_RGBX8888);
    view.render(canvas, drawn, drawn.rect(), Qt::black);
    const auto transform = color_management::ColorTransform::between(WideGamut(), QByteArray());
    QImage shown = drawn.copy();
    mdlTavik::SetThreadCount(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(shown.bits(), drawn.constBits(), size_t(drawn.sizeInBytes()));
        state.ResumeTiming();
        transform->apply(shown, shown.rect());
        benchmark::ClobberMemory();
    }
    mdlTavik::SetThreadCount(0);
    state.counters["per_pixel"] = benchmark::Counter(double(drawn.width()) * drawn.height(),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The floor of RedrawAtFit: the same averages by a plain box filter over the same footprints (as
// CanvasView works them out at fit: no origin, the whole canvas in view), each pixel read once, summed
// down the rows in 16 bits, then across.
void BoxFilterAtFit(benchmark::State& state) {
    const QImage canvas = PhotoImage();
    CanvasView view = FittedView(state.range(0), canvas.size());
    const double zoom = view.zoom();
    const QSize box = view.boxSize();
    auto spans = [zoom](int count, int size) {
        std::vector<int> first(size_t(count) + 1);
        for (int b = 0; b <= count; ++b) first[size_t(b)] = std::min(size, int(std::floor(b / zoom)));
        return first;
    };
    const std::vector<int> columns = spans(box.width(), canvas.width()), rows = spans(box.height(), canvas.height());
    QImage shown(box, QImage::Format_RGBX8888);
    std::vector<std::uint16_t> down(size_t(canvas.width()) * 4);
    for (auto _ : state) {
        for (int j = 0; j < box.height(); ++j) {
            const int ya = rows[size_t(j)], yb = std::max(ya + 1, rows[size_t(j) + 1]);
            std::fill(down.begin(), down.end(), 0);
            for (int y = ya; y < yb; ++y) {
                const uchar* row = canvas.constScanLine(y);
                for (size_t k = 0; k < down.size(); ++k) down[k] = std::uint16_t(down[k] + row[k]);
            }
            auto* out = reinterpret_cast<std::uint32_t*>(shown.scanLine(j));
            for (int i = 0; i < box.width(); ++i) {
                const int xa = columns[size_t(i)], xb = std::max(xa + 1, columns[size_t(i) + 1]);
                std::uint32_t sum[3] = {};
                for (int x = xa; x < xb; ++x)
                    for (int c = 0; c < 3; ++c) sum[c] += down[size_t(x) * 4 + size_t(c)];
                const std::uint32_t n = std::uint32_t((xb - xa) * (yb - ya));
                out[i] = (sum[0] + n / 2) / n | ((sum[1] + n / 2) / n) << 8 | ((sum[2] + n / 2) / n) << 16 | 0xFF000000u;
            }
        }
        benchmark::ClobberMemory();
    }
}

// The fit followed through a resize, as a maximised window's box changes size (the panel dragged wider
// and back, say): the photo fitted again and the whole box drawn, from the box's resize to its pixels.
// The box as a maximised 1920 x 1080 window gives it beside the panel, 1463 x 1001, and 40 pixels
// narrower. range(0): 1 for the wide-gamut picture, shown through its transform; range(1): the threads
// the engine may use (run under taskset for as many cores).
void RefitAfterResize(benchmark::State& state) {
    const QImage canvas = PhotoImage();
    PictureBox box;
    const QSize maximised = QSize(1463, 1001) + QSize(2 * PictureBox::kBorder, 2 * PictureBox::kBorder);
    box.resize(maximised);
    box.setSource(&canvas);
    if (state.range(0)) box.setPictureProfile(WideGamut());
    box.show();
    box.view().fit();
    box.viewChanged();
    mdlTavik::SetThreadCount(int(state.range(1)));
    std::int64_t n = 0;
    for (auto _ : state) {
        box.resize(maximised - QSize(n++ % 2 == 0 ? 40 : 0, 0));
        benchmark::ClobberMemory();
    }
    mdlTavik::SetThreadCount(0);
    if (!box.view().isFitted() || box.view().zoom() != box.view().fitZoom() ||
        box.view().boxSize().width() != box.width() - 2 * PictureBox::kBorder)
        state.SkipWithError("the view did not follow the box");
}

// One read of the whole canvas, summing its bytes: what no redraw of all of it can beat.
void ReadCanvasOnce(benchmark::State& state) {
    const QImage canvas = PhotoImage();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        const int bytes = canvas.width() * 4;
        for (int y = 0; y < canvas.height(); ++y) {
            const uchar* row = canvas.constScanLine(y);
            std::uint32_t line = 0;
            for (int k = 0; k < bytes; ++k) line += row[k];
            sum += line;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The picture box over the photo at 50 %, zoomed out but larger than the box, as the window shows it.
// range(0): the box; range(1): 0 a full redraw of the view, 1 a move of a pan (Space and a drag) by 10
// box pixels each way, 2 a notch of the wheel (48 box pixels down, then up).
void MoveZoomedOut(benchmark::State& state) {
    const QImage canvas = PhotoImage();
    PictureBox box;
    box.resize(BoxOf(state.range(0)) + QSize(2 * PictureBox::kBorder, 2 * PictureBox::kBorder));
    box.setSource(&canvas);
    box.view().zoomTo(0.5, QPointF());
    box.view().scrollBy(QPointF(400, 300));
    box.viewChanged();
    box.setPanMode(true);
    const QPointF centre(box.width() / 2.0, box.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, centre, box.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &press);
    std::int64_t n = 0;
    for (auto _ : state) {
        const bool there = n++ % 2 == 0;
        if (state.range(1) == 0) {
            box.viewChanged();
        } else if (state.range(1) == 1) {
            const QPointF to = centre + (there ? QPointF(10, 10) : QPointF(0, 0));
            QMouseEvent move(QEvent::MouseMove, to, box.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&box, &move);
        } else {
            QWheelEvent wheel(centre, box.mapToGlobal(centre), QPoint(), QPoint(0, there ? -120 : 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&box, &wheel);
        }
        benchmark::ClobberMemory();
    }
}

// A move of a drag with "Refresh on each click", the file unchanged: the last glow taken away from the
// kept copy of the picture, then the next one stamped, on the photo shown whole.
void RefreshFromKeptCopy(benchmark::State& state) {
    PaintingDocument document;
    document.setPicture(PhotoImage(), QStringLiteral("photo.png"));
    PictureBox box;
    box.resize(kBox + QSize(2 * PictureBox::kBorder, 2 * PictureBox::kBorder));
    box.setSource(&document.canvas());
    QObject::connect(&document, &PaintingDocument::canvasChanged, &box, &PictureBox::sourceChanged);
    box.view().fit();
    box.viewChanged();
    std::int64_t n = 0;
    document.beginEdit();  // one drag
    for (auto _ : state) {
        document.refresh();
        const int k = int(n++ % 64);
        document.stamp(GlowSettings{false, 5, 15, 40, 100, 50}, 3000.0f + float(k * 14), 2000.0f);
        benchmark::ClobberMemory();
    }
    document.endEdit();
}

// Strokes of one round glow of radius 1000 each, each on the untouched photo (as on a new photo), kept
// by the history with its 256 MiB bound: how many it keeps, and how long recording one takes.
void HistoryOfBigSteps(benchmark::State& state) {
    const QImage photo = PhotoImage();
    QImage canvas = photo;
    canvas.detach();
    EditHistory history;
    mdlTavik::Surface s = SurfaceOf(canvas);
    int strokes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(canvas.bits(), photo.constBits(), size_t(photo.sizeInBytes()));
        const float x = 1100.0f + float(strokes % 4) * 1200.0f,
                    y = 1100.0f + float(strokes / 4 % 2) * 1800.0f;
        state.ResumeTiming();
        history.begin({});
        history.aboutToPaint(canvas, QRect(int(x) - 1002, int(y) - 1002, 2005, 2005));
        mdlTavik::StampRadialGlow(s, x, y, 3, 2, 1, 1000, 500);
        history.end(canvas, {});
        ++strokes;
    }
    // (the newest step, not packed before a newer one follows, counts at its full size)
    state.counters["steps_kept"] = history.undoCount();
    state.counters["MiB_per_step"] = double(history.bytes()) / history.undoCount() / (1024.0 * 1024.0);
}

// A log of 1,000 stamps of both kinds and many sizes, in strokes of 10, written with the built-in-like
// lettering as its mask.
QString ThousandStampLog(const QString& folder) {
    PaintingLog log;
    const QString hash = log.keepMask(bench_photos::CanvasOf(bench_pictures::Lettering()));
    std::uint32_t r = 12345;
    auto next = [&r](std::uint32_t n) { return (r = r * 1103515245u + 12345u) / 65536u % n; };
    for (int i = 0; i < 1000; ++i) {
        if (i % 10 == 0) log.add(PaintingLog::Entry::Step(PaintingLog::Entry::Op::Begin));
        PaintingLog::Entry e = PaintingLog::Entry::Step(PaintingLog::Entry::Op::Stamp);
        e.masked = next(2) == 0;
        e.x = next(6000), e.y = next(4000);
        e.red = std::uint8_t(next(30)), e.green = std::uint8_t(next(30)), e.blue = std::uint8_t(next(30));
        e.radius = int(e.masked ? 4 + next(20) : 4 + next(150));
        e.steps = e.radius / 2;
        if (e.masked) e.mask = hash;
        log.add(e);
        if (i % 10 == 9) log.add(PaintingLog::Entry::Step(PaintingLog::Entry::Op::End));
    }
    const QString path = folder + QStringLiteral("/bench-log.json");
    PaintingLogFile::save(log, path);
    return path;
}

// A log of `edits` strokes of one small round glow each, at places all over the picture, and an undo at
// the end, so that every edit keeps its history; with `refresh`, each stroke begins by refreshing.
PaintingLog EditsLog(int edits, bool refresh, QSize picture) {
    PaintingLog log;
    using Op = PaintingLog::Entry::Op;
    std::uint32_t r = 777;
    auto next = [&r](std::uint32_t n) { return (r = r * 1103515245u + 12345u) / 65536u % n; };
    for (int i = 0; i < edits; ++i) {
        log.add(PaintingLog::Entry::Step(Op::Begin));
        if (refresh) log.add(PaintingLog::Entry::Step(Op::Refresh));
        PaintingLog::Entry e = PaintingLog::Entry::Step(Op::Stamp);
        e.x = next(std::uint32_t(picture.width())), e.y = next(std::uint32_t(picture.height()));
        e.red = 5, e.green = 15, e.blue = 40, e.radius = 12, e.steps = 6;
        log.add(e);
        log.add(PaintingLog::Entry::Step(Op::End));
    }
    log.add(PaintingLog::Entry::Step(Op::Undo));
    return log;
}

// A replay of 1,000, 16,000 or 64,000 edits onto a 2000 x 1500 picture: its time grows with the edits.
void ReplayEdits(benchmark::State& state) {
    const PaintingLog log = EditsLog(int(state.range(0)), false, QSize(2000, 1500));
    const QImage picture = PhotoImage().copy(0, 0, 2000, 1500);
    for (auto _ : state) benchmark::DoNotOptimize(painting_replay::Replay(log, picture));
    state.counters["us_per_edit"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}

// 1,000 strokes each beginning with a refresh, on a picture of 1 MP (range 1) or 15 MP (range 15): a
// refresh costs what was painted, not the picture.
void ReplayRefreshes(benchmark::State& state) {
    const QSize size = state.range(0) == 1 ? QSize(1224, 817) : QSize(4743, 3162);
    const PaintingLog log = EditsLog(1000, true, size);
    QImage picture(size, QImage::Format_RGBX8888);
    picture.fill(QColor(40, 60, 80));
    for (auto _ : state) benchmark::DoNotOptimize(painting_replay::Replay(log, picture));
}

// The 1,000-stamp log painted onto the 6000 x 4000 photo (no reading or writing of files).
void ReplayThousandStamps(benchmark::State& state) {
    QTemporaryDir folder;
    PaintingLog log;
    PaintingLogFile::load(log, ThousandStampLog(folder.path()));
    const QImage photo = PhotoImage();
    for (auto _ : state) benchmark::DoNotOptimize(painting_replay::Replay(log, photo));
}

// 20 files of 2000 x 1500 read, painted with the 1,000-stamp log and written, by 1, 2 or 4 workers.
void ReplayBatch(benchmark::State& state) {
    QTemporaryDir folder;
    const QString logPath = ThousandStampLog(folder.path());
    QStringList inputs;
    const QImage frame = PhotoImage().copy(0, 0, 2000, 1500);
    for (int i = 0; i < 20; ++i) {
        inputs << folder.filePath(QStringLiteral("frame%1.png").arg(i));
        frame.save(inputs.last(), "PNG", 90);
    }
    painting_replay::Batch batch;
    batch.log = logPath;
    batch.inputs = inputs;
    batch.outDir = folder.filePath("out");
    batch.workers = int(state.range(0));
    for (auto _ : state) painting_replay::Run(batch, stderr);
    state.counters["files_per_s"] =
        benchmark::Counter(20.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cores"] = double(QThread::idealThreadCount());
}

// A move of the pointer with the live preview on, as the window does it: the box part the glow would
// change, the document's stamped copy of the canvas under it, the part redrawn. range(0): 0 for the view
// of the whole 6000 x 4000 photo, 1 for 1:1, 2 for 4x; range(1): the radius (a large one copies a part
// of many megabytes at each move).
void PreviewMove(benchmark::State& state) {
    PaintingDocument document;
    document.setPicture(PhotoImage(), QStringLiteral("photo.png"));
    CanvasView view;
    view.setBoxSize(kBox);
    view.setCanvasSize(document.canvas().size());
    if (state.range(0) == 0) view.fit();
    if (state.range(0) == 2) view.zoomStep(8, QPointF());
    view.scrollBy(QPointF(1e4, 1e4));  // towards the middle of the picture at the larger zooms
    view.scrollBy(QPointF(-200, -150));
    QImage shown(kBox, QImage::Format_RGBX8888);
    const int radius = int(state.range(1));
    const GlowSettings glow{false, 5, 15, 40, radius, radius / 2};
    std::int64_t n = 0;
    for (auto _ : state) {
        const int k = int(n++ % 64);
        const QPointF at = view.toCanvas(QPointF(150 + k, 120 + k / 2));
        const float x = float(at.x()), y = float(at.y());
        const QRect box = view.boxRectOf(document.reachOf(glow, x, y) & document.canvas().rect());
        const QRect from = view.footprint(box);
        view.render(document.stampedCopy(glow, x, y, from), from.topLeft(), shown, box, Qt::black);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(PreviewMove)->ArgsProduct({{0, 1, 2}, {60, 1000}})->Unit(benchmark::kMicrosecond);
BENCHMARK(ReplayThousandStamps)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayEdits)->Arg(1000)->Arg(16000)->Arg(64000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayRefreshes)->Arg(1)->Arg(15)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayBatch)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DragMoveAtFit)->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}, {1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(DocumentDragAtFit)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(RedrawAtFit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShownRedrawAtFit)->ArgsProduct({{0, 1}, {0, 1}, {1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(DisplayTransformAtFit)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BoxFilterAtFit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadCanvasOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(RefitAfterResize)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(MoveZoomedOut)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshFromKeptCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryOfBigSteps)->Iterations(40)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // the window's allocator policy, as tavik runs; TAVIK_BENCH_ALLOCATOR=default measures without it
    if (qEnvironmentVariable("TAVIK_BENCH_ALLOCATOR") != QLatin1String("default")) GiveBigBuffersBack();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
