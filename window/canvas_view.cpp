#include "canvas_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The squares of the checkerboard that transparency shows over, in box pixels.
constexpr int kCheckerSquare = 8;

// Zoom steps are powers of 2^(1/4): 1:1, 2x and 32x are exact steps.
double StepZoom(int step) { return std::exp2(step / 4.0); }

}  // namespace

void CanvasView::setBoxSize(QSize size) {
    m_box = size;
    clampOrigin();
}

void CanvasView::setCanvasSize(QSize size) {
    if (size == m_canvas) return;
    m_canvas = size;
    reset();
}

void CanvasView::reset() {
    m_zoom = 1.0;
    m_origin = QPointF(0, 0);
}

double CanvasView::fitZoom() const {
    if (m_canvas.isEmpty() || m_box.isEmpty()) return 1.0;
    return std::min(
        {1.0, double(m_box.width()) / m_canvas.width(), double(m_box.height()) / m_canvas.height()});
}

void CanvasView::fit() {
    m_zoom = fitZoom();
    m_origin = QPointF(0, 0);
    clampOrigin();
}

void CanvasView::zoomTo(double zoom, QPointF boxPoint) {
    const QPointF anchor = toCanvas(boxPoint);
    m_zoom = std::clamp(zoom, fitZoom(), kMaxZoom);
    m_origin = anchor - boxPoint / m_zoom;
    clampOrigin();
}

void CanvasView::zoomStep(int steps, QPointF boxPoint) {
    // the step nearest the current zoom, then `steps` on; from a fit zoom between steps, the next one
    const double at = 4.0 * std::log2(m_zoom);
    int step = int(std::lround(at));
    if (std::fabs(at - step) > 1e-9) step = steps > 0 ? int(std::floor(at)) : int(std::ceil(at));
    zoomTo(StepZoom(step + steps), boxPoint);
}

void CanvasView::scrollBy(QPointF boxPixels) {
    m_origin += boxPixels / m_zoom;
    clampOrigin();
}

