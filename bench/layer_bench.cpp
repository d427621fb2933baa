// The glow layer on a 6000 x 4000 photo: painting a stroke again with another colour against painting it
// once, what the layer of 200 small strokes takes against the picture, and the stamps into the layer's
// tiles against the floor of touching exactly the pixels they change (TouchVector), on 1, 2 and 4
// threads (each alone, and the two taking turns in one loop), and that floor again on tiles of the
// layer's kind.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <random>
#include <stdexcept>

#include "bench_changes.h"
#include "bench_photos.h"
#include "glow_layer.h"
#include "image_surface.h"
#include "painting_document.h"
#include "pixel_runs.h"
#include "prepared_glow.h"
#include "radial_glow.h"
#include "thread_count.h"

using bench_photos::PhotoImage;

namespace {

// 200 strokes as a user paints them on a photo: short drags of a few stamps, radius 25 to 60 (the
// settings fields' radius in the window), anywhere on the picture.
constexpr int kStrokes = 200;

void PaintStrokes(PaintingDocument& document, int stamps, int radiusFrom, int radiusTo) {
    std::mt19937 random{12345};
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int s = 0; s < kStrokes; ++s) {
        const int radius = pick(radiusFrom, radiusTo);
        const GlowSettings glow{false,
                                std::uint8_t(pick(1, 30)),
                                std::uint8_t(pick(1, 30)),
                                std::uint8_t(pick(1, 30)),
                                radius,
                                radius / 2};
        float x = float(pick(0, 5999)), y = float(pick(0, 3999));
        document.press(glow, x, y);
        for (int m = 1; m < stamps; ++m)
            document.moveTo(glow, x += float(pick(-8, 8)), y += float(pick(-8, 8)));
        document.release();
    }
}

// Each edit below is undone outside the timing, so every iteration edits the same document with the
// same history behind it, however long the benchmark runs (edits piling up would measure the history's
// growth instead, and a stroke stamped again where it already saturated the picture changes nothing).
void UndoUntimed(benchmark::State& state, PaintingDocument& document) {
    state.PauseTiming();
    if (!document.undo()) throw std::runtime_error("the edit could not be undone");
    state.ResumeTiming();
}

// One of 200 strokes given another colour, painted again where it reaches from the photo and the
// strokes there, as one edit to undo (the history as the window keeps it).
void RecolourOneOf200(benchmark::State& state) {
    PaintingDocument document;
    document.setPicture(PhotoImage(), QStringLiteral("photo.png"));
    const int stamps = int(state.range(0));
    PaintStrokes(document, stamps, 25, 60);
    const int index = kStrokes / 2;
    GlowSettings glow = document.strokes()[index].glow;
    glow.red = 200;
    for (auto _ : state) {
        if (!document.restyleStroke(index, glow)) throw std::runtime_error("the recolour was refused");
        benchmark::ClobberMemory();
        UndoUntimed(state, document);
    }
    state.counters["area_px"] =
        double(document.strokes()[index].reach().width()) * document.strokes()[index].reach().height();
}

// The same stroke painted once more, as the window paints it: its stamps through the document, onto
// the canvas and the layer, in one edit.
void StampStrokeOnce(benchmark::State& state) {
    PaintingDocument document;
    document.setPicture(PhotoImage(), QStringLiteral("photo.png"));
    PaintStrokes(document, int(state.range(0)), 25, 60);
    const GlowStroke stroke = document.strokes()[kStrokes / 2];
    for (auto _ : state) {
        document.press(stroke.glow, float(stroke.at[0].x()), float(stroke.at[0].y()));
        for (qsizetype i = 1; i < stroke.at.size(); ++i)
            document.moveTo(stroke.glow, float(stroke.at[i].x()), float(stroke.at[i].y()));
        document.release();
        benchmark::ClobberMemory();
        UndoUntimed(state, document);
    }
}

