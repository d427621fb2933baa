#pragma once

// Internal to the engine: the part both stamps share once each has reduced its glow to a strength
// (a multiple of the colour) for every pointer offset.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "changed_rect.h"
#include "surface.h"

namespace mdlTavik::detail {

// Strengths are kept clamped at 255: with a colour channel of at least 1, strength 255 already drives
// it to white, so min(255, strength) gives the same pixel as the full value.
inline constexpr int kMaxStrength = 255;

// Packed, clamped increments of one colour for strengths 0 to `strongest` (at most 255). Small glows
// need only a few entries, so only those are worked out.
class IncrementTable {
public:
    IncrementTable(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::int64_t strongest)
        : m_strongest(int(std::clamp<std::int64_t>(strongest, 0, kMaxStrength))) {
        for (int s = 0; s <= m_strongest; ++s) {
            m_increment[s] =
                PackColor(std::min(255, s * red), std::min(255, s * green), std::min(255, s * blue));
        }
    }
    std::uint32_t operator[](int strength) const { return m_increment[strength]; }

private:
    int m_strongest;
    std::array<std::uint32_t, kMaxStrength + 1> m_increment;
};

// Working memory for one stamp: on the stack when small, as most glows are, else on the heap.
template <class T, std::size_t kLocal = 1024>
class Scratch {
public:
    explicit Scratch(std::size_t count) {
        if (count > kLocal) {
            m_heap.reset(new T[count]);
            m_data = m_heap.get();
        }
    }
    T* data() { return m_data; }
    const T* data() const { return m_data; }

private:
    std::array<T, kLocal> m_local;
    std::unique_ptr<T[]> m_heap;
    T* m_data = m_local.data();
};

// Per-byte saturating add of the three colour bytes; the result is opaque.
inline std::uint32_t AddClamped(std::uint32_t pixel, std::uint32_t increment) {
    const std::uint32_t a = pixel & kColorBits;
    const std::uint32_t b = increment;
    const std::uint32_t low = (a & 0x7F7F7Fu) + (b & 0x7F7F7Fu);
    const std::uint32_t sum = low ^ ((a ^ b) & 0x808080u);
    const std::uint32_t carry = ((a & b) | ((a | b) & ~sum)) & 0x808080u;
    return sum | ((carry >> 7) * 0xFFu) | kOpaqueBits;
}

// pixels[i] = AddClamped(pixels[i], increments[i]) for a run of pixels; the top bytes are kept.
inline void AddClampedRun(std::uint32_t* pixels, const std::uint32_t* increments, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(increments + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_adds_epu8(p, a));
    }
#endif
    for (; i < count; ++i) pixels[i] = AddClamped(pixels[i], increments[i]) | (pixels[i] & kOpaqueBits);
}

// pixels[i] = AddClamped(pixels[i], increments[-i]): the increments read backwards from `last`, for the
// mirrored half of a symmetric row.
inline void AddClampedRunReversed(std::uint32_t* pixels, const std::uint32_t* last, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const __m128i a =
            _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last - i - 3)), 0x1B);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_adds_epu8(p, a));
    }
#endif
    for (; i < count; ++i) pixels[i] = AddClamped(pixels[i], *(last - i)) | (pixels[i] & kOpaqueBits);
}

// pixels[i] += the colour times clamp(headroom - distance[i], 0, 255), each channel clamped at 255: the
// masked glow's increments worked out and added in one sweep. Distances are at most 32767.
inline void AddGlowRun(std::uint32_t* pixels, const std::uint16_t* distance, std::size_t count, int headroom,
                       std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                       const IncrementTable& increments) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i head = _mm_set1_epi16(std::int16_t(std::min(headroom, 32767)));
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(kMaxStrength);
    const __m128i saturate = _mm_set1_epi16(std::int16_t(0xFF00));
    const __m128i r = _mm_set1_epi16(red), g = _mm_set1_epi16(green), b = _mm_set1_epi16(blue);
    // min(strength * channel, 255) in 16-bit lanes: the sum saturates exactly when the product passes 255
    auto times = [&](__m128i strength, __m128i channel) {
        return _mm_subs_epu16(_mm_adds_epu16(_mm_mullo_epi16(strength, channel), saturate), saturate);
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(distance + i));
        const __m128i strength = _mm_min_epi16(_mm_max_epi16(_mm_subs_epi16(head, d), zero), top);
        const __m128i redGreen = _mm_or_si128(times(strength, r), _mm_slli_epi16(times(strength, g), 8));
        const __m128i blues = times(strength, b);
        __m128i* p = reinterpret_cast<__m128i*>(pixels + i);
        _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), _mm_unpacklo_epi16(redGreen, blues)));
        _mm_storeu_si128(p + 1, _mm_adds_epu8(_mm_loadu_si128(p + 1), _mm_unpackhi_epi16(redGreen, blues)));
    }
