// Speed of the stamps, each case four ways: Fast (the engine), Reference (the literal algorithm, where it
// finishes in reasonable time), Touch (one read-modify-write of every pixel the glow changes, with the
// increments worked out beforehand) and TouchVector (the same, four pixels at a time).
#include <benchmark/benchmark.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "bench_pictures.h"
#include "glow_painter.h"
#include "masked_glow.h"
#include "radial_glow.h"
#include "reference_glow.h"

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

void StampReference(const Case& c, Surface& s, const Image& mask) {
    if (c.mask)
        reference::MaskedGlow(s, mask.surface(), mask.width(), mask.height(), c.x, c.y, c.red, c.green,
                              c.blue, std::int16_t(c.radius));
    else
        reference::RadialGlow(s, c.x, c.y, c.red, c.green, c.blue, c.radius, c.steps);
}

// Checked outside the timed loops: the engine paints what the reference paints.
void CheckAgainstReference(const Case& c, const Image& mask) {
    Image fast = c.background(), literal = c.background();
    Surface f = fast.surface(), l = literal.surface();
    Stamp(c, f, mask);
    StampReference(c, l, mask);
    if (!(fast == literal)) throw std::runtime_error("engine and reference differ");
}

void Fast(benchmark::State& state, const Case& c) {
    const Image mask = c.mask ? c.mask() : Image();
    Image image = c.background();
    Surface s = image.surface();
    std::int64_t pixels = 0;
    for (auto _ : state) {
        const ChangedRect changed = Stamp(c, s, mask);
        pixels += std::int64_t(changed.width) * changed.height;
        benchmark::ClobberMemory();
    }
    state.counters["rect_px"] = benchmark::Counter(double(pixels) / double(state.iterations()));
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

// Which pixels a case changes, and by how much: stamped once on black, where every increment shows.
// Runs of changed pixels along each row, their increments side by side.
struct Changes {
    struct Run {
        std::size_t start, length;
    };
    std::vector<Run> runs;
    std::vector<std::uint32_t> increment;
};

Changes ChangesOf(const Case& c, const Image& mask) {
    const Image background = c.background();
    Image black(background.width(), background.height(), 0);
    Surface b = black.surface();
    Stamp(c, b, mask);
    Changes changes;
    for (int y = 0; y < black.height(); ++y) {
        for (int x = 0; x < black.width(); ++x) {
            const Color inc = GetPixel(b, x, y);
            if (inc == 0) continue;
            const std::size_t at = std::size_t(y) * std::size_t(black.width()) + std::size_t(x);
            auto& runs = changes.runs;
            if (!runs.empty() && runs.back().start + runs.back().length == at)
                ++runs.back().length;
            else
                runs.push_back({at, 1});
            changes.increment.push_back(inc);
        }
    }
    return changes;
}

// Applies a case's precomputed changes again and again; `addRun` adds one run of increments.
template <class AddRun>
void ReplayChanges(benchmark::State& state, const Case& c, AddRun addRun) {
    const Image mask = c.mask ? c.mask() : Image();
    const Changes changes = ChangesOf(c, mask);
    Image image = c.background();
    std::uint32_t* pixels = image.surface().row(0);
    for (auto _ : state) {
        const std::uint32_t* inc = changes.increment.data();
        for (const Changes::Run& run : changes.runs) {
            addRun(pixels + run.start, inc, run.length);
            inc += run.length;
        }
        benchmark::ClobberMemory();
    }
    state.counters["changed_px"] = double(changes.increment.size());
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
    if (withReference)
        benchmark::RegisterBenchmark(literal.c_str(), Reference, c)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(touch.c_str(), Touch, c)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(touchVector.c_str(), TouchVector, c)->Unit(benchmark::kMicrosecond);
}

}  // namespace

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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