// The same stamps with the engine alone on the photo: no layer, no history.
void StampStrokeOnCanvas(benchmark::State& state) {
    PaintingDocument document;
    document.setPicture(PhotoImage(), QStringLiteral("photo.png"));
    PaintStrokes(document, int(state.range(0)), 25, 60);
    const GlowStroke stroke = document.strokes()[kStrokes / 2];
    const mdlTavik::PreparedGlow glow = mdlTavik::PreparedGlow::Radial(
        stroke.glow.red, stroke.glow.green, stroke.glow.blue, stroke.glow.radius, stroke.glow.steps);
    QImage canvas = PhotoImage();
    mdlTavik::Surface s = SurfaceOf(canvas);
    for (auto _ : state) {
        for (QPointF p : stroke.at) glow.stamp(s, float(p.x()), float(p.y()));
        benchmark::ClobberMemory();
    }
}

// What the layer of 200 small strokes keeps, against the picture (counters; the time is that of
// painting them). range(0): stamps a stroke; range(1), range(2): the radii.
void LayerOf200Strokes(benchmark::State& state) {
    double share = 0, bytes = 0;
    for (auto _ : state) {
        PaintingDocument document;
        document.setRecordsHistory(false);
        document.setPicture(PhotoImage(), QStringLiteral("photo.png"));
        PaintStrokes(document, int(state.range(0)), int(state.range(1)), int(state.range(2)));
        bytes = double(document.glows().bytes());
        share = bytes / double(document.picture().sizeInBytes());
    }
    state.counters["layer_MB"] = bytes / 1e6;
    state.counters["of_picture"] = share;
}

// The photo cases of photo_bench.cpp, stamped into the layer's tiles as the document does it.
struct LayerCase {
    float x, y;
    std::int32_t radius;
};
constexpr LayerCase kRadial3000{3000, 2000, 3000};
constexpr LayerCase kRadial1000Corner{0, 0, 1000};

// The drag's stamps at (x + 2k, y + k) for these k, the same for a stamp and its floor: in the corner a
// stamp farther out changes more pixels (k = 63 a quarter more than k = 0), so a floor of other
// positions than the stamps' measures another amount of work.
constexpr int kDrag[] = {0, 32};

mdlTavik::PreparedGlow GlowOf(const LayerCase& c) {
    return mdlTavik::PreparedGlow::Radial(1, 1, 1, c.radius, c.radius / 2, GlowLayer::kTablePixels);
}

// A drag's stamps into a layer already holding the glow (every tile kept), and how many pixels each
// changes, as the floor counts them: each stamp alone onto a black layer.
class LayerDrag {
public:
    explicit LayerDrag(const LayerCase& c) : m_case(c), m_glow(GlowOf(c)), m_layer(QSize(6000, 4000)) {
        double changed = 0;
        for (std::size_t k = 0; k < std::size(kDrag); ++k) {
            GlowLayer alone(m_layer.size());
            if (!stamp(alone, k)) throw std::runtime_error("no memory for the layer");
            std::vector<std::uint32_t> row(std::size_t(alone.size().width()));
            for (int y = 0; y < alone.size().height(); ++y) {
                alone.readRow(y, 0, alone.size().width(), row.data());
                changed += double(
                    std::count_if(row.begin(), row.end(), [](std::uint32_t p) { return p & 0xFFFFFFu; }));
            }
            if (!stamp(m_layer, k)) throw std::runtime_error("no memory for the layer");
        }
        m_changed = changed / double(std::size(kDrag));
    }
    std::size_t size() const { return std::size(kDrag); }
    double changedPerStamp() const { return m_changed; }
    // The drag's stamp k again.
    void stamp(std::size_t k) {
        if (!stamp(m_layer, k)) throw std::runtime_error("no memory for the layer");
    }

private:
    bool stamp(GlowLayer& layer, std::size_t k) const {
        const float x = m_case.x + float(kDrag[k] * 2), y = m_case.y + float(kDrag[k]);
        return layer.paint(StampReach(x, y, m_case.radius, 0, 0, false), m_glow, x, y);
    }

    LayerCase m_case;
    mdlTavik::PreparedGlow m_glow;
    GlowLayer m_layer;
    double m_changed = 0;
};

