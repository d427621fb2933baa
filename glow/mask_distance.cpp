#include "mask_distance.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mdlTavik::detail {
namespace {

// Along one row, distance = min over columns c of |x - c| + d(c): a running minimum that grows by one
// per pixel, swept once each way. With SSE2 each sweep handles eight pixels at a time as a prefix
// minimum within the vector plus the carry from the previous eight.
#if defined(__SSE2__)
void SweepRow(std::uint16_t* row, std::size_t width, std::int16_t far) {
    const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    const __m128i farVec = _mm_set1_epi16(far);
    const __m128i rampUp = _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8);
    const __m128i rampDown = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    std::size_t x = 0;
    __m128i carry = farVec;  // every lane holds the distance just left of the vector
    for (; x + 8 <= width; x += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        // shifting in `far` from the left keeps absent neighbours from winning
        v = _mm_min_epi16(v, _mm_adds_epi16(_mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(farVec, 14)), one));
        v = _mm_min_epi16(v, _mm_adds_epi16(_mm_or_si128(_mm_slli_si128(v, 4), _mm_srli_si128(farVec, 12)), two));
        v = _mm_min_epi16(v, _mm_adds_epi16(_mm_or_si128(_mm_slli_si128(v, 8), _mm_srli_si128(farVec, 8)), four));
        v = _mm_min_epi16(v, _mm_adds_epi16(carry, rampUp));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), v);
        carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
    }
    int run = std::int16_t(_mm_cvtsi128_si32(carry));
    for (; x < width; ++x) row[x] = std::uint16_t(run = std::min<int>(run + 1, row[x]));

    // the same from the right; the tail left over above is swept by hand first
    const std::size_t body = width - width % 8;
    run = far;
    for (std::size_t t = width; t-- > body;) row[t] = std::uint16_t(run = std::min<int>(run + 1, row[t]));
    carry = _mm_set1_epi16(std::int16_t(run));
    for (std::size_t t = body; t >= 8; t -= 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + t - 8));
        v = _mm_min_epi16(v, _mm_adds_epi16(_mm_or_si128(_mm_srli_si128(v, 2), _mm_slli_si128(farVec, 14)), one));
        v = _mm_min_epi16(v, _mm_adds_epi16(_mm_or_si128(_mm_srli_si128(v, 4), _mm_slli_si128(farVec, 12)), two));
        v = _mm_min_epi16(v, _mm_adds_epi16(_mm_or_si128(_mm_srli_si128(v, 8), _mm_slli_si128(farVec, 8)), four));
        v = _mm_min_epi16(v, _mm_adds_epi16(carry, rampDown));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + t - 8), v);
        carry = _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0x00), 0x00);
    }
}
#else
void SweepRow(std::uint16_t* row, std::size_t width, std::int16_t far) {
    int run = far;
    for (std::size_t x = 0; x < width; ++x) row[x] = std::uint16_t(run = std::min<int>(run + 1, row[x]));
    run = far;
    for (std::size_t x = width; x-- > 0;) row[x] = std::uint16_t(run = std::min<int>(run + 1, row[x]));
}
#endif

}  // namespace

MaskDistance::MaskDistance(const Surface& mask, std::int32_t width, std::int32_t height, std::uint16_t cap)
    : m_width(std::clamp(width, 0, mask.width())), m_height(std::clamp(height, 0, mask.height())) {
    if (m_width == 0 || m_height == 0) return;
    const std::size_t w = std::size_t(m_width);
    m_distance.reset(new std::uint16_t[w * std::size_t(m_height)]);
    std::uint16_t* const d = m_distance.get();

    // Downward sweep: mark the white pixels and carry each column's distance down. Branch-free, as the
    // grey edges of lettering would make a branch on whiteness unpredictable.
    std::uint32_t whiteCount = 0;
    for (std::int32_t y = 0; y < m_height; ++y) {
        const std::uint32_t* __restrict in = mask.row(y);
        std::uint16_t* __restrict cur = d + y * w;
        const std::uint16_t* __restrict above = y > 0 ? cur - w : nullptr;
        std::size_t x = 0;
#if defined(__SSE2__)
        // eight pixels at a time: white -> 0, anything else -> cap, then the column step from above
        const __m128i colour = _mm_set1_epi32(int(kColorBits));
        const __m128i capVec = _mm_set1_epi16(std::int16_t(cap));
        const __m128i one = _mm_set1_epi16(1);
        __m128i whites = _mm_setzero_si128();
        for (; x + 8 <= w; x += 8) {
            const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)), colour);
            const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 4)), colour);
            const __m128i white = _mm_packs_epi32(_mm_cmpeq_epi32(a, colour), _mm_cmpeq_epi32(b, colour));
            whites = _mm_or_si128(whites, white);
            __m128i v = _mm_andnot_si128(white, capVec);
            if (above) {
                const __m128i up = _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)), one);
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

    // Upward sweep, then the row. The city-block distance separates into a column part and a row
    // part; a row may see final values below it, which are never less than the true distance, so
    // sweeping each row as soon as its column part is done keeps every value exact.
    for (std::int32_t y = m_height - 1; y >= 0; --y) {
        std::uint16_t* __restrict cur = d + y * w;
        if (y < m_height - 1) {
            const std::uint16_t* __restrict below = cur + w;
            for (std::size_t x = 0; x < w; ++x) cur[x] = std::uint16_t(std::min<int>(cur[x], below[x] + 1));
        }
        SweepRow(cur, w, std::int16_t(cap));
    }
}

}  // namespace mdlTavik::detail
