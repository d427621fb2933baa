#include "radial_glow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "simd.h"

#include "glow_painter.h"
#include "int_sqrt.h"
#include "round_half_even.h"
#include "row_bands.h"

namespace mdlTavik {
namespace {

using detail::CeilSqrt;
using detail::FloorSqrt;

// The discs of one stamp, and the strength of the pixels at each rounded-up distance from the centre.
class DiscLadder {
public:
    DiscLadder(std::int32_t radius, std::int32_t steps)
        : m_steps(steps), m_ratio(double(radius) / double(steps)) {}

    std::int64_t discRadius(std::int64_t i) const {
        return static_cast<std::int64_t>(detail::RoundHalfEven(static_cast<double>(i) * m_ratio));
    }

    // Strength (clamped to 255) of every distance class q = ceil(sqrt(dx^2 + dy^2)) from `first` to limit,
    // where limit is at most the radius of disc steps - 1, so every class has a multiplier of at least 1.
    // A class belongs to the first disc whose radius reaches it; disc radii never decrease with i, so
    // that disc is found by bisection, which keeps huge step counts cheap.
    void strengths(std::int64_t first, std::int64_t limit, std::uint8_t* byDistance) const {
        std::int64_t disc = 1;
        for (std::int64_t q = first; q <= limit; ++q) {
            std::int64_t lo = disc, hi = m_steps - 1;
            while (lo < hi) {
                const std::int64_t mid = lo + (hi - lo) / 2;
                if (discRadius(mid) >= q)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            disc = lo;
            byDistance[static_cast<std::size_t>(q - first)] =
                static_cast<std::uint8_t>(std::min<std::int64_t>(detail::kMaxStrength, m_steps - disc));
        }
    }

private:
    std::int64_t m_steps;
    double m_ratio;
};

// Values indexed by distance class, for the classes first .. last that pixels on the surface can have:
// far from the picture they start far from zero.
template <class T>
class ClassTable {
public:
    ClassTable(std::int64_t first, std::int64_t last)
        : m_first(first), m_values(static_cast<std::size_t>(last - first + 1)) {}
    std::int64_t first() const { return m_first; }
    T* data() { return m_values.data(); }
    T& operator[](std::uint64_t q) { return m_values.data()[std::int64_t(q) - m_first]; }
    T operator[](std::uint64_t q) const { return m_values.data()[std::int64_t(q) - m_first]; }

private:
    std::int64_t m_first;
    detail::Scratch<T> m_values;
};

// The smallest |offset| along one axis that can land on a surface of `size` pixels (one pixel to spare).
std::int64_t NearestReachable(float coordinate, std::int32_t size) {
    const double whole = std::floor(double(coordinate));
    const double lo = -whole - 2.0, hi = double(size) - whole + 1.0;
    if (lo <= 0.0 && hi >= 0.0) return 0;
    return static_cast<std::int64_t>(std::min(std::fabs(lo), std::fabs(hi)));
}

// The largest |offset| along one axis that can still land on a surface of `size` pixels.
std::int64_t FarthestReachable(float coordinate, std::int32_t size, std::int64_t radius) {
    const double p = coordinate;
    const double far = std::max(std::fabs(p + 1.0), std::fabs(double(size) - p + 1.0));
    return std::min<std::int64_t>(radius, static_cast<std::int64_t>(std::ceil(far)));
}

// Classes are carried column by column in 32-bit lanes while every squared distance fits in them.
constexpr std::int64_t kColumnWiseLimit = 46000;

// Moves each column's class q (and q * q) from one row to the next, whose squared distances are
// columnSquares[i] + dySquared: the class grows by one where the distance passed q. Writes each
// column's increment, incByClass[q - firstClass], to half[i].
void AdvanceClasses(std::int32_t* classes, std::int32_t* squares, const std::int32_t* columnSquares,
                    std::size_t count, std::int32_t dySquared, const std::uint32_t* incByClass,
                    std::int32_t firstClass, std::uint32_t* half) {
    std::size_t i = 0;
#if TAVIK_SSE2
    const __m128i dy = _mm_set1_epi32(dySquared), one = _mm_set1_epi32(1);
    const __m128i first = _mm_set1_epi32(firstClass);
    for (; i + 4 <= count; i += 4) {
        auto* q = reinterpret_cast<__m128i*>(classes + i);
        auto* qq = reinterpret_cast<__m128i*>(squares + i);
        const __m128i d2 =
            _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columnSquares + i)), dy);
        const __m128i c = _mm_loadu_si128(q), cc = _mm_loadu_si128(qq);
        const __m128i grow = _mm_cmpgt_epi32(d2, cc);  // all ones where it grows
        _mm_storeu_si128(qq, _mm_add_epi32(cc, _mm_and_si128(grow, _mm_add_epi32(_mm_add_epi32(c, c), one))));
        const __m128i next = _mm_sub_epi32(c, grow);
        _mm_storeu_si128(q, next);
        // the table lookups, straight from the register
        const __m128i at = _mm_sub_epi32(next, first);
        const std::uint32_t i0 = std::uint32_t(_mm_cvtsi128_si32(at));
        const std::uint32_t i1 = std::uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 0x55)));
        const std::uint32_t i2 = std::uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 0xAA)));
        const std::uint32_t i3 = std::uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 0xFF)));
        half[i] = incByClass[i0], half[i + 1] = incByClass[i1];
        half[i + 2] = incByClass[i2], half[i + 3] = incByClass[i3];
    }
