#pragma once

// Internal to the engine: running a stamp's rows in bands, across threads when the stamp is big.

#include <algorithm>
#include <cstdint>

#include "glow_painter.h"
#include "thread_count.h"

namespace mdlTavik::detail {

// The fewest rows a band has: enough to amortise a band's set-up (a round glow works its first row out
// along the row).
inline constexpr std::int64_t kBandRows = 16;

// Calls band(firstRow, lastRow) (inclusive) over [first, last] and merges the bounds they return. Each
// row belongs to exactly one band, so the pixels written do not depend on how many threads run.
// `pixels` is what the stamp may touch, to decide whether threads are worth waking.
template <class Band>
Bounds ForEachBand(std::int64_t first, std::int64_t last, std::int64_t pixels, Band&& band) {
    if (first > last) return {};
    const std::int64_t rows = last - first + 1;
    const int threads =
        pixels >= ParallelPixels() ? int(std::min<std::int64_t>(ThreadCount(), rows / kBandRows)) : 1;
    if (threads <= 1) return band(first, last);
    // four bands a thread, dealt out in turn, keep the threads even where rows differ in length
    const std::int64_t bandRows = std::max(kBandRows, (rows + 4 * threads - 1) / (4 * threads));
    const std::int64_t bands = (rows + bandRows - 1) / bandRows;
    Bounds merged;
#pragma omp parallel num_threads(threads)
    {
        Bounds mine;
#pragma omp for schedule(static, 1) nowait
        for (std::int64_t b = 0; b < bands; ++b) {
            const std::int64_t lo = first + b * bandRows;
            mine.merge(band(lo, std::min(last, lo + bandRows - 1)));
        }
#pragma omp critical(tavik_bounds)
        merged.merge(mine);
    }
    return merged;
}

}  // namespace mdlTavik::detail
