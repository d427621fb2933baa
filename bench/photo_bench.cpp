// Stamps on a 6000 x 4000 photo, as the window paints a whole picture: Fast/<case>/<threads> is the
// engine as the window uses it (mask prepared once, the stamp moving as in a drag), TouchVector/<case>/<threads>
// the floor (one vectorised read-modify-write of each pixel the stamps of such a drag change, on as
// many threads).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_changes.h"
#include "bench_pictures.h"
#include "masked_glow.h"
#include "pixel_runs.h"
#include "prepared_glow.h"
#include "prepared_mask.h"
#include "radial_glow.h"
#include "row_bands.h"
#include "thread_count.h"

using namespace mdlTavik;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
// The floor replays the changes of this many stamps of Fast's drag in turn, the first and the middle:
// near a corner the stamp covers more of the picture as the drag goes on, and a drag never writes the
// same pixels twice in a row. One stamp replayed in place left each thread part of its share in its own
// cache from the round before, which made the floor on 2 and 4 threads faster than any drag can be;
// more stamps' increments than two no longer fit the shared cache, where the engine's table does.
constexpr int kFloorStamps = 2;

const Image& PhotoBackground() {
    static const Image photo = bench_pictures::Photo(kWidth, kHeight);
    return photo;
}

struct PhotoCase {
    const char* name;
    Image (*mask)();  // null for the radial glow
    float x, y;       // where the drag starts
    std::uint8_t red, green, blue;
    std::int32_t radius;
};

Image BigDisc() { return bench_pictures::Disc(1024); }

ChangedRect StampAt(const PhotoCase& c, Surface& s, const PreparedMask& mask, float x, float y) {
    if (c.mask) return StampMaskedGlow(s, mask, x, y, c.red, c.green, c.blue, std::int16_t(c.radius));
    return StampRadialGlow(s, x, y, c.red, c.green, c.blue, c.radius, c.radius / 2);
}

// As the window stamps a drag: the glow prepared once for its settings.
PreparedGlow GlowOf(const PhotoCase& c, const PreparedMask& mask) {
    if (c.mask) return PreparedGlow::Masked(mask, c.red, c.green, c.blue, std::int16_t(c.radius));
    return PreparedGlow::Radial(c.red, c.green, c.blue, c.radius, c.radius / 2);
}

// A drag moves a few pixels at every move, back and forth over 64 moves.
void Fast(benchmark::State& state, const PhotoCase& c) {
    SetThreadCount(int(state.range(0)));
    const Image maskPicture = c.mask ? c.mask() : Image();
    const PreparedMask mask = c.mask ? PreparedMask(maskPicture.surface()) : PreparedMask();
    const PreparedGlow glow = GlowOf(c, mask);
    Image image = PhotoBackground();
    Surface s = image.surface();
    std::int64_t pixels = 0, n = 0;
    for (auto _ : state) {
        const int k = int(n++ % 64);
        const ChangedRect changed = glow.stamp(s, c.x + float(k * 2), c.y + float(k));
        pixels += std::int64_t(changed.width) * changed.height;
        benchmark::ClobberMemory();
    }
    state.counters["rect_px"] = benchmark::Counter(double(pixels) / double(state.iterations()));
    SetThreadCount(0);
}

void TouchVector(benchmark::State& state, const PhotoCase& c) {
    const Image maskPicture = c.mask ? c.mask() : Image();
    const PreparedMask mask = c.mask ? PreparedMask(maskPicture.surface()) : PreparedMask();
    std::vector<bench_changes::Changes> drag;
    for (int k = 0; k < 64; k += 64 / kFloorStamps)
        drag.push_back(bench_changes::ChangesOf(
            PhotoBackground().width(), PhotoBackground().height(),
            [&](Surface& black) { StampAt(c, black, mask, c.x + float(k * 2), c.y + float(k)); }));
    Image image = PhotoBackground();
    bench_changes::Replay(state, drag, image, detail::AddClampedRun, int(state.range(0)));
}

// Where splitting a stamp across threads starts to pay: a round glow of `radius` (about 3.1 radius^2
// pixels) split whatever its size, on 1, 2 or 4 threads.
void Split(benchmark::State& state) {
    const int radius = int(state.range(0));
    SetThreadCount(int(state.range(1)));
    SetParallelPixels(1);
    Image image = PhotoBackground();
    Surface s = image.surface();
    std::int64_t n = 0;
    for (auto _ : state) {
        const int k = int(n++ % 64);
        StampRadialGlow(s, 3000.0f + float(k), 2000.0f, 1, 1, 1, radius, radius / 2);
        benchmark::ClobberMemory();
    }
    state.counters["px"] = 3.14159 * radius * radius;
    SetParallelPixels(0);
    SetThreadCount(0);
}

}  // namespace

void RegisterPhotoCases() {
    benchmark::RegisterBenchmark("Split", Split)
        ->ArgsProduct({{90, 130, 180, 220, 280, 400}, {1, 2, 4}})
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    static const PhotoCase cases[] = {
        {"PhotoRadial1000", nullptr, 3000, 2000, 1, 1, 2, 1000},
        {"PhotoRadial1000Corner", nullptr, 0, 0, 1, 1, 2, 1000},
        {"PhotoRadial3000", nullptr, 3000, 2000, 1, 1, 1, 3000},
        {"PhotoMaskDrag", bench_pictures::Lettering, 2900, 1900, 5, 15, 40, 7},
        {"PhotoMasked128", bench_pictures::Lettering, 2900, 1900, 1, 1, 1, 128},
        {"PhotoBigMaskDrag", BigDisc, 2500, 1500, 1, 1, 1, 128},
    };
    for (const PhotoCase& c : cases) {
        benchmark::RegisterBenchmark((std::string("Fast/") + c.name).c_str(), Fast, c)
            ->Arg(1)
            ->Arg(2)
            ->Arg(4)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("TouchVector/") + c.name).c_str(), TouchVector, c)
            ->Arg(1)
            ->Arg(2)
            ->Arg(4)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}
