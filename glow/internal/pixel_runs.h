#pragma once

// Internal to the engine: brightening pixels, one at a time or a run at a time, with each channel
// clamped at 255.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "simd.h"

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
#if TAVIK_SSE2
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(increments + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_adds_epu8(p, a));
    }
#endif
    for (; i < count; ++i) pixels[i] = AddClamped(pixels[i], increments[i]) | (pixels[i] & kOpaqueBits);
}

// pixels[i] = AddClamped(pixels[i], increment) for a run of pixels, `increment` a word as the runs of
// increments above hold them; the top bytes are kept.
inline void AddClampedConstant(std::uint32_t* pixels, std::uint32_t increment, std::size_t count) {
    std::size_t i = 0;
#if TAVIK_SSE2
    const __m128i a = _mm_set1_epi32(int(increment));
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_adds_epu8(p, a));
    }
#endif
    for (; i < count; ++i) pixels[i] = AddClamped(pixels[i], increment) | (pixels[i] & kOpaqueBits);
}

// pixels[i] = AddClamped(pixels[i], increments[-i]): the increments read backwards from `last`, for the
// mirrored half of a symmetric row.
inline void AddClampedRunReversed(std::uint32_t* pixels, const std::uint32_t* last, std::size_t count) {
    std::size_t i = 0;
#if TAVIK_SSE2
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const __m128i a =
            _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last - i - 3)), 0x1B);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_adds_epu8(p, a));
    }
#endif
    for (; i < count; ++i) pixels[i] = AddClamped(pixels[i], *(last - i)) | (pixels[i] & kOpaqueBits);
}

// The masked glow's increments worked out and added in one sweep: each pixel gains the colour times
// clamp(headroom - distance, 0, 255), each channel clamped at 255. Distances are at most 32767.
class GlowRunAdder {
public:
    GlowRunAdder(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int headroom,
                 const IncrementTable& increments)
        : m_headroom(std::min(headroom, 32767)), m_increments(increments) {
#if TAVIK_SSE2
        m_head = _mm_set1_epi16(std::int16_t(m_headroom));
        m_red = _mm_set1_epi16(red), m_green = _mm_set1_epi16(green), m_blue = _mm_set1_epi16(blue);
#else
        (void)red, (void)green, (void)blue;
#endif
    }

    // pixels[i] gains the glow of distance[i].
    void addRun(std::uint32_t* pixels, const std::uint16_t* distance, std::size_t count) const {
        std::size_t i = 0;
#if TAVIK_SSE2
        for (; i + 8 <= count; i += 8)
            add8(pixels + i,
                 _mm_subs_epi16(m_head, _mm_loadu_si128(reinterpret_cast<const __m128i*>(distance + i))));
        if (i < count) {
            // the last few through one more vector, in a copy, so no pixel is done one at a time
            alignas(16) std::uint16_t d[8] = {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767};
            std::copy(distance + i, distance + count, d);
            addTail(pixels + i, count - i,
                    _mm_subs_epi16(m_head, _mm_load_si128(reinterpret_cast<const __m128i*>(d))));
        }
#else
        for (; i < count; ++i) add1(pixels + i, m_headroom - int(distance[i]));
#endif
    }

    // pixels[i] gains the glow of distance first + i * step, for step 1 or -1: the glow beside the mask,
    // where the distance changes by one per pixel.
    void addRamp(std::uint32_t* pixels, int first, int step, std::size_t count) const {
        std::size_t i = 0;
        int strength = m_headroom - first;
#if TAVIK_SSE2
        const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        const __m128i ramp = step > 0 ? _mm_sub_epi16(_mm_setzero_si128(), lanes) : lanes;
        const __m128i stride = _mm_set1_epi16(std::int16_t(step > 0 ? -8 : 8));
        // strengths stay within 0 .. 32767 along a ramp that ends where the glow does
        __m128i s = _mm_adds_epi16(_mm_set1_epi16(std::int16_t(strength)), ramp);
        for (; i + 8 <= count; i += 8, s = _mm_adds_epi16(s, stride)) add8(pixels + i, s);
        if (i < count) addTail(pixels + i, count - i, s);
#else
        for (; i < count; ++i, strength -= step) add1(pixels + i, strength);
#endif
    }

private:
    void add1(std::uint32_t* pixel, int strength) const {
        const int s = std::clamp(strength, 0, kMaxStrength);
        *pixel = AddClamped(*pixel, m_increments[s]) | (*pixel & kOpaqueBits);
    }
#if TAVIK_SSE2
    // Eight pixels gain the colour times their strengths, clamped to 0 .. 255 first.
    void add8(std::uint32_t* pixels, __m128i strength) const {
        strength = _mm_min_epi16(_mm_max_epi16(strength, _mm_setzero_si128()), _mm_set1_epi16(kMaxStrength));
        const __m128i saturate = _mm_set1_epi16(std::int16_t(0xFF00));
        // min(strength * channel, 255) in 16-bit lanes: the sum saturates exactly when the product passes 255
        auto times = [&](__m128i channel) {
            return _mm_subs_epu16(_mm_adds_epu16(_mm_mullo_epi16(strength, channel), saturate), saturate);
        };
        const __m128i redGreen = _mm_or_si128(times(m_red), _mm_slli_epi16(times(m_green), 8));
        const __m128i blues = times(m_blue);
        __m128i* p = reinterpret_cast<__m128i*>(pixels);
        _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), _mm_unpacklo_epi16(redGreen, blues)));
        _mm_storeu_si128(p + 1, _mm_adds_epu8(_mm_loadu_si128(p + 1), _mm_unpackhi_epi16(redGreen, blues)));
    }
    // Fewer than eight pixels, through a copy of them.
    void addTail(std::uint32_t* pixels, std::size_t count, __m128i strength) const {
        alignas(16) std::uint32_t copy[8] = {};
        std::copy(pixels, pixels + count, copy);
        add8(copy, strength);
        std::copy(copy, copy + count, pixels);
    }
    __m128i m_head, m_red, m_green, m_blue;
#endif
    int m_headroom;
    const IncrementTable& m_increments;
};

inline std::uint8_t AddStrength(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::min(kMaxStrength, a + b));
}

}  // namespace mdlTavik::detail
