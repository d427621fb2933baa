#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <memory>

#include "matrix_shaper.h"

// Colour through LittleCMS: the profiles the program knows, and transforms between them made once and
// kept, then applied to 8-bit RGB rows in place.
namespace color_management {

// An sRGB profile's bytes (the same every time): what a picture without a profile is taken to be in.
const QByteArray& SrgbProfile();
// Whether `icc` is a profile LittleCMS can use for RGB values.
bool IsRgbProfile(const QByteArray& icc);
// Whether `icc` is a profile LittleCMS opens whole: its header gives its own length, and one for RGB
// values converts to sRGB. A profile that is not whole makes the PNG and JPEG libraries refuse a save.
bool IsWholeProfile(const QByteArray& icc);

// Converts the 8-bit RGB values of a picture in one profile to another's, alpha (or the X byte) left as
// it is. Made once for a pair of profiles; applying it is cheap enough for every redraw.
class ColorTransform {
public:
    // Null when the profiles are the same or either cannot be used: then values need no conversion.
    static std::shared_ptr<const ColorTransform> between(const QByteArray& from, const QByteArray& to);
    ~ColorTransform();

    // Below this many pixels an area is converted on the calling thread; above, its rows are split across
    // the engine's threads (mdlTavik::ThreadCount()), at least kBandRows rows to a thread. At 2 to 12 ns
    // a pixel (the matrix-shaper tables, LittleCMS's own loop), 2 k pixels take 4 to 25 us, above what
    // waking the threads costs: the redraw of a move of a radius-100 drag at the fit of a photo in a
    // 1920 x 1080 box went from 65 to 50 us on 2 cores through LittleCMS (DragMoveAtFit in
    // bench/window_bench.cpp). With the tables, at about 1.5 ns a pixel, below kParallelShaperPixels
    // waking a second thread costs more than it saves: a radius-100 drag's move there (some 3,300 box
    // pixels) took 1.38x its unmanaged time on 2 cores split, 1.28x on one.
    static constexpr qint64 kParallelPixels = 2048;
    static constexpr qint64 kParallelShaperPixels = 16384;
    static constexpr int kBandRows = 8;

    // `area` of an RGBX8888 or RGBA8888 image, in place; the same pixels on any number of threads.
    void apply(QImage& image, const QRect& area) const;

    // Whether LittleCMS's matrix-shaper tables are run here rather than through LittleCMS's own loop
    // (between two matrix-shaper profiles): the same bytes either way, this about five times as fast.
    bool runsMatrixShaper() const { return bool(m_shaper); }
    // Those tables, for a caller that converts rows as it makes them (MatrixShaper::apply, the bytes
    // apply() gives); null where LittleCMS converts alone.
    const MatrixShaper* matrixShaper() const { return m_shaper.get(); }

private:
    ColorTransform() = default;
    std::unique_ptr<MatrixShaper::Context> m_context;
    void* m_transform = nullptr;
    std::unique_ptr<const MatrixShaper> m_shaper;
};

// A CMYK picture's values, 4 bytes a pixel (`inverted`: 0 is full ink, as Adobe's files store them),
// converted to sRGB through `profile`, or through the standard CMYK profile where that is empty or not
// a CMYK profile. Returns an RGBX8888 picture; null when no CMYK profile could be used.
QImage CmykToSrgb(const uchar* cmyk, int width, int height, qsizetype stride, bool inverted,
                  const QByteArray& profile);

// Where the standard CMYK profile is looked for (a Debian package's).
inline constexpr const char* kStandardCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

}  // namespace color_management
