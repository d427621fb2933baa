// Speed of the stamps on the window's own picture size, each case up to five ways: Fast (the engine as
// the window uses it, the mask prepared once), OneShot (the masked glow working its mask out at every
// stamp), Reference (the literal algorithm, where it finishes in reasonable time), Touch (one
// read-modify-write of every pixel the glow changes, with the increments worked out beforehand) and
// TouchVector (the same, four pixels at a time). The photo-sized cases are in photo_bench.cpp.
#include <benchmark/benchmark.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "bench_changes.h"
#include "bench_pictures.h"
#include "glow_painter.h"
#include "masked_glow.h"
#include "prepared_glow.h"
#include "radial_glow.h"
#include "reference_glow.h"
#include "thread_count.h"

using namespace mdlTavik;

namespace {

struct Case {
    std::function<Image()> background;
    std::function<Image()> mask;  // empty for the radial glow
    float x, y;
    std::uint8_t red, green, blue;
    std::int32_t radius, steps;
};

ChangedRect Stamp(const Case& c, Surface& s, const Image& mask) {
    if (c.mask)
        return StampMaskedGlow(s, mask.surface(), mask.width(), mask.height(), c.x, c.y, c.red, c.green,
                               c.blue, std::int16_t(c.radius));
    return StampRadialGlow(s, c.x, c.y, c.red, c.green, c.blue, c.radius, c.steps);
}

// As the window stamps: with the mask prepared when it was loaded.
ChangedRect StampPrepared(const Case& c, Surface& s, const PreparedMask& mask) {
    if (c.mask) return StampMaskedGlow(s, mask, c.x, c.y, c.red, c.green, c.blue, std::int16_t(c.radius));
    return StampRadialGlow(s, c.x, c.y, c.red, c.green, c.blue, c.radius, c.steps);
}

void StampReference(const Case& c, Surface& s, const Image& mask) {
    if (c.mask)
        reference::MaskedGlow(s, mask.surface(), mask.width(), mask.height(), c.x, c.y, c.red, c.green,
                              c.blue, std::int16_t(c.radius));
    else
        reference::RadialGlow(s, c.x, c.y, c.red, c.green, c.blue, c.radius, c.steps);
}

// Checked outside the timed loops: the engine paints what the reference paints, both ways.
void CheckAgainstReference(const Case& c, const Image& mask) {
    Image fast = c.background(), prepared = c.background(), literal = c.background();
    Surface f = fast.surface(), p = prepared.surface(), l = literal.surface();
    Stamp(c, f, mask);
    StampPrepared(c, p, c.mask ? PreparedMask(mask.surface()) : PreparedMask());
    StampReference(c, l, mask);
    if (!(fast == literal) || !(prepared == literal)) throw std::runtime_error("engine and reference differ");
}

// The engine as the window uses it: the mask and the glow prepared once, outside the timed loop. On one
// thread, as these glows are too small to be split.
void Fast(benchmark::State& state, const Case& c) {
    SetThreadCount(1);
    const Image mask = c.mask ? c.mask() : Image();
    const PreparedMask prepared = c.mask ? PreparedMask(mask.surface()) : PreparedMask();
    const PreparedGlow glow =
        c.mask ? PreparedGlow::Masked(prepared, c.red, c.green, c.blue, std::int16_t(c.radius))
               : PreparedGlow::Radial(c.red, c.green, c.blue, c.radius, c.steps);
    Image image = c.background();
    Surface s = image.surface();
    std::int64_t pixels = 0;
    for (auto _ : state) {
        const ChangedRect changed = glow.stamp(s, c.x, c.y);
        pixels += std::int64_t(changed.width) * changed.height;
        benchmark::ClobberMemory();
    }
    state.counters["rect_px"] = benchmark::Counter(double(pixels) / double(state.iterations()));
    SetThreadCount(0);
}

// The one-shot call, which works the mask out at every stamp.
void OneShot(benchmark::State& state, const Case& c) {
    SetThreadCount(1);
    const Image mask = c.mask();
    Image image = c.background();
    Surface s = image.surface();
    std::int64_t pixels = 0;
    for (auto _ : state) {
        const ChangedRect changed = Stamp(c, s, mask);
        pixels += std::int64_t(changed.width) * changed.height;
        benchmark::ClobberMemory();
    }
    state.counters["rect_px"] = benchmark::Counter(double(pixels) / double(state.iterations()));
    SetThreadCount(0);
}

void Reference(benchmark::State& state, const Case& c) {
    const Image mask = c.mask ? c.mask() : Image();
    CheckAgainstReference(c, mask);
    Image image = c.background();
    Surface s = image.surface();
    for (auto _ : state) {
        StampReference(c, s, mask);
        benchmark::ClobberMemory();
    }
}

bench_changes::Changes ChangesOf(const Case& c, const Image& mask) {
    const Image background = c.background();
    return bench_changes::ChangesOf(background.width(), background.height(),
                                    [&](Surface& black) { Stamp(c, black, mask); });
}

// Applies a case's precomputed changes again and again; `addRun` adds one run of increments.
template <class AddRun>
void ReplayChanges(benchmark::State& state, const Case& c, AddRun addRun) {
    const Image mask = c.mask ? c.mask() : Image();
    const std::vector<bench_changes::Changes> changes{ChangesOf(c, mask)};
    Image image = c.background();
    bench_changes::Replay(state, changes, image, addRun);
}

// One read-modify-write of each changed pixel, pixel by pixel.
void Touch(benchmark::State& state, const Case& c) {
    ReplayChanges(state, c, [](std::uint32_t* pixels, const std::uint32_t* inc, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) pixels[i] = detail::AddClamped(pixels[i], inc[i]);
    });
}

// The same with the engine's vectorised add over each run: a stricter floor still.
void TouchVector(benchmark::State& state, const Case& c) { ReplayChanges(state, c, detail::AddClampedRun); }

void Register(const std::string& name, const Case& c, bool withReference) {
    const std::string fast = "Fast/" + name, literal = "Reference/" + name, touch = "Touch/" + name,
                      touchVector = "TouchVector/" + name;
    benchmark::RegisterBenchmark(fast.c_str(), Fast, c)->Unit(benchmark::kMicrosecond);
    if (c.mask)
        benchmark::RegisterBenchmark(("OneShot/" + name).c_str(), OneShot, c)->Unit(benchmark::kMicrosecond);
    if (withReference)
        benchmark::RegisterBenchmark(literal.c_str(), Reference, c)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(touch.c_str(), Touch, c)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(touchVector.c_str(), TouchVector, c)->Unit(benchmark::kMicrosecond);
}

}  // namespace

void RegisterPhotoCases();

int main(int argc, char** argv) {
    using namespace bench_pictures;
    auto defaultBackground = [] { return Background(415, 276); };
    Register("MaskedDefault", {defaultBackground, Lettering, 120, 80, 5, 15, 40, 7, 0}, true);
    Register("MaskedRadius128", {defaultBackground, Lettering, 120, 80, 1, 2, 3, 128, 0}, true);
    Register("MaskedLargeMask",
             {[] { return Background(2048, 2048); }, [] { return Disc(1024); }, 512, 512, 5, 15, 40, 64, 0},
             true);
    Register("RadialDefault", {defaultBackground, nullptr, 120, 80, 5, 15, 40, 7, 3}, true);
    Register("RadialRadius181", {defaultBackground, nullptr, 207, 138, 1, 1, 1, 181, 90}, true);
    Register("RadialHuge", {defaultBackground, nullptr, 207, 138, 0, 0, 1, 100000, 50000}, false);
    RegisterPhotoCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