#endif
    for (; i < count; ++i) {
        const std::int32_t grow = columnSquares[i] + dySquared > squares[i];
        squares[i] += grow * (2 * classes[i] + 1);
        classes[i] += grow;
        half[i] = incByClass[classes[i] - firstClass];
    }
}

// The glow centred on pixel (cx, cy), where every offset lands on a pixel of its own. Each row's
// increments depend only on |dx| and |dy|, so one half row, worked out once per |dy|, serves the
// left and right halves of both rows cy - |dy| and cy + |dy|.
ChangedRect PaintCentred(Surface& surface, std::int64_t cx, std::int64_t cy, std::int64_t limit,
                         const ClassTable<std::uint8_t>& byDistance, detail::GlowColor color,
                         std::int64_t strongest) {
    const std::int64_t width = surface.width(), height = surface.height();
    const std::int64_t pyLo = std::max<std::int64_t>(0, cy - limit), pyHi = std::min(height - 1, cy + limit);
    const std::int64_t pxLo = std::max<std::int64_t>(0, cx - limit), pxHi = std::min(width - 1, cx + limit);
    if (pyLo > pyHi || pxLo > pxHi) return {};
    // the |dy| and |dx| that visible pixels have
    auto span = [](std::int64_t lo, std::int64_t hi, std::int64_t centre, std::int64_t& nearest,
                   std::int64_t& farthest) {
        nearest = centre >= lo && centre <= hi ? 0 : std::min(std::abs(lo - centre), std::abs(hi - centre));
        farthest = std::max(std::abs(lo - centre), std::abs(hi - centre));
    };
    std::int64_t ayLo, ayHi, axLo, axHi;
    span(pyLo, pyHi, cy, ayLo, ayHi);
    span(pxLo, pxHi, cx, axLo, axHi);

    const detail::IncrementTable increments(color.red, color.green, color.blue, strongest);
    ClassTable<std::uint32_t> inc(byDistance.first(), limit);
    for (std::int64_t q = byDistance.first(); q <= limit; ++q)
        inc[std::uint64_t(q)] = increments[byDistance[std::uint64_t(q)]];
    const std::uint64_t limitSquared = std::uint64_t(limit) * std::uint64_t(limit);
    const std::int64_t lastRow = std::min<std::int64_t>(ayHi, limit);

    // Down the rows, each column's class grows by at most one per row too, so after the first row of a
    // band the classes are carried column by column, many columns at once, instead of along the row.
    // (Short rows are quicker along the row.)
    const bool columnWise = limit >= 32 && limit < kColumnWiseLimit;
    const std::size_t columns = std::size_t(axHi - axLo + 1);
    detail::Scratch<std::int32_t, 256> columnSquares(columnWise ? columns : 0);
    if (columnWise)
        for (std::size_t i = 0; i < columns; ++i)
            columnSquares.data()[i] = std::int32_t((axLo + std::int64_t(i)) * (axLo + std::int64_t(i)));

    // The core: the classes from the innermost up to coreClass share one increment (a strength that
    // saturates at 255, say), so those pixels need no class of their own.
    std::int64_t coreClass = inc.first();
    while (coreClass < limit && inc[std::uint64_t(coreClass + 1)] == inc[std::uint64_t(inc.first())])
        ++coreClass;
    const std::uint32_t coreIncrement = inc[std::uint64_t(inc.first())];
    const std::uint64_t coreSquared = std::uint64_t(coreClass) * std::uint64_t(coreClass);
    // the last column within the core in row ay, or -1
    auto CoreReach = [&](std::int64_t ay) -> std::int64_t {
        const std::uint64_t dy2 = std::uint64_t(ay) * std::uint64_t(ay);
        return dy2 > coreSquared ? -1 : std::int64_t(FloorSqrt(coreSquared - dy2));
    };

    auto band = [&](std::int64_t ayFirst, std::int64_t ayLast) {
        detail::Bounds bounds;
        detail::Scratch<std::uint32_t> halfRow(columns);
        std::uint32_t* const half = halfRow.data();
        detail::Scratch<std::int32_t, 256> classStore(columnWise ? columns : 0),
            squareStore(columnWise ? columns : 0);
        std::int32_t* const classes = classStore.data();
        std::int32_t* const squares = squareStore.data();
        const std::uint32_t* const incByClass = inc.data();
        const std::int64_t firstClass = inc.first();
        // The half width of the glow's row shrinks as |dy| grows: kept up to date without a root per row.
        std::uint64_t reach = FloorSqrt(limitSquared - std::uint64_t(ayFirst) * std::uint64_t(ayFirst));
        // Likewise the part of the row inside the same-increment core: columns up to `core`.
        std::int64_t core = CoreReach(ayFirst);
        for (std::int64_t ay = ayFirst; ay <= ayLast; ++ay) {
            const std::uint64_t dySquared = std::uint64_t(ay) * std::uint64_t(ay);
            while (reach * reach + dySquared > limitSquared) --reach;
            const std::int64_t aEnd = std::min<std::int64_t>(axHi, std::int64_t(reach));
            if (aEnd < axLo) continue;
            const std::size_t count = std::size_t(aEnd - axLo + 1);
            if (columnWise && ay > ayFirst) {
                // the core's columns take its increment; the others carry their classes down
                const std::int64_t coreBefore = core;
                while (core >= 0 && std::uint64_t(core * core) + dySquared > coreSquared) --core;
                const std::int64_t coreEnd = std::min(core, aEnd);
                std::size_t tracked = 0;
                if (coreEnd >= axLo) {
                    tracked = std::size_t(coreEnd - axLo + 1);
                    std::fill(half, half + tracked, coreIncrement);
                }
                // columns that left the core since the first row were not carried: start them afresh
                for (std::int64_t a = std::max(core + 1, axLo); a <= std::min(coreBefore, aEnd); ++a) {
                    const std::size_t i = std::size_t(a - axLo);
                    const std::uint64_t q = CeilSqrt(std::uint64_t(a * a) + dySquared - (2 * ay - 1));
                    classes[i] = std::int32_t(q), squares[i] = std::int32_t(q * q);
                }
                AdvanceClasses(classes + tracked, squares + tracked, columnSquares.data() + tracked,
                               count - tracked, std::int32_t(dySquared), incByClass, std::int32_t(firstClass),
                               half + tracked);
            } else {
                // One pixel outward moves the distance by at most one, so its rounded-up class grows by at
                // most one: a compare, not a square root.
                std::uint64_t a = std::uint64_t(axLo), d2 = a * a + dySquared;
                std::uint64_t q = a == 0 ? std::uint64_t(ay) : CeilSqrt(d2), qq = q * q;
                for (std::size_t i = 0;; ++i, ++a) {
                    half[i] = inc[q];
                    if (columnWise) classes[i] = std::int32_t(q), squares[i] = std::int32_t(qq);
                    if (i + 1 == count) break;
                    d2 += 2 * a + 1;
                    const std::uint64_t grow = qq < d2;
                    qq += grow * (2 * q + 1);
                    q += grow;
                }
            }
            for (int side = 0; side < (ay == 0 ? 1 : 2); ++side) {
                const std::int64_t py = side == 0 ? cy + ay : cy - ay;
                if (py < 0 || py >= height) continue;
                std::uint32_t* const row = surface.row(std::int32_t(py));
                // right of the centre, the centre included: px = cx + a
                const std::int64_t r0 = std::max(axLo, -cx), r1 = std::min(aEnd, width - 1 - cx);
                if (r0 <= r1) {
                    detail::AddClampedRun(row + (cx + r0), half + (r0 - axLo), std::size_t(r1 - r0 + 1));
                    bounds.add(std::int32_t(cx + r0), std::int32_t(cx + r1), std::int32_t(py));
                }
                // left of it: px = cx - a, walked left to right
                const std::int64_t l0 = std::max({axLo, std::int64_t(1), cx - (width - 1)}),
                                   l1 = std::min(aEnd, cx);
                if (l0 <= l1) {
                    detail::AddClampedRunReversed(row + (cx - l1), half + (l1 - axLo),
                                                  std::size_t(l1 - l0 + 1));
                    bounds.add(std::int32_t(cx - l1), std::int32_t(cx - l0), std::int32_t(py));
                }
            }
        }
        return bounds;
    };
    return detail::ForEachBand(ayLo, lastRow, (pxHi - pxLo + 1) * (pyHi - pyLo + 1), band).rect();
}

}  // namespace

