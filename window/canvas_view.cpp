#include "canvas_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "canvas_format.h"
#include "matrix_shaper.h"

namespace {

// The squares of the checkerboard that transparency shows over, in box pixels.
constexpr int kCheckerSquare = 8;

// Zoom steps are powers of 2^(1/4): 1:1, 2x and 32x are exact steps.
double StepZoom(int step) { return std::exp2(step / 4.0); }

}  // namespace

void CanvasView::setBoxSize(QSize size) {
    m_box = size;
    if (m_follow == Follow::Fit) return fit();
    // where the view was left, not where a box too large for it centred it on the way
    if (m_follow == Follow::Centre) m_origin = m_centre - QPointF(size.width() / 2.0, size.height() / 2.0) / m_zoom;
    clampOrigin();
}

void CanvasView::setCanvasSize(QSize size) {
    if (size == m_canvas) return;
    m_canvas = size;
    reset();
}

void CanvasView::reset() {
    m_follow = Follow::TopLeft;
    m_zoom = 1.0;
    m_origin = QPointF(0, 0);
}

QString CanvasView::zoomText(double zoom) {
    const double percent = zoom * 100.0;
    return (percent >= 0.995 ? QString::number(std::lround(percent)) : QString::number(percent, 'g', 2)) +
           QLatin1Char('%');
}

double CanvasView::fitZoom() const {
    if (m_canvas.isEmpty() || m_box.isEmpty()) return 1.0;
    return std::min(
        {1.0, double(m_box.width()) / m_canvas.width(), double(m_box.height()) / m_canvas.height()});
}

void CanvasView::fit() {
    m_follow = Follow::Fit;
    m_zoom = fitZoom();
    m_origin = QPointF(0, 0);
    clampOrigin();
}

void CanvasView::zoomTo(double zoom, QPointF boxPoint) {
    const QPointF anchor = toCanvas(boxPoint);
    m_follow = Follow::Centre;
    // never below the whole canvas, or below the zoom shown where a larger box left room around it
    m_zoom = std::clamp(zoom, std::min(fitZoom(), m_zoom), kMaxZoom);
    m_origin = anchor - boxPoint / m_zoom;
    clampOrigin();
    m_centre = toCanvas(QPointF(m_box.width() / 2.0, m_box.height() / 2.0));
}

void CanvasView::zoomStep(int steps, QPointF boxPoint) {
    // the step nearest the current zoom, then `steps` on; from a fit zoom between steps, the next one
    const double at = 4.0 * std::log2(m_zoom);
    int step = int(std::lround(at));
    if (std::fabs(at - step) > 1e-9) step = steps > 0 ? int(std::floor(at)) : int(std::ceil(at));
    zoomTo(StepZoom(step + steps), boxPoint);
}

void CanvasView::showFromTopLeft(double zoom) {
    m_follow = Follow::TopLeft;
    m_zoom = std::clamp(zoom, fitZoom(), kMaxZoom);
    m_origin = QPointF(0, 0);
    clampOrigin();
}

void CanvasView::scrollBy(QPointF boxPixels) {
    if (m_follow == Follow::Fit) return;
    const QPointF before = m_origin;
    m_origin += boxPixels / m_zoom;
    clampOrigin();
    // moved from the default view, it follows the box's centre from now on
    if (m_origin != before) m_follow = Follow::Centre;
    m_centre = toCanvas(QPointF(m_box.width() / 2.0, m_box.height() / 2.0));
}

void CanvasView::clampOrigin() {
    const double spanX = m_box.width() / m_zoom, spanY = m_box.height() / m_zoom;
    // a canvas that leaves room across the box is centred across it, but at the default view
    auto placed = [this](double origin, double span, int size) {
        if (span > size && m_follow != Follow::TopLeft) return (size - span) / 2;
        return std::clamp(origin, 0.0, std::max(0.0, size - span));
    };
    m_origin = QPointF(placed(m_origin.x(), spanX, m_canvas.width()), placed(m_origin.y(), spanY, m_canvas.height()));
    // at 1:1 a box pixel is a canvas pixel
    if (m_zoom == 1.0) m_origin = QPointF(std::floor(m_origin.x()), std::floor(m_origin.y()));
    // zoomed out the origin is a whole box pixel, never one that shows past the canvas's far edge
    if (m_zoom < 1.0) {
        auto snapped = [this](double origin, double span, int size) {
            double at = std::round(origin * m_zoom);
            if (origin >= 0 && at / m_zoom > size - span) at = std::max(0.0, std::floor((size - span) * m_zoom));
            return at / m_zoom;
        };
        m_origin = QPointF(snapped(m_origin.x(), spanX, m_canvas.width()), snapped(m_origin.y(), spanY, m_canvas.height()));
    }
}

