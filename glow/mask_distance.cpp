#include "mask_distance.h"

#include <algorithm>
#include <bit>
#include <type_traits>

#include "simd.h"

namespace mdlTavik::detail {
namespace {

// Along one row, distance = min over columns c of |x - c| + d(c): a running minimum that grows by one
// per pixel, swept once each way. With SSE2 each sweep handles eight pixels at a time as a prefix
// minimum within the vector plus the carry from the previous eight.
#if TAVIK_SSE2
// One sweep step over eight pixels, left to right or right to left: a prefix minimum within the vector
// (shifting in `far` keeps absent neighbours from winning), then the carry from the eight before.
// Returns the new carry.
template <bool kForward>
inline __m128i SweepStep(std::uint16_t* at, __m128i carry, __m128i farVec) {
    // towards the sweep's direction, filling with `far`
    auto shifted = [&](__m128i v, auto lanes) {
        constexpr int n = decltype(lanes)::value;
        return kForward ? _mm_or_si128(_mm_slli_si128(v, 2 * n), _mm_srli_si128(farVec, 16 - 2 * n))
                        : _mm_or_si128(_mm_srli_si128(v, 2 * n), _mm_slli_si128(farVec, 16 - 2 * n));
    };
    const __m128i ramp =
        kForward ? _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8) : _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    v = _mm_min_epi16(v, _mm_adds_epi16(shifted(v, std::integral_constant<int, 1>{}), _mm_set1_epi16(1)));
    v = _mm_min_epi16(v, _mm_adds_epi16(shifted(v, std::integral_constant<int, 2>{}), _mm_set1_epi16(2)));
    v = _mm_min_epi16(v, _mm_adds_epi16(shifted(v, std::integral_constant<int, 4>{}), _mm_set1_epi16(4)));
    v = _mm_min_epi16(v, _mm_adds_epi16(carry, ramp));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
    // the last pixel swept, in every lane
    return kForward ? _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF)
                    : _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0x00), 0x00);
}

// Sweeps `count` rows (one or two) together: each sweep is a chain from vector to vector, and two
// chains side by side keep the processor busy while each waits.
void SweepRows(std::uint16_t* const* rows, int count, std::size_t width, std::int16_t far) {
    const __m128i farVec = _mm_set1_epi16(far);
    const std::size_t body = width - width % 8;
    __m128i carry[2] = {farVec, farVec};
    for (std::size_t x = 0; x < body; x += 8)
        for (int k = 0; k < count; ++k) carry[k] = SweepStep<true>(rows[k] + x, carry[k], farVec);
    for (int k = 0; k < count; ++k) {
        std::uint16_t* row = rows[k];
        int run = std::int16_t(_mm_cvtsi128_si32(carry[k]));
        for (std::size_t x = body; x < width; ++x)
            row[x] = std::uint16_t(run = std::min<int>(run + 1, row[x]));
        // the tail is swept by hand first on the way back
        run = far;
        for (std::size_t t = width; t-- > body;) row[t] = std::uint16_t(run = std::min<int>(run + 1, row[t]));
        carry[k] = _mm_set1_epi16(std::int16_t(run));
    }
    for (std::size_t t = body; t >= 8; t -= 8)
        for (int k = 0; k < count; ++k) carry[k] = SweepStep<false>(rows[k] + t - 8, carry[k], farVec);
}
#else
void SweepRows(std::uint16_t* const* rows, int count, std::size_t width, std::int16_t far) {
    for (int k = 0; k < count; ++k) {
        std::uint16_t* row = rows[k];
        int run = far;
        for (std::size_t x = 0; x < width; ++x) row[x] = std::uint16_t(run = std::min<int>(run + 1, row[x]));
        run = far;
        for (std::size_t x = width; x-- > 0;) row[x] = std::uint16_t(run = std::min<int>(run + 1, row[x]));
    }
}
#endif

// The first (last) index in [from, to] whose distance is below `limit`, or -1.
std::int64_t FirstBelow(const std::uint16_t* row, std::int64_t from, std::int64_t to, int limit) {
    std::int64_t i = from;
#if TAVIK_SSE2
    const __m128i bound = _mm_set1_epi16(std::int16_t(limit));
    for (; i + 8 <= to + 1; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const int hits = _mm_movemask_epi8(_mm_cmplt_epi16(v, bound));
        if (hits) return i + std::countr_zero(unsigned(hits)) / 2;
    }
#endif
    for (; i <= to; ++i)
        if (row[i] < limit) return i;
    return -1;
}

