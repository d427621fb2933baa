// The window's side of painting a whole photo, without a screen (offscreen): per move of a drag on a
// 6000 x 4000 canvas shown whole in the 411 x 272 box, the stamp plus the redraw of the part of the view
// it changed; a refresh from the kept decoded copy; and how many big undo steps the history keeps.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "bench_pictures.h"
#include "canvas_view.h"
#include "edit_history.h"
#include "masked_glow.h"
#include "picture_box.h"
#include "prepared_mask.h"
#include "radial_glow.h"

namespace {

constexpr QSize kBox(411, 272);

QImage PhotoImage() {
    static const QImage photo = [] {
        const mdlTavik::Image engine = bench_pictures::Photo(6000, 4000);
        const mdlTavik::Surface s = engine.surface();
        QImage image(6000, 4000, QImage::Format_RGBX8888);
        for (int y = 0; y < 4000; ++y) std::memcpy(image.scanLine(y), s.row(y), 6000 * 4);
        return image;
    }();
    return photo;
}

mdlTavik::Surface SurfaceOf(QImage& image) {
    return mdlTavik::Surface(reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                             image.bytesPerLine() / 4);
}

// range(0): 0 for the round glow of radius 100, 1 for the lettering mask at radius 7
void DragMoveAtFit(benchmark::State& state) {
    QImage canvas = PhotoImage();
    canvas.detach();
    CanvasView view;
    view.setBoxSize(kBox);
    view.setCanvasSize(canvas.size());
    view.fit();
    QImage shown(kBox, QImage::Format_RGBX8888);
    view.render(canvas, shown, shown.rect(), Qt::black);
    const mdlTavik::Image lettering = bench_pictures::Lettering();
    const mdlTavik::PreparedMask mask(lettering.surface());
    mdlTavik::Surface s = SurfaceOf(canvas);
    std::int64_t n = 0;
    for (auto _ : state) {
        const int k = int(n++ % 64);
        const float x = 3000.0f + float(k * 14), y = 2000.0f + float(k * 7);
        const mdlTavik::ChangedRect c = state.range(0) == 0
                                            ? mdlTavik::StampRadialGlow(s, x, y, 5, 15, 40, 100, 50)
                                            : mdlTavik::StampMaskedGlow(s, mask, x, y, 5, 15, 40, 7);
        view.render(canvas, shown, view.boxRectOf(QRect(c.x, c.y, c.width, c.height)), Qt::black);
        benchmark::ClobberMemory();
    }
}

// A move of a drag with "Refresh on each click", the file unchanged: the last glow taken away from the
// kept copy of the picture, then the next one stamped, on the photo shown whole.
void RefreshFromKeptCopy(benchmark::State& state) {
    PictureBox box;
    box.resize(kBox + QSize(2 * PictureBox::kBorder, 2 * PictureBox::kBorder));
    box.setPicture(PhotoImage());
    box.view().fit();
    box.viewChanged();
    std::int64_t n = 0;
    for (auto _ : state) {
        box.Cls();
        const int k = int(n++ % 64);
        mdlTavik::Surface s = box.hDC();
        box.canvasChanged(mdlTavik::StampRadialGlow(s, 3000.0f + float(k * 14), 2000.0f, 5, 15, 40, 100, 50));
        benchmark::ClobberMemory();
    }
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
    history.undo();  // waits for the packing of the newest step
    history.redo();
    state.counters["steps_kept"] = history.undoCount();
    state.counters["MiB_per_step"] = double(history.bytes()) / history.undoCount() / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(DragMoveAtFit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshFromKeptCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryOfBigSteps)->Iterations(40)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