QPoint CanvasView::boxOrigin() const {
    return QPoint(int(std::lround(m_origin.x() * m_zoom)), int(std::lround(m_origin.y() * m_zoom)));
}

QPointF CanvasView::toCanvas(QPointF boxPoint) const { return m_origin + boxPoint / m_zoom; }

QRect CanvasView::boxRectOf(const QRect& canvasRect) const {
    if (canvasRect.isEmpty()) return {};
    // every box pixel whose footprint or centre may fall in the rectangle, one to spare
    const int left = int(std::floor((canvasRect.left() - m_origin.x()) * m_zoom)) - 1;
    const int top = int(std::floor((canvasRect.top() - m_origin.y()) * m_zoom)) - 1;
    const int right = int(std::ceil((canvasRect.right() + 1 - m_origin.x()) * m_zoom)) + 1;
    const int bottom = int(std::ceil((canvasRect.bottom() + 1 - m_origin.y()) * m_zoom)) + 1;
    return QRect(QPoint(left, top), QPoint(right, bottom)) & QRect(QPoint(0, 0), m_box);
}

QRect CanvasView::footprint(const QRect& boxRect) const {
    if (boxRect.isEmpty()) return {};
    const QPointF a = toCanvas(boxRect.topLeft()), b = toCanvas(boxRect.bottomRight() + QPoint(1, 1));
    const QRect r(QPoint(int(std::floor(a.x())) - 1, int(std::floor(a.y())) - 1),
                  QPoint(int(std::ceil(b.x())) + 1, int(std::ceil(b.y())) + 1));
    return r & QRect(QPoint(0, 0), m_canvas);
}

namespace {

// The canvas pixels each box column (or row) from `from` spans, [first, end), clipped to [0, size).
struct Spans {
    std::vector<int> first, end;
};

// A box pixel's footprint when zoomed out: box pixel b of a view whose origin is box pixel `at` spans
// canvas pixels floor((at + b) / zoom) up to floor((at + b + 1) / zoom), at least one. Worked out from
// whole box pixels, so a view moved by whole box pixels gives every box pixel the footprint another had.
Spans AveragedSpans(int from, int count, qint64 at, double zoom, int size) {
    Spans s;
    s.first.resize(size_t(count));
    s.end.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const qint64 b = at + from + i;
        const int a = int(std::floor(double(b) / zoom));
        const int e = std::max(a + 1, int(std::floor(double(b + 1) / zoom)));
        s.first[size_t(i)] = std::clamp(a, 0, size), s.end[size_t(i)] = std::clamp(e, 0, size);
    }
    return s;
}

// Zoomed in and at 1:1: the canvas pixel under each box pixel's centre.
Spans NearestSpans(int from, int count, double origin, double zoom, int size) {
    Spans s;
    s.first.resize(size_t(count));
    s.end.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const int c = int(std::floor(origin + (from + i + 0.5) / zoom));
        s.first[size_t(i)] = std::clamp(c, 0, size), s.end[size_t(i)] = std::clamp(c + 1, 0, size);
    }
    return s;
}

quint32 Opaque(quint32 red, quint32 green, quint32 blue) { return red | green << 8 | blue << 16 | 0xFF000000u; }

// The checkerboard that transparency shows over, at box pixel (x, y) of the canvas shown whole at the
// zoom: it moves with the picture, so what a moved view keeps in sight stays as it was drawn.
quint32 Checker(qint64 x, qint64 y) {
    const qint64 square = (x >= 0 ? x : x - kCheckerSquare + 1) / kCheckerSquare +
                          (y >= 0 ? y : y - kCheckerSquare + 1) / kCheckerSquare;
    return square % 2 ? 0xCC : 0x99;
}

// The widest span the box pixels of a run are summed across without a loop of their own (and the
// columns the sums a run reads are padded with, past its last).
constexpr int kUnrolledWidth = 8;