// The changes of the drag's stamps, each stamped alone on a black picture of the photo's size.
std::vector<bench_changes::Changes> FloorChanges(const LayerCase& c) {
    std::vector<bench_changes::Changes> drag;
    for (int k : kDrag)
        drag.push_back(bench_changes::ChangesOf(6000, 4000, [&](mdlTavik::Surface& black) {
            mdlTavik::StampRadialGlow(black, c.x + float(k * 2), c.y + float(k), 1, 1, 1, c.radius,
                                      c.radius / 2);
        }));
    return drag;
}

// A drag's stamps into the layer: range(0) threads.
void LayerStamp(benchmark::State& state, LayerCase c) {
    mdlTavik::SetThreadCount(int(state.range(0)));
    LayerDrag drag(c);
    std::size_t n = 0;
    for (auto _ : state) {
        drag.stamp(n++ % drag.size());
        benchmark::ClobberMemory();
    }
    state.counters["changed_px"] = drag.changedPerStamp();
    mdlTavik::SetThreadCount(0);
}

// Its floor: the changes of two stamps of that drag, one read-modify-write a pixel, on as many threads.
void LayerFloor(benchmark::State& state, LayerCase c) {
    mdlTavik::Image image(6000, 4000, 0);
    bench_changes::Replay(state, FloorChanges(c), image, mdlTavik::detail::AddClampedRun,
                          int(state.range(0)));
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The stamp and its floor in turn, one of each an iteration, the first of the two taking turns, so
// that whatever else the machine runs weighs on both alike: on a shared machine a lone benchmark's
// median moves by a third from one minute to the next. The iteration's time is the stamp's; the
// counters are the medians of the stamp, of the floor, and of the stamp over the floor next to it.
void LayerStampOverFloor(benchmark::State& state, LayerCase c) {
    using Clock = std::chrono::steady_clock;
    const int threads = int(state.range(0));
    mdlTavik::SetThreadCount(threads);
    LayerDrag drag(c);
    const std::vector<bench_changes::Changes> changes = FloorChanges(c);
    const bench_changes::Drag floor(changes, mdlTavik::detail::AddClampedRun, threads);
    mdlTavik::Image image(6000, 4000, 0);
    std::uint32_t* const pixels = image.surface().row(0);
    std::vector<double> stamps, floors, ratios;
    std::size_t n = 0;
    for (auto _ : state) {
        const std::size_t k = n % drag.size();
        const bool floorFirst = (n++ / drag.size()) % 2 == 0;
        double floorTime = 0;
        auto timeFloor = [&] {
            const Clock::time_point start = Clock::now();
            floor.apply(k, pixels);
            benchmark::ClobberMemory();
            floorTime = std::chrono::duration<double>(Clock::now() - start).count();
        };
        if (floorFirst) timeFloor();
        const Clock::time_point start = Clock::now();
        drag.stamp(k);
        benchmark::ClobberMemory();
        const double stampTime = std::chrono::duration<double>(Clock::now() - start).count();
        if (!floorFirst) timeFloor();
        state.SetIterationTime(stampTime);
        stamps.push_back(stampTime);
        floors.push_back(floorTime);
        ratios.push_back(stampTime / floorTime);
    }
    if (!stamps.empty()) {
        state.counters["stamp_us"] = Median(stamps) * 1e6;
        state.counters["floor_us"] = Median(floors) * 1e6;
        state.counters["of_floor"] = Median(ratios);
    }
    mdlTavik::SetThreadCount(0);
}

// The same floor on the layer's own memory: the changes of those two stamps, each run cut where it
// passes from one tile to the next, one read-modify-write a pixel into tiles of the layer's
// kind, on as many threads (the runs dealt out as the floor deals them). Not the goal's floor: what a
// tiled layer costs at the least, beside it.
void LayerFloorOnTiles(benchmark::State& state, LayerCase c) {
    constexpr int kWidth = 6000, kHeight = 4000, W = GlowLayer::kTileWidth, H = GlowLayer::kTileHeight;
    const int columns = (kWidth + W - 1) / W, rows = (kHeight + H - 1) / H;
    std::vector<QImage> tiles;
    for (int r = 0; r < rows; ++r)
        for (int col = 0; col < columns; ++col) {
            tiles.emplace_back(std::min(W, kWidth - col * W), std::min(H, kHeight - r * H),
                               GlowLayer::kFormat);
            tiles.back().fill(Qt::black);
        }
    struct Segment {
        std::uint32_t* to;
        std::size_t from, length;
    };
    struct Stamp {
        std::vector<std::uint32_t> increment;
        std::vector<Segment> segments;
    };
    std::vector<Stamp> drag;
    for (const bench_changes::Changes& changes : FloorChanges(c)) {
        Stamp stamp{changes.increment, {}};
        std::size_t from = 0;
        for (const auto& run : changes.runs) {
            const int y = int(run.start / kWidth), x0 = int(run.start % kWidth),
                      x1 = x0 + int(run.length) - 1;
            for (int x = x0; x <= x1;) {
                const int col = x / W, end = std::min(x1, col * W + W - 1);
                QImage& tile = tiles[std::size_t((y / H) * columns + col)];
                auto* row = reinterpret_cast<std::uint32_t*>(tile.scanLine(y % H));
                stamp.segments.push_back({row + (x - col * W), from, std::size_t(end - x + 1)});
                from += std::size_t(end - x + 1);
                x = end + 1;
            }
        }
        drag.push_back(std::move(stamp));
    }
    const int threads = int(state.range(0));
    std::size_t n = 0;
    for (auto _ : state) {
        const Stamp& stamp = drag[n++ % drag.size()];
        const bool split = threads > 1 && std::int64_t(stamp.increment.size()) > mdlTavik::kParallelPixels;
        const int pieces = split ? 4 * threads : 1;
        const std::size_t count = stamp.segments.size();
#pragma omp parallel for num_threads(split ? threads : 1) schedule(static, 1)
        for (int p = 0; p < pieces; ++p) {
            // pieces of about as many segments (each at most a tile wide)
            const std::size_t first = count * std::size_t(p) / std::size_t(pieces);
            const std::size_t last = count * std::size_t(p + 1) / std::size_t(pieces);
            for (std::size_t i = first; i < last; ++i) {
                const Segment& seg = stamp.segments[i];
                mdlTavik::detail::AddClampedRun(seg.to, stamp.increment.data() + seg.from, seg.length);
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["changed_px"] = double(drag[0].increment.size() + drag[1].increment.size()) / 2;
}

// The layer's stamps and floors, each on 1, 2 and 4 threads.
void OnThreads(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(RecolourOneOf200)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(StampStrokeOnce)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(StampStrokeOnCanvas)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(LayerOf200Strokes)
    ->Args({1, 25, 25})
    ->Args({8, 25, 60})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LayerStamp, Radial3000, kRadial3000)->Apply(OnThreads)->UseRealTime();
BENCHMARK_CAPTURE(LayerFloor, Radial3000, kRadial3000)->Apply(OnThreads)->UseRealTime();
BENCHMARK_CAPTURE(LayerStamp, Radial1000Corner, kRadial1000Corner)->Apply(OnThreads)->UseRealTime();
BENCHMARK_CAPTURE(LayerFloor, Radial1000Corner, kRadial1000Corner)->Apply(OnThreads)->UseRealTime();
BENCHMARK_CAPTURE(LayerStampOverFloor, Radial3000, kRadial3000)->Apply(OnThreads)->UseManualTime();
BENCHMARK_CAPTURE(LayerStampOverFloor, Radial1000Corner, kRadial1000Corner)
    ->Apply(OnThreads)
    ->UseManualTime();

BENCHMARK_CAPTURE(LayerFloorOnTiles, Radial3000, kRadial3000)->Apply(OnThreads)->UseRealTime();
BENCHMARK_CAPTURE(LayerFloorOnTiles, Radial1000Corner, kRadial1000Corner)->Apply(OnThreads)->UseRealTime();

BENCHMARK_MAIN();
