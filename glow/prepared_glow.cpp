#include "prepared_glow.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "axis_map.h"
#include "band_claims.h"
#include "glow_painter.h"
#include "masked_glow.h"
#include "pixel_runs.h"
#include "radial_glow.h"
#include "row_bands.h"

namespace mdlTavik {

struct PreparedGlow::Table {
    // The offsets' columns and rows (a round glow's: those with dy >= 0).
    std::int32_t width = 0, height = 0;
    // Per row of the table, the first and last column that adds anything (last < first: none).
    std::vector<std::int32_t> first, last;
    // Per row, its longest run of one increment (a round glow's core, a mask's inside) where that
    // run is long: added there without reading the table (last < first: none).
    struct Run {
        std::int32_t first = 0, last = -1;
        std::uint32_t increment = 0;
    };
    std::vector<Run> runs;
    // The rows' increments back to back, each row only from its first column that adds anything to
    // its last: column c of row j is words[at[j] + c]. A round glow's row is the same on either side of
    // its centre column `mirror` (the engine's own round glow paints it so, mirrored), so only the
    // centre and the columns right of it are kept, column c < mirror being words[at[j] + 2 * mirror - c]
    // (mirror is -1 for a masked glow). A round glow's table is then about 40 % of its whole rows (the
    // radius-3000 glow's 28 MB instead of 72 MB: stamped into the layer's tiles on one thread about a
    // fifth quicker), and a glow cut by the picture's left or right edge reads its rows from one
    // stretch of memory.
    std::vector<std::uint32_t> words;
    std::vector<std::int64_t> at;
    std::int64_t mirror = -1;
};

namespace {

// The shortest run of one increment that is added without reading the table there: a shorter one saves
// less memory traffic than splitting it off costs.
constexpr std::int32_t kConstantRunPixels = 32;

}  // namespace

std::shared_ptr<const PreparedGlow::Table> PreparedGlow::MakeTable(Image increments, std::int64_t mirror) {
    auto table = std::make_shared<Table>();
    const Surface s = increments.surface();
    table->width = s.width(), table->height = s.height();
    table->mirror = mirror;
    table->first.assign(std::size_t(s.height()), 0);
    table->last.assign(std::size_t(s.height()), -1);
    table->runs.assign(std::size_t(s.height()), {});
    table->at.assign(std::size_t(s.height()), 0);
    std::size_t words = 0;
    for (std::int32_t y = 0; y < s.height(); ++y) {
        const std::uint32_t* row = s.row(y);
        std::int32_t first = 0, last = s.width() - 1;
        while (first <= last && (row[first] & kColorBits) == 0) ++first;
        while (last >= first && (row[last] & kColorBits) == 0) --last;
        table->first[std::size_t(y)] = first, table->last[std::size_t(y)] = last;
        Table::Run& longest = table->runs[std::size_t(y)];
        for (std::int32_t x = first; x <= last;) {
            std::int32_t end = x;
            while (end < last && row[end + 1] == row[x]) ++end;
            if (end - x + 1 >= kConstantRunPixels && end - x > longest.last - longest.first)
                longest = {x, end, row[x]};
            x = end + 1;
        }
        if (last >= first) words += std::size_t(last - (mirror >= 0 ? mirror : first) + 1);
    }
    table->words.reserve(words);
    for (std::int32_t y = 0; y < s.height(); ++y) {
        const std::int32_t first = table->first[std::size_t(y)], last = table->last[std::size_t(y)];
        if (last < first) continue;
        const std::int64_t from = mirror >= 0 ? mirror : first;
        table->at[std::size_t(y)] = std::int64_t(table->words.size()) - from;
        table->words.insert(table->words.end(), s.row(y) + from, s.row(y) + last + 1);
    }
    return table;
}

PreparedGlow PreparedGlow::Radial(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                  std::int32_t radius, std::int32_t steps, std::int64_t maxTablePixels) {
    PreparedGlow glow;
    glow.m_red = red, glow.m_green = green, glow.m_blue = blue, glow.m_radius = radius, glow.m_steps = steps;
    if (radius < 0 || steps < 2 || (red | green | blue) == 0) return glow;
    // No pixel beyond the radius gains anything: the lower half of the disc on a black picture, the
    // centre on its top row, holds each offset's increment; the upper half mirrors it.
    const std::int64_t half = std::int64_t(radius) + 1, width = 2 * std::int64_t(radius) + 1;
    if (half * width > maxTablePixels) return glow;
    Image lower(static_cast<std::int32_t>(width), static_cast<std::int32_t>(half), 0);
    Surface s = lower.surface();
    StampRadialGlow(s, float(radius), 0.0f, red, green, blue, radius, steps);
    glow.m_table = MakeTable(std::move(lower), radius);
    return glow;
}

PreparedGlow PreparedGlow::Masked(const PreparedMask& mask, std::uint8_t red, std::uint8_t green,
                                  std::uint8_t blue, std::int16_t radius) {
    PreparedGlow glow;
    glow.m_masked = true;
    glow.m_mask = mask;
    glow.m_red = red, glow.m_green = green, glow.m_blue = blue, glow.m_radius = radius;
    if (radius < 0 || !mask.hasWhite() || (red | green | blue) == 0) return glow;
    // the whole window of offsets, the pointer at (radius, radius)
    const std::int64_t w = std::int64_t(mask.width()) + 2 * std::int64_t(radius) + 1;
    const std::int64_t h = std::int64_t(mask.height()) + 2 * std::int64_t(radius) + 1;
    if (w * h > kMaxTablePixels) return glow;
    Image window(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), 0);
    Surface s = window.surface();
    StampMaskedGlow(s, mask, float(radius), float(radius), red, green, blue, radius);
    glow.m_table = MakeTable(std::move(window), -1);
    return glow;
}

