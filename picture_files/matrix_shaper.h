#pragma once

#include <QtGlobal>
#include <array>
#include <cstdint>
#include <memory>

// LittleCMS's own 8-bit matrix-shaper arithmetic, run in one tight loop over a row instead of through
// its per-pixel reader, evaluator and writer: some 12 ns a pixel here for a photo shown at fit, about
// 2 this way on one core.
//
// Between two matrix-shaper RGB profiles (the usual camera and editing profiles: ProPhoto, Adobe RGB,
// Display P3, sRGB as a file) LittleCMS reduces an 8-bit transform to three input curves sampled at 256
// points, a 3 x 3 matrix and an offset in 1.14 fixed point, and three output curves sampled at 16385
// points; it evaluates those tables in integers. The tables here are taken from the stages LittleCMS
// itself links for the transform, caught while it makes it (an optimization hook of its plug-in
// interface that only looks and declines), sampled through LittleCMS's curve evaluation with the same
// steps and roundings, and evaluated with the same integers: the output is LittleCMS's, byte for byte.
// Where the linked stages are anything else (a profile with lookup tables, an identity) no tables are
// taken and LittleCMS converts alone.
struct MatrixShaperCatch;

class MatrixShaper {
public:
    // A LittleCMS context (cmsContext) in which one transform with TYPE_RGBA_8 in and out (of any intent
    // and flags) is made: its profiles opened and the transform made in handle(), then take() gives the
    // tables, or null where LittleCMS links no matrix-shaper for it. It outlives the transform.
    class Context {
    public:
        Context();
        ~Context();
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;
        void* handle() const { return m_context; }
        std::unique_ptr<MatrixShaper> take();

    private:
        std::unique_ptr<MatrixShaperCatch> m_caught;
        void* m_context = nullptr;
    };

    // Whether every 8-bit colour of a spread across the cube comes out here as `transform` (a
    // cmsHTRANSFORM from TYPE_RGBA_8 to TYPE_RGBA_8) gives it: a check against a LittleCMS that links or
    // rounds otherwise than the one these tables were read for.
    bool agreesWith(void* transform) const;

    // `pixels` 4-byte RGBX or RGBA pixels in place; the fourth byte is left as it is.
    void apply(uchar* row, int pixels) const;

private:
    friend struct MatrixShaperCapture;
    MatrixShaper() = default;

    // m_terms[in][v][out]: the matrix's entry times the input curve's value for 8-bit value v, summed
    // over the three inputs as LittleCMS sums their products (the fourth lane 0, so that one load reads
    // an input's three terms); m_bias[out]: the offset and the half that rounds the 1.14 sum.
    alignas(16) std::array<std::array<std::array<std::int32_t, 4>, 256>, 3> m_terms{};
    alignas(16) std::array<std::int32_t, 4> m_bias{};
    // m_output[out][i]: the 8-bit value for 1.14 level i (0 .. 16384); m_outputOf[out] the table read,
    // one for all three where their curves give the same (as a screen's usually do), so that the three
    // share the processor's first cache
    std::array<std::array<std::uint8_t, 16385>, 3> m_output{};
    std::array<const std::uint8_t*, 3> m_outputOf{};
};
