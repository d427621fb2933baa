#pragma once

// The floor the stamps are measured against: which pixels a stamp changes, and by how much, replayed as
// one read-modify-write per changed pixel with the increments worked out beforehand.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image.h"
#include "thread_count.h"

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

// One stamp's changes cut into `pieces` pieces of as many increments: where each starts, its first run
// and its first increment.
struct Pieces {
    std::vector<std::size_t> firstRun, firstInc;

    Pieces(const Changes& changes, int pieces) : firstRun(std::size_t(pieces) + 1), firstInc(std::size_t(pieces) + 1) {
        std::size_t run = 0, inc = 0;
        for (int p = 0; p <= pieces; ++p) {
            const std::size_t until = changes.increment.size() * std::size_t(p) / std::size_t(pieces);
            while (run < changes.runs.size() && inc < until) inc += changes.runs[run++].length;
            firstRun[std::size_t(p)] = run, firstInc[std::size_t(p)] = inc;
        }
        firstRun.back() = changes.runs.size(), firstInc.back() = changes.increment.size();
    }
};

// The changes of each stamp of a drag, ready to be applied one stamp at a time; `addRun` adds one run
// of increments. On `threads` threads where a stamp's changes are as many as the engine splits (its
// rule, so the floor is the best either way): the runs in four pieces a thread, dealt out in turn.
template <class AddRun>
class Drag {
public:
    Drag(const std::vector<Changes>& drag, AddRun addRun, int threads) : m_drag(drag), m_addRun(addRun) {
        for (const Changes& changes : drag) {
            const bool split =
                threads > 1 && std::int64_t(changes.increment.size()) > mdlTavik::kParallelPixels;
            m_threads.push_back(split ? threads : 1);
            m_pieces.emplace_back(changes, split ? 4 * threads : 1);
        }
    }
    std::size_t size() const { return m_drag.size(); }
    double changedPerStamp() const {
        double changed = 0;
        for (const Changes& changes : m_drag) changed += double(changes.increment.size());
        return changed / double(m_drag.size());
    }

    // Stamp k's changes onto `pixels`, the top-left pixel of the picture they were taken on.
    void apply(std::size_t k, std::uint32_t* pixels) const {
        const Changes& changes = m_drag[k];
        const Pieces& cut = m_pieces[k];
        const int count = int(cut.firstRun.size()) - 1;
#pragma omp parallel for num_threads(m_threads[k]) schedule(static, 1)
        for (int p = 0; p < count; ++p) {
            const std::uint32_t* from = changes.increment.data() + cut.firstInc[std::size_t(p)];
            for (std::size_t r = cut.firstRun[std::size_t(p)]; r < cut.firstRun[std::size_t(p) + 1]; ++r) {
                m_addRun(pixels + changes.runs[r].start, from, changes.runs[r].length);
                from += changes.runs[r].length;
            }
        }
    }

private:
    const std::vector<Changes>& m_drag;
    AddRun m_addRun;
    std::vector<int> m_threads;
    std::vector<Pieces> m_pieces;
};

// Applies the changes of each stamp of a drag to `image` in turn, again and again.
template <class AddRun>
void Replay(benchmark::State& state, const std::vector<Changes>& drag, mdlTavik::Image& image, AddRun addRun,
            int threads = 1) {
    std::uint32_t* pixels = image.surface().row(0);
    const Drag<AddRun> stamps(drag, addRun, threads);
    std::size_t n = 0;
    for (auto _ : state) {
        stamps.apply(n++ % stamps.size(), pixels);
        benchmark::ClobberMemory();
    }
    state.counters["changed_px"] = stamps.changedPerStamp();
}

}  // namespace bench_changes