bool PreparedGlow::mayChange(float x, float y, const ChangedRect& area) const {
    if (area.isEmpty()) return false;
    if (m_masked) return true;
    // the nearest pixel of the area to the centre; a pixel of offset (dx, dy) lies within half a pixel of
    // (x + dx, y + dy) on each axis
    auto gap = [](double p, std::int32_t first, std::int32_t size) {
        const double lo = double(first), hi = double(first) + double(size) - 1.0;
        return p < lo ? lo - p : p > hi ? p - hi : 0.0;
    };
    const double gx = gap(x, area.x, area.width), gy = gap(y, area.y, area.height);
    const double reach = double(m_radius) + 1.0;
    return !(gx * gx + gy * gy > reach * reach);  // true for a position that is not a number
}

ChangedRect PreparedGlow::stampCalls(Surface& surface, float x, float y) const {
    if (m_masked)
        return StampMaskedGlow(surface, m_mask, x, y, m_red, m_green, m_blue, std::int16_t(m_radius));
    return StampRadialGlow(surface, x, y, m_red, m_green, m_blue, m_radius, m_steps);
}

ChangedRect PreparedGlow::stamp(Surface& surface, float x, float y) const {
    const detail::AxisMap mapX(x), mapY(y);
    if (!m_table || !mapX.valid() || !mapY.valid() || mapX.halfway() || mapY.halfway())
        return stampCalls(surface, x, y);
    const std::int64_t cx = -mapX.firstOffset(0), cy = -mapY.firstOffset(0);
    return m_masked ? addMasked(surface, cx, cy) : addRadial(surface, cx, cy);
}