ChangedRect StampRadialGlow(Surface& surface, float x, float y, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue, std::int32_t radius, std::int32_t steps) {
    // With one disc the only multiplier is zero; with none nothing is visited.
    if (radius < 0 || steps < 2) return {};
    const detail::AxisMap mapX(x), mapY(y);
    if (!mapX.valid() || !mapY.valid()) return {};
    const detail::GlowColor color{red, green, blue};
    if (color.isBlack()) return {};

    const DiscLadder ladder(radius, steps);
    // Pixels beyond disc steps - 1 gain nothing; pixels beyond the surface are not visited.
    const std::int64_t reachX = FarthestReachable(x, surface.width(), radius);
    const std::int64_t reachY = FarthestReachable(y, surface.height(), radius);
    const std::int64_t limit = std::min<std::int64_t>(
        ladder.discRadius(steps - 1),
        static_cast<std::int64_t>(CeilSqrt(std::uint64_t(reachX * reachX) + std::uint64_t(reachY * reachY))));
    // no pixel of the surface is nearer the centre than this
    const std::int64_t nearX = std::min(NearestReachable(x, surface.width()), limit + 1);
    const std::int64_t nearY = std::min(NearestReachable(y, surface.height()), limit + 1);
    const std::int64_t nearest =
        static_cast<std::int64_t>(FloorSqrt(std::uint64_t(nearX * nearX) + std::uint64_t(nearY * nearY)));
    if (limit < 0 || nearest > limit) return {};
    ClassTable<std::uint8_t> byDistance(nearest, limit);
    ladder.strengths(nearest, limit, byDistance.data());
    const std::uint64_t limitSquared = std::uint64_t(limit) * std::uint64_t(limit);

    if (!mapX.halfway() && !mapY.halfway())
        return PaintCentred(surface, mapX.firstOffset(0) * -1, mapY.firstOffset(0) * -1, limit, byDistance,
                            color, std::int64_t(steps) - 1);

    auto fillRow = [&](std::int64_t dy, std::int64_t dxFirst, std::int64_t count, std::uint8_t* out) {
        std::fill(out, out + count, std::uint8_t{0});
        const std::uint64_t absDy = std::uint64_t(dy < 0 ? -dy : dy);
        const std::uint64_t dySquared = absDy * absDy;
        if (dySquared > limitSquared) return false;
        const std::int64_t dxLast = dxFirst + count - 1;
        bool any = false;
        // Pixels out to this |dx| are inside the last disc that adds anything.
        const std::uint64_t reach = FloorSqrt(limitSquared - dySquared);
        // Walk each half of the row away from the centre. One pixel outward moves the distance by at
        // most one, so its rounded-up class grows by at most one: a compare, not a square root.
        auto walk = [&](std::int64_t from, std::int64_t to, std::int64_t direction) {
            std::uint64_t a = std::uint64_t(from * direction);
            if (a > reach) return;
            const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t(to * direction), reach);
            std::uint64_t d2 = a * a + dySquared;
            std::uint64_t q = CeilSqrt(d2), qq = q * q;
            std::uint8_t* o = out + (from - dxFirst);
            for (;; ++a) {
                *o = byDistance[q];
                any = true;
                if (a == last) break;
                o += direction;
                d2 += 2 * a + 1;
                const std::uint64_t grow = qq < d2;
                qq += grow * (2 * q + 1);
                q += grow;
            }
        };
        if (dxLast >= 0) walk(std::max<std::int64_t>(dxFirst, 0), dxLast, 1);
        if (dxFirst <= -1) walk(std::min<std::int64_t>(dxLast, -1), dxFirst, -1);
        return any;
    };
    return detail::PaintStrengths(surface, x, y, -std::int64_t(radius), radius, -std::int64_t(radius), radius,
                                  color, std::int64_t(steps) - 1, fillRow);
}

}  // namespace mdlTavik