// Sums each channel byte of rows [ya, yb) down into `down`, over the first `bytes` of each row (`rowAt(y,
// slot)` gives them, each of up to four rows at once in a slot of its own), in 16 bits: exact for up to
// 257 rows, which is all the rows a box row spans in any view but the most zoomed out; there the rows go
// in runs of 257, each run's sums added into `wide`. Four rows are summed in one pass over the sums,
// which keeps four reads of the canvas going at once and writes the sums a quarter as often.
struct ColumnSums {
    static constexpr int kRowsAtOnce = 4;
    std::vector<quint16> down;
    std::vector<quint32> wide;
    bool isWide = false;

    template <int Rows, bool Add>
    static void addRows(quint16* __restrict d, const uchar* const* rows, qsizetype bytes) {
        const uchar* __restrict r0 = rows[0];
        const uchar* __restrict r1 = rows[Rows > 1 ? 1 : 0];
        const uchar* __restrict r2 = rows[Rows > 2 ? 2 : 0];
        const uchar* __restrict r3 = rows[Rows > 3 ? 3 : 0];
        for (qsizetype k = 0; k < bytes; ++k) {
            quint16 s = Add ? d[k] : 0;
            s = quint16(s + r0[k]);
            if (Rows > 1) s = quint16(s + r1[k]);
            if (Rows > 2) s = quint16(s + r2[k]);
            if (Rows > 3) s = quint16(s + r3[k]);
            d[k] = s;
        }
    }

    template <typename RowAt>
    void sum(const RowAt& rowAt, int ya, int yb, qsizetype bytes) {
        constexpr int kRun = 257;
        // padded for the columns summed past a run's last
        down.resize(size_t(bytes) + 4 * kUnrolledWidth);
        isWide = yb - ya > kRun;
        if (isWide) wide.assign(size_t(bytes) + 4 * kUnrolledWidth, 0);
        for (int y0 = ya; y0 < yb; y0 += kRun) {
            const int y1 = std::min(yb, y0 + kRun);
            for (int y = y0; y < y1; y += kRowsAtOnce) {
                const int count = std::min(kRowsAtOnce, y1 - y);
                const uchar* rows[kRowsAtOnce];
                for (int r = 0; r < count; ++r) rows[r] = rowAt(y + r, r);
                const bool add = y > y0;
                quint16* d = down.data();
                switch (count * 2 + (add ? 1 : 0)) {
                case 2: addRows<1, false>(d, rows, bytes); break;
                case 3: addRows<1, true>(d, rows, bytes); break;
                case 4: addRows<2, false>(d, rows, bytes); break;
                case 5: addRows<2, true>(d, rows, bytes); break;
                case 6: addRows<3, false>(d, rows, bytes); break;
                case 7: addRows<3, true>(d, rows, bytes); break;
                case 8: addRows<4, false>(d, rows, bytes); break;
                default: addRows<4, true>(d, rows, bytes); break;
                }
            }
            if (isWide)
                for (qsizetype k = 0; k < bytes; ++k) wide[size_t(k)] += down[size_t(k)];
        }
    }
};

// Column sums of two pixels, four channels each, and one pixel's in 32 bits: the compiler's vectors (SSE2
// on x86-64), one instruction for all channels.
using U16x8 = quint16 __attribute__((vector_size(16)));
using U16x4 = quint16 __attribute__((vector_size(8)));
using U32x4 = quint32 __attribute__((vector_size(16)));
using I32x4 = qint32 __attribute__((vector_size(16)));
using F32x4 = float __attribute__((vector_size(16)));

// Rounds a sum of n bytes over n, to nearest, as (sum + n / 2) / n does, but with a multiply where n is
// below kMostInFloat: the division was most of a zoomed-out box pixel's cost. x = sum + n / 2 is below
// 256 n <= 2^22, and r is 1 / n rounded up to a float, so x r lies in [x / n, x / n (1 + 2^-22)): never
// below the quotient q (a float itself, so rounding x r cannot pass it), and short of q + 1, as x / n is
// at most q + (n - 1) / n and the excess at most x / n 2^-22 < 1 / n.
class RoundedMean {
public:
    static constexpr quint64 kMostInFloat = quint64(1) << 14;