namespace {

// Marks a lambda to be inlined wherever it is called.
#define TAVIK_INLINE __attribute__((always_inline))

// Rows ahead that a run over tiles asks the memory for.
constexpr std::int32_t kAhead = 2;
// What a row costs beside its pixels, in pixels, when rows are shared out among threads.
constexpr std::int64_t kRowWork = 32;

// Adds columns a .. b of table row j (within its first .. last) onto `pixels`, the surface's pixel of
// column a, read from the table.
inline void AddTableWords(std::uint32_t* pixels, const PreparedGlow::Table& t, std::int64_t j, std::int64_t a,
                          std::int64_t b) {
    const std::int64_t at = t.at[std::size_t(j)];
    if (a < t.mirror) {
        // left of the centre: the columns right of it, read backwards
        const std::int64_t e = std::min(b, t.mirror - 1);
        detail::AddClampedRunReversed(pixels, t.words.data() + (at + 2 * t.mirror - a), std::size_t(e - a + 1));
        if (e == b) return;
        pixels += t.mirror - a, a = t.mirror;
    }
    detail::AddClampedRun(pixels, t.words.data() + (at + a), std::size_t(b - a + 1));
}

// Adds columns a .. b of table row j onto `pixels`, the surface's pixel of column a: from the table, and
// where the row's run of one increment lies, that increment.
inline void AddTableRun(std::uint32_t* pixels, const PreparedGlow::Table& t, std::int64_t j, std::int64_t a,
                        std::int64_t b) {
    const PreparedGlow::Table::Run& run = t.runs[std::size_t(j)];
    const std::int64_t s = std::max<std::int64_t>(a, run.first), e = std::min<std::int64_t>(b, run.last);
    if (s > e) {
        AddTableWords(pixels, t, j, a, b);
        return;
    }
    if (s > a) AddTableWords(pixels, t, j, a, s - 1);
    detail::AddClampedConstant(pixels + (s - a), run.increment, std::size_t(e - s + 1));
    if (b > e) AddTableWords(pixels + (e + 1 - a), t, j, e + 1, b);
}

// Adds the table's rows to surface rows pyLo .. pyHi, surface row py taking table row rowOf(py), the
// table's column 0 on surface column `left`; each row only over its run of increments.
template <class RowOf>
ChangedRect AddTableRows(Surface& surface, const PreparedGlow::Table& t, std::int64_t left, std::int64_t pyLo,
                         std::int64_t pyHi, RowOf rowOf) {
    const std::vector<std::int32_t>& firsts = t.first;
    const std::vector<std::int32_t>& lasts = t.last;
    const std::int64_t width = surface.width();
    pyLo = std::max<std::int64_t>(pyLo, 0), pyHi = std::min<std::int64_t>(pyHi, surface.height() - 1);
    if (pyLo > pyHi || left + t.width <= 0 || left >= width) return {};
    auto band = [&](std::int64_t first, std::int64_t last) {
        detail::Bounds bounds;
        for (std::int64_t py = first; py <= last; ++py) {
            const std::int64_t j = rowOf(py);
            const std::int64_t a = std::max<std::int64_t>(firsts[std::size_t(j)], -left);
            const std::int64_t b = std::min<std::int64_t>(lasts[std::size_t(j)], width - 1 - left);
            if (a > b) continue;
            AddTableRun(surface.row(std::int32_t(py)) + (left + a), t, j, a, b);
            bounds.add(std::int32_t(left + a), std::int32_t(left + b), std::int32_t(py));
        }
        return bounds;
    };
    const std::int64_t pixels = (pyHi - pyLo + 1) * std::min<std::int64_t>(width, t.width);
    return detail::ForEachBand(pyLo, pyHi, pixels, band).rect();
}

// Adds the table's rows jLo .. jHi onto the tiles, the table's column 0 on surface column `left`, each
// row only over its run of increments, cut where it passes from one tile to the next: table row j onto
// surface row rowOf(j, 0) and, for a round glow, rowOf(j, 1) too (below and above the centre; -1 where
// off the surface). Each thread takes one band of table rows and notes what it changed tile by tile.
// In a band the rows below the centre are added first, then those above, each pass down the surface:
// a tile is written from row to row as memory runs, and the band's table rows, just read, are still in
// the cache for the second pass.
template <class RowOf>
std::vector<ChangedRect> AddTableRowsToTiles(const TiledSurface& surface, const PreparedGlow::Table& t,
                                             std::int64_t left, std::int64_t jLo, std::int64_t jHi, int passes,
                                             RowOf rowOf) {
    const std::vector<std::int32_t>& firsts = t.first;
    const std::vector<std::int32_t>& lasts = t.last;
    std::vector<ChangedRect> changed(surface.count());
    const std::int64_t width = surface.width();
    const std::int64_t tileWidth = surface.tileWidth(), tileHeight = surface.tileHeight();
    jLo = std::max<std::int64_t>(jLo, 0), jHi = std::min<std::int64_t>(jHi, t.height - 1);
    if (jLo > jHi || tileWidth <= 0 || tileHeight <= 0 || left + t.width <= 0 || left >= width)
        return changed;
    const std::int32_t columns = surface.columns();
    const std::int64_t count = jHi - jLo + 1;
    const std::int64_t pixels = count * passes * std::min<std::int64_t>(width, t.width);
    // Asking for the rows ahead pays where the stamp's pixels are more than the cache holds; within it
    // the requests only cost (measured: the radius-1000 glow in a corner 6-9 % slower with them, the
    // radius-3000 one 1.6 times as slow without).
    const bool fetchAhead = pixels > PreparedGlow::kMaxTablePixels;
    const std::uint32_t* const words = t.words.data();
    const std::int64_t mirror = t.mirror;
    // The column of tiles of a surface column, the row of tiles of a surface row (never negative here):
    // a shift where the tile's size is a power of two, as the layer's are, instead of a division for
    // every row and stretch.
    struct TileOf {
        std::int64_t size;
        int shift;
        explicit TileOf(std::int64_t size)
            : size(size), shift((size & (size - 1)) == 0 ? std::countr_zero(std::uint64_t(size)) : -1) {}
        TAVIK_INLINE std::int64_t operator()(std::int64_t at) const {
            return shift >= 0 ? at >> shift : at / size;
        }
    };
    const TileOf tileColumnOf(tileWidth), tileRowOf(tileHeight);
    // The rows a band added one after another that pass the same tiles of one row of tiles, noted in
    // those tiles' bounds at once when a row passes others: most rows of a big glow pass the same tiles
    // as the row before it, and noting each row in each tile it passed made the radius-1000 corner
    // stamp about 5 % slower on one thread. Every row held passes every tile from c0 to c1.
    struct RowsOnTiles {
        std::int32_t tileRow = -1;
        std::int64_t c0 = 0, c1 = -1;
        std::int32_t top = 0, bottom = 0;  // within the row of tiles
        std::int64_t x0 = 0, x1 = 0;       // the leftmost first surface column, the rightmost last one
    };
    auto note = [&](const RowsOnTiles& rows, std::vector<detail::Bounds>& bounds) TAVIK_INLINE {
        if (rows.tileRow < 0) return;
        const Surface* const tiles = &surface.tile(std::size_t(rows.tileRow) * std::size_t(columns));
        detail::Bounds* const rowBounds = &bounds[std::size_t(rows.tileRow) * std::size_t(columns)];
        for (std::int64_t c = rows.c0; c <= rows.c1; ++c) {
            if (tiles[c].width() <= 0) continue;
            detail::Bounds& tile = rowBounds[c];
            tile.top = std::min(tile.top, rows.top), tile.bottom = std::max(tile.bottom, rows.bottom);
            tile.left = c > rows.c0 ? 0 : std::min(tile.left, std::int32_t(rows.x0 - c * tileWidth));
            if (c < rows.c1)
                tile.right = std::int32_t(tileWidth - 1);
            else
                tile.right = std::max(tile.right, std::int32_t(rows.x1 - c * tileWidth));
        }
    };
    // A row is cut into stretches of one kind (read forwards, read backwards left of a round glow's
    // centre, its run of one increment), each stretch into its pieces on the tiles: a stretch's pieces
    // differ only in where they go. Where each piece worked out its own part of the run and of the
    // table and its own bounds, the radius-1000 glow in a corner spent about 45 % of its time beside
    // the loops that add pixels (perf, one thread).
    //
    // The three lambdas below are inlined by force: called as functions, the captured values they share
    // were read back from memory for every piece (the radius-1000 corner stamp about 7 % slower).
    auto addRow = [&](std::int64_t j, std::int64_t py, std::vector<detail::Bounds>& bounds,
                      RowsOnTiles& rows) TAVIK_INLINE {
        const std::int64_t a = std::max<std::int64_t>(firsts[std::size_t(j)], -left);
        const std::int64_t b = std::min<std::int64_t>(lasts[std::size_t(j)], width - 1 - left);
        if (a > b) return;
        const std::int64_t x0 = left + a, x1 = left + b;
        const std::int32_t tileRow = std::int32_t(tileRowOf(py));
        const std::int32_t y = std::int32_t(py - tileRow * tileHeight);
        const Surface* const tiles = &surface.tile(std::size_t(tileRow) * std::size_t(columns));
        const std::int64_t at = t.at[std::size_t(j)];
        // adds(pixels, column, count) onto each piece of surface columns from .. to
        auto onTiles = [&](std::int64_t from, std::int64_t to, auto adds) TAVIK_INLINE {
            for (std::int64_t c = tileColumnOf(from), tileLeft = c * tileWidth; from <= to;
                 ++c, tileLeft += tileWidth) {
                const std::int64_t e = std::min(to, tileLeft + tileWidth - 1);
                const Surface& tile = tiles[c];
                if (tile.width() > 0) {  // else a tile left out, which the glow does not reach
                    std::uint32_t* const pixels = tile.row(y) + (from - tileLeft);
#if TAVIK_SSE2
                    // Two rows on, each tile is written next: asked for now, its lines come while this
                    // row's other tiles are added (the processor does not see the many short runs as
                    // streams).
                    if (fetchAhead && y + kAhead < tile.height()) {
                        const char* const next = reinterpret_cast<const char*>(pixels + kAhead * tile.stride());
                        for (std::int64_t byte = 0; byte < (e - from + 1) * 4; byte += 64)
                            _mm_prefetch(next + byte, _MM_HINT_T0);
                    }
#endif
                    adds(pixels, from - left, std::size_t(e - from + 1));
                }
                from = e + 1;
            }
        };
        // table columns from .. to (surface columns left + from ..), read backwards left of the centre
        auto fromTable = [&](std::int64_t from, std::int64_t to) TAVIK_INLINE {
            if (from > to) return;
            if (from < mirror) {
                const std::int64_t e = std::min(to, mirror - 1);
                onTiles(left + from, left + e, [&](std::uint32_t* pixels, std::int64_t column, std::size_t n) {
                    detail::AddClampedRunReversed(pixels, words + (at + 2 * mirror - column), n);
                });
                from = e + 1;
            }
            if (from <= to)
                onTiles(left + from, left + to, [&](std::uint32_t* pixels, std::int64_t column, std::size_t n) {
                    detail::AddClampedRun(pixels, words + (at + column), n);
                });
        };
        // The run of one increment, its ends moved in to whole groups of four surface columns: the table
        // holds that increment there too, and then only a row's ends and a round glow's centre leave a
        // piece with pixels over after its groups of four, which are added one at a time.
        const PreparedGlow::Table::Run run = t.runs[std::size_t(j)];
        std::int64_t rs = std::max(x0, left + run.first), re = std::min(x1, left + run.last);
        if (rs > x0) rs = (rs + 3) & ~std::int64_t(3);
        if (re < x1) re = ((re + 1) & ~std::int64_t(3)) - 1;
        if (rs > re) {
            fromTable(a, b);
        } else {
            fromTable(a, rs - 1 - left);
            onTiles(rs, re, [&](std::uint32_t* pixels, std::int64_t, std::size_t n) {
                detail::AddClampedConstant(pixels, run.increment, n);
            });
            fromTable(re + 1 - left, b);
        }
        // what changed: the row's part of each tile it passes, all of the tiles between its first and last
        const std::int64_t c0 = tileColumnOf(x0), c1 = tileColumnOf(x1);
        if (tileRow != rows.tileRow || c0 != rows.c0 || c1 != rows.c1) {
            note(rows, bounds);
            rows = {tileRow, c0, c1, y, y, x0, x1};
        } else {
            rows.top = std::min(rows.top, y), rows.bottom = std::max(rows.bottom, y);
            rows.x0 = std::min(rows.x0, x0), rows.x1 = std::max(rows.x1, x1);
        }
    };
    // Table rows `from` .. from + kBandRows - 1 (to jHi): those below the centre, then those above.
    auto addGroup = [&](std::int64_t from, std::vector<detail::Bounds>& bounds, RowsOnTiles& rows) {
        const std::int64_t to = std::min(jHi, from + detail::kBandRows - 1);
        for (std::int64_t j = from; j <= to; ++j)
            if (const std::int64_t py = rowOf(j, 0); py >= 0) addRow(j, py, bounds, rows);
        if (passes > 1)
            for (std::int64_t j = to; j >= from; --j)
                if (const std::int64_t py = rowOf(j, 1); py >= 0) addRow(j, py, bounds, rows);
    };
    const std::int64_t groups = (count + detail::kBandRows - 1) / detail::kBandRows;
    const int threads = pixels >= ParallelPixels() ? int(std::min<std::int64_t>(ThreadCount(), groups)) : 1;
    std::vector<detail::Bounds> merged(surface.count());
    if (threads <= 1) {
        RowsOnTiles rows;
        for (std::int64_t from = jLo; from <= jHi; from += detail::kBandRows) addGroup(from, merged, rows);
        note(rows, merged);
    } else {
        // One band of groups a thread, of about as much work, each thread always the same part of the
        // stamp: a drag's next stamp finds its rows still in that thread's cache. Bands dealt out in
        // turn, or taken by the next thread free, moved rows from one thread's cache to another's. A
        // row's work counts the words it moves: two for a pixel from the table (the table's and the
        // tile's), one for a pixel of its run of one increment, and 2 * kRowWork for the row itself
        // (bands of equal pixels left one of two threads busy a fifth longer in the corner). A group is
        // weighed by its middle row: weighing every row took 5-6 us of the radius-1000 corner stamp on
        // four threads, before any thread started. A thread done with its band takes groups from the
        // far end of the band with the most left (BandClaims).
        auto rowWork = [&](std::int64_t j) {
            const std::int64_t a = std::max<std::int64_t>(firsts[std::size_t(j)], -left);
            const std::int64_t b = std::min<std::int64_t>(lasts[std::size_t(j)], width - 1 - left);
            const PreparedGlow::Table::Run& run = t.runs[std::size_t(j)];
            const std::int64_t length = std::max<std::int64_t>(b - a + 1, 0);
            const std::int64_t ofRun = std::max<std::int64_t>(
                std::min<std::int64_t>(b, run.last) - std::max<std::int64_t>(a, run.first) + 1, 0);
            const std::int64_t rows = (rowOf(j, 0) >= 0) + (passes > 1 && rowOf(j, 1) >= 0);
            return rows * (2 * length - ofRun + 2 * kRowWork);
        };
        std::vector<std::int64_t> work(std::size_t(groups) + 1, 0);  // before each group
        for (std::int64_t g = 0; g < groups; ++g) {
            const std::int64_t from = jLo + g * detail::kBandRows;
            const std::int64_t to = std::min(jHi, from + detail::kBandRows - 1);
            work[std::size_t(g) + 1] = work[std::size_t(g)] + (to - from + 1) * rowWork((from + to) / 2);
        }
        std::vector<std::int64_t> start(std::size_t(threads) + 1, groups);
        start[0] = 0;
        for (std::int64_t b = 1, g = 0; b < threads; ++b) {
            const std::int64_t from = work.back() * b / threads;
            while (g < groups && work[std::size_t(g) + 1] <= from) ++g;
            start[std::size_t(b)] = g;
        }
        detail::BandClaims claims(start);
#pragma omp parallel num_threads(threads)
        {
            std::vector<detail::Bounds> mine(surface.count());
            RowsOnTiles rows;
#pragma omp for schedule(static, 1) nowait
            for (std::size_t b = 0; b < claims.bands(); ++b)
                for (std::int64_t g; (g = claims.takeFront(b)) >= 0;)
                    addGroup(jLo + g * detail::kBandRows, mine, rows);
            for (std::int64_t g; (g = claims.takeFromBusiest()) >= 0;)
                addGroup(jLo + g * detail::kBandRows, mine, rows);
            note(rows, mine);
#pragma omp critical(tavik_tile_bounds)
            for (std::size_t i = 0; i < merged.size(); ++i) merged[i].merge(mine[i]);
        }
    }
    for (std::size_t i = 0; i < merged.size(); ++i) changed[i] = merged[i].rect();
    return changed;
}

}  // namespace