std::int64_t LastBelow(const std::uint16_t* row, std::int64_t from, std::int64_t to, int limit) {
    std::int64_t i = to;
#if TAVIK_SSE2
    const __m128i bound = _mm_set1_epi16(std::int16_t(limit));
    for (; i - 7 >= from; i -= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - 7));
        const int hits = _mm_movemask_epi8(_mm_cmplt_epi16(v, bound));
        if (hits) return i - 7 + (31 - std::countl_zero(unsigned(hits))) / 2;
    }
#endif
    for (; i >= from; --i)
        if (row[i] < limit) return i;
    return -1;
}

}  // namespace

MaskDistance::MaskDistance(const Surface& mask, std::int64_t left, std::int64_t top, std::int64_t right,
                           std::int64_t bottom) {
    constexpr std::uint16_t cap = kFar;
    left = std::max<std::int64_t>(left, 0), top = std::max<std::int64_t>(top, 0);
    right = std::min<std::int64_t>(right, mask.width() - 1),
    bottom = std::min<std::int64_t>(bottom, mask.height() - 1);
    if (left > right || top > bottom) return;
    m_left = left, m_top = top;
    m_width = std::int32_t(right - left + 1), m_height = std::int32_t(bottom - top + 1);
    const std::size_t w = std::size_t(m_width);
    m_distance.reset(new std::uint16_t[w * std::size_t(m_height)]);
    std::uint16_t* const d = m_distance.get();

    // Downward sweep: mark the white pixels and carry each column's distance down. Branch-free, as the
    // grey edges of lettering would make a branch on whiteness unpredictable.
    std::uint32_t whiteCount = 0;
    for (std::int32_t y = 0; y < m_height; ++y) {
        const std::uint32_t* __restrict in = mask.row(std::int32_t(m_top) + y) + m_left;
        std::uint16_t* __restrict cur = d + y * w;
        const std::uint16_t* __restrict above = y > 0 ? cur - w : nullptr;
        std::size_t x = 0;
#if TAVIK_SSE2
        // eight pixels at a time: white -> 0, anything else -> cap, then the column step from above
        const __m128i colour = _mm_set1_epi32(int(kColorBits));
        const __m128i capVec = _mm_set1_epi16(std::int16_t(cap));
        const __m128i one = _mm_set1_epi16(1);
        __m128i whites = _mm_setzero_si128();
        for (; x + 8 <= w; x += 8) {
            const __m128i a =
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)), colour);
            const __m128i b =
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 4)), colour);
            const __m128i white = _mm_packs_epi32(_mm_cmpeq_epi32(a, colour), _mm_cmpeq_epi32(b, colour));
            whites = _mm_or_si128(whites, white);
            __m128i v = _mm_andnot_si128(white, capVec);
            if (above) {
                const __m128i up =
                    _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)), one);
                v = _mm_min_epi16(v, up);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + x), v);
        }
        whiteCount += std::uint32_t(_mm_movemask_epi8(whites) != 0);
#endif
        for (; x < w; ++x) {
            const int notWhite = (in[x] & kColorBits) != kPureWhite;
            whiteCount += std::uint32_t(1 - notWhite);
            const int seed = notWhite * cap;
            cur[x] = std::uint16_t(above ? std::min(seed, above[x] + 1) : seed);
        }
    }
    m_hasWhite = whiteCount != 0;
    if (!m_hasWhite) return;

    // Upward sweep: each column's distance is now exact along the column.
    for (std::int32_t y = m_height - 2; y >= 0; --y) {
        std::uint16_t* __restrict cur = d + y * w;
        const std::uint16_t* __restrict below = cur + w;
        std::size_t x = 0;
#if TAVIK_SSE2
        const __m128i one = _mm_set1_epi16(1);
        for (; x + 8 <= w; x += 8) {
            const __m128i up =
                _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x)), one);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + x), _mm_min_epi16(v, up));
        }
#endif
        for (; x < w; ++x) cur[x] = std::uint16_t(std::min<int>(cur[x], below[x] + 1));
    }
    // Then along the rows: the nearest column's distance plus the horizontal step to it.
    for (std::int32_t y = 0; y < m_height; y += 2) {
        std::uint16_t* rows[2] = {d + y * w, d + (y + 1) * w};
        SweepRows(rows, y + 1 < m_height ? 2 : 1, w, std::int16_t(cap));
    }
    FindReach();
}