    explicit RoundedMean(quint64 n = 1)
        : m_n(n), m_half(n / 2),
          m_reciprocal(n < kMostInFloat ? std::nextafter(1.0f / float(n), std::numeric_limits<float>::max()) : 0) {}
    bool inFloat() const { return m_n < kMostInFloat; }
    quint32 operator()(quint64 sum) const {
        const quint64 x = sum + m_half;
        return inFloat() ? quint32(float(x) * m_reciprocal) : quint32(x / m_n);
    }
    // four sums at once; inFloat() only
    I32x4 operator()(I32x4 sums) const {
        const F32x4 x = __builtin_convertvector(sums + qint32(m_half), F32x4);
        return __builtin_convertvector(x * m_reciprocal, I32x4);
    }

private:
    quint64 m_n, m_half;
    float m_reciprocal;
};

// What the box pixels of a view's spans are worked out with, `rows` high: the means for the few widths
// the spans have, made once a height, not once a pixel (widths outside the table, a box pixel at a run's
// edge say, made as met); for spans up to kUnrolledWidth wide, which columns of each pair to add.
class MeansAcross {
public:
    static constexpr int kWidths = 16;
    static constexpr int kPairs = kUnrolledWidth / 2;

    // for the widths of the nonempty spans in `xs`
    explicit MeansAcross(const Spans& xs) {
        int least = std::numeric_limits<int>::max();
        for (size_t i = 0; i < xs.first.size(); ++i)
            if (xs.first[i] < xs.end[i])
                least = std::min(least, xs.end[i] - xs.first[i]), m_most = std::max(m_most, xs.end[i] - xs.first[i]);
        m_least = least == std::numeric_limits<int>::max() ? 1 : least;
        for (int w = 0; w <= kUnrolledWidth; ++w)
            for (int t = 0; t < kPairs; ++t)
                for (int lane = 0; lane < 8; ++lane)
                    m_keep[size_t(w)][size_t(t)][lane] = 2 * t + lane / 4 < w ? 0xFFFF : 0;
    }
    // the widest span
    int most() const { return m_most; }
    int rows() const { return m_rows; }
    void setRows(int rows) {
        if (rows == m_rows) return;
        m_rows = rows;
        for (int w = 0; w < kWidths; ++w) m_means[size_t(w)] = RoundedMean(quint64(m_least + w) * quint64(rows));
    }
    const RoundedMean& of(int width) {
        const int w = width - m_least;
        if (w >= 0 && w < kWidths) return m_means[size_t(w)];
        return m_other = RoundedMean(quint64(width) * quint64(m_rows));
    }
    // per pair of columns from a span's first, all ones for the channels of those in a span `width` wide
    const U16x8* keep(int width) const { return m_keep[size_t(width)].data(); }

private:
    int m_least = 1, m_most = 0, m_rows = 0;
    std::array<RoundedMean, kWidths> m_means;
    RoundedMean m_other;
    std::array<std::array<U16x8, kPairs>, kUnrolledWidth + 1> m_keep;
};

// The box pixels of box columns [i0, i1) of a run that begins at canvas column xa, from its column sums
// `d` (four channels a canvas column), each the mean of its span.
template <typename Sum>
void AverageEach(const Sum* d, const Spans& xs, int i0, int i1, int xa, MeansAcross& means, quint32 back,
                 quint32* out) {
    for (int i = i0; i < i1; ++i) {
        const int x0 = xs.first[size_t(i)], x1 = xs.end[size_t(i)];
        if (x0 >= x1) {
            out[i] = back;
            continue;
        }
        quint64 s[3] = {};
        for (const Sum *p = d + 4 * qsizetype(x0 - xa), *e = d + 4 * qsizetype(x1 - xa); p < e; p += 4)
            for (int c = 0; c < 3; ++c) s[c] += p[c];
        const RoundedMean& mean = means.of(x1 - x0);
        out[i] = Opaque(mean(s[0]), mean(s[1]), mean(s[2]));
    }
}