std::vector<ChangedRect> PreparedGlow::stampTilesCalls(const TiledSurface& surface, float x, float y) const {
    std::vector<ChangedRect> changed(surface.count());
    const std::int64_t tileWidth = surface.tileWidth(), tileHeight = surface.tileHeight();
    const std::int32_t columns = surface.columns();
    const int count = int(surface.count());
    // each tile a stamp of its own, too small for the engine to split: a big glow's tiles side by side
    const std::int64_t pixels = std::int64_t(surface.width()) * surface.height();
    const int threads = pixels >= ParallelPixels() ? std::min<int>(ThreadCount(), count) : 1;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1) if (threads > 1)
    for (int i = 0; i < count; ++i) {
        Surface tile = surface.tile(std::size_t(i));
        if (tile.width() <= 0) continue;
        const float ox = float(std::int64_t(i % columns) * tileWidth);
        const float oy = float(std::int64_t(i / columns) * tileHeight);
        changed[std::size_t(i)] = stampCalls(tile, x - ox, y - oy);
    }
    return changed;
}

std::vector<ChangedRect> PreparedGlow::stamp(const TiledSurface& surface, float x, float y) const {
    const detail::AxisMap mapX(x), mapY(y);
    if (!m_table || !mapX.valid() || !mapY.valid() || mapX.halfway() || mapY.halfway())
        return stampTilesCalls(surface, x, y);
    const std::int64_t cx = -mapX.firstOffset(0), cy = -mapY.firstOffset(0);
    const Table& t = *m_table;
    const std::int64_t height = surface.height();
    if (m_masked) {
        // the window's rows straight where they land
        const std::int64_t top = cy - m_radius;
        return AddTableRowsToTiles(surface, t, cx - m_radius, -top, height - 1 - top, 1,
                                   [top](std::int64_t j, int) { return top + j; });
    }
    // table row |dy| for the rows cy - |dy| and cy + |dy| that lie on the surface
    const std::int64_t pyLo = std::max<std::int64_t>(0, cy - (t.height - 1));
    const std::int64_t pyHi = std::min<std::int64_t>(height - 1, cy + (t.height - 1));
    if (pyLo > pyHi) return std::vector<ChangedRect>(surface.count());
    const std::int64_t jLo = cy >= pyLo && cy <= pyHi ? 0 : std::min(std::abs(pyLo - cy), std::abs(pyHi - cy));
    const std::int64_t jHi = std::max(std::abs(pyLo - cy), std::abs(pyHi - cy));
    return AddTableRowsToTiles(surface, t, cx - m_radius, jLo, jHi, 2,
                               [cy, pyLo, pyHi](std::int64_t j, int above) -> std::int64_t {
                                   if (above && j == 0) return -1;  // the centre's row, once
                                   const std::int64_t py = above ? cy - j : cy + j;
                                   return py >= pyLo && py <= pyHi ? py : -1;
                               });
}

// Each visible row takes the table's row |dy|, the centre at its column radius.
ChangedRect PreparedGlow::addRadial(Surface& surface, std::int64_t cx, std::int64_t cy) const {
    const Table& t = *m_table;
    const std::int64_t rows = t.height;
    return AddTableRows(surface, t, cx - m_radius, cy - (rows - 1), cy + (rows - 1),
                        [cy](std::int64_t py) { return py > cy ? py - cy : cy - py; });
}

// The window's rows, the pointer at its (radius, radius), added straight where they land.
ChangedRect PreparedGlow::addMasked(Surface& surface, std::int64_t cx, std::int64_t cy) const {
    const Table& t = *m_table;
    const std::int64_t top = cy - m_radius;
    return AddTableRows(surface, t, cx - m_radius, top, top + t.height - 1,
                        [top](std::int64_t py) { return py - top; });
}

}  // namespace mdlTavik
