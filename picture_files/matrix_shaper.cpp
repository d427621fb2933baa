#include "matrix_shaper.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__) && !defined(TAVIK_SCALAR_ENGINE)
#define TAVIK_SSE2 1
#include <emmintrin.h>
#else
#define TAVIK_SSE2 0
#endif

namespace {

// LittleCMS's 1.14 fixed point, rounded as it rounds it.
std::int64_t Fixed14(double x) { return std::int64_t(std::floor(x * 16384.0 + 0.5)); }

// LittleCMS's fast floor: the value rounded to 1/65536 by the addition, then floored.
int QuickFloor(double value) {
    const double shifted = value + 68719476736.0 * 1.5;
    std::uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return std::int32_t(std::uint32_t(bits)) >> 16;
}

// LittleCMS's rounding of a value to 16 bits, saturated.
std::uint16_t QuickSaturateWord(double d) {
    d += 0.5;
    if (d <= 0) return 0;
    if (d >= 65535.0) return 0xffff;
    return std::uint16_t(std::uint16_t(QuickFloor(d - 32767.0)) + 32767u);
}

// LittleCMS's reduction of 16 bits to 8.
std::uint8_t To8(std::uint16_t w) { return std::uint8_t(((std::uint32_t(w) * 65281u + 8388608u) >> 24) & 0xffu); }

}  // namespace

// What the hook catches, as the context's user data.
struct MatrixShaperCatch {
    std::unique_ptr<MatrixShaper> tables;
    int looks = 0;
};

struct MatrixShaperCapture {
    // The tables of LittleCMS's 8-bit matrix-shaper for `lut` (curves, matrix (or two, the first
    // without an offset), curves: what is left after LittleCMS's first simplifications), sampled as it
    // samples them; null where it would not reduce the stages to them, or where its integer sums could
    // leave 32 bits.
    static std::unique_ptr<MatrixShaper> From(cmsPipeline* lut, cmsUInt32Number in, cmsUInt32Number out) {
        if (in != TYPE_RGBA_8 || out != TYPE_RGBA_8) return nullptr;
        cmsStage *curves1 = nullptr, *matrix1 = nullptr, *matrix2 = nullptr, *curves2 = nullptr;
        cmsMAT3 matrix;
        const cmsFloat64Number* offset = nullptr;
        auto is3x3 = [](cmsStage* stage) {
            return cmsStageInputChannels(stage) == 3 && cmsStageOutputChannels(stage) == 3;
        };
        if (cmsPipelineCheckAndRetreiveStages(lut, 4, cmsSigCurveSetElemType, cmsSigMatrixElemType,
                                              cmsSigMatrixElemType, cmsSigCurveSetElemType, &curves1, &matrix1,
                                              &matrix2, &curves2)) {
            const auto* first = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix1));
            const auto* second = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix2));
            if (first->Offset || !is3x3(matrix1) || !is3x3(matrix2)) return nullptr;
            _cmsMAT3per(&matrix, reinterpret_cast<const cmsMAT3*>(second->Double),
                        reinterpret_cast<const cmsMAT3*>(first->Double));
            offset = second->Offset;
        } else if (cmsPipelineCheckAndRetreiveStages(lut, 3, cmsSigCurveSetElemType, cmsSigMatrixElemType,
                                                     cmsSigCurveSetElemType, &curves1, &matrix1, &curves2)) {
            const auto* only = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix1));
            if (!is3x3(matrix1)) return nullptr;
            std::memcpy(&matrix, only->Double, sizeof matrix);
            offset = only->Offset;
        } else {
            return nullptr;
        }
        // an identity joins the curves instead
        if (_cmsMAT3isIdentity(&matrix) && !offset) return nullptr;
        if (!is3x3(curves1) || !is3x3(curves2)) return nullptr;
        cmsToneCurve* const* inCurves = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(curves1))->TheCurves;
        cmsToneCurve* const* outCurves = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(curves2))->TheCurves;

        std::unique_ptr<MatrixShaper> tables(new MatrixShaper);
        std::int64_t shaped[3][256];
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 256; ++i) {
                const float value = cmsEvalToneCurveFloat(inCurves[c], float(i / 255.0));
                shaped[c][i] = value < 131072.0 ? Fixed14(value) : 0x7fffffff;
            }
            for (int i = 0; i <= 16384; ++i) {
                float value = cmsEvalToneCurveFloat(outCurves[c], float(i / 16384.0));
                value = std::clamp(value, 0.0f, 1.0f);
                tables->m_output[size_t(c)][size_t(i)] = To8(QuickSaturateWord(value * 65535.0));
            }
        }
        constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
        constexpr std::int64_t kLeast = std::numeric_limits<std::int32_t>::min();
        for (int o = 0; o < 3; ++o) {
            const std::int64_t shift = offset ? Fixed14(offset[o]) : 0;
            std::int64_t high = std::max<std::int64_t>(shift, 0) + 0x2000, low = std::min<std::int64_t>(shift, 0);
            for (int c = 0; c < 3; ++c) {
                const std::int64_t entry = Fixed14(matrix.v[o].n[c]);
                std::int64_t most = 0, least = 0;
                for (int i = 0; i < 256; ++i) {
                    const std::int64_t term = entry * shaped[c][i];
                    most = std::max(most, term), least = std::min(least, term);
                    tables->m_terms[size_t(c)][size_t(i)][size_t(o)] = std::int32_t(term);
                }
                high += most, low += least;
            }
            // every partial sum LittleCMS forms lies between these
            if (high > kMost || low < kLeast || shift > kMost || shift < kLeast) return nullptr;
            tables->m_bias[size_t(o)] = std::int32_t(shift + 0x2000);
        }
        for (size_t o = 0; o < 3; ++o) {
            tables->m_outputOf[o] = tables->m_output[o].data();
            for (size_t before = 0; before < o; ++before)
                if (tables->m_output[before] == tables->m_output[o]) {
                    tables->m_outputOf[o] = tables->m_outputOf[before];
                    break;
                }
        }
        return tables;
    }

    // The hook: it only looks, and always declines, so LittleCMS goes on to link as it would anyway.
    static cmsBool Look(cmsPipeline** lut, cmsUInt32Number, cmsUInt32Number* in, cmsUInt32Number* out,
                        cmsUInt32Number*) {
        auto* caught = static_cast<MatrixShaperCatch*>(cmsGetContextUserData(cmsGetPipelineContextID(*lut)));
        if (caught && ++caught->looks == 1) caught->tables = From(*lut, *in, *out);
        return FALSE;
    }
};