void CanvasView::clampOrigin() {
    const double spanX = m_box.width() / m_zoom, spanY = m_box.height() / m_zoom;
    m_origin.setX(std::clamp(m_origin.x(), 0.0, std::max(0.0, m_canvas.width() - spanX)));
    m_origin.setY(std::clamp(m_origin.y(), 0.0, std::max(0.0, m_canvas.height() - spanY)));
    // the whole of a canvas larger than the box, fitted into it, is centred where it leaves room
    if (m_zoom == fitZoom() && m_zoom < 1.0) {
        if (spanX > m_canvas.width()) m_origin.setX((m_canvas.width() - spanX) / 2);
        if (spanY > m_canvas.height()) m_origin.setY((m_canvas.height() - spanY) / 2);
    }
    // at 1:1 a box pixel is a canvas pixel
    if (m_zoom == 1.0) m_origin = QPointF(std::floor(m_origin.x()), std::floor(m_origin.y()));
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

void CanvasView::render(const QImage& canvas, QPoint partAt, QImage& shown, const QRect& boxRect,
                        QColor back) const {
    const QRect area = boxRect & shown.rect();
    if (area.isEmpty()) return;
    const quint32 backWord =
        quint32(back.red()) | quint32(back.green()) << 8 | quint32(back.blue()) << 16 | 0xFF000000u;
    // spans are in canvas pixels, clipped to the whole canvas; a part is read at them less partAt
    const int cw = m_canvas.width(), ch = m_canvas.height();
    // the canvas columns (and rows) each box column (row) spans: [first, end)
    auto spans = [this](int from, int count, double origin, int size, std::vector<int>& first,
                        std::vector<int>& end) {
        first.resize(size_t(count));
        end.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            const int b = from + i;
            if (m_zoom >= 1.0) {
                const int c = int(std::floor(origin + (b + 0.5) / m_zoom));
                first[size_t(i)] = c, end[size_t(i)] = c + 1;
            } else {
                const int a = int(std::floor(origin + b / m_zoom));
                const int e = std::max(a + 1, int(std::floor(origin + (b + 1) / m_zoom)));
                first[size_t(i)] = a, end[size_t(i)] = e;
            }
            first[size_t(i)] = std::clamp(first[size_t(i)], 0, size);
            end[size_t(i)] = std::clamp(end[size_t(i)], 0, size);
        }
    };
    std::vector<int> x0, x1, y0, y1;
    spans(area.left(), area.width(), m_origin.x(), cw, x0, x1);
    spans(area.top(), area.height(), m_origin.y(), ch, y0, y1);

    // A picture with transparency shows over a checkerboard fixed to the box, colour weighted by alpha.
    const bool alpha = canvas.format() == QImage::Format_RGBA8888;
    auto checker = [&area](int i, int j) -> quint32 {
        return ((area.left() + i) / kCheckerSquare + (area.top() + j) / kCheckerSquare) % 2 ? 0xCC : 0x99;
    };
    std::vector<quint32> sums(size_t(area.width()) * 4);
    for (int j = 0; j < area.height(); ++j) {
        auto* out = reinterpret_cast<quint32*>(shown.scanLine(area.top() + j)) + area.left();
        const int ya = y0[size_t(j)], yb = y1[size_t(j)];
        if (ya >= yb) {
            std::fill(out, out + area.width(), backWord);
            continue;
        }
        if (m_zoom >= 1.0) {
            const auto* row = reinterpret_cast<const quint32*>(canvas.constScanLine(ya - partAt.y()));
            for (int i = 0; i < area.width(); ++i) {
                if (x0[size_t(i)] >= x1[size_t(i)]) {
                    out[i] = backWord;
                    continue;
                }
                const quint32 c = row[x0[size_t(i)] - partAt.x()];
                if (!alpha) {
                    out[i] = c | 0xFF000000u;
                    continue;
                }
                const quint32 a = c >> 24, k = checker(i, j) * (255 - a);
                auto blend = [&](int shift) { return ((c >> shift & 0xFF) * a + k + 127) / 255; };
                out[i] = blend(0) | blend(8) << 8 | blend(16) << 16 | 0xFF000000u;
            }
            continue;
        }
        // area average over the footprint: per box column, the sum of its canvas pixels (weighted by
        // their alpha, with the alphas' sum, for a picture with transparency)
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = ya; y < yb; ++y) {
            const auto* row = canvas.constScanLine(y - partAt.y());
            for (int i = 0; i < area.width(); ++i) {
                quint32* s = sums.data() + 4 * i;
                for (int x = x0[size_t(i)]; x < x1[size_t(i)]; ++x) {
                    const uchar* p = row + 4 * (x - partAt.x());
                    if (alpha) {
                        s[0] += p[0] * p[3], s[1] += p[1] * p[3], s[2] += p[2] * p[3], s[3] += p[3];
                    } else {
                        s[0] += p[0], s[1] += p[1], s[2] += p[2];
                    }
                }
            }
        }
        for (int i = 0; i < area.width(); ++i) {
            const quint32 n = quint32(x1[size_t(i)] - x0[size_t(i)]) * quint32(yb - ya);
            if (n == 0) {
                out[i] = backWord;
                continue;
            }
            const quint32* s = sums.data() + 4 * i;
            if (alpha) {
                const quint64 whole = quint64(n) * 255, k = checker(i, j) * (whole - s[3]);
                auto mean = [&](int c) { return quint32((s[c] + k + whole / 2) / whole); };
                out[i] = mean(0) | mean(1) << 8 | mean(2) << 16 | 0xFF000000u;
                continue;
            }
            // rounded to nearest
            out[i] =
                (s[0] + n / 2) / n | ((s[1] + n / 2) / n) << 8 | ((s[2] + n / 2) / n) << 16 | 0xFF000000u;
        }
    }
}