// AverageEach for spans of at most 2 Pairs columns whose whole sums fit in 16 bits: each sums 2 Pairs
// columns, two at a time, those past its own span masked off (spans of two widths mixed would otherwise
// mispredict their loop's end at almost every pixel).
template <int Pairs>
void AverageInPairs(const quint16* d, const Spans& xs, int i0, int i1, int xa, MeansAcross& means, quint32 back,
                    quint32* out) {
    for (int i = i0; i < i1; ++i) {
        const int x0 = xs.first[size_t(i)], x1 = xs.end[size_t(i)];
        if (x0 >= x1) {
            out[i] = back;
            continue;
        }
        const quint16* p = d + 4 * qsizetype(x0 - xa);
        const U16x8* keep = means.keep(x1 - x0);
        U16x8 s = {};
        for (int t = 0; t < Pairs; ++t) {
            U16x8 two;
            std::memcpy(&two, p + 8 * t, sizeof two);
            s += two & keep[t];
        }
        const U16x4 sum = __builtin_shufflevector(s, s, 0, 1, 2, 3) + __builtin_shufflevector(s, s, 4, 5, 6, 7);
        const I32x4 m = means.of(x1 - x0)(I32x4(__builtin_convertvector(sum, U32x4)));
        out[i] = Opaque(quint32(m[0]), quint32(m[1]), quint32(m[2]));
    }
}

template <typename Sum>
void AverageAcross(const Sum* d, const Spans& xs, int i0, int i1, int xa, MeansAcross& means, quint32 back,
                   quint32* out) {
    if constexpr (sizeof(Sum) == 2) {
        // a span's sums in 16 bits, and its mean in a float: at most 257 of its pixels
        const int most = means.most();
        if (most <= kUnrolledWidth && most * means.rows() <= 257) {
            switch ((most + 1) / 2) {
            case 1: return AverageInPairs<1>(d, xs, i0, i1, xa, means, back, out);
            case 2: return AverageInPairs<2>(d, xs, i0, i1, xa, means, back, out);
            case 3: return AverageInPairs<3>(d, xs, i0, i1, xa, means, back, out);
            default: return AverageInPairs<4>(d, xs, i0, i1, xa, means, back, out);
            }
        }
    }
    AverageEach(d, xs, i0, i1, xa, means, back, out);
}

// The first pixel from `from` on where rows a and b differ, or `width`: eight pixels a step where they
// agree (a pixel a step, the search took a tenth of a stamp's move at fit).
int FirstDiffering(const quint32* a, const quint32* b, int from, int width) {
    using U64x2 = quint64 __attribute__((vector_size(16)));
    int i = from;
    for (; i + 8 <= width; i += 8) {
        U64x2 a0, a1, b0, b1;
        std::memcpy(&a0, a + i, 16), std::memcpy(&a1, a + i + 4, 16);
        std::memcpy(&b0, b + i, 16), std::memcpy(&b1, b + i + 4, 16);
        const U64x2 d = (a0 ^ b0) | (a1 ^ b1);
        if ((d[0] | d[1]) != 0) break;
    }
    while (i < width && a[i] == b[i]) ++i;
    return i;
}

// At the end of a row drawn through a transform: the row converted in place; or, where the pixels drawn
// before are known, the row was drawn into `fresh`, and each run of pixels that differ from `drawn` is
// copied into it and into `shown`, and converted there.
struct ConvertedRow {
    const CanvasView::Through* through;
    const quint32* fresh;
    quint32* shown;
    quint32* drawn;
    int width;

    ~ConvertedRow() {
        if (!through) return;
        const MatrixShaper& tables = through->tables;
        if (!drawn) {
            tables.apply(reinterpret_cast<uchar*>(shown), width);
            return;
        }
        for (int i = 0; i < width;) {
            i = FirstDiffering(fresh, drawn, i, width);
            if (i == width) break;
            int end = i + 1;
            while (end < width && fresh[end] != drawn[end]) ++end;
            const size_t bytes = size_t(end - i) * 4;
            std::memcpy(drawn + i, fresh + i, bytes);
            std::memcpy(shown + i, fresh + i, bytes);
            tables.apply(reinterpret_cast<uchar*>(shown + i), end - i);
            i = end;
        }
    }
};

// A row drawn without a transform: nothing to do at its end.
struct NoConversion {
    NoConversion(const CanvasView::Through*, const quint32*, quint32*, quint32*, int) {}
};

}  // namespace