namespace {

cmsPluginOptimization g_look = {{cmsPluginMagicNumber, LCMS_VERSION, cmsPluginOptimizationSig, nullptr},
                                MatrixShaperCapture::Look};

}  // namespace

MatrixShaper::Context::Context() : m_caught(new MatrixShaperCatch) {
    m_context = cmsCreateContext(&g_look, m_caught.get());
}

MatrixShaper::Context::~Context() {
    if (m_context) cmsDeleteContext(static_cast<cmsContext>(m_context));
}

std::unique_ptr<MatrixShaper> MatrixShaper::Context::take() {
    // a transform linked more than once is not one this was made for
    if (m_caught->looks != 1) return nullptr;
    return std::move(m_caught->tables);
}

bool MatrixShaper::agreesWith(void* transform) const {
    // every pair of red and green with a blue stepping through all 256 values across them, then the
    // greys and the three ramps
    std::vector<uchar> colours;
    colours.reserve((65536 + 4 * 256) * 4);
    for (int i = 0; i < 65536; ++i)
        colours.insert(colours.end(), {uchar(i >> 8), uchar(i), uchar((i >> 8) * 73 + i * 151), 0});
    for (int v = 0; v < 256; ++v) {
        colours.insert(colours.end(), {uchar(v), uchar(v), uchar(v), 0, uchar(v), 0, 0, 0});
        colours.insert(colours.end(), {0, uchar(v), 0, 0, 0, 0, uchar(v), 0});
    }
    std::vector<uchar> mine = colours;
    const int count = int(colours.size() / 4);
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), colours.data(), colours.data(), cmsUInt32Number(count));
    apply(mine.data(), count);
    return mine == colours;
}

void MatrixShaper::apply(uchar* row, int pixels) const {
    const auto& t = m_terms;
    const std::uint8_t *const outR = m_outputOf[0], *const outG = m_outputOf[1], *const outB = m_outputOf[2];
    int x = 0;
#if TAVIK_SSE2
    // Four pixels at a time, in pairs: an input's three terms in one load, the sums shifted, narrowed to
    // 16 bits (saturating, which the clamp to 0 .. 16384 that follows makes no difference to) and
    // clamped; a pixel's three levels taken out of the vector in one move and shifts, and two pairs in
    // flight at once. A lane at a time and a pair a turn, a row took about a quarter longer (1.7 against
    // 1.4 ns a pixel on one core, rows of a drag's area held in the second cache).
    const __m128i bias = _mm_load_si128(reinterpret_cast<const __m128i*>(m_bias.data()));
    const __m128i top = _mm_set1_epi16(16384), zero = _mm_setzero_si128();
    auto sum = [&](const uchar* p) {
        const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(t[0][p[0]].data()));
        const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(t[1][p[1]].data()));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(t[2][p[2]].data()));
        return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(r, g), _mm_add_epi32(b, bias)), 14);
    };
    auto levels = [&](const uchar* pair) {
        return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(sum(pair), sum(pair + 4)), zero), top);
    };
    auto put = [&](uchar* p, std::uint64_t three) {
        p[0] = outR[three & 0xFFFF];
        p[1] = outG[three >> 16 & 0xFFFF];
        p[2] = outB[three >> 32 & 0xFFFF];
    };
    for (; x + 4 <= pixels; x += 4, row += 16) {
        const __m128i front = levels(row), back = levels(row + 8);
        put(row, std::uint64_t(_mm_cvtsi128_si64(front)));
        put(row + 4, std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(front, front))));
        put(row + 8, std::uint64_t(_mm_cvtsi128_si64(back)));
        put(row + 12, std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(back, back))));
    }
#endif
    auto level = [](std::int32_t sum) { return size_t(std::clamp(sum >> 14, 0, 16384)); };
    for (; x < pixels; ++x, row += 4) {
        const auto &r = t[0][row[0]], &g = t[1][row[1]], &b = t[2][row[2]];
        const std::int32_t l1 = r[0] + g[0] + b[0] + m_bias[0];
        const std::int32_t l2 = r[1] + g[1] + b[1] + m_bias[1];
        const std::int32_t l3 = r[2] + g[2] + b[2] + m_bias[2];
        row[0] = outR[level(l1)];
        row[1] = outG[level(l2)];
        row[2] = outB[level(l3)];
    }
}
