#pragma once

// The floor the stamps are measured against: which pixels a stamp changes, and by how much, replayed as
// one read-modify-write per changed pixel with the increments worked out beforehand.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image.h"

namespace bench_changes {

// Runs of changed pixels along each row, their increments side by side.
struct Changes {
    struct Run {
        std::size_t start, length;
    };
    std::vector<Run> runs;
    std::vector<std::uint32_t> increment;
};

// Stamped once on black, where every increment shows.
template <class StampOnBlack>
Changes ChangesOf(int width, int height, StampOnBlack&& stamp) {
    using namespace mdlTavik;
    Image black(width, height, 0);
    Surface b = black.surface();
    stamp(b);
    Changes changes;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = b.row(y);
        for (int x = 0; x < width; ++x) {
            const Color inc = row[x] & kColorBits;
            if (inc == 0) continue;
            const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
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

// Applies the changes to `image` again and again; `addRun` adds one run of increments.
template <class AddRun>
void Replay(benchmark::State& state, const Changes& changes, mdlTavik::Image& image, AddRun addRun) {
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

}  // namespace bench_changes