void CanvasView::render(const QImage& canvas, QPoint partAt, QImage& shown, const QRect& boxRect,
                        QColor back, const Beyond& beyond, const Through* through) const {
    // apart, so that a drawing without a transform runs the rows as if there were none
    if (through) return renderRows<true>(canvas, partAt, shown, boxRect, back, beyond, through);
    renderRows<false>(canvas, partAt, shown, boxRect, back, beyond, nullptr);
}

template <bool Converted>
void CanvasView::renderRows(const QImage& canvas, QPoint partAt, QImage& shown, const QRect& boxRect, QColor back,
                            const Beyond& beyond, const Through* through) const {
    const QRect area = boxRect & shown.rect();
    if (area.isEmpty()) return;
    const quint32 backWord = Opaque(quint32(back.red()), quint32(back.green()), quint32(back.blue()));
    // spans are in canvas pixels, clipped to the whole canvas; a part is read at them less partAt
    const int cw = m_canvas.width(), ch = m_canvas.height();
    const bool averaged = m_zoom < 1.0;
    const QPoint at = boxOrigin();
    const Spans xs = averaged ? AveragedSpans(area.left(), area.width(), at.x(), m_zoom, cw)
                              : NearestSpans(area.left(), area.width(), m_origin.x(), m_zoom, cw);
    const Spans ys = averaged ? AveragedSpans(area.top(), area.height(), at.y(), m_zoom, ch)
                              : NearestSpans(area.top(), area.height(), m_origin.y(), m_zoom, ch);
    // A picture with transparency shows over a checkerboard, colour weighted by alpha.
    const bool alpha = canvas.format() == kCanvasFormatWithAlpha;
    const qint64 checkerX = qint64(at.x()) + area.left(), checkerY = qint64(at.y()) + area.top();
    // the canvas columns any box column of the area reads: spans only grow from left to right
    int xa = cw, xb = 0;
    for (int i = 0; i < area.width(); ++i)
        if (xs.first[size_t(i)] < xs.end[size_t(i)]) xa = std::min(xa, xs.first[size_t(i)]), xb = xs.end[size_t(i)];
    // Row y's pixels from canvas column `from` up to `to`: the part's own where it holds them all, else
    // put together with what lies beyond it.
    const QRect held(partAt, canvas.size());
    std::array<std::vector<quint32>, ColumnSums::kRowsAtOnce> joins;
    auto rowAt = [&](int y, int from, int to, int slot = 0) -> const uchar* {
        const bool inRows = y >= held.top() && y <= held.bottom();
        if (!beyond || (inRows && from >= held.left() && to - 1 <= held.right()))
            return canvas.constScanLine(y - partAt.y()) + 4 * qsizetype(from - partAt.x());
        std::vector<quint32>& joined = joins[size_t(slot)];
        joined.resize(size_t(to - from));
        quint32* out = joined.data();  // from column `from`
        const int a = inRows ? std::clamp(held.left(), from, to) : to;
        const int b = inRows ? std::clamp(held.right() + 1, a, to) : to;
        if (from < a) beyond(y, from, a, out);
        if (a < b)
            std::memcpy(out + (a - from), canvas.constScanLine(y - partAt.y()) + 4 * qsizetype(a - partAt.x()),
                        size_t(b - a) * 4);
        if (b < to) beyond(y, b, to, out + (b - from));
        return reinterpret_cast<const uchar*>(joined.data());
    };
    // Zoomed out, the box columns go in runs that read at most kRunColumns canvas columns (or one box
    // column's span, where that is wider), so what the rows are summed into stays small however wide
    // the canvas (a 4,000,000-pixel row once took 112 MB), and in the core's first cache while it is
    // summed across (the 48 KB of a 6000-pixel row at once took up to twice as long). Runs follow each
    // other, the first from the area's left and the last to its right; spans only grow, so a column
    // under no canvas lies at an end.
    struct Run {
        int i0, i1;  // the box columns, from the area's left
        int xa, xb;  // the canvas columns they read
    };
    std::vector<Run> runs;
    if (averaged) {
        for (int i = 0; i < area.width(); ++i) {
            const int a = xs.first[size_t(i)], e = xs.end[size_t(i)];
            if (a >= e) continue;
            if (runs.empty())
                runs.push_back({0, i + 1, a, e});
            else if (e - runs.back().xa > kRunColumns)
                runs.push_back({runs.back().i1, i + 1, a, e});
            else
                runs.back().i1 = i + 1, runs.back().xb = e;
        }
        if (!runs.empty()) runs.back().i1 = area.width();
    }
    ColumnSums sums;
    MeansAcross means(xs);
    const bool compared = Converted && through->drawn;
    std::vector<quint32> fresh(compared ? size_t(area.width()) : 0);
    std::vector<quint64> weighted;  // with alpha: per channel the sum of colour times alpha, then of alpha
    for (int j = 0; j < area.height(); ++j) {
        auto* const shownRow = reinterpret_cast<quint32*>(shown.scanLine(area.top() + j)) + area.left();
        // Through a transform, the row is converted while it is still in the core's first cache, however
        // its drawing ends (a whole area converted after it was drawn was read back from the second);
        // where the pixels drawn before are known, it is drawn aside and compared with them first.
        auto* const out = compared ? fresh.data() : shownRow;
        const std::conditional_t<Converted, ConvertedRow, NoConversion> converted{
            through, fresh.data(), shownRow,
            compared ? reinterpret_cast<quint32*>(through->drawn->scanLine(area.top() + j)) + area.left() : nullptr,
            area.width()};
        const int ya = ys.first[size_t(j)], yb = ys.end[size_t(j)];
        if (ya >= yb || xa >= xb) {
            std::fill(out, out + area.width(), backWord);
            continue;
        }
        if (!averaged) {
            const auto* row = reinterpret_cast<const quint32*>(rowAt(ya, xa, xb));
            for (int i = 0; i < area.width(); ++i) {
                if (xs.first[size_t(i)] >= xs.end[size_t(i)]) {
                    out[i] = backWord;
                    continue;
                }
                const quint32 c = row[xs.first[size_t(i)] - xa];
                if (!alpha) {
                    out[i] = c | 0xFF000000u;
                    continue;
                }
                const quint32 a = c >> 24, k = Checker(checkerX + i, checkerY + j) * (255 - a);
                auto blend = [&](int shift) { return ((c >> shift & 0xFF) * a + k + 127) / 255; };
                out[i] = Opaque(blend(0), blend(8), blend(16));
            }
            continue;
        }
        // Area average over each footprint, as a box filter: the rows summed down, column by column,
        // then across each box column's span; every canvas pixel is read once.
        for (const Run& run : runs) {
            const qsizetype bytes = 4 * qsizetype(run.xb - run.xa);
            if (!alpha) {
                sums.sum([&](int y, int slot) { return rowAt(y, run.xa, run.xb, slot); }, ya, yb, bytes);
                means.setRows(yb - ya);
                if (sums.isWide)
                    AverageAcross(sums.wide.data(), xs, run.i0, run.i1, run.xa, means, backWord, out);
                else
                    AverageAcross(sums.down.data(), xs, run.i0, run.i1, run.xa, means, backWord, out);
                continue;
            }
            // weighted by alpha, with the alphas' sum
            weighted.assign(size_t(bytes), 0);
            for (int y = ya; y < yb; ++y) {
                const uchar* p = rowAt(y, run.xa, run.xb);
                for (qsizetype k = 0; k < bytes; k += 4) {
                    const quint32 a = p[k + 3];
                    weighted[size_t(k)] += p[k] * a, weighted[size_t(k) + 1] += p[k + 1] * a;
                    weighted[size_t(k) + 2] += p[k + 2] * a, weighted[size_t(k) + 3] += a;
                }
            }
            for (int i = run.i0; i < run.i1; ++i) {
                const int x0 = xs.first[size_t(i)], x1 = xs.end[size_t(i)];
                if (x0 >= x1) {
                    out[i] = backWord;
                    continue;
                }
                const quint64 n = quint64(x1 - x0) * quint64(yb - ya);
                const qsizetype k0 = 4 * qsizetype(x0 - run.xa), k1 = 4 * qsizetype(x1 - run.xa);
                quint64 s[4] = {};
                for (qsizetype k = k0; k < k1; k += 4)
                    for (int c = 0; c < 4; ++c) s[c] += weighted[size_t(k) + size_t(c)];
                const quint64 whole = n * 255, checker = Checker(checkerX + i, checkerY + j) * (whole - s[3]);
                auto mean = [&](int c) { return quint32((s[c] + checker + whole / 2) / whole); };
                out[i] = Opaque(mean(0), mean(1), mean(2));
            }
        }
    }
}