#else
    (void)red, (void)green, (void)blue;
#endif
    for (; i < count; ++i) {
        const int strength = std::clamp(headroom - int(distance[i]), 0, kMaxStrength);
        pixels[i] = AddClamped(pixels[i], increments[strength]) | (pixels[i] & kOpaqueBits);
    }
}

// Grows a rectangle, kept as inclusive bounds, to hold a run of pixels.
struct Bounds {
    std::int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    void add(std::int32_t x0, std::int32_t x1, std::int32_t y) {
        left = std::min(left, x0), right = std::max(right, x1);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    ChangedRect rect() const {
        if (left > right || top > bottom) return {};
        return ChangedRect{left, top, right - left + 1, bottom - top + 1};
    }
};

inline std::uint8_t AddStrength(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::min(kMaxStrength, a + b));
}

// How the offsets along one axis land on pixels. The pixel of offset d is round-half-even(p + d) for
// the pointer coordinate p. Unless p lies exactly halfway between two pixels, that is d + shift, one
// offset per pixel. At a half position two neighbouring offsets round onto every even pixel and none
// onto the odd ones: offsets first(q) and first(q) + 1 land on even pixel q.
class AxisMap {
public:
    // Coordinates this far out cannot reach any surface with any offset the stamps use.
    static constexpr double kReach = 17179869184.0;  // 2^34

    explicit AxisMap(float coordinate) {
        const double p = coordinate;
        m_valid = std::isfinite(p) && std::fabs(p) < kReach;
        if (!m_valid) return;
        const double whole = std::floor(p);
        m_halfway = (p - whole) == 0.5;
        m_shift = m_halfway ? static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(std::nearbyint(p));
    }

    bool valid() const { return m_valid; }
    bool halfway() const { return m_halfway; }

    // Offset range [lo, hi] onto pixel range, clipped to [0, size). Returns false when empty.
    bool pixelRange(std::int64_t lo, std::int64_t hi, std::int32_t size, std::int32_t& first,
                    std::int32_t& last) const {
        std::int64_t a = lo + m_shift;
        std::int64_t b = hi + m_shift + (m_halfway ? 1 : 0);
        a = std::max<std::int64_t>(a, 0);
        b = std::min<std::int64_t>(b, static_cast<std::int64_t>(size) - 1);
        if (m_halfway) {
            a += a & 1;  // only even pixels are reached
            b -= b & 1;
        }
        if (a > b) return false;
        first = static_cast<std::int32_t>(a);
        last = static_cast<std::int32_t>(b);
        return true;
    }

    // The first offset landing on `pixel` (with the next one too at a half position).
    std::int64_t firstOffset(std::int32_t pixel) const { return pixel - m_shift - (m_halfway ? 1 : 0); }
    int offsetsPerPixel() const { return m_halfway ? 2 : 1; }

private:
    bool m_valid = false;
    bool m_halfway = false;
    std::int64_t m_shift = 0;
};

// Paints a glow whose strength at every pointer offset (dx, dy) inside [dxLo, dxHi] x [dyLo, dyHi] is
// given row by row by `fillRow(dy, dxFirst, count, out)` (strengths clamped to 255, zero where the glow
// does not reach). Every pixel is read and written at most once, with the sum of the strengths of the
// offsets that round onto it. Offsets whose pixel is off the surface are never asked for.
struct GlowColor {
    std::uint8_t red, green, blue;
    bool isBlack() const { return (red | green | blue) == 0; }
};