// Where the white pixels of each row lie (a zero distance), then how far they reach into the other rows:
// one pass down and one up, each row taking the better of its own and its neighbour's plus one.
void MaskDistance::FindReach() {
    constexpr std::int64_t kNone = std::int64_t(1) << 40;
    const std::size_t w = std::size_t(m_width);
    m_leftReach.reset(new std::int64_t[std::size_t(m_height)]);
    m_rightReach.reset(new std::int64_t[std::size_t(m_height)]);
    m_rowNearest.reset(new std::uint16_t[std::size_t(m_height)]);
    for (std::int32_t y = 0; y < m_height; ++y) {
        const std::uint16_t* row = m_distance.get() + y * w;
        m_rowNearest[y] = *std::min_element(row, row + w);
        const std::int64_t first = FirstBelow(row, 0, std::int64_t(w) - 1, 1);
        m_leftReach[y] = first < 0 ? kNone : m_left + first;
        m_rightReach[y] = first < 0 ? -kNone : m_left + LastBelow(row, 0, std::int64_t(w) - 1, 1);
    }
    for (std::int32_t y = 1; y < m_height; ++y) {
        m_leftReach[y] = std::min(m_leftReach[y], m_leftReach[y - 1] + 1);
        m_rightReach[y] = std::max(m_rightReach[y], m_rightReach[y - 1] - 1);
    }
    for (std::int32_t y = m_height - 2; y >= 0; --y) {
        m_leftReach[y] = std::min(m_leftReach[y], m_leftReach[y + 1] + 1);
        m_rightReach[y] = std::max(m_rightReach[y], m_rightReach[y + 1] - 1);
    }
}

std::int32_t MaskDistance::nearestRow(std::int64_t dy, std::int64_t& step) const {
    const std::int64_t nearest = std::clamp(dy, m_top, m_top + m_height - 1);
    step = std::abs(dy - nearest);
    return std::int32_t(nearest - m_top);
}

bool MaskDistance::reach(std::int32_t y, int headroom, std::int64_t& first, std::int64_t& last) const {
    if (headroom <= m_rowNearest[y]) return false;
    const std::uint16_t* const row = this->row(y);
    const std::int64_t right = m_left + m_width - 1;
    // Beside the rectangle the distance grows by one per column from its edge. Inside it, no column
    // before leftReach - headroom + 1 (nor after rightReach + headroom - 1) is near enough, so a short
    // scan from there finds the first (and last) near column.
    if (row[0] < headroom) {
        first = m_left - (headroom - 1 - row[0]);
    } else {
        const std::int64_t from = std::clamp<std::int64_t>(m_leftReach[y] - headroom + 1, m_left, right);
        const std::int64_t at = FirstBelow(row, from - m_left, m_width - 1, headroom);
        if (at < 0) return false;
        first = m_left + at;
    }
    if (row[m_width - 1] < headroom) {
        last = right + (headroom - 1 - row[m_width - 1]);
    } else {
        const std::int64_t to = std::clamp<std::int64_t>(m_rightReach[y] + headroom - 1, m_left, right);
        last = m_left + LastBelow(row, 0, to - m_left, headroom);
    }
    return true;
}

std::int64_t MaskDistance::row(std::int64_t dy, std::int64_t dxFirst, std::int64_t count,
                               std::uint16_t* out) const {
    const std::int64_t right = m_left + m_width - 1, bottom = m_top + m_height - 1;
    const std::int64_t nearestRow = std::clamp(dy, m_top, bottom);
    const std::uint16_t* field = m_distance.get() + std::size_t(nearestRow - m_top) * std::size_t(m_width);
    auto clip = [](std::int64_t d) {
        return static_cast<std::uint16_t>(std::min<std::int64_t>(d, INT16_MAX));
    };
    const std::int64_t dxLast = dxFirst + count - 1;
    std::int64_t dx = dxFirst;
    // beside the rectangle the distance grows by one per column from its edge
    for (; dx <= dxLast && dx < m_left; ++dx) out[dx - dxFirst] = clip(field[0] + (m_left - dx));
    const std::int64_t middleEnd = std::min(dxLast, right);
    if (dx <= middleEnd) {
        std::copy(field + (dx - m_left), field + (middleEnd - m_left) + 1, out + (dx - dxFirst));
        dx = middleEnd + 1;
    }
    for (; dx <= dxLast; ++dx) out[dx - dxFirst] = clip(field[m_width - 1] + (dx - right));
    return std::abs(dy - nearestRow);
}

}  // namespace mdlTavik::detail