// `strongest` is the largest strength fillRow gives one offset.
template <class FillRow>
ChangedRect PaintStrengths(Surface& surface, float x, float y, std::int64_t dxLo, std::int64_t dxHi,
                           std::int64_t dyLo, std::int64_t dyHi, GlowColor color, std::int64_t strongest,
                           FillRow&& fillRow) {
    ChangedRect changed;
    if (dxLo > dxHi || dyLo > dyHi || color.isBlack() || strongest <= 0) return changed;
    const AxisMap mapX(x);
    const AxisMap mapY(y);
    if (!mapX.valid() || !mapY.valid()) return changed;
    // up to four offsets may land on one pixel
    const IncrementTable increments(color.red, color.green, color.blue,
                                    strongest * mapX.offsetsPerPixel() * mapY.offsetsPerPixel());
    std::int32_t pxFirst = 0, pxLast = -1, pyFirst = 0, pyLast = -1;
    if (!mapX.pixelRange(dxLo, dxHi, surface.width(), pxFirst, pxLast)) return changed;
    if (!mapY.pixelRange(dyLo, dyHi, surface.height(), pyFirst, pyLast)) return changed;

    // The offsets the visited columns need, clipped to the glow's own range.
    const std::int64_t rowFirst = std::max(dxLo, mapX.firstOffset(pxFirst));
    const std::int64_t rowLast = std::min(dxHi, mapX.firstOffset(pxLast) + mapX.offsetsPerPixel() - 1);
    const std::int64_t rowCount = rowLast - rowFirst + 1;
    // One spare cell on each side stays zero, so a half position at the edge of the range reads zero.
    const std::size_t cells = static_cast<std::size_t>(rowCount + 2);
    Scratch<std::uint8_t> strengths(cells), second(cells);
    std::fill(strengths.data(), strengths.data() + cells, std::uint8_t{0});
    if (mapY.halfway()) std::fill(second.data(), second.data() + cells, std::uint8_t{0});
    std::uint8_t* const row = strengths.data() + 1;
    Scratch<std::uint32_t, 0> rowIncrements(std::size_t(pxLast - pxFirst + 1));

    std::int32_t top = pyLast + 1, bottom = pyFirst - 1, left = pxLast + 1, right = pxFirst - 1;
    const int step = mapX.halfway() ? 2 : 1;
    for (std::int32_t py = pyFirst; py <= pyLast; py += mapY.halfway() ? 2 : 1) {
        const std::int64_t dyA = mapY.firstOffset(py);
        const std::int64_t dyB = dyA + mapY.offsetsPerPixel() - 1;
        bool any = false;
        if (dyA >= dyLo && dyA <= dyHi)
            any |= fillRow(dyA, rowFirst, rowCount, row);
        else
            std::fill(row, row + rowCount, std::uint8_t{0});
        if (dyB != dyA && dyB >= dyLo && dyB <= dyHi) {
            std::uint8_t* const other = second.data() + 1;
            if (fillRow(dyB, rowFirst, rowCount, other)) {
                any = true;
                for (std::int64_t i = 0; i < rowCount; ++i) row[i] = AddStrength(row[i], other[i]);
            }
        }
        if (!any) continue;

        std::uint32_t* const pixels = surface.row(py);
        std::int32_t rowLeft = pxLast + 1, rowRight = pxFirst - 1;
        if (!mapX.halfway()) {
            // Offsets and pixels run side by side: trim the zero ends, then add in one sweep.
            const std::int64_t skip = mapX.firstOffset(pxFirst) - rowFirst;
            const std::uint8_t* const s = row + skip;
            std::int32_t first = 0, last = pxLast - pxFirst;
            while (first <= last && s[first] == 0) ++first;
            while (last >= first && s[last] == 0) --last;
            if (first > last) continue;
            std::uint32_t* __restrict out = rowIncrements.data();
            for (std::int32_t i = first; i <= last; ++i) out[i] = increments[s[i]];
            AddClampedRun(pixels + pxFirst + first, rowIncrements.data() + first,
                          std::size_t(last - first + 1));
            rowLeft = pxFirst + first;
            rowRight = pxFirst + last;
        } else {
            for (std::int32_t px = pxFirst; px <= pxLast; px += step) {
                const std::int64_t i = mapX.firstOffset(px) - rowFirst;
                const std::uint8_t s = AddStrength(row[i], row[i + 1]);
                if (s == 0) continue;
                pixels[px] = AddClamped(pixels[px], increments[s]);
                rowLeft = std::min(rowLeft, px);
                rowRight = px;
            }
        }
        if (rowLeft > rowRight) continue;
        left = std::min(left, rowLeft);
        right = std::max(right, rowRight);
        top = std::min(top, py);
        bottom = py;
    }
    if (top <= bottom) changed = ChangedRect{left, top, right - left + 1, bottom - top + 1};
    return changed;
}

}  // namespace mdlTavik::detail
